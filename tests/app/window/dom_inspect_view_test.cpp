// The style inspector view: how rows are drawn, which clicks open the editor or the add bar,
// what the row menus offer, and which events edits raise.
#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "app/window/dom_inspect_view.h"
#include "window_fixture.h"

namespace {

// The flags follow from the kind: property rows can be edited and group rows take additions. A
// test that needs an exception flips the flag afterwards, as SampleRows does. An empty class name
// stands for the element's own inline style.
TDomInspectStyleRow Row(TDomInspectStyleRowKind kind, const char* text, const char* key = "", const char* value = "",
                        const char* dom = "a", const char* cls = "") {
  TDomInspectStyleRow r;
  r.Kind = kind;
  r.Text = text;
  r.Key = key;
  r.Value = value;
  r.DomID = dom;
  r.ClassName = cls;
  r.CanEdit = kind == dsrkProp;
  r.IsAddTarget = kind == dsrkGroup;
  return r;
}

// 0 hint, 1 title, 2 inline group, 3 color, 4 width (overridden), 5 margin (deleted),
// 6 top (not editable), 7 class group, 8 height of the class, 9 a group that takes no styles.
std::vector<TDomInspectStyleRow> SampleRows() {
  std::vector<TDomInspectStyleRow> rows = {
      Row(dsrkHint, "选择元素查看样式"),
      Row(dsrkTitle, "div#a"),
      Row(dsrkGroup, "element.style"),
      Row(dsrkProp, "  color: red", "color", "red"),
      Row(dsrkProp, "  width: 10px", "width", "10px"),
      Row(dsrkProp, "  margin: 0", "margin", "0"),
      Row(dsrkProp, "  top: 1", "top", "1"),
      Row(dsrkGroup, ".box", "", "", "a", "box"),
      Row(dsrkProp, "  height: 5px", "height", "5px", "a", "box"),
      Row(dsrkGroup, "inherited from p", "", "", "p"),
  };
  // These flags are set by index, and the tests below address rows by the same numbers, so a row
  // inserted higher up shifts both.
  rows[4].Strike = true;
  rows[5].UserDeleted = true;
  rows[6].CanEdit = false;
  rows[9].IsAddTarget = false;
  return rows;
}

struct TCommit {
  std::string dom, cls, key, value;
  // Comparing all four strings lets a test compare whole vectors, which checks the number and
  // order of the commits as well.
  bool operator==(const TCommit&) const = default;
};

class DomInspectViewTest : public testing::Test {
 protected:
  // At 20 pixels a row, a height of 300 shows 15 rows. The callbacks only record what they receive
  // and never change the rows, so the view still shows the sample after a commit or a delete.
  void SetUp() override {
    view_ = std::make_unique<TDomInspectStyleView>();
    view_->resize(400, 300);
    view_->show();
    view_->OnCommit = [this](QObject*, const std::string& d, const std::string& c, const std::string& k,
                             const std::string& v) { commits_.push_back({d, c, k, v}); };
    view_->OnDelete = [this](QObject*, const TDomInspectStyleRow& row) { deletes_.push_back(row); };
    view_->SetRows(SampleRows());
  }
  // The menu is hidden while the view that owns access to it still exists. Events are pumped after
  // the view is gone, so that nothing queued is left for the next test.
  void TearDown() override {
    view_->RowMenu()->hide();
    view_.reset();
    PumpEvents();
  }
  // Rows start 4 pixels down and are 20 high, and the extra 10 aims at the middle: row 3
  // unscrolled gives 3 * 20 + 4 + 10 = 74. An index past the last row gives a point below the
  // rows.
  QPoint RowPoint(int index) const { return QPoint(100, (index - view_->TopIndex()) * 20 + 4 + 10); }
  // Only the press is sent, so the view has to react without waiting for a release.
  void Click(int index) { QTest::mousePress(view_.get(), Qt::LeftButton, Qt::NoModifier, RowPoint(index)); }
  // Only the release of the right button is sent. The actions are read straight afterwards, so the
  // menu must be filled within the event even though it is shown later.
  std::vector<std::string> MenuOf(int index) {
    QTest::mouseRelease(view_.get(), Qt::RightButton, Qt::NoModifier, RowPoint(index));
    std::vector<std::string> items;
    for (QAction* a : view_->RowMenu()->actions()) items.push_back(Std(a->text()));
    return items;
  }
  // Works on whatever menu was filled last, so MenuOf has to be called for the wanted row first.
  void TriggerMenu(const char* text) {
    for (QAction* a : view_->RowMenu()->actions())
      if (Std(a->text()) == text) return a->trigger();
    ADD_FAILURE() << "no menu item " << text;
  }

