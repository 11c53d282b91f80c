// The state of the overlay layers: up to five toasts that expire by themselves, the alert box
// and the upload box, with the timer thread's toast expiry and progress step. Every change
// asks the draw thread for a frame through the style-change queue.
#include <QImage>

#include <algorithm>
#include <cmath>

#include "cache/cash_engine.h"
#include "net/net_hooks.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/model/color.h"
#include "page/model/text_fit.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"

// Keeps the records behind the overlay layers and hands copies of them to the code that paints. A
// toast enters through AddOneToast, which only marks the list changed; the next ToastRun turns
// that mark into a repaint, drops expired toasts and keeps frames coming while one is sliding in.
// The alert and upload records are filled under FAlertLock, and their show and close calls queue a
// style change once the lock is released. installOverlayHooks connects all this to the network and
// page engine code, and each hook looks up g_html again when it is called.
static_assert(kWorkBmpToast == hbt_toast && kWorkBmpPostFilePopbox == hbt_postFilePopbox,
              "the layers' work bitmaps");

namespace {

// A sixth toast pushes out the oldest.
constexpr size_t kMaxToasts = 5;
// While a toast is younger than this, ToastRun asks for a frame on each pass, so that the slide
// has frames to move in.
constexpr int64_t kSlideInMs = 300;

// Falls back to the given default while no cache engine is set, so an alert can be built before
// one exists.
std::string configValue(const std::string& key, const std::string& def) {
  TCashData* cash = g_cashData.load();
  return cash ? cash->configValue(key, def) : def;
}

bool toastAlertStateStartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Wraps the text and fixes the toast's size and colours before taking the lock, which then covers
// just the insertion. Empty text adds nothing.
void THtml::AddOneToast(const std::string& text, uint8_t classify, int32_t timeout) {
  if (text.empty()) return;
  TToast t;
  t.classify = classify;
  // The timeout is in seconds; zero or a negative value becomes one second.
  t.timeout = timeout <= 0 ? 1 : timeout;
  float widest = 0;
  t.texxts = wrapTextLines(text, 14, false, 300, widest);
  const char *ico = "", *colour = "#2C5282", *background = "#EBF4FF", *icoColour = "#2B6CB0";
  if (classify == 1)
    ico = "info_circle", colour = "#2F855A", background = "#F0FFF4", icoColour = "#38A169";
  else if (classify == 2)
    ico = "exclamation_circle", colour = "#C53030", background = "#FFF5F5", icoColour = "#E53E3E";
  t.ico = ico;
  t.color = ParseColorText(colour);
  t.backgroundcolor = ParseColorText(background);
  t.icoColor = ParseColorText(icoColour);
  t.icosize = 18;
  const int32_t w = int32_t(std::lround(widest));
  // The box is the widest line plus 10, or plus 40 with an icon, up to a cap. A widest line of
  // 120.4 rounds to 120 and gives 130 without an icon and 160 with one.
  t.width = t.ico.empty() ? std::min(w + 10, 310) : std::min(w + 40, 340);
  // Each line takes 24 and the box adds 20, so two lines make 68.
  t.height = int32_t(t.texxts.size()) * 24 + 20;
  t.created_at = int64_t(TickCount64());
  std::lock_guard<std::mutex> g(FToastLock);
  // Newest first: cutting the tail to the limit therefore removes the oldest toasts.
  FToast.insert(FToast.begin(), std::move(t));
  if (FToast.size() > kMaxToasts) setToastLength(kMaxToasts);
  FToastChanged = true;
}

// Returns a copy, so the caller can walk it without holding the lock while ToastRun erases from
// the list.
std::vector<TToast> THtml::getToastArray() {
  std::lock_guard<std::mutex> g(FToastLock);
  return FToast;
}

// Takes no lock itself: AddOneToast calls it with FToastLock held, and that mutex is not
// recursive. The min makes it shrink the list but never pad it with blank toasts.
void THtml::setToastLength(size_t len) { FToast.resize(std::min(len, FToast.size())); }

void THtml::ToastRun() {
  std::lock_guard<std::mutex> g(FToastLock);
  const int64_t now = int64_t(TickCount64());
  bool wantFrame = false;
  // Runs from the back so that an erase does not shift the entries still to be visited.
  for (size_t i = FToast.size(); i-- > 0;) {
    const int64_t age = now - FToast[i].created_at;
    // Seconds against milliseconds: a timeout of 3 keeps the toast up to and including an age of
    // 3000.
    if (int64_t(FToast[i].timeout) * 1000 >= age) {
      if (age < kSlideInMs) wantFrame = true;
    } else {
      FToast.erase(FToast.begin() + std::ptrdiff_t(i));
      FToastChanged = true;
    }
  }
  // FToastChanged also covers toasts added since the last pass, as AddOneToast queues no frame of
  // its own. It is cleared under the same lock, so no addition slips in between and loses its
  // repaint.
  if (wantFrame || FToastChanged) addOneStyleChangeNodeByDomID("", "", "", scm_repaint, "THtml.ToastRun");
  FToastChanged = false;
}

void THtml::runProgressAnimations() {
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> g(FProgressLock);
    const uint64_t now = TickCount64();
    const size_t before = FProgress.size();
    // A tick of 0 marks an animation as finished. Removing one counts as a change, so that its
    // last picture gets painted away.
    FProgress.erase(std::remove_if(FProgress.begin(), FProgress.end(), [](const TProgress& p) { return p.tick == 0; }),
                    FProgress.end());
    changed = FProgress.size() != before;
    for (TProgress& p : FProgress)
      if (now > p.tick && now - p.tick > 29) {
        p.tick = now;
        // Steps through frames 0 to kFrameCount - 1 and then starts over at 0.
        p.process = p.process >= TProgressCircleAnimation::kFrameCount - 1 ? 0 : p.process + 1;
        changed = true;
      }
  }
  if (changed) addOneStyleChangeNodeByDomID("", "", "", scm_repaint, "THtml.ToastRun");
}

