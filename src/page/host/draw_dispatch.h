#pragma once
// The action of each style-change command of a draw cycle, chosen by its mode: the page
// engine's handler it calls and how it sets the cycle state (layout ids, tree-unchanged flag,
// grid level, page-loaded and v-if refresh flags, deferred commands, plus codes and the
// host's layout status bits). Draw thread only.
//
// What the dispatch calls of parts built elsewhere (the shared picker, the list and click
// handlers, the grids, the markup builder) goes through TDrawDispatchSeams; an empty entry
// does nothing, so that a command for a missing part only sets the cycle state.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "page/host/html_host.h"
#include "page/model/common_enum.h"

class TPageModelGrid;
class THostPageOps;

struct TDrawDispatchSeams {
  // ---- the shared drop-down picker (its opening is the page engine's commands hook) ----
  std::function<void()> itemMoveToNextInLink;
  std::function<void()> itemMoveToPriveInLink;
  std::function<void(const std::string& query)> AccountShowLitInLink;
  std::function<void(int32_t delta, const TSytleChangeLink& command)> VScroller;
  // ---- list, combobox and pointer handlers of the page engine ----
  std::function<void(TWebHtml& page, const std::string& vclID)> SCMInputIcoItemClick;
  std::function<void(TWebHtml& page, const std::string& vclID, const std::string& value, const std::string& key)>
      SCMInputPickerScroller;
  std::function<void(TWebHtml& page, const std::string& vclID)> SCMListItemExcapendClick;
  // True when the region is an alert button: its box is drawn again.
  std::function<bool(TWebHtml& page, const TSytleChangeLink& command)> SCMDomMouseOver;
  // Moves a fast-dragged element's boxes directly instead of a layout pass.
  std::function<void(TWebHtml& page, const std::string& domID, const std::string& key, const std::string& value)>
      applyMouseDragCssPos;
  // ---- grids ----
  // By work name and element id; empty: the page model's grid look-up.
  std::function<std::shared_ptr<TPageModelGrid>(const std::string& workName, const std::string& domID)> getExcel;
  // The grid applies the command: 0 or 1 keep the element's layout out, 2 asks for it.
  std::function<uint8_t(TPageModelGrid& grid, TSytleChangeLink& command)> runStyleChangeLink;
  std::function<void(TWebHtml& page)> deleteAllExcel;
  // ---- markup ----
  std::function<void(THtml& host)> ParseHtmlDom;
  std::function<void(THtml& host, const std::string& code)> createWorkInStyleLink;  // "": the work page's markup
  std::function<void(THtml& host, const TSytleChangeLink& command)> addDom;  // value under DomID
  std::function<std::string(THtml& host)> updateVifVfor;  // the ids of the refreshed elements, comma list
};

// The seams over what is built: the page engine's list and hover handlers and fast drag, the
// grids of the page model, the markup builder and the shared picker.
TDrawDispatchSeams pageDrawDispatchSeams();

void dispatchDrawCommand(THtml& host, TDrawCycle& cycle, TSytleChangeLink& command, const TDrawDispatchSeams& seams);
// The host's dispatch option over these seams.
TDrawDispatch makeDrawDispatch(TDrawDispatchSeams seams);

// What the dispatch reaches inside the host: the layout status bits of the cycle and the
// page calls.
struct THtmlDrawCycleRun {
  static void addAccountStatus(THtml& host, TStyleAccountStatus status);
  static TStyleAccountStatuss accountStatus(THtml& host);
  static void setAccountStatus(THtml& host, TStyleAccountStatuss statuss);
  static THostPageOps& pageOps(THtml& host);
};