  std::unique_ptr<TDomInspectStyleView> view_;
  std::vector<TCommit> commits_;
  std::vector<TDomInspectStyleRow> deletes_;
};

TEST_F(DomInspectViewTest, RowsAreDrawnInTheirStyles) {
  // LastPaintForTest describes the latest painting, and grab() forces one at once.
  view_->grab();
  const auto& painted = view_->LastPaintForTest();
  ASSERT_EQ(painted.size(), 10u);
  struct TLook {
    uint32_t color;
    bool bold, strike;
  };
  // One entry per sample row, in order: the overridden width is grey and struck out, the deleted
  // margin red and struck out, while the read-only top looks like any other property.
  const TLook looks[] = {{0xFF888888, false, false}, {0xFF222222, true, false},  {0xFF1565C0, true, false},
                         {0xFF212121, false, false}, {0xFF9E9E9E, false, true},  {0xFFE53935, false, true},
                         {0xFF212121, false, false}, {0xFF1565C0, true, false},  {0xFF212121, false, false},
                         {0xFF1565C0, true, false}};
  for (std::size_t i = 0; i < painted.size(); ++i) {
    EXPECT_EQ(painted[i].Top, 4 + 20 * static_cast<int>(i));
    EXPECT_EQ(painted[i].Color, looks[i].color) << i;
    EXPECT_EQ(painted[i].Bold, looks[i].bold) << i;
    EXPECT_EQ(painted[i].StrikeOut, looks[i].strike) << i;
    EXPECT_FALSE(painted[i].TargetBackground) << i;
  }
}

TEST_F(DomInspectViewTest, ClicksOpenTheEditorOrTheAddBar) {
  struct TCase {
    int row;
    bool editor, addBar;
  };
  // An overridden property (4) still opens the editor, but a deleted (5) or read-only (6) one does
  // not. Row 12 lies beyond the ten rows.
  const TCase cases[] = {{0, false, false}, {1, false, false}, {3, true, false},  {4, true, false},
                         {5, false, false}, {6, false, false}, {2, false, true},  {7, false, true},
                         {9, false, false}, {12, false, false}};
  for (const TCase& c : cases) {
    view_->SetRows(SampleRows());
    // SetRows alone would keep an open bar, because the sample still holds its group, so Escape
    // closes it before the next case.
    if (view_->AddBarOpen()) QTest::keyClick(view_->KeyEdit(), Qt::Key_Escape);
    Click(c.row);
    EXPECT_EQ(view_->Editing(), c.editor) << c.row;
    EXPECT_EQ(!view_->Editor()->isHidden(), c.editor) << c.row;
    EXPECT_EQ(view_->AddBarOpen(), c.addBar) << c.row;
  }
  EXPECT_TRUE(commits_.empty() && deletes_.empty());
}

TEST_F(DomInspectViewTest, TheEditorCommitsWhatWasTypedAndEscapeRaisesNothing) {
  Click(3);
  QLineEdit* editor = view_->Editor();
  EXPECT_EQ(Std(editor->text()), "red");
  const QFont font("WenQuanYi Zen Hei");
  QFont sized = font;
  sized.setPixelSize(12);
  // The editor covers just the value: its left edge is the width of the text before the value,
  // measured at 12 pixels and truncated, plus 8.
  EXPECT_EQ(editor->x(), static_cast<int>(QFontMetricsF(sized).horizontalAdvance("  color: ")) + 8);
  EXPECT_EQ(editor->y(), 3 * 20 + 4);
  EXPECT_EQ(editor->height(), 20);
  editor->setText(" blue ");
  QTest::keyClick(editor, Qt::Key_Return);
  // The editor passes on the spaces as typed, unlike the add bar, which trims.
  EXPECT_EQ(commits_, (std::vector<TCommit>{{"a", "", "color", " blue "}}));
  EXPECT_TRUE(editor->isHidden());

  Click(8);
  editor->setText("9px");
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_TRUE(editor->isHidden());
  EXPECT_FALSE(view_->Editing());
  EXPECT_EQ(commits_.size(), 1u);
}

TEST_F(DomInspectViewTest, RowMenus) {
  struct TCase {
    int row;
    std::vector<std::string> items;
  };
  // A group offers only adding, and a deleted property offers restoring in place of deleting.
  // Being read-only (6) does not take deletion away. Row 15 is past the end.
  const TCase cases[] = {{0, {}},
                         {1, {}},
                         {2, {"新增样式"}},
                         {3, {"新增样式", "删除"}},
                         {5, {"新增样式", "恢复"}},
                         {6, {"新增样式", "删除"}},
                         {9, {}},
                         {15, {}}};
  for (const TCase& c : cases) EXPECT_EQ(MenuOf(c.row), c.items) << c.row;

  MenuOf(5);
  // Restoring arrives through OnDelete too; the receiver tells it from a deletion by UserDeleted,
  // which is still true on the row passed.
  TriggerMenu("恢复");
  MenuOf(3);
  TriggerMenu("删除");
  ASSERT_EQ(deletes_.size(), 2u);
  EXPECT_EQ(deletes_[0].Key, "margin");
  EXPECT_TRUE(deletes_[0].UserDeleted);
  EXPECT_EQ(deletes_[1].Key, "color");

  // Adding from a property row targets the group it belongs to, here row 7.
  MenuOf(8);
  TriggerMenu("新增样式");
  EXPECT_TRUE(view_->AddBarOpen());
  view_->grab();
  EXPECT_TRUE(view_->LastPaintForTest()[7].TargetBackground);  // the class group, not the inline one
  EXPECT_FALSE(view_->LastPaintForTest()[2].TargetBackground);
}

TEST_F(DomInspectViewTest, TheMenuOpensWhereTheButtonWasReleasedAfterTheEvent) {
  const QPoint at = view_->mapToGlobal(RowPoint(3));
  MenuOf(3);
  // Opening is deferred: when the release has been handled the menu is filled but not yet visible,
  // and it appears once events are pumped.
  EXPECT_FALSE(view_->RowMenu()->isVisible());
  ASSERT_TRUE(PumpUntil([&] { return view_->RowMenu()->isVisible(); }));
  EXPECT_EQ(view_->RowMenu()->pos(), at);
}

TEST_F(DomInspectViewTest, TheAddBar) {
  Click(7);  // the ".box" group
  ASSERT_TRUE(view_->AddBarOpen());
  EXPECT_EQ(Std(view_->KeyEdit()->placeholderText()), "key");
  EXPECT_EQ(Std(view_->ValueEdit()->placeholderText()), "value");
  EXPECT_EQ(Std(view_->AddButton()->text()), "添加");
  EXPECT_EQ(view_->AddButton()->width(), 72);
  EXPECT_EQ(view_->KeyEdit()->width(), 120);
  EXPECT_EQ(view_->AddBar()->height(), 32);
  // The open bar takes its height from the rows' area, leaving 268.
  EXPECT_EQ(view_->ContentRect().height(), 300 - 32);

  // Nothing is added without a key and a value after trimming; the texts stay.
  view_->KeyEdit()->setText("  ");
  view_->ValueEdit()->setText("x");
  QTest::keyClick(view_->ValueEdit(), Qt::Key_Return);
  EXPECT_TRUE(commits_.empty());
  EXPECT_EQ(Std(view_->ValueEdit()->text()), "x");

  view_->KeyEdit()->setText(" padding ");
  view_->ValueEdit()->setText(" 2px ");
  // Enter in either field submits, as the button does. The commit carries the element and class of
  // the group that was clicked.
  QTest::keyClick(view_->KeyEdit(), Qt::Key_Enter);
  view_->KeyEdit()->setText("margin");
  view_->ValueEdit()->setText("1px");
  QTest::mouseClick(view_->AddButton(), Qt::LeftButton);
  EXPECT_EQ(commits_, (std::vector<TCommit>{{"a", "box", "padding", "2px"}, {"a", "box", "margin", "1px"}}));
  EXPECT_TRUE(view_->AddBarOpen());
  EXPECT_EQ(Std(view_->KeyEdit()->text()), "");

  // New rows keep the bar (and its texts) while its group is among them.
  view_->KeyEdit()->setText("left");
  view_->SetRows(SampleRows());
  EXPECT_TRUE(view_->AddBarOpen());
  EXPECT_EQ(Std(view_->KeyEdit()->text()), "left");
  std::vector<TDomInspectStyleRow> without = SampleRows();
  // Only the group row goes; its height property stays in the list, which is not enough to keep
  // the bar open.
  without.erase(without.begin() + 7);
  view_->SetRows(without);
  EXPECT_FALSE(view_->AddBarOpen());
  EXPECT_TRUE(view_->AddBar()->isHidden());

  Click(2);
  view_->KeyEdit()->setText("left");
  QTest::keyClick(view_->KeyEdit(), Qt::Key_Escape);
  EXPECT_FALSE(view_->AddBarOpen());
  EXPECT_EQ(Std(view_->KeyEdit()->text()), "");
}

TEST_F(DomInspectViewTest, ScrollingOnlyWithMoreRowsThanFit) {
  auto wheel = [&](int delta) {
    const QPointF at(100, 100);
    // The pixel delta stays empty, so the view must scroll by the angle delta, where 120 is one
    // notch.
    QWheelEvent e(at, view_->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(view_.get(), &e);
  };
  EXPECT_TRUE(view_->VScroll()->isHidden());  // ten rows fit into fifteen
  wheel(-120);
  EXPECT_EQ(view_->TopIndex(), 0);

  std::vector<TDomInspectStyleRow> many;
  for (int i = 0; i < 40; ++i) many.push_back(Row(dsrkHint, "hint"));
  view_->SetRows(many);
  EXPECT_FALSE(view_->VScroll()->isHidden());
  EXPECT_EQ(view_->VScroll()->maximum(), 40 - 15);  // 300 / 20 rows fit
  wheel(-120);
  EXPECT_EQ(view_->TopIndex(), 5);  // a third of the visible rows
  wheel(120);
  // The first notch up goes from 5 to 0, and the second must stop there.
  wheel(120);
  EXPECT_EQ(view_->TopIndex(), 0);
  view_->VScroll()->setValue(12);
  EXPECT_EQ(view_->TopIndex(), 12);
  // Even identical rows send the view back to the top, from 12 to 0.
  view_->SetRows(many);
  EXPECT_EQ(view_->TopIndex(), 0);
}

}  // namespace
