#pragma once
// Input dispatch tests: the drawing fixture with the real registry and snapshot, regions
// published as the registry's input list, and recording fakes behind every hook the
// dispatch and the spinners call. Everything lands in one trace, in order.
#include <map>
#include <string>
#include <vector>

#include "page/engine/draw_fixture.h"
#include "page/model/html_edit_info.h"

// A grid of the data-table mode that records what the dispatch asks of it.
class TDispatchGrid : public TModelGrid {
 public:
  explicit TDispatchGrid(std::function<void(const std::string&)> trace) : FTrace(std::move(trace)) {}
  bool GetisLayuiTale() override { return layui; }
  void ShowPageListPicker(int32_t model) override { FTrace("grid ShowPageListPicker " + std::to_string(model)); }
  void userScrollExcel(int32_t status, int32_t delta) override {
    FTrace("grid userScrollExcel " + std::to_string(status) + " " + std::to_string(delta));
  }
  bool layui = true;

 private:
  std::function<void(const std::string&)> FTrace;
};

class DispatchTest : public DrawTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A region of the element (its domBase copied from the live record); publish() makes
  // the regions the registry's input list and takes the element snapshot.
  void addRegion(const std::string& id, THtmlVclClassify kind, TDom* dom, const std::string& bigClassify = "");
  void publish();
  // A data-table grid, last worked with, whose calls go to the trace.
  void useGrid() { grid = std::make_unique<TDispatchGrid>([this](const std::string& line) { trace(line); }); }
  // The trace without the log lines.
  std::vector<std::string> events();

  // Host state the fakes answer with.
  std::map<std::string, uint64_t> spinners;  // element id (lower case) -> live spinner id
  bool colorPanelHit = false;
  bool sharedPickerOpen = false;
  TPickerOwen sharedPickerOwen = po_input;
  bool editorOn = false;
  bool editorShowing = false;
  THtmlEditInfo editor;
  std::string editorVcl;
  uint64_t nextSpinner = 100;
  std::unique_ptr<TDispatchGrid> grid;  // the grid last worked with (null: none)
  bool gridByRegion = false;            // getExcelByVcl finds it too

 private:
  std::vector<THtmlVcl> FRegions;
};

std::string modeText(TSytleChangeLinkMode mode);
