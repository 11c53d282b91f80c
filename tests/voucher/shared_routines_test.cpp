// The worker's shared routines and the containers of the voucher records.
#include <gtest/gtest.h>

#include "book_test_fixture.h"
#include "voucher/document_thread.h"

namespace {

TEST(JsonTextEscape, DecodesPlaceholdersAndEscapesForJson) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"plain 中文", "plain 中文"},
      {"ハ引号ハ", "\\\"引号\\\""},                 // placeholders decoded first
      {"a\\b\"c\r\nd", "a\\\\b\\\"c\\r\\nd"},
      {"tab\there\x01", "tab\\u0009here\\u0001"},  // controls would break the page's list
      {"ソidミ1ゾ", "{id:1}"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonTextEscape(c.text), c.escaped) << c.text;
}

using AccountStopTest = VoucherBookTest;

TEST_F(AccountStopTest, StoppedAccountOrAncestor) {
  indexRow(cs_ac_code, "I32|E5032|L3|C10020201|P24|T分户");
  indexRow(cs_ac_code, "I33|E5033|L4|C1002020101|P32|T子户");
  indexRow(cs_ac_code, "I40|E5040|L1|C9001|P41|T环甲");
  indexRow(cs_ac_code, "I41|E5041|L1|C9002|P40|T环乙");
  for (int32_t id = 100; id < 130; ++id)  // a chain 30 deep, its top stopped
    indexRow(cs_ac_code, "I" + std::to_string(id) + "|E" + std::to_string(6000 + id) + "|L1|C8" +
                             std::to_string(id) + "|P" + std::to_string(id == 129 ? 0 : id + 1) + "|T链" +
                             (id == 129 ? "|S1" : ""));
  const struct {
    int32_t id;
    bool stopped;
  } cases[] = {{24, true},  {33, true},  {23, false}, {21, false}, {40, false},
               {999, false}, {0, false}, {110, true},  {100, false}};  // 24 levels at most
  for (const auto& c : cases) EXPECT_EQ(isAcCodeStopped(c.id), c.stopped) << c.id;

  TCashDataNode row = engine->getCashIndexExByID(cs_ac_code, 21, true);
  EXPECT_FALSE(cashNodeIsNull(row));
  for (uint16_t hidden : {0x800, 0x1000}) {
    row.d.base.flag = hidden;
    EXPECT_TRUE(cashNodeIsNull(row)) << hidden;
  }
  EXPECT_TRUE(cashNodeIsNull(engine->getCashIndexExByID(cs_ac_code, 999, true)));
}

// The voucher records' containers hold their pointers as pointers: stored, handed out and
// compared as they are, without the copies their callbacks would make.
template <typename T>
class VoucherContainers : public ::testing::Test {};
using TVoucherPointers = ::testing::Types<PTDimAccount, PTFenLu, PTDocumentData>;
TYPED_TEST_SUITE(VoucherContainers, TVoucherPointers);

TYPED_TEST(VoucherContainers, PointersAsTheyAre) {
  using TRecord = std::remove_pointer_t<TypeParam>;
  TRecord a, b;
  TVekArray<TypeParam> list;
  list.Initialize();
  list.SetCreateNewProc([] { return TypeParam(nullptr); });  // no assign callback: still stored as is
  list.Add(nullptr);
  list.Add(nullptr);
  list.FillItem(0, &a);
  EXPECT_EQ(list.GetItem(0), &a);
  TypeParam out = nullptr;
  list.CopyItemOut(0, out);
  EXPECT_EQ(out, &a);
  EXPECT_FALSE(list.IsItemEmpty(0));
  EXPECT_TRUE(list.IsItemEmpty(1));
  EXPECT_EQ(list.IndexOf(&a), 0);
  EXPECT_EQ(list.IndexOf(&b), -1);  // equal contents, another record
  list.Finalize();
}

}  // namespace
