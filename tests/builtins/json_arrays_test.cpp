/*
 * Runs the script built-ins that read JSON texts, change fields in stored arrays, and split, join
 * or push array elements. Calls go through runOne as script text, and the results are read back
 * from two stores: the function's own parameters and the page data. Several tests give both stores
 * an array of the same name, or use a name found in just one, to pin down which store a call
 * touches. The last test lets five threads work on one page store at once.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "builtins_fixture.h"
#include "script/js_value_text.h"

namespace {
// Copies the element values out while the store guard is held, so the caller can compare them
// after the lock is released.
std::vector<std::string> childValues(PTJsValueUnit node) {
  std::vector<std::string> out;
  TScriptStoreGuard g;
  for (PTJsValueUnit c : node->data) out.push_back(c->Value);
  return out;
}
}  // namespace

// Puts four texts among the function's parameters: a mixed object, a regular array, an array whose
// first element is a number and whose id 1 occurs twice, and a truncated object for the parse
// failure.
class JsonArraysTest : public BuiltinsTest {
 protected:
  TJsValue& local() { return f1->params; }
  void SetUp() override {
    BuiltinsTest::SetUp();
    local().setStringValue("obj", R"({"Name":"x","n":5,"z":0,"b":true,"o":{"a":1}})");
    local().setStringValue("arr", R"([{"id":1,"t":"a"},{"id":2,"t":"b"}])");
    local().setStringValue("arr2", R"([7,{"id":1},{"id":1,"t":"c"}])");
    local().setStringValue("bad", R"({"a":)");
  }
};

// One row per outcome. Failures such as a missing key, broken JSON, too few arguments, an index
// outside the array or the wrong kind of container all give an empty text and raise nothing. Key
// names fall back to another case, so "T" finds t.
TEST_F(JsonArraysTest, ReadersTable) {
  struct Case {
    const char* call;
    const char* want;
  } cases[] = {
      {"getKeyValueFromJsonString(obj, \"name\")", "x"},  // case fallback
      {"getKeyValueFromJsonString(obj, \"N\")", "5"},     // numeric member
      {"getKeyValueFromJsonString(obj, \"z\")", "0"},
      {"getKeyValueFromJsonString(obj, \"b\")", "true"},
      {"getKeyValueFromJsonString(obj, \"o\")", "{\"a\":1}"},
      {"getKeyValueFromJsonString(obj, \"q\")", ""},
      {"getKeyValueFromJsonString(bad, \"a\")", ""},
      {"getKeyValueFromJsonString(obj)", ""},
      {"findKeyValueFromJsonArrayString(arr, \"id\", \"2\", \"T\")", "b"},
      {"findKeyValueFromJsonArrayString(arr2, \"id\", \"1\", \"t\")", ""},  // the first match lacks t
      {"findKeyValueFromJsonArrayString(obj, \"id\", \"1\", \"t\")", ""},
      {"getFirstKeyValueFromJsonArrayString(arr, \"T\")", "a"},
      {"getFirstKeyValueFromJsonArrayString(arr2, \"id\")", ""},  // element 0 is no object
      {"getKeyValueFromJsonArrayStringByIndex(arr, 1, \"t\")", "b"},
      {"getKeyValueFromJsonArrayStringByIndex(arr, 1, \"id\")", "2"},
      {"getKeyValueFromJsonArrayStringByIndex(arr, -1, \"t\")", ""},
      {"getKeyValueFromJsonArrayStringByIndex(arr, 2, \"t\")", ""},
      {"length(\"青禾簿\")", "3"},  // no array of that name: the text's own length
  };
  for (const Case& c : cases) EXPECT_EQ(runOne(f1, c.call), c.want) << c.call;
}

// The first argument picks the store: "1" the function's own data, "0" the page's. Both start with
// the same rows, so a write to the wrong side would show in the other one.
TEST_F(JsonArraysTest, SetValueTouchesOnlyItsScopeAndExistingFields) {
  local().parse(nullptr, R"("rows":[{"f":"old"}])", false);
  page.data.parse(nullptr, R"("rows":[{"f":"old"}])", false);
  runOne(f1, "setJsArrayValue(\"1\", \"rows\", 0, \"f\", \"mine\")");
  runOne(f1, "setJsArrayValue(\"1\", \"rows\", 0, \"g\", \"new\")");
  EXPECT_EQ(local().getStringValue("rows[0].f"), "mine");
  EXPECT_FALSE(local().valIsExist("rows[0].g"));
  EXPECT_EQ(page.data.getStringValue("rows[0].f"), "old");

  runOne(f1, "setJsArrayValue(\"0\", \"rows\", 0, \"f\", \"page\")");
  // The array has one row, so index 1 is ignored and does not append a row.
  runOne(f1, "setJsArrayValue(\"0\", \"rows\", 1, \"f\", \"past the end\")");
  EXPECT_EQ(page.data.getStringValue("rows[0].f"), "page");
  EXPECT_EQ(local().getStringValue("rows[0].f"), "mine");

  // Looks for the row whose f equals "page" and overwrites the f of that row. It depends on the
  // value written by index above.
  runOne(f1, "setJsArrayValueByKey(\"0\", \"rows\", \"f\", \"page\", \"f\", \"found\")");
  EXPECT_EQ(page.data.getStringValue("rows[0].f"), "found");
}

TEST_F(JsonArraysTest, SplitJoinPush) {
  // Without a target name split returns a handle to a new array node. The empty piece between the
  // two commas is kept as an element of its own.
  const std::string handle = runOne(f1, "split(\"a,b,,c\", \",\")");
  PTJsValueUnit node = nullptr;
  ASSERT_TRUE(resolveScriptHandle(handle, node)) << handle;
  EXPECT_EQ(childValues(node), (std::vector<std::string>{"a", "b", "", "c"}));
  // An empty separator does not cut the text into characters: the whole text becomes the single
  // element.
  ASSERT_TRUE(resolveScriptHandle(runOne(f1, "split(\"a,b\", \"\")"), node));
  EXPECT_EQ(childValues(node), (std::vector<std::string>{"a,b"}));

  EXPECT_EQ(runOne(f1, "split(\"a,b\", \",\", 1)"), "");

  // Limit 2 into a page array: its earlier elements are replaced.
  page.data.parse(nullptr, R"("parts":["p","q","r"], "plain":"s")", false);
  // With a limit of 2 the third piece is dropped, not joined to the second. The length check
  // further down shows that "r" from the old array is gone too.
  EXPECT_EQ(runOne(f1, "split(\"a,b,c\", \",\", 2, \"parts\")"), "");
  EXPECT_EQ(page.data.getStringValue("parts[0]"), "a");
  EXPECT_EQ(page.data.getStringValue("parts[1]"), "b");
  EXPECT_EQ(page.data.arrayLength("parts"), 2);
  runOne(f1, "split(\"a,b\", \",\", 0, \"plain\")");  // no array: left alone, no local made
  EXPECT_EQ(page.data.getStringValue("plain"), "s");
  EXPECT_FALSE(local().valIsExist("plain"));

  // Not in the page: a new local array.
  runOne(f1, "split(\"x;y\", \";\", 0, \"mine\")");
  EXPECT_EQ(local().arrayLength("mine"), 2);
  EXPECT_EQ(runOne(f1, "join(\"mine\", \"+\")"), "x+y");
  EXPECT_EQ(runOne(f1, "length(\"mine\")"), "2");

  page.data.parse(nullptr, R"("q":["x","y"])", false);
  {
    TScriptStoreGuard g;  // a value stored with its quotes
    // The inner braces release the guard before the script calls. join then has to give x without
    // the stored quotes.
    page.data.getPTJsValueUnit("q", nullptr, false, true)->data[0]->Value = "\"x\"";
  }
  EXPECT_EQ(runOne(f1, "join(\"q\", \"-\")"), "x-y");
  EXPECT_EQ(runOne(f1, "join(\"q\")"), "x,y");
  EXPECT_EQ(runOne(f1, "join(\"1q\")"), "");

  // Without a local q, the push reaches the page's array, and the join below sees all three
  // elements.
  runOne(f1, "arrayPush(\"q\", \"z\")");
  EXPECT_EQ(runOne(f1, "join(\"q\", \"\")"), "xyz");
  runOne(f1, "arrayPush(\"plain\", \"z\")");  // refused by the store, nothing raised
  EXPECT_EQ(page.data.getStringValue("plain"), "s");
}

// Page data is shared by the draw, script-event and main threads.
TEST_F(JsonArraysTest, ThreadsShareOnePageStore) {
  page.data.parse(nullptr, R"("rows":[{"f":"0"},{"f":"1"}], "parts":["a"])", false);
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  // Every writer alternates between rows 0 and 1 and replaces parts with one to four pieces. For t
  // = 3 and i = 2 the limit is 1 + 5 % 4 = 2, so parts becomes a,b.
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        runOne(f1, "setJsArrayValue(\"0\", \"rows\", " + std::to_string(i % 2) + ", \"f\", \"" + std::to_string(t) +
                       "\")");
        runOne(f1, "split(\"a,b,c,d\", \",\", " + std::to_string(1 + (i + t) % 4) + ", \"parts\")");
      }
    });
  std::thread reader([&] {
    while (!stop) {
      const std::string joined = runOne(f1, "join(\"parts\")");
      // Whatever the interleaving, a join must see one complete result of a split. An empty text
      // or any other mixture means the array was read in the middle of being replaced.
      EXPECT_TRUE(joined == "a" || joined == "a,b" || joined == "a,b,c" || joined == "a,b,c,d") << joined;
    }
  });
  // The writers are joined first, so the reader overlaps all of their work. stop has to be set
  // before the reader is joined, otherwise its loop would never end.
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(page.data.arrayLength("rows"), 2);
}
