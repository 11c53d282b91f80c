// The edit record across threads: a voucher-worker-like reader, a draw thread applying the
// ended edits' values, and a worker ending edits, while the main thread starts, types and
// ends edits.
#include <atomic>
#include <thread>

#include "page/host/edit_fixture.h"
#include "page/model/dom_tree.h"
#include "runtime/main_thread.h"

namespace {

class EditThreadsTest : public EditTest {};

TEST_F(EditThreadsTest, WorkersReadAndEndEditsWhileTheMainThreadTypes) {
  TDom* live = addInput("t", dt_text, "", {100, 100, 200, 30, 0, 0});
  addInput("g", dt_text, "", {0, 0, 400, 300, 0, 0}, "excel");
  publish();
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread voucher([&] {
    while (!stop) {
      const THtmlEditInfo info = edit->editInfo();
      const bool showing = edit->isShowing();
      const bool cell = edit->isEditingExcelCell(1, 1);
      const std::string id = edit->editDom().ID + info.text + edit->editInfoText();
      reads += int(showing) + int(cell) + int(id.size() > 0);
    }
  });
  std::thread draw([&] {
    while (!stop) edit->applyPendingLiveWrites();
  });
  std::thread worker([&] {
    for (int i = 0; i < 200 && !stop; ++i) {
      edit->setText("w" + std::to_string(i));
      edit->setSelStart(1);
      if (i % 3 == 0) edit->loseFocus();
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 60; ++round) {
    startInput("t");
    type(edit->FEdit, "12");
    pump();
    startCell("g_excel_cell_1_1", 1, 1, "c");
    type(edit->FEdit, "3");
    edit->loseFocus();
    pump();
  }
  worker.join();
  startInput("t");
  type(edit->FEdit, "end");
  edit->loseFocus();
  pump();
  stop = true;
  voucher.join();
  draw.join();
  edit->applyPendingLiveWrites();
  EXPECT_EQ(g_domTree.getDomInSnapshot("t", false).base.FInputValue, live->base.FInputValue);
  EXPECT_FALSE(edit->editInfo().enable);
}

// A worker's emptying and end of editing name the edit running when they were asked for. An
// edit the user began before they reach the main thread, or before they were even sent, stays
// open and keeps every key; the first edit's input still gets the text it had when asked.
TEST_F(EditThreadsTest, AQueuedEndLeavesAnEditBegunAfterItOpen) {
  for (const bool sentFirst : {true, false}) {
    SCOPED_TRACE(sentFirst ? "sent while the first edit ran" : "sent after the second edit began");
    addInput("t", dt_text, "", {100, 100, 200, 30, 0, 0});
    addInput("g", dt_text, "", {0, 200, 400, 300, 0, 0}, "excel");
    publish();
    startInput("t");
    type(edit->FEdit, "ab");
    const uint64_t asked = edit->runningEdit();
    ASSERT_NE(asked, 0u);
    const auto workerEnds = [this, asked] {
      std::thread([this, asked] {
        edit->setVclText(asked, "");
        edit->loseFocus(asked);
      }).join();
    };
    if (sentFirst) workerEnds();
    startCell("g_excel_cell_2_1", 2, 1, "");
    pump();
    EXPECT_NE(edit->runningEdit(), asked);
    type(edit->FEdit, "cd");
    if (!sentFirst) workerEnds();
    pump();
    type(edit->FEdit, "ef");
    EXPECT_TRUE(edit->isShowing());
    EXPECT_TRUE(edit->isEditingExcelCell(2, 1));
    EXPECT_EQ(edit->getText(), "cdef");
    EXPECT_EQ(traced().back(), "grid set 2,1 cdef");
    if (sentFirst) EXPECT_EQ(g_domTree.getDomInSnapshot("t", false).base.FInputValue, "ab");
    // The edit running now is ended by its own number, and by nothing older.
    const uint64_t running = edit->runningEdit();
    edit->loseFocus(asked);
    edit->loseFocus(0);
    EXPECT_TRUE(edit->isShowing());
    edit->loseFocus(running);
    EXPECT_FALSE(edit->isShowing());
    EXPECT_EQ(edit->runningEdit(), 0u);
    g_domTree.init();
    clearTrace();
  }
}

}  // namespace
