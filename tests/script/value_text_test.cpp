/*
 * Follows values from text to nodes and back. One group of tests reads member lists, single
 * entries and var declarations, including malformed and very deep input; another compares the
 * compact and indented output. The handle tests cover short texts that refer to a node by slot and
 * ticket, and show when such a text stops resolving: after its release, after its slot is reused,
 * after its node returns to the pool, or on another thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/log.h"
#include "script/js_value.h"
#include "script/js_value_text.h"
#include "support/log_capture.h"

namespace {
// Occurs inside several logged messages and is matched character for character, so a change to
// those messages has to be made here too.
const std::string kBad = "\uFFFD\uFFFD?";
}  // namespace

TEST(ValueText, ParseMembers) {
  TJsValue v;
  v.parse(nullptr, "a:1, B:\"x\", c:{d:[1,2]}", false);
  EXPECT_EQ(v.getStringValue("a"), "1");
  PTJsValueUnit b = v.getPTJsValueUnit("b", nullptr, false, false);
  ASSERT_NE(b, nullptr);
  // The node keeps the quotes, which getStringValue would have stripped.
  EXPECT_EQ(b->Value, "\"x\"");
  EXPECT_EQ(v.arrayLength("c.d"), 2);
  EXPECT_EQ(v.getPTJsValueUnit("c", nullptr, false, false)->model, jvm_object);
}

TEST(ValueText, ParseStopsAtABadKeyAndKeepsWhatCameBefore) {
  TLogCapture log;
  TJsValue v;
  v.parse(nullptr, "a:1, bad key:2, c:3", false);
  EXPECT_EQ(v.getStringValue("a"), "1");
  EXPECT_FALSE(v.valIsExist("c"));
  EXPECT_TRUE(log.has("Error_脚本变量|getOneParseKeyValue中key不合" + kBad + ":bad key"));
}

TEST(ValueText, TokenizerCases) {
  struct Case {
    const char* code;
    bool valueOnly;
    bool ok;
    const char* key;
    const char* value;
  };
  // A comma inside quotes, braces or brackets does not end a value. In the three failing rows the
  // key is already filled in, so a caller has to go by the return value and not by the key.
  const Case cases[] = {
      {"a:\"x,y\",b:2", false, true, "a", "\"x,y\""},
      {"a:{p:1,q:2},b:2", false, true, "a", "{p:1,q:2}"},
      {"[1,2],[3]", true, true, "", "[1,2]"},
      {"k : v", true, true, "k", "v"},
      {"a:}", false, false, "a", ""},
      {"a:{1", false, false, "a", ""},
      {"a:,b:1", false, false, "a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string key, value;
    size_t pos = 0;
    EXPECT_EQ(getOneParseKeyValue(c.code, pos, c.valueOnly, key, value), c.ok);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(value, c.value);
  }
}

TEST(ValueText, NestedArraysAndDeclarations) {
  TJsValue v;
  v.setStringValue("n", "[[1,2],[3]]");
  EXPECT_EQ(v.arrayLength("n"), 2);
  PTJsValueUnit first = v.getPTJsValueUnit("n[0]", nullptr, false, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->model, jvm_array);
  EXPECT_EQ(first->data.size(), 2u);

  TLogCapture log;
  // Several declarations may share one var, and the word itself may be left out, with ":" accepted
  // in place of "=".
  EXPECT_TRUE(v.varCodeParse("var a=1, b=2;"));
  EXPECT_EQ(v.getStringValue("a"), "1");
  EXPECT_EQ(v.getStringValue("b"), "2");
  EXPECT_TRUE(v.varCodeParse("c: 5"));
  EXPECT_EQ(v.getStringValue("c"), "5");
  EXPECT_TRUE(v.varCodeParse("var d = 3 , e =\t4 ;"));  // blanks around "=" are layout
  EXPECT_EQ(v.getStringValue("d"), "3");
  EXPECT_EQ(v.getStringValue("e"), "4");
  EXPECT_FALSE(v.varCodeParse(""));
  EXPECT_FALSE(v.varCodeParse("=5"));
  EXPECT_TRUE(log.has("Error_脚本变量|" + kBad + "句解析错" + kBad + " "));
}

TEST(ValueText, HostileNestingIsRefusedNotOverflowed) {
  TLogCapture log;
  TJsValue v;
  // A reader that recursed once per bracket without a limit could run out of stack here. The
  // refusal is logged, the variable still exists, and the store can still be written out.
  const std::string deep = std::string(3000, '[') + std::string(3000, ']');
  v.setStringValue("d", deep);
  v.parse(nullptr, "o:" + std::string(5000, '{') + "a:1" + std::string(5000, '}'), false);
  EXPECT_TRUE(log.has("的value不合" + kBad));
  EXPECT_TRUE(v.valIsExist("d"));
  EXPECT_FALSE(v.asstring().empty());
}

TEST(ValueText, WriterCompactAndIndented) {
  TJsValue v;
  v.setStringValue("a", "1");
  v.setStringValue("b", "x");
  PTJsValueUnit blank = getOnePTJsValueUnitFromPool();  // keyless empty plain child: left out
  v.FRoot->data.push_back(blank);
  EXPECT_EQ(jsonNodeText(v.FRoot, 0, false), "\"a\":1,\"b\":\"x\"");
  struct Case {
    const char* value;
    const char* written;
  };
  // Booleans become lower case and numbers stay bare, leading zeros included. Text already in
  // quotes is left as it is; other text is quoted, with CR dropped, LF written as \n, and quotes
  // and backslashes escaped.
  for (const Case& c : {Case{"TRUE", "true"}, Case{"", "\"\""}, Case{"007", "007"}, Case{"a\r\nb", "\"a\\nb\""},
                        Case{"\"q\"", "\"q\""}, Case{"x\"y\\", "\"x\\\"y\\\\\""}, Case{"-1.5", "-1.5"}})
    EXPECT_EQ(jsonScalarText(c.value), c.written) << c.value;

  TJsValue f;
  f.setStringValue("a", "1");
  f.setStringValue("b", "{c:2}");
  // The root is written without braces of its own, but its members are still indented by one
  // level.
  EXPECT_EQ(f.asstring(), "\r\n    \"a\":1,\r\n    \"b\":{\r\n        \"c\":2\r\n    }\r\n");
  TJsValue o;
  o.setStringValue("x", "{a:1,b:{c:2}}");
  EXPECT_EQ(jsonNodeText(o.getPTJsValueUnit("x", nullptr, false, false), 0, true),
            "{\r\n    \"a\":1,\r\n    \"b\":{\r\n        \"c\":2\r\n    }\r\n}");
  o.setStringValue("e", "{}");
  o.setStringValue("l", "[]");
  // Unlike jsonNodeText on the same node, these two methods put the node's key in front.
  EXPECT_EQ(o.getPTJsValueUnit("e", nullptr, false, false)->asStringFormat(0), "\"e\":{}");
  EXPECT_EQ(o.getPTJsValueUnit("l", nullptr, false, false)->asString(0), "\"l\":[]");
}

TEST(ValueHandles, ScopeTicketsAndStaleness) {
  TLogCapture log;
  TJsValue v;
  v.setStringValue("o", "{a:1}");
  v.setStringValue("arr", "[\"x\",2]");
  PTJsValueUnit o = v.getPTJsValueUnit("o", nullptr, false, false);
  // The mark records the table's height, so releasing back to it drops only the handles made after
  // this point.
  const int32_t mark = scriptHandleMark();
  const std::string h1 = newScriptHandle(o);
  PTJsValueUnit got;
  ASSERT_TRUE(resolveScriptHandle(h1, got));
  EXPECT_EQ(got, o);
  EXPECT_EQ(scriptHandleToText(h1), "{\"a\":1}");

  releaseScriptHandlesTo(mark);
  EXPECT_FALSE(resolveScriptHandle(h1, got));
  EXPECT_TRUE(log.has("句柄已失效 idx=" + std::to_string(mark)));
  // h1 and h2 share a slot number, so the ticket alone keeps the old text from resolving to the
  // new entry.
  const std::string h2 = newScriptHandle(o);  // same slot, new ticket
  EXPECT_FALSE(resolveScriptHandle(h1, got));
  EXPECT_TRUE(log.has("句柄世代不符 idx=" + std::to_string(mark)));
  EXPECT_EQ(scriptHandleToText(h1), h1);  // unresolved text stays as it is

  const std::string ha = newScriptHandle(v.getPTJsValueUnit("arr", nullptr, false, false));
  std::string item;
  int32_t count = 0;
  EXPECT_TRUE(scriptHandleArrayItem(ha, 0, item));
  EXPECT_EQ(item, "x");
  // The array has two elements, so index 2 is the first one out of range.
  EXPECT_FALSE(scriptHandleArrayItem(ha, 2, item));
  EXPECT_TRUE(scriptHandleArrayLength(ha, count));
  EXPECT_EQ(count, 2);

  v.clear();  // o goes back to the pool
  // Slot and ticket of h2 still match; it fails because the node behind it has been given back.
  EXPECT_FALSE(resolveScriptHandle(h2, got));
  EXPECT_TRUE(log.has("句柄节点已还池 idx="));

  // Handles belong to the thread that made them, so h2 means nothing here.
  std::thread other([&] {
    PTJsValueUnit n;
    EXPECT_FALSE(resolveScriptHandle(h2, n));
  });
  other.join();
  EXPECT_TRUE(log.has("句柄已失效 idx="));
  EXPECT_FALSE(resolveScriptHandle("#\x01Hx:1", got));
  EXPECT_TRUE(log.has("句柄格式无效"));
  purgeScriptHandleTables();
}

TEST(ValueHandles, TicketWrapsToOneAndMarks) {
  TJsValue v;
  v.setStringValue("o", "{a:1}");
  PTJsValueUnit o = v.getPTJsValueUnit("o", nullptr, false, false);
  // This is the largest 32-bit unsigned value. The next ticket wraps to 1 and skips 0.
  setScriptHandleTicketForTest(4294967295u);
  const std::string h = newScriptHandle(o);
  EXPECT_EQ(h.substr(h.find(':')), ":1");
  int32_t idx;
  int64_t ticket;
  EXPECT_TRUE(parseScriptHandleText(h, idx, ticket));
  EXPECT_EQ(ticket, 1);
  const int32_t top = scriptHandleMark();
  // A mark above the current height changes nothing, while a negative one is treated as 0 and
  // releases everything.
  releaseScriptHandlesTo(top + 5);
  EXPECT_EQ(scriptHandleMark(), top);
  releaseScriptHandlesTo(-5);
  EXPECT_EQ(scriptHandleMark(), 0);
  EXPECT_TRUE(newScriptHandle(nullptr).empty());
  purgeScriptHandleTables();
}

TEST(ValueHandles, ThreadThatMadeHandlesLeavesNothing) {
  TJsValue v;
  v.setStringValue("o", "{a:1}");
  PTJsValueUnit o = v.getPTJsValueUnit("o", nullptr, false, false);
  std::thread t([&] {
    // No handle is released here, which leaves the whole table to be freed when the thread ends.
    for (int i = 0; i < 100; ++i) newScriptHandle(o);
  });
  t.join();  // its table goes with it (LeakSanitizer checks)
  SUCCEED();
}
