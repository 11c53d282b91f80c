// The console log view over a buffer drained by hand: what a paint draws (through the view's
// paint probe and a few pixels), following, scrolling, word wrap, selection and copying.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "app/window/console_log_view.h"
#include "runtime/settings.h"
#include "window_fixture.h"

namespace {

// Each test gets fresh settings, its own buffer and a shown view, so the first line pushed has Seq
// 1. Lines reach the view in two steps: a drain by hand stores them, then the event loop delivers
// the change notice.
class ConsoleLogViewTest : public testing::Test {
 protected:
  void SetUp() override {
    // The word wrap test writes to these global settings; without the reset a later test could
    // start wrapped.
    ConfigIniData = TConfigIniold{};
    buffer_ = TConsoleLogBuffer::Create(false);
    view_ = std::make_unique<TConsoleLogView>(buffer_);
    // Counts the save requests and reports success, so a test can check that a change was saved
    // once.
    view_->SetSaveSettings([this] {
      ++saves_;
      return true;
    });
    // The fixed pixel positions used by the tests (200, 500 and 550 across) rely on this size.
    view_->resize(600, 400);
    view_->show();
    view_->SetActive(true);
  }
  void TearDown() override {
    // The view is destroyed and the pending events run while the buffer is still alive.
    view_.reset();
    PumpEvents();
  }

  // Stores the lines and lets the change notice reach the view.
  void Push(const std::string& text, uint32_t textColor = 0) {
    buffer_->Push(text, textColor);
    Drain();
  }
  // The lines are drained together. Numbering in the text restarts at 1 with each call, so it
  // matches Seq only for the first lines of a test.
  void PushLines(int count, const std::string& prefix = "line") {
    for (int i = 1; i <= count; ++i) buffer_->Push(prefix + std::to_string(i));
    Drain();
  }
  void Drain() {
    buffer_->DrainStepForTest();
    PumpEvents();
  }
  QImage Paint() { return view_->grab().toImage(); }
  // Returns the view's own record of the last paint, not a copy; a later paint can change what the
  // reference shows.
  const std::vector<TConsolePaintRow>& Painted() {
    Paint();
    return view_->LastPaintForTest();
  }
  // The pointer leads into the record of the last paint, so use it before painting again. Null
  // means that the line was not on screen.
  const TConsolePaintRow* RowOf(int64_t seq) {
    for (const TConsolePaintRow& r : view_->LastPaintForTest())
      if (r.Seq == seq) return &r;
    return nullptr;
  }
  // Paints first, so that the row position matches the present scrolling. The line has to be
  // visible; otherwise the assertion ends the helper without a click.
  void Press(int64_t seq, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton) {
    Paint();
    const TConsolePaintRow* row = RowOf(seq);
    ASSERT_NE(row, nullptr) << seq;
    QTest::mousePress(view_.get(), button, mods, QPoint(200, static_cast<int>(row->Row.center().y())));
  }
  void Wheel(int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QPointF at(200, 200);
    // The pixel delta is left empty and only the angle delta is set, as with a plain mouse wheel.
    QWheelEvent e(at, view_->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(view_.get(), &e);
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(view_.get(), static_cast<Qt::Key>(key), mods);
  }
  int64_t Newest() {
    int32_t count = 0;
    int64_t first = 0, last = 0;
    buffer_->GetState(count, first, last);
    // Computed from the oldest line and the count: with first 1 and 1000 lines it gives 1000.
    return first + count - 1;
  }

  std::shared_ptr<TConsoleLogBuffer> buffer_;
  std::unique_ptr<TConsoleLogView> view_;
  int saves_ = 0;
};

TEST_F(ConsoleLogViewTest, AnEmptyBufferPaintsOnlyItsText) {
  const QImage image = Paint();
  EXPECT_TRUE(view_->LastPaintWasEmptyTextForTest());
  EXPECT_TRUE(view_->LastPaintForTest().empty());
  EXPECT_EQ(image.pixel(5, 5), 0xFFFFFFFFu);  // no gutter
  bool grey = false;  // the centred text
  // Scans the middle row for one non-white pixel, since the exact place of the glyphs depends on
  // the font.
  for (int x = 150; x < 450 && !grey; ++x) grey = image.pixel(x, 200) != 0xFFFFFFFFu;
  EXPECT_TRUE(grey);
}

TEST_F(ConsoleLogViewTest, RowHeightFollowsTheFontSize) {
  // Ties show the rounding: 13 gives 19.5, rounded to 20, so 24; 11 gives 16.5, rounded to 16, so
  // 20. Sizes of zero or less give the same height as 14.
  const std::pair<float, int> cases[] = {{12, 22}, {13, 24}, {11, 20}, {14, 25}, {0, 25}, {-3, 25}};
  for (const auto& [size, height] : cases) {
    view_->SetFontSize(size);
    EXPECT_EQ(view_->RowHeight(), height) << size;  // round(size × 1.5) + 4, ties to even
  }
}

TEST_F(ConsoleLogViewTest, FollowsTheNewestLineAndScrollingUpStopsIt) {
  PushLines(1000);
  const QRect content = view_->ContentRect();
  const auto& rows = Painted();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().Seq, Newest());
  // QRect::bottom() is the last pixel inside the rectangle, one less than the edge where the row
  // ends.
  EXPECT_EQ(rows.back().Row.bottom(), content.bottom() + 1);  // the newest line sits on the bottom
  EXPECT_LT(rows.front().Row.top(), content.top());           // a partial line above
  EXPECT_EQ(rows.back().Row.height(), 22);
  EXPECT_TRUE(view_->Following());
  EXPECT_TRUE(view_->FollowAction()->isChecked());

