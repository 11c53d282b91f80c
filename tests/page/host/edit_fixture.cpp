#include "page/host/edit_fixture.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "page/engine/engine_hooks.h"
#include "page/engine/script_compile.h"
#include "page/model/dom_tree.h"
#include "page/model/record_pools.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"

namespace {
std::string rc(int32_t row, int32_t col) { return std::to_string(row) + "," + std::to_string(col); }
std::string modeWord(TSytleChangeLinkMode mode) {
  switch (mode) {
    case scm_setInputValue: return "setInputValue";
    case scm_repaint: return "repaint";
    case scm_pickerOpenOrClose: return "pickerOpenOrClose";
    default: return "mode" + std::to_string(int(mode));
  }
}
}  // namespace

TPageGridCell TRecordingGrid::getCellUser(int32_t row, int32_t col) {
  if (row < 1 || col < 1) return {row, col};
  const auto it = cells.find(rc(row, col));
  if (it != cells.end()) return it->second;
  TPageGridCell c{row, col};
  c.isNull = false;
  c.fontName = "宋体";
  c.fontSize = 16;
  return c;
}

std::string TRecordingGrid::getCellShowTextInMain(int32_t row, int32_t col, bool) {
  const auto it = texts.find(rc(row, col));
  return it == texts.end() ? std::string() : it->second;
}

bool TRecordingGrid::getCellScreenEditArea(int32_t, int32_t, TDomStyleArea& area) {
  if (screenArea.width <= 0) return false;
  area = screenArea;
  return true;
}

void TRecordingGrid::setCellValue(int32_t row, int32_t col, const std::string& text) {
  FTrace("grid set " + rc(row, col) + " " + text);
}
void TRecordingGrid::CellLoseEditFocus(int32_t row, int32_t col) { FTrace("grid leave " + rc(row, col)); }
void TRecordingGrid::noteCellPointerClick(int32_t row, int32_t col) { FTrace("grid click " + rc(row, col)); }
TInputDataType TRecordingGrid::getLayuiColDataType(int32_t col) {
  const auto it = colTypes.find(col);
  return it == colTypes.end() ? dt_text : it->second;
}
std::string TRecordingGrid::getLayuiColFieldByCol(int32_t col) {
  const auto it = colFields.find(col);
  return it == colFields.end() ? std::string() : it->second;
}

void EditTest::SetUp() {
  g_cPool.init();
  g_domTree.init();
  initStaticJsFunctions();
  ResetPageModelHooks();
  ResetPageEngineHooks();
  SetLogSinkForTest([this](std::string_view line, std::string_view channel, uint8_t) {
    std::lock_guard<std::mutex> g(FLock);
    FLog.push_back(std::string(channel) + "|" + std::string(line));
  });
  text = std::make_unique<TFakeTextScope>();
  surface = std::make_unique<TWidgetSurface>();
  surface->show();
  grid = std::make_unique<TRecordingGrid>([this](const std::string& line) { trace(line); });
  page = std::make_shared<TWebHtml>();
  g_pageModelHooks.hostExists = [] { return true; };
  g_pageModelHooks.addOneStyleChangeNodeByDomID = [this](const std::string& domID, const std::string& key,
                                                         const std::string& value, TSytleChangeLinkMode mode,
                                                         const std::string& logText) {
    trace("post " + modeWord(mode) + " " + domID + " key=" + key + " [" + value + "] |" + logText + "|");
  };
  g_pageModelHooks.addOneStyleChangeNodeByDomIDExtra = [this](const std::string& domID, const std::string& key,
                                                              const std::string& value, const std::string& extra,
                                                              TSytleChangeLinkMode mode, const std::string& logText) {
    trace("post " + modeWord(mode) + " " + domID + " key=" + key + " [" + value + "] |" + logText + "|");
    postMarks.push_back(extra);
  };
  g_pageModelHooks.getExcel = [this](const std::string&, const std::string& domID) -> std::shared_ptr<TPageModelGrid> {
    return borrowedGrid(domID == "g" ? grid.get() : nullptr);
  };
  g_pageModelHooks.curExcel = [this]() -> std::shared_ptr<TPageModelGrid> { return borrowedGrid(grid.get()); };
  TPageEngineHooks& h = PageEngineHooks();
  h.host.CurHtml = [this] { return page; };
  h.engine.callJavaScriptFunction = [this](TWebHtml&, TFunction* f, const std::vector<std::string>& args) {
    std::string call = "call " + f->name + "(";
    for (size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i];
    trace(call + ")");
  };
  h.input.callJavaScriptFunctionByDom = [this](TWebHtml&, const TDom& element, const std::string& name,
                                               const std::string& arg) {
    trace("event " + name + " " + element.base.ID + " [" + arg + "]");
  };
  setDelayedMainQueue([this](int32_t ms, std::function<void()> call) { delayed.emplace_back(ms, std::move(call)); });
  edit = std::make_unique<TDomEdit>();
  edit->create(surface.get(), surface.get());
  DomEdit.store(edit.get());
  edit->FRegistry.getHtmlVcl = [this](const std::string& id) {
    const auto it = regions.find(id);
    return it == regions.end() ? THtmlVcl() : it->second;
  };
  edit->FRegistry.getVclByXY = [this](float x, float y) {
    for (const auto& [id, v] : hits)
      if (x >= v.area.left && x < v.area.left + v.area.width && y >= v.area.top && y < v.area.top + v.area.height)
        return v;
    return THtmlVcl();
  };
  const auto at = [](float x, float y) { return std::to_string(int(x)) + "," + std::to_string(int(y)); };
  edit->FRegistry.mouseDown = [this, at](TMouseButton, TShiftState, float x, float y) { trace("reg down " + at(x, y)); };
  edit->FRegistry.mouseOver = [this, at](TShiftState, float x, float y) { trace("reg over " + at(x, y)); };
  edit->FRegistry.mouseUp = [this, at](TMouseButton, TShiftState, float x, float y) { trace("reg up " + at(x, y)); };
  page->compileScript(
      "function OnEditEanbled(a,b,c){\r\nx=1;\r\n}\r\nfunction OnExcelCellEditEanbled(a,b,c,d,e){\r\nx=1;\r\n}", false);
  pump();
  clearTrace();
}

