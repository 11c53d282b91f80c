// The script action editor: its tree of system and custom actions over the user code store,
// the code memo, and the two boxes that add actions.
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <functional>

#include "app/console/user_js_code.h"
#include "app/window/js_edit_form.h"
#include "window_fixture.h"

namespace {

// The form's own texts as a user sees them.
const char* const kSysRoot = "锟斤拷锟较低筹拷锟斤拷锟?";
const char* const kUserRoot = "锟矫伙拷锟皆讹拷锟藉动锟斤拷";
const char* const kSysTitle = "锟斤拷锟斤拷锟斤拷锟斤拷锟斤拷";

class JsEditTest : public testing::Test {
 protected:
  std::vector<std::string> Tree() {
    std::vector<std::string> out;
    // The walk goes two levels deep: roots without indent, their actions with two blanks, each as
    // text, a bar and the hint. Roots have an empty hint, so their lines end with the bar.
    for (int i = 0; i < form.oplist->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* root = form.oplist->topLevelItem(i);
      out.push_back(Std(root->text(0)) + "|" + Std(root->data(0, TFrmJsEdit::kHintRole).toString()));
      for (int c = 0; c < root->childCount(); ++c)
        out.push_back("  " + Std(root->child(c)->text(0)) + "|" +
                      Std(root->child(c)->data(0, TFrmJsEdit::kHintRole).toString()));
    }
    return out;
  }
  std::vector<std::string> Store() {
    std::vector<std::string> out;
    for (const std::string& key : store.getKeyList()) out.push_back(key + "=" + store.getOneCodeUnitCode(key));
    return out;
  }
  QTreeWidgetItem* Child(QTreeWidgetItem* root, int i) { return root->child(i); }
  void Select(QTreeWidgetItem* item) {
    // setCurrentItem does not count as a click in Qt, so the click handler is called by hand after
    // the item has become current.
    form.oplist->setCurrentItem(item);
    form.codeItemClick(item);
  }
  void Type(const char* text) {
    // The cursor goes to the end first, so typed text is appended to the code already in the memo:
    // "x" followed by "y" gives "xy".
    form.mcode->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.mcode, text);
  }
  void AddCustom(const char* name) {
    form.MenuItem1Click();
    form.Edit1->setText(name);
    form.SpeedButton1Click();
  }
  void AddSystem() {
    form.MenuItem2Click();
    // The system action must not be in the store yet, otherwise the list is empty. ASSERT leaves
    // just this helper, so the calling case would carry on to its comparisons.
    ASSERT_EQ(form.lb_sysfun->count(), 1);
    form.lb_sysfun->setCurrentRow(0);
    form.SpeedButton4Click();
  }
  void Reopen() {
    // This button hides the form. Showing it again lists the actions anew from the store, which
    // drops whatever was never stored.
    form.SpeedButton2Click();
    form.show();
  }

  // The store is declared before the form, which holds a pointer to it, so it is built first and
  // destroyed last.
  TUserJsCode store;
  TFrmJsEdit form{&store};
};

TEST_F(JsEditTest, TheFormAsCreated) {
  EXPECT_EQ(Std(form.windowTitle()), "js编辑");
  EXPECT_EQ(form.width(), TFrmJsEdit::kClientWidth);
  EXPECT_EQ(form.height(), TFrmJsEdit::kClientHeight);
  EXPECT_TRUE(form.isHidden());
  EXPECT_TRUE(form.editFuntionBox->isHidden());
  EXPECT_TRUE(form.editSysFuntionBox->isHidden());
  EXPECT_EQ(form.vclID, "");
  EXPECT_STREQ(TFrmJsEdit::kSysRootText, kSysRoot);
  EXPECT_STREQ(TFrmJsEdit::kUserRootText, kUserRoot);
  // The lookup ignores blanks and case and returns the name in lower case; an unknown name gives
  // an entry with an empty funName.
  EXPECT_EQ(form.findPlusFunction(" ONOPENPLUSCOMPLETE ").funName, "onopenpluscomplete");
  EXPECT_EQ(form.findPlusFunction(" ONOPENPLUSCOMPLETE ").title, kSysTitle);
  EXPECT_EQ(form.findPlusFunction("other").funName, "");
}