  const int top = view_->TopIndex();
  Key(Qt::Key_Up);
  EXPECT_FALSE(view_->Following());
  EXPECT_FALSE(view_->FollowAction()->isChecked());
  EXPECT_EQ(view_->TopIndex(), top - 1);
  PushLines(5, "more");  // new lines do not move a view that does not follow
  EXPECT_EQ(view_->TopIndex(), top - 1);
  // The index counts from 0 and Seq from 1, hence the + 1.
  EXPECT_EQ(Painted().front().Seq, top - 1 + 1);

  Key(Qt::Key_End);
  EXPECT_TRUE(view_->Following());
  EXPECT_TRUE(view_->FollowAction()->isChecked());
  EXPECT_EQ(Painted().back().Seq, Newest());
}

TEST_F(ConsoleLogViewTest, NumbersOnlyOnTheFirstLineOfAMessage) {
  Push("first");
  // One message with both kinds of line break: it paints three rows, and only its first carries
  // the number 2.
  Push("a\r\nb\nc");
  const auto& rows = Painted();
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::string> numbers;
  for (const auto& r : rows) numbers.push_back(Std(r.LineNo));
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "", ""}));
}

TEST_F(ConsoleLogViewTest, TheHorizontalBarOnlyWithoutWordWrap) {
  ASSERT_FALSE(view_->WordWrap());
  Push(std::string(400, 'x'));
  view_->RefreshView();
  QScrollBar* bar = view_->HScroll();
  EXPECT_FALSE(bar->isHidden());
  bar->setValue(60);
  // The text starts 6 pixels after the gutter, moved left by the scroll offset of 60.
  EXPECT_NEAR(Painted().front().TextBox.left(), view_->GutterWidth() + 6 - 60, 0.01);

  // Shift + wheel: 20 pixels a step, a step being 40 of the delta.
  Wheel(-40, Qt::ShiftModifier);
  // One step right: 60 + 20 = 80. The wheel of 120 below is three steps back: 80 - 60 = 20.
  EXPECT_EQ(bar->value(), 80);
  Wheel(120, Qt::ShiftModifier);
  EXPECT_EQ(bar->value(), 20);

  view_->WordWrapAction()->trigger();
  EXPECT_TRUE(view_->WordWrap());
  EXPECT_TRUE(bar->isHidden());
  EXPECT_TRUE(ConfigIniData.console_wordwrap);
  EXPECT_EQ(saves_, 1);
  const auto& rows = Painted();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].TextBox.left(), view_->GutterWidth() + 6);  // the offset is gone
  EXPECT_GT(rows[0].Row.height(), 22);                         // wrapped into more rows
  // A wrapped message is a whole number of 22 pixel rows high.
  EXPECT_EQ(static_cast<int>(rows[0].Row.height()) % 22, 0);
}

TEST_F(ConsoleLogViewTest, AWheelOf120MovesThreeLinesUp) {
  PushLines(200);
  const int top = view_->TopIndex();
  Wheel(120);
  // The same 40 of delta per step as sideways, but here a step is one line: 120 / 40 = 3.
  EXPECT_EQ(view_->TopIndex(), top - 3);
  EXPECT_FALSE(view_->Following());
  Wheel(-40);
  EXPECT_EQ(view_->TopIndex(), top - 2);
  // Asks for ten lines down where only two are left; the view stops at the end and follows again.
  Wheel(-400);  // back at the bottom: following again
  EXPECT_TRUE(view_->Following());
}