// Builds the whole record in a local and moves it in under the lock, so a reader gets either the
// old alert or the complete new one.
void THtml::showAlert(const std::string& text, const std::string& ico, int32_t timeout,
                      const std::string& buttonOkText, const std::string& buttonCancelClick, bool auto_box_size,
                      const std::string& title) {
  TAlert a;
  a.text = text;
  // Replacing each tag by itself, ignoring case, brings its spelling to lower case: "<BR>" becomes
  // "<br>".
  for (const char* tag : {"<br>", "<span ", "<span>", "</span>"}) asciiReplaceAllIgnoreCase(a.text, tag, tag);
  a.ico = ico;
  a.timeout = timeout;
  a.buttonOkText = buttonOkText;
  a.buttonCancelClick = buttonCancelClick;
  a.auto_box_size = auto_box_size;
  a.title = title;
  a.tick = int64_t(TickCount64());
  a.buttonOKFontColor = ParseColorText(configValue("popbox_button_ok_default_color", "#333"));
  a.buttonOKFontOverColor = ParseColorText(configValue("popbox_button_ok_over_color", "#333"));
  a.buttonOKBackGroupColor = a.buttonOKBackGroupOverColor = ParseColorText("#FFF");
  // The button text is a list split at '|', in which a later piece of the same kind overrides an
  // earlier one. "Yes|FC_#FFF|@onOk" shows "Yes" in #FFF and sets the script name onOk.
  for (const std::string& piece : splitAtChar(buttonOkText, '|')) {
    const std::string part(TrimBlanks(piece));
    if (part.empty()) continue;
    // Prefixes are matched on the upper-case copy, but values are cut from the original piece and
    // keep their case.
    const std::string upper = asciiUpperCase(part);
    if (part[0] == '@')
      a.buttonOKShowJsName = part.substr(1);
    else if (toastAlertStateStartsWith(upper, "FC_"))
      a.buttonOKFontColor = ParseColorText(part.substr(3));
    else if (toastAlertStateStartsWith(upper, "FOC_"))
      a.buttonOKFontOverColor = ParseColorText(part.substr(4));
    else if (toastAlertStateStartsWith(upper, "BC_"))
      a.buttonOKBackGroupColor = ParseColorText(part.substr(3));
    else if (toastAlertStateStartsWith(upper, "BOC_"))
      a.buttonOKBackGroupOverColor = ParseColorText(part.substr(4));
    else
      a.buttonOKShowText = part;
  }
  a.enable = true;
  {
    std::lock_guard<std::mutex> g(FAlertLock);
    FAlert = std::move(a);
  }
  addOneStyleChangeNodeByDomID("", "", "", scm_alertOpenOrClose, "THtml.showAlert");
}

TAlert THtml::Alert() {
  std::lock_guard<std::mutex> g(FAlertLock);
  return FAlert;
}

