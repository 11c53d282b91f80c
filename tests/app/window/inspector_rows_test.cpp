// The style inspector's rows for the selected element and its ancestors, and the edits its
// commits and deletes queue, through the window on fake sources.
#include <QTabWidget>
#include <QTreeWidget>

#include "app/console/dom_inspect.h"
#include "app/window/dom_inspect_view.h"
#include "app/window/inspector_rows.h"
#include "console_fake.h"
#include "runtime/settings.h"

namespace {

// Kind letter | text | strike, can-edit, deleted, add target as 0/1.
std::vector<std::string> Rows(const std::vector<TDomInspectStyleRow>& rows) {
  std::vector<std::string> out;
  // The kind indexes into "HTGP", so the row kinds must stay numbered 0 to 3 in that order. A
  // property row that is overridden but can still be edited comes out as "P|  color: blue|1100".
  for (const TDomInspectStyleRow& r : rows)
    out.push_back(std::string(1, "HTGP"[r.Kind]) + "|" + r.Text + "|" + (r.Strike ? "1" : "0") +
                  (r.CanEdit ? "1" : "0") + (r.UserDeleted ? "1" : "0") + (r.IsAddTarget ? "1" : "0"));
  return out;
}

std::string Edit(const TDomInspectEdit& e) {
  // The names are indexed by the edit's Kind and must keep the order of its values. An inline edit
  // has an empty ClassName and reads "InlineSet card/ margin=5"; a class edit reads "ClassSet
  // card/big font-size=30".
  static const char* const kinds[] = {"InlineSet", "InlineDel", "ClassSet", "ClassDel"};
  return std::string(kinds[e.Kind]) + " " + e.DomID + "/" + e.ClassName + " " + e.Key + "=" + e.Value;
}

class InspectorRowsTest : public ConsoleTest {
 protected:
  // The tree is published before Start, and widgets are looked up after it, when form_ exists. The
  // tabs are then switched to the inspector's page, because refreshInspectorIfChanged does nothing
  // while another tab is current.
  void SetUp() override {
    ConsoleTest::SetUp();
    sources_->page = sources_->MakePage();  // classes box "color:red;padding: 4", big "font-size:20;color:blue"
    PTDom page = add("page");
    page->addCurStyle("color", "green");
    page->addClassName("box");
    PTDom card = add("card", "div", "page");
    // The capital letter and the blanks exercise normalising: the row built from this entry reads
    // "color: red" and is found under the key "color".
    card->addCurStyle("Color", " red ");
    card->addCurStyle("margin", "1");
    card->addClassName("box");
    card->addClassName("big");
    publish();
    Start();
    Find<QTabWidget>(form_.get(), "controlbox")->setCurrentIndex(6);
    Find<QTabWidget>(form_.get(), "TabControl2")->setCurrentWidget(Find<QWidget>(form_.get(), "TabItem12"));
  }
  void Select(const std::string& id) {
    form_->domTreeView()->expandAll();
    form_->domTreeView()->setCurrentItem(ItemWithHint(form_->domTreeView(), id));
  }
  std::vector<std::string> Shown() { return Rows(form_->domInspectStyleView()->Rows()); }
  // The property row of the shown rows (the element's, or an ancestor's after its title).
  TDomInspectStyleRow Prop(const std::string& domID, const std::string& className, const std::string& key) {
    for (const TDomInspectStyleRow& r : form_->domInspectStyleView()->Rows())
      if (r.Kind == dsrkProp && r.DomID == domID && r.ClassName == className && r.Key == key) return r;
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller carries on with a
    // default row.
    ADD_FAILURE() << "no row " << domID << "/" << className << "/" << key;
    return {};
  }
  std::vector<std::string> Queued() {
    std::vector<TDomInspectEdit> edits;
    // Taking the edits empties the queue, so each call gives just what was queued since the
    // previous one. The step table below relies on this.
    takeInspectEdits(edits);
    std::vector<std::string> out;
    for (const TDomInspectEdit& e : edits) out.push_back(Edit(e));
    return out;
  }
  // The card's inline styles as the page now reports them.
  void CardStyle(const std::vector<std::pair<std::string, std::string>>& entries) {
    // This changes and publishes the page's side alone. The shown rows stay as they were until
    // rebuildInspectorRows is called, or refreshInspectorIfChanged after the generation has moved.
    PTDom card = g_domTree.findDomInTree("card");
    card->clearCurStyle();
    for (const auto& [k, v] : entries) card->addCurStyle(k, v);
    publish();
  }
  const std::string hint_ = std::string("H|") + kInspectHintText + "|0000";
};

TEST_F(InspectorRowsTest, OverridesAreStruckUpTheAncestors) {
  Select("card");
  // The nearest value of a key wins and the others are struck. Inline red beats blue from "big"
  // and red from "box"; "big" is listed before "box" although it was added later. The ancestor's
  // green and its box values are struck as well, since the card already has a color and a padding.
  // Struck rows stay editable.
  EXPECT_EQ(Shown(), (std::vector<std::string>{
                         hint_,
                         "T|div  id=card|0000",
                         "G|行内|0001",
                         "P|  color: red|0100",
                         "P|  margin: 1|0100",
                         "G|class: big|0001",
                         "P|  font-size: 20|0100",
                         "P|  color: blue|1100",
                         "G|class: box|0001",
                         "P|  color: red|1100",
                         "P|  padding: 4|0100",
                         "T|父 div  id=page|0000",
                         "G|行内|0001",
                         "P|  color: green|1100",
                         "G|class: box|0001",
                         "P|  color: red|1100",
                         "P|  padding: 4|1100",
                     }));
  // Row 11 is the title of the ancestor: the hint is row 0, and the card's title, three group rows
  // and six property rows fill 1 to 10. An ancestor's title carries its DomID, the selected
  // element's own title does not.
  EXPECT_EQ(form_->domInspectStyleView()->Rows()[11].DomID, "page");
  EXPECT_EQ(form_->domInspectStyleView()->Rows()[1].DomID, "");
}

TEST_F(InspectorRowsTest, CommitsAndDeletesKeepShowingUntilThePageCatchesUp) {
  Select("card");
  struct TStep {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> rows;  // the card's inline and big-class rows after the step
    std::vector<std::string> edits;
  };
  // The row is looked up when a step runs, not when the table is built, so inspectorDelete gets it
  // as shown at that moment, with its deleted flag.
  const auto inlineRow = [this](const char* key) { return Prop("card", "", key); };
  // The steps build on each other and cannot be reordered. Deleting the inline red frees blue from
  // its strike, and the deleted row outlives the page's own entry, moving behind margin. The
  // second delete queues a set with the old value, which strikes blue again. From then on red is
  // held as a pending value until the page reports "RED", which counts as equal.
  std::vector<TStep> steps = {
      {"inline delete shows deleted and lets the class value through",
       [&] { form_->inspectorDelete(inlineRow("color")); },
       {"P|  color: red|0010", "P|  margin: 1|0100", "P|  font-size: 20|0100", "P|  color: blue|0100"},
       {"InlineDel card/ color=red"}},
      {"still shown once the page no longer reports it", [&] { CardStyle({{"margin", "1"}}); form_->rebuildInspectorRows(); },
       {"P|  margin: 1|0100", "P|  color: red|0010", "P|  font-size: 20|0100", "P|  color: blue|0100"},
       {}},
      {"a second delete restores it", [&] { form_->inspectorDelete(inlineRow("color")); },
       {"P|  margin: 1|0100", "P|  color: red|0100", "P|  font-size: 20|0100", "P|  color: blue|1100"},
       {"InlineSet card/ color=red"}},
      {"a commit shows the revived value", [&] { form_->inspectorCommit("card", "", " Margin ", " 2 "); },
       {"P|  margin: 2|0100", "P|  color: red|0100", "P|  font-size: 20|0100", "P|  color: blue|1100"},
       {"InlineSet card/ margin=2"}},
      {"the page reports it (case and blanks aside): the revived entry goes",
       [&] { CardStyle({{"margin", " 2 "}, {"color", "RED"}}); form_->rebuildInspectorRows(); },
       {"P|  margin: 2|0100", "P|  color: RED|0100", "P|  font-size: 20|0100", "P|  color: blue|1100"},
       {}},
      {"a class commit", [&] { form_->inspectorCommit("card", "big", "font-size", "30"); },
       {"P|  margin: 2|0100", "P|  color: RED|0100", "P|  font-size: 30|0100", "P|  color: blue|1100"},
       {"ClassSet card/big font-size=30"}},
  };
  for (const TStep& step : steps) {
    const int posts = sources_->repaints;
    step.act();
    std::vector<std::string> rows;
    for (const TDomInspectStyleRow& r : form_->domInspectStyleView()->Rows())
      if (r.Kind == dsrkProp && r.DomID == "card" && (r.ClassName.empty() || r.ClassName == "big"))
        rows.push_back(Rows({r})[0]);
    EXPECT_EQ(rows, step.rows) << step.what;
    EXPECT_EQ(Queued(), step.edits) << step.what;
    // A repaint is requested exactly in the steps that queue an edit; merely rebuilding the rows
    // requests none.
    EXPECT_EQ(sources_->repaints > posts, !step.edits.empty()) << step.what;
  }
  // The margin and color entries left the map when the page reported them. The class entry remains
  // because the fake page's class text still says 20. Its key has an empty element id, so it
  // stands for the class and not for the card.
  EXPECT_EQ(form_->styleEditMaps()->FStyleRevives,
            (TStyleEditMap{{styleEditKey("", "big", "font-size"), "30"}}));
}

TEST_F(InspectorRowsTest, AClassDeleteShowsOnEveryElementOfTheClass) {
  Select("card");
  // The delete starts from the card's row but is recorded for the class, so the ancestor's padding
  // row is marked too, and the mark is still there once that ancestor is selected itself. A
  // deleted row can no longer be edited.
  form_->inspectorDelete(Prop("card", "box", "padding"));
  EXPECT_EQ(Queued(), (std::vector<std::string>{"ClassDel card/box padding=4"}));
  EXPECT_TRUE(Prop("card", "box", "padding").UserDeleted);
  EXPECT_TRUE(Prop("page", "box", "padding").UserDeleted);
  Select("page");
  EXPECT_TRUE(Prop("page", "box", "padding").UserDeleted);
  EXPECT_FALSE(Prop("page", "box", "padding").CanEdit);
  EXPECT_FALSE(Prop("page", "box", "padding").Strike);
}

TEST_F(InspectorRowsTest, EditsAreRefusedWithoutThePageOfTheSelection) {
  Select("card");
  // The row is copied while the page is still there, so the deletes below get a valid row and can
  // be refused only because of the page.
  const TDomInspectStyleRow margin = Prop("card", "", "margin");
  sources_->page = nullptr;
  form_->inspectorCommit("card", "", "margin", "5");
  form_->inspectorDelete(margin);
  EXPECT_TRUE(Queued().empty());
  sources_->page = sources_->MakePage("other.html");
  form_->inspectorCommit("card", "", "margin", "5");
  form_->inspectorDelete(margin);
  EXPECT_TRUE(Queued().empty());
  // Back on the page of the selection: an empty key, value or target is refused too.
  sources_->page = sources_->MakePage("demo.html");
  form_->inspectorCommit("card", "", " ", "5");
  form_->inspectorCommit("card", "", "margin", "  ");
  form_->inspectorCommit("", "", "margin", "5");
  EXPECT_TRUE(Queued().empty());
  // The same target and key as in the refused calls now go through, which shows that the page and
  // the blank arguments caused the refusals.
  form_->inspectorCommit("card", "", "margin", "5");
  EXPECT_EQ(Queued(), (std::vector<std::string>{"InlineSet card/ margin=5"}));
}

TEST_F(InspectorRowsTest, FortyAncestorsShowTheNearestThirtyTwo) {
  g_domTree.clearTree();
  std::string parent;
  // Each element is the parent of the next, so a40 has 40 ancestors. The 33 titles are its own
  // plus 32 ancestors, running from a39 up to a8, since 39 - 31 = 8.
  for (int i = 0; i <= 40; ++i) {
    add("a" + std::to_string(i), "div", parent);
    parent = "a" + std::to_string(i);
  }
  publish();
  ClickButton("SpeedButton3");
  Select("a40");
  std::vector<std::string> titles;
  for (const TDomInspectStyleRow& r : form_->domInspectStyleView()->Rows())
    if (r.Kind == dsrkTitle) titles.push_back(r.Text);
  ASSERT_EQ(titles.size(), 33u);
  EXPECT_EQ(titles[1], "父 div  id=a39");
  EXPECT_EQ(titles.back(), "父 div  id=a8");
}

TEST_F(InspectorRowsTest, TheTimerRebuildsOnlyWhenTheGenerationMoved) {
  Select("card");
  CardStyle({{"margin", "9"}});
  form_->refreshInspectorIfChanged();  // the generation has not moved
  EXPECT_EQ(Prop("card", "", "margin").Value, "1");
  // Publishing the tree did not move the generation; marking the element and then publishing the
  // mark does. The id matches the selected "card" regardless of case.
  markDomInspectDirtyIfSelected("CARD");
  publishInspectDirty();
  ConfigIniData.console_show = false;  // console hidden: nothing
  form_->refreshInspectorIfChanged();
  ConfigIniData.console_show = true;
  auto* tabs = Find<QTabWidget>(form_.get(), "TabControl2");
  tabs->setCurrentIndex(0);  // another tab: nothing
  form_->refreshInspectorIfChanged();
  tabs->setCurrentWidget(Find<QWidget>(form_.get(), "TabItem12"));
  EXPECT_EQ(Prop("card", "", "margin").Value, "1");
  // The two skipped refreshes did not use up the change: with the console shown and the right tab
  // current, the first refresh still picks up 9. The later 8 stays unseen because nothing marked
  // the element again.
  form_->refreshInspectorIfChanged();
  EXPECT_EQ(Prop("card", "", "margin").Value, "9");
  CardStyle({{"margin", "8"}});
  form_->refreshInspectorIfChanged();  // seen already
  EXPECT_EQ(Prop("card", "", "margin").Value, "9");
}

}  // namespace
