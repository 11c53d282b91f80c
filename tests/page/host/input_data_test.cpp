// Reading input values for scripts and checking the "verify" rules of a form, on a host
// whose snapshot holds the inputs and with a fake edit overlay and a fake duplicate look-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cache/cash_engine.h"
#include "cache/cash_view_hooks.h"
#include "cache/views/cash_data_views.h"
#include "host_fixture.h"
#include "page/engine/engine_hooks.h"
#include "page/host/input_data.h"
#include "page/model/dom_tree.h"
#include "page/model/html_edit_info.h"

namespace {

// Answers that a row holds the value when the scene, field and value match its one row.
class TFakeDuplicates : public TCashViewHooks {
 public:
  using TCashViewHooks::TCashViewHooks;
  // Every look-up is recorded before the comparison, so misses show in calls too. A miss leaves
  // existID at 0. A hit returns the row's id, and the caller has to work out whether that row is
  // the one being edited.
  bool valueIsExist(TCashSceneStyle scene, const std::string& fieldName, const std::string& checkValue,
                    int32_t& existID) override {
    calls.push_back(std::to_string(scene) + "|" + fieldName + "|" + checkValue);
    existID = 0;
    if (scene != rowScene || fieldName != rowField || checkValue != rowValue) return false;
    existID = rowID;
    return true;
  }
  TCashSceneStyle rowScene = cs_ac_code;
  std::string rowField = "T", rowValue = "1001";
  int32_t rowID = 5;
  std::vector<std::string> calls;
};

// Tests fill this with designated initializers, which C++ accepts only in declaration order, so a
// new field must go where the existing lists still follow that order. Fields left out keep the
// defaults: a text input named "f".
struct TInputSpec {
  std::string id = "", name = "f", label = "input";
  TInputDataType type = dt_text;
  std::string value = "", ids = "", title = "", verify = "", field = "";
  bool multiple = false;
  std::string parent = "";  // empty: under the root
};

class InputDataTest : public HostTest {
 protected:
  // The fake needs the cash data that the base SetUp leaves in place, so the base runs first.
  void SetUp() override {
    HostTest::SetUp();
    FDuplicates = std::make_unique<TFakeDuplicates>(*g_cashData.load());
    g_cashData.load()->setViewHooks(FDuplicates.get());
  }
  // The real view hooks go back before the fake is destroyed, because the cash data was given only
  // a raw pointer to it. The overlay is removed as well, so it can't leak into the next test.
  void TearDown() override {
    SetInputEditView(nullptr);
    g_cashData.load()->setViewHooks(g_cashDataViews.load());
    FDuplicates.reset();
    HostTest::TearDown();
  }

  // Builds the elements live and publishes them.
  void build(const std::vector<TInputSpec>& inputs) {
    for (const TInputSpec& s : inputs) {
      // The parent is looked up by id in the live tree, so a parent must stand earlier in the list
      // than its children.
      const int32_t parent = s.parent.empty() ? g_domTree.rootNodeIndexB()
                                              : g_domTree.findDomInTree(s.parent)->FTreeNodeIndex;
      PTDom d = g_domTree.addChildNULLNode(parent);
      d->base.ID = s.id;
      d->base.LabelName = s.label;
      d->base.Name = s.name;
      d->base.FInputDataType = s.type;
      d->base.FInputValue = s.value;
      d->base.FInputValueComboboxListItemIDs = s.ids;
      d->drawStyle.FInput.title = s.title;
      d->drawStyle.FInput.verify = s.verify;
      d->drawStyle.FInput.fieldName = s.field;
      d->drawStyle.FInput.item_multiple = s.multiple;
      g_domTree.updateDict(d->FTreeNodeIndex);
    }
    // The snapshot is taken once, after the last element, because the host reads inputs from the
    // snapshot and not from the live tree.
    g_domTree.TakeSnapshot();
  }

  // The overlay edits the element of that id (as it was published) and shows text.
  void editing(const std::string& id, const std::string& text) {
    // The captures are copies, since the lambda outlives this call. The element is read from the
    // snapshot each time the overlay is asked, so a later build is picked up.
    SetInputEditView([id, text](TDomBase& dom, std::string& shown) {
      dom = g_domTree.getDomInSnapshot(id, false).base;
      dom.ID = id;
      shown = text;
      return true;
    });
  }