TEST_F(ConsoleLogViewTest, SelectionFillAndCopyInSeqOrder) {
  PushLines(12);
  // Clicked as 5, 2, 9 but copied as 2, 5, 9: the order comes from Seq, not from the clicks. CR LF
  // stands between lines and not after the last.
  Press(5);
  Press(2, Qt::ControlModifier);
  Press(9, Qt::ControlModifier);
  EXPECT_EQ(view_->Selection(), (std::set<int64_t>{2, 5, 9}));
  QApplication::clipboard()->clear();
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Std(QApplication::clipboard()->text()), "line2\r\nline5\r\nline9");

  const QImage image = Paint();
  const TConsolePaintRow* selected = RowOf(5);
  const TConsolePaintRow* plain = RowOf(6);
  ASSERT_TRUE(selected && plain && selected->Selected && !plain->Selected);
  // At 500 across, the short text has ended and only the row's fill is left; at 2 across lies the
  // gutter, which keeps its colour on a selected row.
  EXPECT_EQ(image.pixel(500, static_cast<int>(selected->Row.center().y())), TConsoleLogView::kSelColor);
  EXPECT_EQ(image.pixel(500, static_cast<int>(plain->Row.center().y())), TConsoleLogView::kBackColor);
  EXPECT_EQ(image.pixel(2, static_cast<int>(selected->Row.center().y())), TConsoleLogView::kGutterColor);

  // Shift extends from the anchor (the last Ctrl-clicked line); Ctrl+Shift adds the range.
  Press(11, Qt::ShiftModifier);
  // The anchor is 9, and plain Shift replaces the selection, so 2 and 5 are gone.
  EXPECT_EQ(view_->Selection(), (std::set<int64_t>{9, 10, 11}));
  Press(3, Qt::ControlModifier);
  Press(1, Qt::ControlModifier | Qt::ShiftModifier);
  // Ctrl on 3 adds it and moves the anchor there; Ctrl+Shift on 1 then adds 1 to 3 and keeps 9 to
  // 11.
  EXPECT_EQ(view_->Selection(), (std::set<int64_t>{1, 2, 3, 9, 10, 11}));
  Key(Qt::Key_Escape);
  EXPECT_TRUE(view_->Selection().empty());
}

TEST_F(ConsoleLogViewTest, ClearingEmptiesTheSelectionAndDroppedLinesLeaveIt) {
  PushLines(10);
  Press(3);
  Press(4, Qt::ControlModifier);
  view_->Menu()->actions()[2]->trigger();  // "清空"
  EXPECT_EQ(Std(view_->Menu()->actions()[2]->text()), "清空");
  EXPECT_TRUE(view_->Selection().empty());
  EXPECT_TRUE(Paint().pixel(5, 5) == 0xFFFFFFFFu && view_->LastPaintWasEmptyTextForTest());

  PushLines(5);
  // Counted back from the newest line, so the test does not depend on how numbering goes on after
  // a clear.
  const int64_t oldest = Newest() - 4;
  Press(oldest);
  Press(oldest + 1, Qt::ControlModifier);
  ASSERT_EQ(view_->Selection().size(), 2u);
  PushLines(TConsoleLogBuffer::kCapacity);  // the ring overwrites both selected lines
  // Five lines plus a full capacity push out exactly the five oldest, among them both selected
  // ones.
  ASSERT_EQ(buffer_->Dropped(), 5);
  const int64_t newest = Newest();
  // Ctrl adds to what is selected, so a result of just this line shows that the dropped ones had
  // left the selection.
  Press(newest, Qt::ControlModifier);
  EXPECT_EQ(view_->Selection(), (std::set<int64_t>{newest}));
}

TEST_F(ConsoleLogViewTest, ColoursOfClassifiedLines) {
  Push("[ERROR] broken");
  Push("plain");
  const QImage image = Paint();
  const TConsolePaintRow* error = RowOf(1);
  ASSERT_NE(error, nullptr);
  // Sampled to the right of the text, so this is the row's background and not a glyph.
  EXPECT_EQ(image.pixel(550, static_cast<int>(error->Row.center().y())), 0xFFFDECEAu);
  EXPECT_EQ(image.pixel(550, static_cast<int>(RowOf(2)->Row.center().y())), TConsoleLogView::kBackColor);
}

TEST_F(ConsoleLogViewTest, AnInactiveViewIsNotNotified) {
  view_->SetActive(false);
  EXPECT_FALSE(buffer_->IsViewActive());
  PushLines(50);
  EXPECT_EQ(view_->VScroll()->maximum(), 0);  // nothing refreshed it
  // Activating has to catch up by itself: no drain and no event loop run comes between this call
  // and the check of the scroll range.
  view_->SetActive(true);
  EXPECT_EQ(view_->VScroll()->maximum(), 50 - view_->VisibleRowCount());
}

}  // namespace