void EditTest::TearDown() {
  DomEdit.store(nullptr);
  edit.reset();
  pump();
  setDelayedMainQueue(nullptr);
  page.reset();
  grid.reset();
  surface.reset();
  text.reset();
  SetLogSinkForTest(nullptr);
  ResetPageEngineHooks();
  ResetPageModelHooks();
  finalizeStaticJsFunctions();
  g_domTree.Finalize();
  g_cPool.Finalize();
}

TDom* EditTest::addInput(const std::string& id, TInputDataType type, const std::string& value, TDomStyleArea area,
                         const std::string& tag) {
  TDom* d = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
  d->base.ID = id;
  d->base.LabelName = tag;
  d->base.FInputDataType = type;
  d->base.FInputValue = value;
  g_domTree.updateDict(d->FTreeNodeIndex);
  d->drawStyle.FShowArea = area;
  d->drawStyle.FInput.editArea = area;
  d->drawStyle.FFont.size = 16;
  d->drawStyle.FFont.lineHeight = 20;
  return d;
}

void EditTest::publish() { g_domTree.TakeSnapshot(); }

THtmlVcl& EditTest::addRegion(const std::string& id, THtmlVclClassify kind, const std::string& domID,
                              const std::string& tag) {
  THtmlVcl& v = regions[id];
  v.ID = id;
  v.vclClassify = kind;
  v.domBase.ID = domID;
  v.domBase.LabelName = tag;
  v.isEdit = true;
  return v;
}

void EditTest::startInput(const std::string& id) {
  const TDom d = g_domTree.getDomInSnapshot(id, false);
  if (!regions.count(id)) addRegion(id, hvc_dom, id, d.base.LabelName);
  edit->getFocus(d.base);
  pump();
}

void EditTest::startCell(const std::string& vclID, int32_t row, int32_t col, const std::string& text) {
  grid->texts[std::to_string(row) + "," + std::to_string(col)] = text;
  THtmlVcl& v = regions.count(vclID) ? regions[vclID] : addRegion(vclID, hvc_excel_cell, "g", "excel");
  if (v.editarea.width <= 0) v.editarea = {float(10 + col * 60), float(10 + row * 30), 60, 30, 0, 0};
  edit->getFocus("g", row, col, v);
}

void EditTest::key(QWidget* w, Qt::Key k, const QString& text, Qt::KeyboardModifiers mods) {
  QKeyEvent press(QEvent::KeyPress, k, mods, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, k, mods, text);
  QApplication::sendEvent(w, &release);
}

void EditTest::type(QWidget* w, const QString& text) {
  for (const QChar ch : text) {
    Qt::Key k = Qt::Key_unknown;
    if (ch.isDigit()) k = Qt::Key(Qt::Key_0 + ch.digitValue());
    if (ch == ' ') k = Qt::Key_Space;
    if (ch.isLetter() && ch.unicode() < 128) k = Qt::Key(Qt::Key_A + (ch.toUpper().unicode() - 'A'));
    key(w, k, QString(ch));
  }
}

void EditTest::preedit(QWidget* w, const QString& text) {
  QInputMethodEvent e(text, {});
  QApplication::sendEvent(w, &e);
}

void EditTest::commit(QWidget* w, const QString& text) {
  QInputMethodEvent e;
  e.setCommitString(text);
  QApplication::sendEvent(w, &e);
}

void EditTest::pump() {
  while (ServeMainThreadQueue(0) > 0) {
  }
}

void EditTest::trace(const std::string& line) {
  std::lock_guard<std::mutex> g(FLock);
  FTrace.push_back(line);
}
std::vector<std::string> EditTest::traced() {
  std::lock_guard<std::mutex> g(FLock);
  return FTrace;
}
void EditTest::clearTrace() {
  std::lock_guard<std::mutex> g(FLock);
  FTrace.clear();
}
std::vector<std::string> EditTest::logOn(const std::string& channel) {
  std::lock_guard<std::mutex> g(FLock);
  std::vector<std::string> out;
  for (const std::string& l : FLog)
    if (l.rfind(channel + "|", 0) == 0) out.push_back(l.substr(channel.size() + 1));
  return out;
}