// Replaces the whole record and, unlike showAlert, queues no style change.
void THtml::setAlert(const TAlert& alert) {
  std::lock_guard<std::mutex> g(FAlertLock);
  FAlert = alert;
}

void THtml::ShowPostFileProcess(const std::string& filename, int32_t process1, int32_t processTotal) {
  {
    std::lock_guard<std::mutex> g(FAlertLock);
    FPostFilePopBoxInfo.filename = filename;
    FPostFilePopBoxInfo.process = process1;
    FPostFilePopBoxInfo.processtotal = processTotal;
    FPostFilePopBoxInfo.enable = true;
  }
  addOneStyleChangeNodeByDomID("", "", "", scm_showPostFilePopBox, "");
}

void THtml::ClosePostFileProcess() {
  {
    std::lock_guard<std::mutex> g(FAlertLock);
    // Only the switch is cleared; the file name and the counts stay until the next
    // ShowPostFileProcess overwrites them.
    FPostFilePopBoxInfo.enable = false;
  }
  addOneStyleChangeNodeByDomID("", "", "", scm_showPostFilePopBox, "");
}

TPostFilePopBoxInfo THtml::postFilePopBoxInfo() {
  std::lock_guard<std::mutex> g(FAlertLock);
  return FPostFilePopBoxInfo;
}

// The hooks capture nothing. Each loads g_html once into a local, so the null test and the call
// use the same pointer, and without a host it does nothing or returns an empty value.
void THtml::installOverlayHooks() {
  TNetHooks& n = NetHooks();
  n.addOneToast = [](const std::string& text, int32_t classify, int32_t time) {
    if (THtml* h = g_html.load()) h->AddOneToast(text, uint8_t(classify), time);
  };
  n.ShowPostFileProcess = [](const std::string& fileName, int32_t process, int32_t processTotal) {
    if (THtml* h = g_html.load()) h->ShowPostFileProcess(fileName, process, processTotal);
  };
  n.ClosePostFileProcess = [] {
    if (THtml* h = g_html.load()) h->ClosePostFileProcess();
  };
  TPageEngineHooks::TOverlays& o = PageEngineHooks().overlays;
  o.Alert = [] {
    THtml* h = g_html.load();
    return h ? h->Alert() : TAlert();
  };
  o.setAlert = [](const TAlert& alert) {
    if (THtml* h = g_html.load()) h->setAlert(alert);
  };
  o.accountStatus = [] {
    THtml* h = g_html.load();
    return h ? uint32_t(h->accountStatus()) : 0u;
  };
  o.addAccountStatus = [](uint32_t bits) {
    if (THtml* h = g_html.load()) h->addAccountStatus(bits);
  };
  o.getToastArray = [] {
    THtml* h = g_html.load();
    return h ? h->getToastArray() : std::vector<TToast>();
  };
  o.postFilePopBoxInfo = [] {
    THtml* h = g_html.load();
    return h ? h->postFilePopBoxInfo() : TPostFilePopBoxInfo();
  };
  o.getProGress = [] {
    THtml* h = g_html.load();
    return h ? h->getProGress() : std::vector<TProgress>();
  };
  o.getProgressBitMap = [](uint8_t style, int32_t index) -> const QImage* {
    THtml* h = g_html.load();
    return h ? h->getProgressBitMap(style, index) : nullptr;
  };
  o.getProgressColor = [](uint8_t style) {
    THtml* h = g_html.load();
    return h ? h->getProgressColor(style) : TAlphaColor(0);
  };
  o.CurMainHtml = [] {
    THtml* h = g_html.load();
    return h ? h->CurMainHtml() : nullptr;
  };
  o.mainBackdrop = []() -> const QImage* {
    THtml* h = g_html.load();
    if (!h) return nullptr;
    const QImage* main = h->mainBackdrop();
    // A missing or null backdrop image falls back to the bitmap on show.
    return main && !main->isNull() ? main : h->showBitmap();
  };
}

void THtml::resetOverlayHooks() {
  TNetHooks& n = NetHooks();
  n.addOneToast = nullptr;
  n.ShowPostFileProcess = nullptr;
  n.ClosePostFileProcess = nullptr;
  // The console's switch belongs to the main window, which installs and resets it.
  const auto consoleShowing = PageEngineHooks().overlays.consoleShowing;
  // Assigning an empty struct drops all overlay hooks at once, which is why the console's switch
  // is saved before and put back after.
  PageEngineHooks().overlays = {};
  PageEngineHooks().overlays.consoleShowing = consoleShowing;
}
