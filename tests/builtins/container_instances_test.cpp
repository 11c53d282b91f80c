// The array instances of the workbook, geometry, formula and event records: the element type
// alone decides whether items move as bytes or as objects.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "foundation/vek_array.h"
#include "foundation/vek_array_dict.h"
#include "foundation/vek_types.h"
#include "page/model/record_pools.h"
#include "page/model/value_types.h"
#include "report/formula/formula_scan.h"
#include "xlsx/cell.h"

using VEKXlsx::TVEKXlsxColWidthItem;
using VEKXlsx::TVEKXlsxRowHeightItem;

namespace {
// Declared without a body, so a type added to TInstanceTypes without its own specialisation fails
// to link instead of running on empty items.
template <typename T>
T sample(int n);
template <>
TVEKXlsxRowHeightItem sample(int n) { return {n, float(n) / 2}; }
template <>
TVEKXlsxColWidthItem sample(int n) { return {n, float(n) * 2}; }
template <>
TIntegerArea sample(int n) {
  TIntegerArea a;
  a.enable = true;
  a.left = n;
  a.bottom = n + 1;
  return a;
}
template <>
TPlusOneFunctionData sample(int n) {
  TPlusOneFunctionData d;
  d.index = n;
  d.fun = "fun" + std::to_string(n) + std::string(40, 'f');  // beyond the short-string buffer
  d.realFun = "real" + std::to_string(n);
  d.value = "值" + std::to_string(n);
  return d;
}
template <>
std::string sample(int n) { return "text " + std::to_string(n) + std::string(40, 't'); }
template <>
TPlusTableFunctionListData sample(int n) { return {n, uint64_t(n) * 1000, "field " + std::to_string(n) + std::string(40, 'v')}; }
template <>
TAtferEvent sample(int n) {
  TAtferEvent e;
  e.event = scm_addDom;
  e.key = "key" + std::to_string(n);
  e.domID = "dom" + std::to_string(n) + std::string(40, 'd');
  e.vclID = "vcl" + std::to_string(n);
  e.value = "value" + std::to_string(n);
  // Each element gets a long text of its own, so a move that loses one or swaps two changes the
  // fingerprint.
  for (size_t i = 0; i < e.strarr.size(); ++i) e.strarr[i] = "s" + std::to_string(n) + "_" + std::to_string(i) + std::string(30, 's');
  return e;
}

// A fingerprint of the whole item, so a torn or mixed-up move shows.
std::string print(const TVEKXlsxRowHeightItem& v) { return std::to_string(v.Row) + "/" + std::to_string(v.Height); }
std::string print(const TVEKXlsxColWidthItem& v) { return std::to_string(v.Col) + "/" + std::to_string(v.Width); }
std::string print(const TIntegerArea& v) {
  return std::to_string(v.enable) + std::to_string(v.left) + "," + std::to_string(v.top) + "," + std::to_string(v.right) + "," +
         std::to_string(v.bottom);
}
std::string print(const TPlusOneFunctionData& v) { return std::to_string(v.index) + v.fun + v.realFun + v.value; }
std::string print(const std::string& v) { return v; }
std::string print(const TPlusTableFunctionListData& v) { return std::to_string(v.id) + std::to_string(v.sn) + v.fieldValue; }
std::string print(const TAtferEvent& v) {
  std::string s = std::to_string(int(v.event)) + v.key + v.domID + v.vclID + v.value;
  for (const std::string& t : v.strarr) s += t;
  return s;
}

// The test's own measure of which items may move as bytes: a std::string member makes a type not
// trivially copyable.
template <typename T>
bool holdsTexts() {
  return !std::is_trivially_copyable_v<T>;
}
}  // namespace

template <typename T>
class ContainerInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { arr.Initialize(); }
  void TearDown() override { arr.Finalize(); }
  TVekArray<T> arr;
};

using TInstanceTypes = ::testing::Types<TVEKXlsxRowHeightItem, TVEKXlsxColWidthItem, TIntegerArea, TPlusOneFunctionData,
                                        std::string, TPlusTableFunctionListData, TAtferEvent>;
TYPED_TEST_SUITE(ContainerInstanceTest, TInstanceTypes);