TEST_F(JsEditTest, EdgeCases) {
  const std::string sys = std::string(kSysRoot) + "|", user = std::string(kUserRoot) + "|";
  const std::string sysItem = std::string("  ") + kSysTitle + "[onOpenPlusComplete]|onOpenPlusComplete";
  // The two spellings tell where a row came from: one just added keeps the name as written, one
  // listed from the store shows the lower-case key.
  const std::string sysItemLower = std::string("  ") + kSysTitle + "[onopenpluscomplete]|onopenpluscomplete";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> before;
    std::function<void()> act;
    std::vector<std::string> tree;
    std::vector<std::string> after;
    std::string memo;
  };
  // Adding the system action stores it at once with empty code, while a custom action exists in
  // the tree alone until code is typed. That is why "draft" vanishes on the next show and why the
  // custom action with the system name leaves the store empty.
  const std::vector<Case> cases = {
      {"the system action is listed with its name as written", {}, [&] { AddSystem(); },
       {sys, sysItem, user}, {"onopenpluscomplete="}, ""},
      {"after reopening it is listed in lower case", {}, [&] { AddSystem(); Reopen(); },
       {sys, sysItemLower, user}, {"onopenpluscomplete="}, ""},
      {"a stored system action leaves the system box empty", {{"OnOpenPlusComplete", "run();"}},
       [&] { form.MenuItem2Click(); EXPECT_EQ(form.lb_sysfun->count(), 0); EXPECT_FALSE(form.editSysFuntionBox->isHidden()); },
       {sys, sysItemLower, user}, {"onopenpluscomplete=run();"}, ""},
      {"a custom action named like the system one goes under the system root", {},
       [&] { AddCustom(" onOpenPlusComplete "); },
       {sys, "  onopenpluscomplete|onopenpluscomplete", user}, {}, ""},
      {"a custom action is not added twice", {{"mine", "a();"}}, [&] { AddCustom("Mine"); AddCustom("mine"); },
       {sys, user, "  mine|mine"}, {"mine=a();"}, ""},
      {"a custom action without code is gone on the next show", {},
       [&] { AddCustom("draft"); Reopen(); }, {sys, user}, {}, ""},
      {"typed code is stored under the chosen action",
       {{"mine", ""}}, [&] { Select(Child(form.userRootNode, 0)); Type("go();"); },
       {sys, user, "  mine|mine"}, {"mine=go();"}, "go();"},
      {"typing after a delete stores the text under the deleted key again", {{"mine", "x"}},
       [&] {
         Select(Child(form.userRootNode, 0));
         form.MenuItem3Click();
         EXPECT_TRUE(store.getKeyList().empty());
         // The delete removed the key and the tree row but left "x" in the memo and the key as the
         // target of typing. The store therefore gets "xy" under "mine", while the tree does not
         // list it again.
         Type("y");
       },
       {sys, user}, {"mine=xy"}, "xy"},
      {"a root is never deleted; clicking it clears the memo and typing stores nothing", {{"mine", "x"}},
       [&] {
         Select(Child(form.userRootNode, 0));
         // Clicking the root drops the action chosen just before, so the delete has nothing to
         // remove and the typed "z" stays in the memo only.
         Select(form.userRootNode);
         form.MenuItem3Click();
         Type("z");
       },
       {sys, user, "  mine|mine"}, {"mine=x"}, "z"},
  };
  for (const Case& c : cases) {
    // One form serves all the cases. The store is refilled while the tree still shows the previous
    // case, and the hide and show make the form list it again. Keys are stored in lower case, so
    // "OnOpenPlusComplete" comes back as "onopenpluscomplete".
    store.clear();
    for (const auto& [key, code] : c.before) store.setOneCodeUnit(key, code, uct_js);
    form.hide();
    form.show();
    c.act();
    EXPECT_EQ(Tree(), c.tree) << c.name;
    EXPECT_EQ(Store(), c.after) << c.name;
    EXPECT_EQ(Std(form.mcode->toPlainText()), c.memo) << c.name;
  }
}

TEST_F(JsEditTest, BoxesAreCentredAndCancelHidesBoth) {
  form.show();
  form.MenuItem1Click();
  EXPECT_FALSE(form.editFuntionBox->isHidden());
  EXPECT_EQ(form.editFuntionBox->x(), (form.width() - form.editFuntionBox->width()) / 2);
  EXPECT_EQ(form.editFuntionBox->y(), (form.height() - form.editFuntionBox->height()) / 2);
  // The name typed here survives both the switch to the other box and the reopening of this one,
  // which is checked further down.
  form.Edit1->setText("kept");
  form.MenuItem2Click();
  EXPECT_TRUE(form.editFuntionBox->isHidden());
  EXPECT_FALSE(form.editSysFuntionBox->isHidden());
  // Without a current row the add button leaves the box open, so the box closing below is the work
  // of the cancel button.
  form.SpeedButton4Click();  // nothing chosen: nothing happens
  EXPECT_FALSE(form.editSysFuntionBox->isHidden());
  form.SpeedButton3Click();
  EXPECT_TRUE(form.editSysFuntionBox->isHidden());
  form.MenuItem1Click();
  EXPECT_EQ(Std(form.Edit1->text()), "kept");
  form.SpeedButton2Click();
  EXPECT_TRUE(form.isHidden());
}

}  // namespace
