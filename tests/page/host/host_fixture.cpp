/*
 * Gives each test a page host on a fake surface and turns what reaches it into text lines that can
 * be compared. SetUp prepares the workspace, page pool, hooks and options, then builds the host
 * from them; TearDown destroys the host first and undoes the globals afterwards. The surface, the
 * probe and the fixture each guard their records with a lock of their own, since host threads may
 * write while the test reads.
 */
#include "host_fixture.h"

#include "page/engine/engine_hooks.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "runtime/app_flags.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/workspace.h"

void TFakeSurface::showImage(const QImage& image) {
  std::lock_guard<std::mutex> g(FLock);
  FShown = image;
  // constBits() does not detach, so this is the address of the very buffer presented. FShown keeps
  // only the latest image alive, so older addresses are for comparing, not for reading through.
  FShownBits.push_back(image.constBits());
}

void TFakeSurface::setCursorCode(TCursor cursor) {
  std::lock_guard<std::mutex> g(FLock);
  FCursor = cursor;
  FCursors.push_back(cursor);
}

void TProbePageOps::Draw(TWebHtml& page, QImage* bmp, bool updateVcl, int reDrawLevel) {
  // A bitmap that already has the fake surface's size is kept, though fill() still detaches it
  // when another QImage shares its pixels.
  if (bmp->width() != 800 || bmp->height() != 600) *bmp = QImage(800, 600, QImage::Format_ARGB32_Premultiplied);
  bmp->fill(drawColor);
  note("Draw updateVcl=" + std::to_string(updateVcl) + " level=" + std::to_string(reDrawLevel), page);
}

void TProbePageOps::callEvent(TWebHtml& page, const std::string& name, const std::vector<std::string>& args) {
  std::string text = "event " + name;
  for (const std::string& a : args) text += " " + a;
  note(text, page);
  // Runs after note() has released FLock, so the callback may itself call calls() or clear()
  // without deadlocking.
  if (onEvent) onEvent(page, name);
}

void TProbePageOps::markDCDirtyFromDomID(TWebHtml& page, const std::string& id, bool ancestors, bool overflow,
                                         bool skip) {
  // The flags become three digits: ancestors alone on "leaf" of p.html gives "markDC leaf 100
  // @p.html".
  note("markDC " + id + " " + std::to_string(ancestors) + std::to_string(overflow) + std::to_string(skip), page);
}

void TProbePageOps::markDCDirtyFromDomIDUpTo(TWebHtml& page, const std::string& id, const std::string& stop) {
  note("markDCUpTo " + id + " " + stop, page);
}

void TProbePageOps::note(const std::string& what, TWebHtml& page) {
  std::lock_guard<std::mutex> g(FLock);
  FCalls.push_back(what + " @" + page.url());
}

std::vector<std::string> TProbePageOps::calls() {
  std::lock_guard<std::mutex> g(FLock);
  return FCalls;
}

void TProbePageOps::clear() {
  std::lock_guard<std::mutex> g(FLock);
  FCalls.clear();
}

void HostTest::SetUp() {
  appClosing = false;
  FWorkspace = std::make_unique<TTempWorkspace>();
  // The start-up disclaimer was accepted: a draw cycle on the test thread that loads
  // "home.html" would otherwise wait in its modal window.
  ForceDirectories(WorkspaceFolder());
  WriteWholeFile(WorkspaceFolder() + "tipbox.ini", "[meta]\nversion=1.0.0.33\n\n[1.0.0.33]\nstartup_disclaimer=1\n");
  g_htmlPool = new THtmlPool;
  InitAtferEventList();
  SetLogSinkForTest([this](std::string_view text, std::string_view channel, uint8_t) {
    std::lock_guard<std::mutex> g(FLock);
    FLog.push_back(std::string(channel) + "|" + std::string(text));
  });
  // Pages get their names without a page-file store.
  PageEngineHooks().pageFiles.openHtml = [](const std::string&, uint8_t, std::function<void(const std::string&)>) {
    return false;
  };
  // A test that needs other options destroys this host, changes FOptions and calls makeHost()
  // again.
  FOptions.startThreads = false;
  FOptions.pageOps = FProbe;
  FOptions.traceStep = [this](const std::string& step) { trace("step " + step); };
  makeHost();
}

void HostTest::TearDown() {
  // The host goes while the pool, hooks and workspace still exist, and the pump then runs calls
  // still queued before the pool is deleted.
  destroyHost();
  pump();
  FinalizeAtferEventList();
  delete g_htmlPool;
  g_htmlPool = nullptr;
  // The sink captures this fixture, so it must be gone before the fixture is.
  SetLogSinkForTest(nullptr);
  ResetPageEngineHooks();
  ResetPageModelHooks();
  appClosing = false;
  FWorkspace.reset();
}

void HostTest::makeHost() {
  appClosing = false;
  // The new host is built before the pointer lets go of an old one, so call destroyHost() first or
  // the two overlap.
  FHost = std::make_unique<THtml>(&FSurface, FOptions);
}

void HostTest::destroyHost() { FHost.reset(); }

std::shared_ptr<TWebHtml> HostTest::newPage(const std::string& fileName, const std::string& workName) {
  std::shared_ptr<TWebHtml> page = TWebHtml::Create();
  page->setFileName(fileName);
  if (!workName.empty()) page->setWorkHtmnlList({TWorkHtml{workName, "", "", ""}});
  return page;
}

std::shared_ptr<TWebHtml> HostTest::openMain(const std::string& fileName) {
  std::shared_ptr<TWebHtml> page = newPage(fileName);
  FHost->addHistoryHtml(fileName, page);
  FHost->setCurHtmlIndex(FHost->historyCount() - 1);
  return page;
}

std::vector<std::string> HostTest::logOn(const std::string& channel) {
  std::lock_guard<std::mutex> g(FLock);
  std::vector<std::string> out;
  for (const std::string& line : FLog)
    if (channel.empty() || line.rfind(channel + "|", 0) == 0) out.push_back(line.substr(channel.size() + 1));
  return out;
}

void HostTest::clearLog() {
  std::lock_guard<std::mutex> g(FLock);
  FLog.clear();
}

void HostTest::trace(const std::string& line) {
  std::lock_guard<std::mutex> g(FLock);
  FTrace.push_back(line);
}

void HostTest::clearTraced() {
  std::lock_guard<std::mutex> g(FLock);
  FTrace.clear();
}

std::vector<std::string> HostTest::traced() {
  std::lock_guard<std::mutex> g(FLock);
  return FTrace;
}

void HostTest::pump() {
  // Loops because a served call may queue another; a pass that serves nothing ends it instead of
  // spinning.
  while (PendingMainThreadCalls() > 0 && ServeMainThreadQueue(0) > 0) {
  }
}

TSytleChangeLink command(TSytleChangeLinkMode mode, const std::string& domID, const std::string& key,
                         const std::string& value) {
  TSytleChangeLink c;
  c.mode = mode;
  c.DomID = domID;
  c.key = key;
  c.value = value;
  return c;
}

// The value is left out, and an empty field still keeps its colon: mode 3 on "a" with key "x"
// gives "3:a::x".
std::vector<std::string> describe(const std::vector<TSytleChangeLink>& commands) {
  std::vector<std::string> out;
  for (const TSytleChangeLink& c : commands)
    out.push_back(std::to_string(int(c.mode)) + ":" + c.DomID + ":" + c.VclID + ":" + c.key);
  return out;
}
