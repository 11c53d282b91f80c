#pragma once
// A page host for the page benches: no threads, page calls that do nothing and an 800 x 600
// surface that shows nothing, so the timings are of the work being measured alone.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/host/host_seams.h"
#include "page/host/html_host.h"
#include "page/model/record_pools.h"
#include "platform/page_surface.h"

class TQuietPage : public THostPageOps {
 public:
  void Draw(TWebHtml&, QImage*, bool, int) override {}
  void callEvent(TWebHtml&, const std::string&, const std::vector<std::string>&) override {}
  void WorkOwerHtmlShow(TWebHtml&) override {}
};

class TNullSurface : public TPageSurface {
 public:
  float surfaceWidth() const override { return 800; }
  float surfaceHeight() const override { return 600; }
  void showImage(const QImage&) override {}
  void setCursorCode(TCursor) override {}
  TCursor cursorCode() const override { return 0; }
  void setCanFocus(bool) override {}
  void setInput(TPageSurfaceInput) override {}
};

// Readies the page pool and the deferred list, makes every page open fail and builds the
// host with an empty current page "bench.html". Called once per bench program.
inline THtml* newQuietHost() {
  g_htmlPool = new THtmlPool;
  InitAtferEventList();
  PageEngineHooks().pageFiles.openHtml = [](const std::string&, uint8_t, std::function<void(const std::string&)>) {
    return false;
  };
  THtml::TOptions options;
  options.startThreads = false;
  options.pageOps = std::make_shared<TQuietPage>();
  static TNullSurface surface;
  auto* html = new THtml(&surface, options);
  auto page = TWebHtml::Create();
  page->setFileName("bench.html");
  html->addHistoryHtml("bench.html", page);
  return html;
}
