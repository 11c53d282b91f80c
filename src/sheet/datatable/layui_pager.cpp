// The data-table pager's clicks: its first, previous, next and last buttons, the page and
// page-size texts that open their lists, an entry of those lists, and the reload a change
// of page or page size starts. Clicks come on the main thread: the page fields change under
// the state lock, the rest is posted to the draw thread.
#include <algorithm>

#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "sheet/grid/excel.h"

namespace {
bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
}  // namespace

void TExcel::ShowPageListPicker(int32_t model, const TSytleChangeLink* ec) {
  if (!ec) return postArgs(scm_ShowPageListPicker, true, true, {model}, {});
  TLock g(*this);
  closeLayuiPageLists();
  model = ec->int32[0];
  if (model == 1 || model == 2) setDrawPageLists(model == 1, model == 2);
  FExcelStyle.b.accountStatus.add(esas_pagePickerShowHide);
}

void TExcel::clickLayuiPage(const std::string& vclID) {
  if (findRegion(vclID).ID.empty()) return;
  const int32_t count = layuiPageCount();
  const auto openList = [this](TPickerPaintInfoType kind, int32_t model) {
    if (g_domTree.getDomInSnapshot(FDomID, false).base.ID.empty()) return;
    if (const std::shared_ptr<TPageModelPage> page = pageHostCurHtml()) page->NeedDrawDomPicker(true, kind, FDomID);
    ShowPageListPicker(model);
  };
  if (has(vclID, "_layuipage_page")) return openList(ppit_layui_page, 1);
  if (has(vclID, "_layuipage_limit")) return openList(ppit_layui_limit, 2);
  bool changed = false;
  {
    std::lock_guard<std::mutex> s(FStateLock);
    int32_t& page = FLayuiStyle.page;
    const int32_t before = page;
    if (has(vclID, "_layuipage_first")) {
      if (page != 1) page = 1;
    } else if (has(vclID, "_layuipage_pire")) {
      if (page > 1) --page;
    } else if (has(vclID, "_layuipage_next")) {
      if (page < count) ++page;
    } else if (has(vclID, "_layuipage_last")) {
      if (page != count) page = count;
    }
    changed = page != before;
  }
  if (changed) reloadLayuiPage();
}

void TExcel::clickLayuiPageListItem(const THtmlVcl& vcl) {
  bool changed = false;
  {
    std::lock_guard<std::mutex> s(FStateLock);
    TLayuiStyle& l = FLayuiStyle;
    if (!has(vcl.ID, "_page_")) {
      const int32_t size = std::clamp(TextToInt32Def(vcl.value[1], 0), 1, 100);
      if (size != l.limit) {
        l.page = 1;
        l.limit = size;
        changed = true;
      }
    } else {
      const int32_t n = std::max(1, TextToInt32Def(vcl.value[0], 0));
      if (n != l.page) {
        l.page = n;
        changed = true;
      }
    }
  }
  ShowPageListPicker(0);
  if (changed) reloadLayuiPage();
}

void TExcel::reloadLayuiPage() {
  // Resetting the scroll belongs to the draw thread: the whole reload runs there, in order
  // after the commands posted before it.
  nextTick([delivery = TExcelDelivery(shared_from_this())] {
    const std::shared_ptr<TExcel> grid = delivery.grid();
    if (!grid) return;
    grid->showLayuiPageProgress("正在加载...");
    grid->resetLayuiBeginShowRow();
    grid->PageInfoRePaint();
    if (grid->LayuiScene().empty())
      grid->callJsFunctionAfterAccount("OnLayuiPageChanged", "", "");
    else
      grid->showLayuiListData();
  });
}