TYPED_TEST(ContainerInstanceTest, FastMovesOnlyForPlainValues) {
  // The base class depends on TypeParam, so its member has to be named through this->.
  auto& arr = this->arr;
  const bool texts = holdsTexts<TypeParam>();
  // asString() shows the mode in use, not the one asked for. An item of an int and a float gives
  // True from the start; one with texts gives False and keeps it even after SetFastMemOp(true).
  EXPECT_NE(arr.asString().find(std::string("高速模式: ") + (texts ? "False" : "True")), std::string::npos);
  arr.SetFastMemOp(true);
  EXPECT_NE(arr.asString().find(std::string("高速模式: ") + (texts ? "False" : "True")), std::string::npos)
      << "an item with texts is never moved as bytes";
  arr.SetFastMemOp(false);
  EXPECT_NE(arr.asString().find("高速模式: False"), std::string::npos);
  arr.SetFastMemOp(true);
  EXPECT_NE(arr.asString().find(std::string("高速模式: ") + (texts ? "False" : "True")), std::string::npos)
      << "a plain value's mode comes back on";
  arr.Add(sample<TypeParam>(1));
  // The mode is locked once an item is stored. Without ADD_FAILURE a call that throws nothing
  // would pass unnoticed.
  try {
    arr.SetFastMemOp(true);
    ADD_FAILURE() << "configuration after the first add";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), vektext::kConfigLocked);
  }
}

TYPED_TEST(ContainerInstanceTest, InsertAndDeleteAtTheFrontKeepEveryItemWhole) {
  for (bool fast : {true, false}) {
    // Each pass needs a new array, since the mode can be set only before the first Add. For items
    // with texts both passes move objects, as the request for the fast mode has no effect on them.
    TVekArray<TypeParam> arr;
    arr.Initialize();
    arr.SetFastMemOp(fast);
    arr.Add(sample<TypeParam>(1));
    arr.Add(sample<TypeParam>(2));
    // 1, 2 becomes 3, 1, 2: the insert shifts both items up, and the delete that follows shifts
    // them down again.
    arr.Insert(0, sample<TypeParam>(3));
    ASSERT_EQ(arr.Count(), 3);
    EXPECT_EQ(print(arr.GetItem(0)), print(sample<TypeParam>(3)));
    EXPECT_EQ(print(arr.GetItem(1)), print(sample<TypeParam>(1)));
    EXPECT_EQ(print(arr.GetItem(2)), print(sample<TypeParam>(2)));
    arr.Delete(0);
    ASSERT_EQ(arr.Count(), 2);
    EXPECT_EQ(print(arr.GetItem(0)), print(sample<TypeParam>(1)));
    EXPECT_EQ(print(arr.GetItem(1)), print(sample<TypeParam>(2)));
    // The last item goes first, so this delete has nothing to shift; the next one empties the
    // array.
    arr.Delete(1);
    arr.Delete(0);
    EXPECT_EQ(arr.Count(), 0);
    // Index 0 is past Count() now, so the storage is read directly through slot(), with the array
    // locked meanwhile. Texts left behind there would show in the fingerprint.
    ASSERT_TRUE(arr.Lock());
    EXPECT_EQ(print(arr.slot(0)), print(TypeParam{})) << "a vacated slot keeps nothing of its item";
    arr.Unlock();
    arr.Finalize();
  }
}

TEST(ContainerInstances, ColumnWidthDictionaryFollowsDeletes) {
  TVekArrayDict<TVEKXlsxColWidthItem> dict;
  dict.Initialize();
  // The first key function registered is number 0, which the lookups below pass as their first
  // argument.
  dict.AddIntKeyProc([](const TVEKXlsxColWidthItem& v) { return v.Col; });
  dict.Add({2, 8});
  dict.Add({5, 12});
  int32_t index = -1;
  ASSERT_TRUE(dict.FindDataIndexByIntKey(0, 5, index));
  EXPECT_EQ(index, 1);
  // Removing {2, 8} moves {5, 12} from index 1 to 0. The key lookup has to follow the shift; a
  // stale entry would still answer 1 for key 5.
  dict.Delete(0);
  ASSERT_TRUE(dict.FindDataIndexByIntKey(0, 5, index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(dict.FindDataIndexByIntKey(0, 7, index));
  // 7 was not added at all and 2 went with the delete, so neither may be found.
  EXPECT_FALSE(dict.FindDataIndexByIntKey(0, 2, index));
  try {
    // The dictionary keeps the same rule as the plain array, and it holds for switching the fast
    // mode off as well.
    dict.SetFastMemOp(false);
    ADD_FAILURE() << "configuration after the first add";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), vektext::kConfigLocked);
  }
  dict.Finalize();
}
