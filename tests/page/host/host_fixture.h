#pragma once
// A page host on a fake surface with its workers left unregistered (the tests run the
// cycles), a probe behind the page calls of the cycle, a recording engines seam, and the
// log lines of every channel.
#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "platform/page_surface.h"
#include "support/temp_dir.h"

// The surface: records presented images (their pixel addresses) and cursor codes.
class TFakeSurface : public TPageSurface {
 public:
  float surfaceWidth() const override { return 800; }
  float surfaceHeight() const override { return 600; }
  void showImage(const QImage& image) override;
  void setCursorCode(TCursor cursor) override;
  TCursor cursorCode() const override { return FCursor.load(); }
  void setCanFocus(bool canFocus) override { FCanFocus = canFocus; }
  void setInput(TPageSurfaceInput input) override { FInput = std::move(input); }

  std::mutex FLock;
  std::vector<const uchar*> FShownBits;
  QImage FShown;
  std::vector<TCursor> FCursors;
  std::atomic<TCursor> FCursor{0};
  bool FCanFocus = false;
  TPageSurfaceInput FInput;
};

// Records the cycle's page calls as "call page args".
class TProbePageOps : public THostPageOps {
 public:
  void Draw(TWebHtml& page, QImage* bmp, bool updateVcl, int reDrawLevel) override;
  void callEvent(TWebHtml& page, const std::string& name, const std::vector<std::string>& args) override;
  void rebindImageViewLabelsAfterHtmlReload(TWebHtml& page) override { note("rebindImageViews", page); }
  void beginWorkrootPixelPatch(TWebHtml& page) override { note("beginWorkrootPixelPatch", page); }
  void WorkOwerHtmlShow(TWebHtml& page) override { note("WorkOwerHtmlShow", page); }
  bool isLiveMouseDragMove(TWebHtml&, const std::string& domID, const std::string& key) override {
    return domID == liveDragDom && key == liveDragKey;
  }
  void markDCDirtyFromDomID(TWebHtml& page, const std::string& id, bool ancestors, bool overflow, bool skip) override;
  void markDCDirtyFromDomIDUpTo(TWebHtml& page, const std::string& id, const std::string& stop) override;
  void freeAllDCCache(TWebHtml& page) override { note("freeAllDCCache", page); }
  void invalidateAllDC(TWebHtml& page) override { note("invalidateAllDC", page); }
  void advanceImageViewFrame(TWebHtml& page, const std::string& id) override { note("advanceFrame " + id, page); }
  std::vector<std::string> applyDomInspectEdits(TWebHtml&) override { return inspectEdits; }
  void replayPendingScanLoginQR(TWebHtml& page) override { note("replayQR", page); }
  void EditHide(TWebHtml& page) override { note("EditHide", page); }
  void selfDomClick(TWebHtml& page, const std::string& vclID) override { note("click " + vclID, page); }

  void note(const std::string& what, TWebHtml& page);
  std::vector<std::string> calls();
  void clear();

  std::string liveDragDom, liveDragKey;
  std::vector<std::string> inspectEdits;
  uint32_t drawColor = 0xFF336699;
  std::function<void(TWebHtml& page, const std::string& name)> onEvent;  // after the note

 private:
  std::mutex FLock;
  std::vector<std::string> FCalls;
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the host (the fixture's options and surface).
  void makeHost();
  void destroyHost();
  // A page of that file name; a work name opens a work page of that name in it.
  std::shared_ptr<TWebHtml> newPage(const std::string& fileName, const std::string& workName = "");
  // A main page that becomes current.
  std::shared_ptr<TWebHtml> openMain(const std::string& fileName);
  // Log lines "channel|text" on one channel (all when empty), in order.
  std::vector<std::string> logOn(const std::string& channel = "");
  void clearLog();
  void trace(const std::string& line);
  std::vector<std::string> traced();
  void clearTraced();
  // Runs what the workers handed to the main thread.
  void pump();

  std::unique_ptr<TTempWorkspace> FWorkspace;
  TFakeSurface FSurface;
  std::shared_ptr<TProbePageOps> FProbe = std::make_shared<TProbePageOps>();
  THtml::TOptions FOptions;
  std::unique_ptr<THtml> FHost;

 private:
  std::mutex FLock;
  std::vector<std::string> FLog;
  std::vector<std::string> FTrace;
};

// A command for the record entry point.
TSytleChangeLink command(TSytleChangeLinkMode mode, const std::string& domID = "", const std::string& key = "",
                         const std::string& value = "");
// "mode:DomID:VclID:key" of each command, in order.
std::vector<std::string> describe(const std::vector<TSytleChangeLink>& commands);
