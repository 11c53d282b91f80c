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

}  // namespace