  // Owned here; the cash data holds only the raw pointer between SetUp and TearDown.
  std::unique_ptr<TFakeDuplicates> FDuplicates;
};

TEST_F(InputDataTest, ValueByIdComesFromTheOverlayOrTheSnapshot) {
  // The combobox rows pin an order of sources. With ids present they win: c4 holds JSON id 7 but
  // gives "5". Without ids, a single choice takes the id out of its JSON value, so c1 gives "7".
  // Braces around unreadable JSON give an empty text (c5), while a lone "{" counts as plain text
  // (c7).
  build({
      {.id = "t1", .value = "committed"},
      {.id = "c1", .type = dt_combobox, .value = R"({"id":7,"name":"现金"})"},
      {.id = "c2", .type = dt_combobox, .value = "abc", .multiple = true},
      {.id = "c3", .type = dt_combobox, .value = "x", .ids = "3,4", .multiple = true},
      {.id = "c4", .type = dt_combobox, .value = R"({"id":7})", .ids = "5"},
      {.id = "c5", .type = dt_combobox, .value = "{not json}"},
      {.id = "c6", .type = dt_combobox, .value = "plain"},
      {.id = "c7", .type = dt_combobox, .value = "{"},
      {.id = "d1", .label = "div", .value = "not an input"},
  });
  struct Case {
    std::string id, editID, editText, expected;
  } cases[] = {
      {"t1", "", "", "committed"},
      {"t1", "t1", "typed", "typed"},
      {"t1", "t1", "", ""},  // an emptied overlay is the value here
      {"t1", "c1", "other", "committed"},
      {"c1", "c1", "overlay", "7"},  // a combobox never reads the overlay
      {"c2", "", "", ""},            // several choices: the ids, even when empty
      {"c3", "", "", "3,4"},
      {"c4", "", "", "5"},
      {"c5", "", "", ""},
      {"c6", "", "", "plain"},
      {"c7", "", "", "{"},
      {"d1", "", "", ""},
      {"missing", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " edited " + c.editID);
    // Removing the overlay for rows without an editID keeps the previous row's overlay from
    // answering.
    if (c.editID.empty())
      SetInputEditView(nullptr);
    else
      editing(c.editID, c.editText);
    EXPECT_EQ(FHost->getInputDataByID(c.id), c.expected);
  }
}

TEST_F(InputDataTest, OverlayThroughTheEngineHookCountsOnlyWhileEditing) {
  build({{.id = "t1", .value = "committed"}});
  bool enabled = true;
  // The hook returns true in both halves of the test, so info.enable alone decides between the
  // typed text and the committed value.
  g_pageModelHooks.edit.editState = [&enabled](THtmlEditInfo& info, std::string& vclID) {
    info.enable = enabled;
    info.DomBase.ID = "t1";
    info.DomBase.LabelName = "input";
    info.text = "typed";
    vclID = "t1";
    return true;
  };
  EXPECT_EQ(FHost->getInputDataByID("t1"), "typed");
  enabled = false;
  EXPECT_EQ(FHost->getInputDataByID("t1"), "committed");
}

TEST_F(InputDataTest, VoucherQueryIdsAreTraced) {
  build({
      {.id = "date_begin", .value = "2024-01-01"},
      {.id = "status", .type = dt_combobox, .value = "x", .ids = "1,2", .multiple = true},
      {.id = "docquery_memo", .value = "房租"},
      {.id = "other", .value = "quiet"},
  });
  // With the overlay on, the log line says "edit"; the later reads have none and say "snap". An id
  // that isn't in the tree is still logged, as "notfound", while "other" leaves no line although
  // it has a value.
  editing("date_begin", "2024-02-01");
  EXPECT_EQ(FHost->getInputDataByID("date_begin"), "2024-02-01");
  SetInputEditView(nullptr);
  FHost->getInputDataByID("status");
  FHost->getInputDataByID("docquery_memo");
  FHost->getInputDataByID("document_pzzid");
  FHost->getInputDataByID("other");
  EXPECT_EQ(logOn("凭证列表查询"), (std::vector<std::string>{
                                       "getInputDataByID edit date_begin=2024-02-01",
                                       "getInputDataByID snap status=1,2 type=9 ids=1,2 multi=True",
                                       "getInputDataByID snap docquery_memo=房租 type=0 ids= multi=False",
                                       "getInputDataByID snap document_pzzid notfound val=",
                                   }));
}

// Rules are split at "|", trimmed and compared without regard to case. In the first row the empty
// value breaks both rules, but only the message of notnull comes back. An empty result means the
// input passed.
TEST_F(InputDataTest, VerifyRulesOfOneInput) {
  struct Case {
    std::string what;
    TInputSpec input;
    std::string editText;  // the overlay edits the input with this text when not "-"
    // The row being edited. The fake reports row 5 for "1001", so 5 passes as the row's own value,
    // while 6 (another row) and 0 (a new row) are duplicates.
    int32_t rowID;
    std::string expected;
  } cases[] = {
      {"mixed case, blanks, first failure wins",
       {.id = "a", .title = "金额", .verify = " NotNull | NUMBER |"}, "-", 0, "金额不能为空"},
      {"no title", {.id = "a", .verify = "notnull"}, "-", 0, "值不能为空"},
      {"typed text counts", {.id = "a", .verify = "notnull"}, "typed", 0, ""},
      {"empty overlay keeps the committed value", {.id = "a", .value = "v", .verify = "notnull"}, "", 0, ""},
      {"no rules", {.id = "a", .verify = ""}, "-", 0, ""},
      {"unknown rule", {.id = "a", .verify = "email"}, "-", 0, ""},
      {"number negative", {.id = "a", .value = "-12", .verify = "number"}, "-", 0, ""},
      {"number fraction", {.id = "a", .value = "1.5", .title = "数量", .verify = "number"}, "-", 0, "数量必须为数字"},
      {"number blank", {.id = "a", .value = " ", .verify = "number"}, "-", 0, "必须为数字"},
      {"number reads the committed value", {.id = "a", .value = "x", .verify = "number"}, "12", 0, "必须为数字"},
      {"same row", {.id = "a", .value = "1001", .title = "科目编码", .verify = "notduplicate_ac_code", .field = " T "},
       "-", 5, ""},
      {"new row", {.id = "a", .value = "1001", .title = "科目编码", .verify = "notduplicate_AC_CODE", .field = "T"},
       "-", 0, "科目编码的值不能重复"},
      {"other row", {.id = "a", .value = "1001", .title = "科目编码", .verify = "notduplicate_ac_code", .field = "T"},
       "-", 6, "科目编码的值不能重复"},
      {"free value", {.id = "a", .value = "1002", .verify = "notduplicate_ac_code", .field = "T"}, "-", 0, ""},
      {"no field", {.id = "a", .value = "1001", .verify = "notduplicate_ac_code"}, "-", 0, ""},
      {"no such scene", {.id = "a", .value = "1001", .verify = "notduplicate_nothing", .field = "T"}, "-", 0, ""},
      {"placeholder scene",
       {.id = "a", .value = "1001", .verify = "notduplicate_shop_year_unkown_4", .field = "T"}, "-", 0, ""},
  };
  FDuplicates->rowScene = cs_ac_code;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row builds an element with id "a" and name "f". Without clearing, inputs of earlier
    // rows would still be in the tree and could fail in place of this one.
    g_domTree.clearTree();
    build({c.input});
    if (c.editText == "-")
      SetInputEditView(nullptr);
    else
      editing("a", c.editText);
    // The inputs are named "f" and asked for as "F", so each row also depends on the name matching
    // without regard to case.
    EXPECT_EQ(FHost->verifyInputValueByName("F", c.rowID), c.expected);
  }
  // The placeholder scene (73) is never asked.
  for (const std::string& call : FDuplicates->calls) EXPECT_EQ(call.rfind("73|", 0), std::string::npos) << call;
  // Proves that the fake really was asked, so the check above can't pass merely because calls is
  // empty. The text also shows the field " T " arriving trimmed.
  EXPECT_NE(std::find(FDuplicates->calls.begin(), FDuplicates->calls.end(), "60|T|1001"), FDuplicates->calls.end());
}

TEST_F(InputDataTest, VerifyVisitsTheFormInOrder) {
  // "first" matches despite its capital F and passes, so the search goes on to "second" inside the
  // same box. Its message is returned and "third", which would fail too, is not reported.
  build({
      {.id = "box", .label = "div"},
      {.id = "first", .name = "F", .value = "ok", .title = "甲", .verify = "notnull", .parent = "box"},
      {.id = "second", .name = "f", .title = "乙", .verify = "notnull", .parent = "box"},
      {.id = "third", .name = "f", .title = "丙", .verify = "notnull"},
      {.id = "otherName", .name = "g", .title = "丁", .verify = "notnull"},
  });
  EXPECT_EQ(FHost->verifyInputValueByName("f", 0), "乙不能为空");
  EXPECT_EQ(FHost->verifyInputValueByName("g", 0), "丁不能为空");
  EXPECT_EQ(FHost->verifyInputValueByName("none", 0), "");
  g_domTree.clearTree();
  // Clearing changes only the live tree; this publishes the empty one, on which the check must
  // return an empty text.
  g_domTree.TakeSnapshot();
  EXPECT_EQ(FHost->verifyInputValueByName("f", 0), "");
}

}  // namespace
