/*
 * Edits page inputs and grid cells in place by laying a real Qt control over the spot being edited
 * and moving it far off the surface once the edit is over. An edit starts in one of the two
 * getFocus overloads; typed text then runs from textChanged through noteControlText and
 * editChangeTracking to the page or the grid, and endEdit commits the final text. The widgets
 * belong to the main thread, so entry points that touch them requeue themselves there, while the
 * record of the current edit is shared with other threads under FLock. FEditNo numbers the edits,
 * so that an end or a change queued for an older edit can be told from the running one.
 */
#include "page/host/input/dom_edit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <cmath>

#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/host/input/dom_edit_controls.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "page/model/text_fit.h"
#include "platform/page_surface.h"
#include "platform/qt_text_engine.h"
#include "platform/work_surface.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/main_thread.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "page/host/input/number_keys.h"

// Null while there is no editor; the free functions below that use it load it once per call and
// then do nothing.
std::atomic<TDomEdit*> DomEdit{nullptr};

namespace {

// Negative on both axes, because updateShowing counts a control as showing only when x and y are
// above 0.
constexpr float kParked = -10000;
// Region ids that contain this text switch on the trace lines of isTraceOn and the extra log lines
// of startCell.
const char* const kDocumentCell = "document_table_excel_cell";

// Starts out empty, in which case queueDelayedOnMain falls back to a Qt timer.
TDelayedMainQueue& delayedQueue() {
  static TDelayedMainQueue queue;
  return queue;
}

std::string qs(const QString& s) { return s.toStdString(); }
// The controls hold UTF-16 and the page UTF-8, so lengths must not be carried across: "计" is one
// unit in the control and three bytes in the std::string.
QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string flag(bool b) { return b ? "True" : "False"; }
std::string dumpFlag(bool b) { return b ? "-1" : "0"; }
std::string num(double v) { return FloatToText15(v); }

// The cast to unsigned matters: with a signed char the bytes of a multi-byte UTF-8 character would
// be negative and be trimmed as blanks. A text of blanks only gives an empty string.
std::string domEditTrimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && uint8_t(s[a]) <= 32) ++a;
  while (b > a && uint8_t(s[b - 1]) <= 32) --b;
  return s.substr(a, b - a);
}

// A typed text (a memo, an amount, a password) for the log: its shape unless the user asked for
// the diagnostic level.
std::string cut24(const std::string& s) {
  if (!LogKeepsBookData()) return LogShape(s);
  // Counted in characters rather than bytes, so a cut never splits a wide character: 24 characters
  // stay whole, 25 become the first 24 and "...".
  return utf8Length(s) > 24 ? utf8Copy(s, 0, 24) + "..." : s;
}

// Types whose value an ended edit does not write (a combobox does receive the text).
bool keepsValue(TInputDataType t) {
  // Asked by commitBlurToInput and again by endEdit, where a kept value also means that neither
  // FOnLoseFocus nor the "blur" event is raised.
  return t == dt_datetime || t == dt_date || t == dt_month || t == dt_time || t == dt_color || t == dt_ico;
}

// Only the measured height is wanted; the width that fitTextToWidth also returns is dropped.
float sampleHeight(const char* sample, float size, bool bold, float maxWidth, const char* family = "") {
  float w = 0, h = 0;
  fitTextToWidth(sample, size, bold, maxWidth, w, h, family);
  return h;
}

// Turns a UTF-16 index of a Qt control into a count of code points. In "a😀b" index 3 stands after
// the emoji, which takes two units, and becomes 2. A negative index counts as 0.
int32_t u32Index(const QString& text, int32_t utf16Index) {
  return int32_t(text.left(std::max(0, utf16Index)).toUcs4().size());
}

}  // namespace

// ---- seams ----

TDomEditRegistry realDomEditRegistry() {
  // The lambdas look at g_htmlVcls when they are called, not when the registry is built, so the
  // registry may be made first. Without g_htmlVcls a lookup gives a default THtmlVcl and the mouse
  // calls do nothing.
  TDomEditRegistry r;
  r.getHtmlVcl = [](const std::string& id) { return g_htmlVcls ? g_htmlVcls->getHtmlVcl(id) : THtmlVcl(); };
  r.getVclByXY = [](float x, float y) { return g_htmlVcls ? g_htmlVcls->getVclByXY(x, y) : THtmlVcl(); };
  r.mouseDown = [](TMouseButton b, TShiftState s, float x, float y) {
    if (g_htmlVcls) g_htmlVcls->UserCallMouseDown(b, s, x, y);
  };
  r.mouseOver = [](TShiftState s, float x, float y) {
    if (g_htmlVcls) g_htmlVcls->UserCallMouseOver(s, x, y);
  };
  r.mouseUp = [](TMouseButton b, TShiftState s, float x, float y) {
    if (g_htmlVcls) g_htmlVcls->UserCallMouseUp(b, s, x, y);
  };
  return r;
}

// Passing an empty function brings the timer back.
void setDelayedMainQueue(TDelayedMainQueue queue) { delayedQueue() = std::move(queue); }

void queueDelayedOnMain(int32_t delayMs, std::function<void()> call) {
  if (delayedQueue()) return delayedQueue()(delayMs, std::move(call));
  QObject* app = QCoreApplication::instance();
  // Without an application object there is no event loop to run the call, so it is dropped.
  if (!app) return;
  // With the application as context the call runs in its thread, and is cancelled if the
  // application is destroyed first.
  QTimer::singleShot(delayMs, app, std::move(call));
}

void applyDomEditLiveWrites() {
  if (TDomEdit* e = DomEdit.load()) e->applyPendingLiveWrites();
}

void patchDomEditLiveWritesToSnapshot() {
  if (TDomEdit* e = DomEdit.load()) e->patchPendingLiveWritesToSnapshot();
}

// The mark is what changeMark wrote for the edit that posted the value. If a change marked
// "edit:7" is applied after edit 7 was committed with "120", both trees are set to "120" again;
// with no such commit the value just applied stands.
void settleDomEditValueInSnapshot(const std::string& domID, const std::string& mark) {
  TDomEdit* e = DomEdit.load();
  if (!e) return;
  // The live element goes through the typed values (their change events included), then back to
  // the commit: the next snapshot copies the live tree, and the scripts read the snapshot, which
  // never goes back behind a commit.
  std::string committed;
  if (e->changeSuperseded(domID, mark, committed)) {
    if (PTDom d = g_domTree.findDomInTree(domID)) d->base.FInputValue = committed;
    g_domTree.patchInputValueToSnapshot(domID, committed);
  }
  // Also runs when nothing was superseded, because commits of other inputs may still be waiting in
  // the queue.
  e->patchPendingLiveWritesToSnapshot();
}

// ---- activation of the window or the application ----

class TDomEditActivation : public QObject {
 public:
  explicit TDomEditActivation(TDomEdit& owner) : FOwner(owner) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter is installed on the surface's window, and the second test makes sure that this is
    // still the window holding the line edit.
    if (event->type() == QEvent::WindowActivate && FOwner.FEdit && watched == FOwner.FEdit->window())
      FOwner.refreshImeAfterActivate();
    // The event is only watched; returning true would keep the activation from the window itself.
    return false;
  }

 private:
  TDomEdit& FOwner;
};

// ---- the controls ----

void convertKeyEvent(const QKeyEvent* event, uint16_t& key, char32_t& keyChar, uint16_t& shift) {
  // Named keys give a code and no character, plain text gives a character and no code, and Ctrl
  // with a letter gives both. Space has no case of its own, so it arrives as key 0 with character
  // 32.
  shift = surfaceShiftState(event->modifiers(), Qt::NoButton);
  key = 0;
  keyChar = 0;
  const int k = event->key();
  switch (k) {
    case Qt::Key_Backspace: key = 8; return;
    case Qt::Key_Tab: key = 9; return;
    case Qt::Key_Return:
    case Qt::Key_Enter: key = 13; return;
    case Qt::Key_Escape: key = 27; return;
    case Qt::Key_End: key = 35; return;
    case Qt::Key_Home: key = 36; return;
    case Qt::Key_Left: key = 37; return;
    case Qt::Key_Up: key = 38; return;
    case Qt::Key_Right: key = 39; return;
    case Qt::Key_Down: key = 40; return;
    case Qt::Key_Delete: key = 46; return;
    default: break;
  }
  // Qt's text for these is a control character, which the test at the end would discard, so the
  // letter is taken from the key. Ctrl+A gives key 65 and 'a' (97), with Shift 'A' (65).
  if ((shift & ssCtrl) && k >= Qt::Key_A && k <= Qt::Key_Z) {
    key = uint16_t(k);
    keyChar = char32_t((shift & ssShift) ? k : k + 32);
    return;
  }
  const QList<uint> ucs = event->text().toUcs4();
  // Read as UCS-4, so a character outside the basic plane is one value and not half of a surrogate
  // pair. Codes below 32 leave both outputs 0.
  if (!ucs.isEmpty() && ucs[0] >= 32) keyChar = char32_t(ucs[0]);
}

namespace {

// The key steps of both controls; true when the base class is to see the key.
bool runKeyDown(TDomEdit& owner, uint8_t sender, TImeState& ime, QKeyEvent* event) {
  // While composing the key belongs to the input method.
  if (!ime.composition.isEmpty()) return false;
  // Forgotten at each key press outside a composition, so scheduleImeRecoverAfterCommit reacts
  // only to a commit that came after the latest such press.
  ime.result.clear();
  uint16_t key = 0, shift = 0;
  char32_t ch = 0;
  convertKeyEvent(event, key, ch, shift);
  const bool wasKey = key != 0 || ch != 0;
  owner.editKeyDown(sender, key, ch, shift);
  // editKeyDown gets both values by reference and swallows the key by clearing them; that is how
  // Enter is kept from the line edit. The base class receives the original event, so a handler can
  // drop a key but not turn it into another. A bare modifier had no key to begin with and passes.
  return !wasKey || key != 0 || (ch != 0 && ch != 13);
}

bool runKeyUp(TDomEdit& owner, uint8_t sender, QKeyEvent* event) {
  uint16_t key = 0, shift = 0;
  char32_t ch = 0;
  convertKeyEvent(event, key, ch, shift);
  owner.editKeyUp(sender, key, ch, shift);
  return key != 0 || ch != 13;
}

void noteIme(TImeState& ime, QInputMethodEvent* event) {
  // An empty preedit ends the composition. The committed text is kept apart, because the event
  // that ends a composition usually carries both at once.
  ime.composition = event->preeditString();
  if (!event->commitString().isEmpty()) ime.result = event->commitString();
}

TShiftState mouseShift(QMouseEvent* e) { return surfaceShiftState(e->modifiers(), e->buttons()); }

// The mouse steps of both controls, after the base class has seen the event.
void runMouseDown(TDomEdit& owner, uint8_t sender, QMouseEvent* e) {
  // The position is relative to the control; the edit's mouse methods add editorPosition to get
  // page coordinates.
  owner.editMouseDown(sender, surfaceMouseButton(e->button()), mouseShift(e), float(e->position().x()),
                      float(e->position().y()));
}
void runMouseMove(TDomEdit& owner, uint8_t sender, QMouseEvent* e) {
  owner.editMouseMove(sender, mouseShift(e), float(e->position().x()), float(e->position().y()));
}
void runMouseUp(TDomEdit& owner, uint8_t sender, QMouseEvent* e) {
  owner.editMouseUp(sender, surfaceMouseButton(e->button()), mouseShift(e), float(e->position().x()),
                    float(e->position().y()));
}

}  // namespace

TDomEditLine::TDomEditLine(TDomEdit& owner, QWidget* parent) : QLineEdit(parent), FOwner(owner) {}

void TDomEditLine::keyPressEvent(QKeyEvent* event) {
  // Noted before the key is handled, and also for a key that runKeyDown then swallows.
  FOwner.noteUserInput();
  if (runKeyDown(FOwner, 1, ime, event)) QLineEdit::keyPressEvent(event);
}
void TDomEditLine::keyReleaseEvent(QKeyEvent* event) {
  if (runKeyUp(FOwner, 1, event)) QLineEdit::keyReleaseEvent(event);
}
void TDomEditLine::inputMethodEvent(QInputMethodEvent* event) {
  // Read before the base class handles the event, since the decision after it depends on what this
  // event brought.
  const bool committed = !event->commitString().isEmpty();
  if (committed) FOwner.noteUserInput();
  // Must come before the base call: the base emits textChanged from inside it, and
  // editChangeTracking skips while a composition is noted. With the old preedit still stored, the
  // committed text would not be tracked.
  noteIme(ime, event);
  QLineEdit::inputMethodEvent(event);
  // Runs after the base class so that handlers read the new text. An event that commits one word
  // and already starts the next is left out, as a composition is running again.
  if (committed && ime.composition.isEmpty()) FOwner.editTextCommitted();
}
void TDomEditLine::mousePressEvent(QMouseEvent* e) {
  QLineEdit::mousePressEvent(e);
  runMouseDown(FOwner, 1, e);
}
void TDomEditLine::mouseMoveEvent(QMouseEvent* e) {
  QLineEdit::mouseMoveEvent(e);
  runMouseMove(FOwner, 1, e);
}
void TDomEditLine::mouseReleaseEvent(QMouseEvent* e) {
  QLineEdit::mouseReleaseEvent(e);
  runMouseUp(FOwner, 1, e);
}
// A word of a line edit ends at "." and ",": an amount's double click would select only the
// digits on one side of its point, and typing would keep the rest.
void TDomEditLine::mouseDoubleClickEvent(QMouseEvent* e) {
  QLineEdit::mouseDoubleClickEvent(e);
  // Replaces the word selection of the base: a double click in "1,234.50" selects all of it, one
  // in "12 pcs" keeps the word.
  if (isNumberText(text())) selectAll();
}

// Checks characters, not number syntax: "-1,234.50" and even "1.2.3" pass, while "", "-" and "1-2"
// do not. A minus counts only in first place, and at least one digit is needed. Digits are Unicode
// ones, so full-width digits pass too.
bool isNumberText(const QString& text) {
  bool digit = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isDigit()) {
      digit = true;
    } else if (c != u'.' && c != u',' && !(c == u'-' && i == 0)) {
      return false;
    }
  }
  return digit;
}

TDomEditMemo::TDomEditMemo(TDomEdit& owner, QWidget* parent) : QPlainTextEdit(parent), FOwner(owner) {}

void TDomEditMemo::keyPressEvent(QKeyEvent* event) {
  FOwner.noteUserInput();
  // As sender 2 the memo keeps its Enter, which editKeyDown clears for sender 1 only, so it can
  // start a new line.
  if (runKeyDown(FOwner, 2, ime, event)) QPlainTextEdit::keyPressEvent(event);
}
void TDomEditMemo::keyReleaseEvent(QKeyEvent* event) {
  if (runKeyUp(FOwner, 2, event)) QPlainTextEdit::keyReleaseEvent(event);
}
void TDomEditMemo::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty()) FOwner.noteUserInput();
  // Noted before the base call for the same reason as in the line edit. No editTextCommitted
  // follows, since inputs are edited in the line edit.
  noteIme(ime, event);
  QPlainTextEdit::inputMethodEvent(event);
}
void TDomEditMemo::mousePressEvent(QMouseEvent* e) {
  QPlainTextEdit::mousePressEvent(e);
  runMouseDown(FOwner, 2, e);
}
void TDomEditMemo::mouseMoveEvent(QMouseEvent* e) {
  QPlainTextEdit::mouseMoveEvent(e);
  runMouseMove(FOwner, 2, e);
}
void TDomEditMemo::mouseReleaseEvent(QMouseEvent* e) {
  QPlainTextEdit::mouseReleaseEvent(e);
  runMouseUp(FOwner, 2, e);
}

// ---- the record ----

TDomEdit::TDomEdit() = default;

TDomEdit::~TDomEdit() { Free(); }

// Expects no live controls from an earlier call: it makes both anew without deleting old ones, so
// Free has to run before a second create. The activation filter is made only when there is none.
void TDomEdit::create(QWidget* surfaceWidget, TPageSurface* surface) {
  FVclClassify = 0;
  // Free lets a queued refresh end before it clears this flag; left set, it would block all later
  // refreshes of the new controls.
  FImeRefreshing = false;
  FSurfaceWidget = surfaceWidget;
  FSurface = surface;
  if (!FActivation) {
    FActivation = new TDomEditActivation(*this);
    if (surfaceWidget) {
      // Activation events go to the top-level window, not to the surface inside it.
      surfaceWidget->window()->installEventFilter(FActivation);
      // A surface that goes first leaves the editor without one.
      QObject::connect(surfaceWidget, &QObject::destroyed, FActivation, [this] {
        FSurface = nullptr;
        FSurfaceWidget = nullptr;
      });
    }
    // The cast fails for an application without a GUI, which has no state signal to follow.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      QObject::connect(app, &QGuiApplication::applicationStateChanged, FActivation,
                       [this](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) refreshImeAfterActivate();
                       });
  }
  const char* plain = "border:none;background:transparent;padding:0px;margin:0px;";
  FEdit = new TDomEditLine(*this, surfaceWidget);
  // The object name is the selector of the style sheet below; the two have to change together. The
  // same holds for the memo.
  FEdit->setObjectName("transparentedit");
  FEdit->setStyleSheet(QString("QLineEdit#transparentedit{") + plain + "}");
  FEdit->setFrame(false);
  FEdit->setTextMargins(0, 0, 0, 0);
  FEdit->setContentsMargins(0, 0, 0, 0);
  FEdit->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The surface may go first and take its children with it.
  QObject::connect(FEdit, &QObject::destroyed, [this] { FEdit = nullptr; });
  QObject::connect(FEdit, &QLineEdit::textChanged, FEdit, [this] {
    // The copy comes first, so that another thread reacting to the tracked change already finds
    // the new text through getText.
    noteControlText(1);
    editChangeTracking();
  });
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // A text parked for an edit of an earlier life of this object must not be committed by the
    // first edit of this one.
    FBlurCommitID.clear();
    FBlurCommitText.clear();
    FBlurCommitted = false;
  }
  parkEditor();
  // The line edit stays visible and is hidden by its position alone. Without a parent it is not
  // shown, because it would open as a window of its own.
  if (surfaceWidget) FEdit->setVisible(true);
  FEditMemo = new TDomEditMemo(*this, surfaceWidget);
  FEditMemo->setObjectName("transparentmemo");
  FEditMemo->setStyleSheet(QString("QPlainTextEdit#transparentmemo{") + plain + "}");
  FEditMemo->setFrameStyle(0);
  FEditMemo->setContentsMargins(0, 0, 0, 0);
  // The memo remains hidden at its starting position 0,0, which updateShowing also takes as not
  // showing.
  FEditMemo->setVisible(false);
  FEditMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QObject::connect(FEditMemo, &QObject::destroyed, [this] { FEditMemo = nullptr; });
  QObject::connect(FEditMemo, &QPlainTextEdit::textChanged, FEditMemo, [this] {
    noteControlText(2);
    editChangeTracking();
  });
  updateShowing();
}

// Deletes the filter and both controls and resets what depends on them. Calling it twice is
// harmless, as the pointers are null by then, and the destructor relies on that.
void TDomEdit::Free() {
  *FAlive = false;
  // Calls already queued hold a weak reference to the old flag, which is now gone or false, so
  // they do nothing. The fresh flag serves a later create.
  FAlive = std::make_shared<bool>(true);
  delete FActivation;
  FActivation = nullptr;
  delete FEdit;
  FEdit = nullptr;
  delete FEditMemo;
  FEditMemo = nullptr;
  // The queued call that would have cleared this is now dead; left true, selectText would never
  // queue another.
  FSelectPending = false;
  FShowing = false;
}

// The queued calls capture this object, so the liveness flag stands between them and an editor
// that was freed while they waited.
void TDomEdit::runOnMain(std::function<void()> call) {
  std::weak_ptr<bool> alive = FAlive;
  QueueToMainThread([alive, call = std::move(call)] {
    const auto a = alive.lock();
    if (a && *a) call();
  });
}

// Null before the first edit, and also when the chosen control has been destroyed with its parent.
QWidget* TDomEdit::controlInUse() {
  switch (FVclClassify.load()) {
    case 1: return FEdit;
    case 2: return FEditMemo;
    default: return nullptr;
  }
}

void TDomEdit::noteControlText(uint8_t sender) {
  // A signal from the control not in use would overwrite the copy with the text of the other one.
  if (sender != FVclClassify.load()) return;
  const std::string text = getText();
  std::lock_guard<std::recursive_mutex> g(FLock);
  FControlText = text;
}

// The text as last noted on the main thread, which may lag behind keys that are still being
// handled there.
std::string TDomEdit::controlTextCopy() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FControlText;
}

std::string TDomEdit::getText() {
  if (!IsMainThread()) return controlTextCopy();  // the controls belong to the main thread
  switch (FVclClassify.load()) {
    case 1: return FEdit ? qs(FEdit->text()) : std::string();
    case 2: return FEditMemo ? qs(FEditMemo->toPlainText()) : std::string();
    default: return {};
  }
}

// Replaces the text without treating it as typing. The record changes at once on any thread, so
// editInfoText answers with the new text before the control has it; the control follows on the
// main thread.
void TDomEdit::setText(const std::string& text) {
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (FEditInfo.enable) FEditInfo.text = text;
  }
  if (!IsMainThread()) {
    // A key typed while the set waits for the main thread is newer than it: the set is dropped
    // rather than wipe what the user typed (a second click on the same input reloads it first).
    const uint64_t inputs = FUserInputs.load();
    return runOnMain([this, text, inputs] {
      if (FUserInputs.load() == inputs) return setText(text);
      // The record already took the text that is now dropped, so it is set back to what the
      // control shows. Otherwise editChangeTracking would compare the next key with a text the
      // user never saw.
      const std::string shown = getText();
      {
        std::lock_guard<std::recursive_mutex> g(FLock);
        if (FEditInfo.enable) FEditInfo.text = shown;
      }
      traceEdit("setText dropped after typing", "len=" + std::to_string(utf8Length(text)));
    });
  }
  // Loaded, not typed: a click on another input loads its value before the editor moves there,
  // and a tracked change would be posted to the input just left. The edit state still learns it.
  const auto loaded = [this, &text](uint8_t sender) {
    // Needed because the blocked signal would have done this: without it other threads keep
    // reading the old copy, and the loaded text would later pass for a change.
    noteControlText(sender);
    std::lock_guard<std::recursive_mutex> g(FLock);
    FEditInfo.text = text;
  };
  // Left alone when equal, since QLineEdit::setText also drops the selection and the undo history
  // and moves the cursor to the end.
  if (FVclClassify == 1 && FEdit && qs(FEdit->text()) != text) {
    const QSignalBlocker block(FEdit);
    FEdit->setText(qs(text));
    loaded(1);
  }
  if (FVclClassify == 2 && FEditMemo && qs(FEditMemo->toPlainText()) != text) {
    const QSignalBlocker block(FEditMemo);
    FEditMemo->setPlainText(qs(text));
    loaded(2);
  }
}

void TDomEdit::setVclText(uint64_t edit, const std::string& text) {
  if (!IsMainThread()) return runOnMain([this, edit, text] { setVclText(edit, text); });
  // Checked on the main thread, because another edit can begin while the call waits; a text meant
  // for edit 4 is then not put into edit 5. 0 means no edit was running.
  if (edit == 0 || edit != runningEdit()) return;
  setVclText(text);
}

// Unlike setText this leaves the signals on, so the new text is tracked and posted as if it had
// been typed. In the line edit it ends up selected as a whole, and the next key replaces it.
void TDomEdit::setVclText(const std::string& text) {
  if (!IsMainThread()) return runOnMain([this, text] { setVclText(text); });
  const std::string old = getText();
  if (FVclClassify == 1 && FEdit) {
    FEdit->setText(qs(text));
    setSelection(0, int32_t(FEdit->text().size()));
  } else if (FVclClassify == 2 && FEditMemo) {
    FEditMemo->setPlainText(qs(text));
  }
  if (old != text) traceEdit("setVclText", "");
}

std::string TDomEdit::editInfoText() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FEditInfo.enable ? FEditInfo.text : std::string();
}

// In UTF-16 units, -1 with no control in use. QLineEdit reports no selection start without a
// selection, so the cursor position stands in for it.
int32_t TDomEdit::getSelStart() {
  if (FVclClassify == 1 && FEdit)
    return FEdit->hasSelectedText() ? FEdit->selectionStart() : FEdit->cursorPosition();
  if (FVclClassify == 2 && FEditMemo) return FEditMemo->textCursor().selectionStart();
  return -1;
}

int32_t TDomEdit::getSelLength() {
  if (FVclClassify == 1 && FEdit) return int32_t(FEdit->selectedText().size());
  if (FVclClassify == 2 && FEditMemo) {
    const QTextCursor c = FEditMemo->textCursor();
    return c.selectionEnd() - c.selectionStart();
  }
  return 0;
}

void TDomEdit::setSelStart(int32_t value) {
  if (!IsMainThread()) return runOnMain([this, value] { setSelStart(value); });
  // The current length is read here on the main thread, when the call runs, and not when it was
  // queued.
  setSelection(value, getSelLength());
}

void TDomEdit::setSelLength(int32_t value) {
  if (!IsMainThread()) return runOnMain([this, value] { setSelLength(value); });
  setSelection(getSelStart(), value);
}

// Negative values become 0, and a selection that already stands is not set again, which spares a
// cursor move and a repaint. Start and length count UTF-16 units.
void TDomEdit::setSelection(int32_t start, int32_t length) {
  const uint8_t kind = FVclClassify.load();
  if ((kind == 1 && !FEdit) || (kind == 2 && !FEditMemo) || (kind != 1 && kind != 2)) return;
  start = std::max(0, start);
  length = std::max(0, length);
  if (getSelStart() == start && getSelLength() == length) return;
  if (kind == 1) {
    if (length == 0)
      FEdit->setCursorPosition(start);
    else
      FEdit->setSelection(start, length);
    if (FEdit->isVisible() && FEdit->width() > 2) FEdit->update();
  } else {
    QTextCursor c = FEditMemo->textCursor();
    // The first call places cursor and anchor together, the second moves only the cursor, so it
    // ends up behind the selected text.
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    FEditMemo->setTextCursor(c);
    if (FEditMemo->isVisible()) FEditMemo->update();
  }
}

THtmlEditInfo TDomEdit::editInfo() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FEditInfo;
}

TDomBase TDomEdit::editDom() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FEditDom;
}

std::string TDomEdit::vclID() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FVclID;
}

// The callback runs with FLock held, so that its changes appear to other threads as one step. Keep
// it short; the lock is recursive, so the callback may call the locking getters.
void TDomEdit::changeEditInfo(const std::function<void(THtmlEditInfo& info)>& change) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  change(FEditInfo);
}

QFont TDomEdit::getFont() {
  if (FVclClassify == 2 && FEditMemo) return FEditMemo->font();
  return FEdit ? FEdit->font() : QFont();
}

// Counts the memo's paragraphs; lines that come from wrapping are not included.
int32_t TDomEdit::getLineCount() {
  if (FVclClassify == 1 && FEdit) return 1;
  if (FVclClassify == 2 && FEditMemo) return FEditMemo->document()->blockCount();
  return 0;
}

bool TDomEdit::isEditingExcelCell(int32_t row, int32_t col) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // An edit in a region with "_topEdit_celltext" also stores the cell's row and column, but the
  // editor then stands in that region and not over the cell, so the answer is false.
  return FEditInfo.enable && isShowing() && !containsText(FVclID, "_topEdit_celltext") && FEditDom.LabelName == "excel" &&
         FExcelRow == row && FExcelCol == col;
}

TEditorPoint TDomEdit::editorPosition() {
  // Falls back to the line edit whenever the memo is not in use, even with no edit running.
  QWidget* w = FVclClassify == 2 ? static_cast<QWidget*>(FEditMemo) : static_cast<QWidget*>(FEdit);
  return w ? TEditorPoint{float(w->x()), float(w->y())} : TEditorPoint{};
}

// Reads widget geometry, so it belongs on the main thread. The position and size rows describe the
// line edit, also while the memo is in use.
std::string TDomEdit::asString() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  const TDomStyleArea& a = FEditInfo.editArea;
  const TEditorPoint p = FEdit ? TEditorPoint{float(FEdit->x()), float(FEdit->y())} : TEditorPoint{};
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"eanble=", dumpFlag(FEditInfo.enable)},
      {"FVclID：", FVclID},
      {"FExcelRow：", std::to_string(FExcelRow)},
      {"FExcelCol：", std::to_string(FExcelCol)},
      {"FVclClassify：", std::to_string(int(FVclClassify.load()))},
      {"FEditDom.LabelName：", FEditDom.LabelName},
      {"FEditDom.ID：", FEditDom.ID},
      {"FEditDom.Name：", FEditDom.Name},
      {"FEditDom.FInputValue：", FEditDom.FInputValue},
      {"FEditInfo.enablee：", dumpFlag(FEditInfo.enable)},
      {"FEditInfo.vclID：", FEditInfo.vclID},
      {"FEditInfo..DomBase.ID：", FEditInfo.DomBase.ID},
      {"FEditInfo.text：", FEditInfo.text},
      {"FEditInfo..editArea.left：", num(a.left)},
      {"FEditInfo..editArea.top：", num(a.top)},
      {"FEditInfo..editArea.width：", num(a.width)},
      {"FEditInfo..editArea.height：", num(a.height)},
      {"FEditInfo..editArea.right：", num(a.right)},
      {"FEditInfo..editArea.bottom：", num(a.bottom)},
      {"FEdit.Position.X：", num(p.x)},
      {"FEdit.Position.Y：", num(p.y)},
      {"FEdit.Width：", num(FEdit ? FEdit->width() : 0)},
      {"FEdit.Height：", num(FEdit ? FEdit->height() : 0)},
  };
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) out += (i ? "\r\n" : "") + std::string(rows[i].first) + rows[i].second;
  return out;
}

// Position decides, not visibility: either control with both coordinates above 0 counts. It has to
// follow each move, because starting, ending and following an edit all depend on the result.
void TDomEdit::updateShowing() {
  const bool edit = FEdit && FEdit->x() > 0 && FEdit->y() > 0;
  const bool memo = FEditMemo && FEditMemo->x() > 0 && FEditMemo->y() > 0;
  FShowing = edit || memo;
}

void TDomEdit::moveEdit(float x, float y, float w, float h) {
  if (!FEdit) return;
  // Each value is rounded by itself to whole pixels: a left of 10.5 becomes 11, a width of 99.4
  // becomes 99.
  FEdit->setGeometry(int(std::lround(x)), int(std::lround(y)), int(std::lround(w)), int(std::lround(h)));
  updateShowing();
}

void TDomEdit::parkEditor() {
  // A select-all still queued for the edit just over finds another generation and does nothing.
  ++FSelectTextGen;
  // Only moved away: the control stays visible and, apart from a password, keeps its old text.
  // That is why endEdit has to check that an edit is running before it commits.
  if (FEdit) FEdit->move(int(kParked), int(kParked));
  // A password stays in no control once its edit is over: the next look at the editor's text (a
  // voucher's trace of what was left in it, say) must not find it.
  if (FEdit && FEdit->echoMode() == QLineEdit::Password) setControlTextSilently("");
  // Gives back what enableIme took, so the surface can hold the keyboard focus again.
  if (FSurface) FSurface->setCanFocus(true);
  updateShowing();
}

void TDomEdit::setControlTextSilently(const std::string& text) {
  if (!FEdit) return;
  const QSignalBlocker block(FEdit);
  FEdit->setText(qs(text));
  // The blocked signal would have refreshed the copy. Nothing is tracked or posted, and the caller
  // updates FEditInfo.text itself where it matters.
  noteControlText(1);
}

void TDomEdit::styleControl(const std::string& family, float size, uint32_t color, bool bold, bool italic,
                            bool underline, bool strikeOut, bool password) {
  if (!FEdit) return;
  // The page's own text font (resolved family, unhinted): the control's text then has the
  // widths the page measured and stands where the page drew it before the edit began.
  const float px = size > 0 ? size : float(std::max(1, FEdit->font().pixelSize()));
  // A size of 0 or less keeps the current pixel size. A font set in points reports -1 for that,
  // hence the lower bound of 1.
  FEdit->setFont(MakeTextQFont(TTextFont{family, px, bold, italic, underline, strikeOut}));
  QPalette pal = FEdit->palette();
  // The colour is ARGB, so its top byte must be set: 0xFF333333 is opaque, 0x00333333 would draw
  // nothing.
  pal.setColor(QPalette::Text, QColor::fromRgba(color));
  FEdit->setPalette(pal);
  // parkEditor reads this mode to know that the text has to be wiped, so it must be set for each
  // edit and not only for passwords.
  FEdit->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
  FEdit->raise();
  FEdit->setTextMargins(0, 0, 0, 0);
  FEdit->setContentsMargins(0, 0, 0, 0);
  FEdit->update();
}

void TDomEdit::callPageEvent(const std::string& name, const std::vector<std::string>& args) {
  if (const std::shared_ptr<TWebHtml> page = engineCurHtml()) page->callJavaScriptFunctionByName(name, args);
}

// ---- starting an input edit ----

void TDomEdit::getFocus(const TDomBase& newdom) {
  // Starts the edit of an input. The record is filled first, then the control gets its text, its
  // place, the focus and finally the deferred selection. For a grid only the kind of control is
  // chosen here; its cells start through the other overload.
  if (!IsMainThread()) return runOnMain([this, newdom] { getFocus(newdom); });
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FEditInfo.enable = true;
    FEditInfo.DomBase.ID = newdom.ID;
    FVclID = newdom.ID;
    FEditInfo.vclID = newdom.ID;
    // A click on the input already being edited keeps text, cursor and edit number, and only
    // brings back the focus and the input method.
    if (FEditDom.ID == newdom.ID && isShowing()) {
      if (FEdit && FEdit->focusPolicy() != Qt::NoFocus && !FEdit->hasFocus()) FEdit->setFocus();
      enableIme();
      return;
    }
    // From here on, ends and texts queued for the previous edit no longer match the latest number.
    ++FEditNo;
    FEditDom = newdom;
  }
  const TDom element = g_domTree.getDomInSnapshot(newdom.ID, true);
  if (element.isNull()) return;
  const std::string& tag = element.base.LabelName;
  if (tag == "excel") {
    FVclClassify = 2;
    return;
  }
  if (tag != "input") return;
  FVclClassify = 1;
  // Picker types are not typed into, so neither the text nor the place of the control is touched.
  if (isPickerDataType(element.base.FInputDataType)) return;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // The snapshot's element replaces the one passed in, so the edit starts from the value and
    // type the snapshot holds.
    FEditDom = element.base;
    FEditInfo.DomBase = element.base;
  }
  // The signals are on, and textChanged leads to editChangeTracking, which posts to the element in
  // FEditDom. The record above must therefore already name this input, or its value would go to
  // the one just left.
  if (FEdit) FEdit->setText(qs(element.base.FInputValue));
  placeInput(element);
  if (FEdit) FEdit->setFocus();
  enableIme();
  selectText();
  // The page function is found by this name, so the spelling is part of the contract with the
  // page's scripts.
  callPageEvent("OnEditEanbled", {element.base.ID, "dom_id", getText()});
}

void TDomEdit::placeInput(const TDom& element) {
  if (!FEdit) return;
  const TDomStyleFont& font = element.drawStyle.FFont;
  float h = sampleHeight("计宽高", font.size, font.bold, 100);
  const TDomStyleArea area = element.drawStyle.FInput.editArea;
  const float dy1 = (area.height - font.lineHeight) / 2, dy2 = (font.lineHeight - h) / 2;
  bool subsidiary = false;
  for (const std::string& name : splitAtChar(element.FAddrSnapshotData.FClassNames, ' '))
    if (asciiSameText(domEditTrimmed(name), "document-subsidiary-accounting-input")) subsidiary = true;
  std::string family = domEditTrimmed(font.name);
  if (family.empty()) family = "宋体";
  FEdit->setVisible(true);
  // Heights under 8 are taken as unusable: first the area's height is tried, then 22. dy2 keeps
  // the value it got from the measured height.
  if (h < 8) h = area.height;
  if (h < 8) h = 22;
  float width = area.width;
  // File inputs leave 30 pixels free at the right but never shrink below 8: 100 becomes 70, 20
  // becomes 8.
  if (element.base.FInputDataType == dt_file) width = std::max(8.0f, width - 30);
  // With at least 8 pixels to spare the control fills the whole area and Qt aligns the text inside
  // it; the offsets above are not used then.
  if (subsidiary && area.height >= h + 8) {
    Qt::Alignment horizontal = Qt::AlignLeft, vertical = Qt::AlignVCenter;
    switch (font.textAlign) {
      case dl_center: horizontal = Qt::AlignHCenter; break;
      case dl_right: case dl_topRight: case dl_bottomRight: horizontal = Qt::AlignRight; break;
      default: break;
    }
    // Corner values count in both switches: dl_topRight gives right in the first and top here.
    switch (font.textAlign) {
      case dl_top: case dl_topLeft: case dl_topRight: vertical = Qt::AlignTop; break;
      case dl_bottom: case dl_bottomLeft: case dl_bottomRight: vertical = Qt::AlignBottom; break;
      default: break;
    }
    FEdit->setAlignment(horizontal | vertical);
    moveEdit(area.left, area.top, area.width, area.height);
  } else {
    // The vertical place is already in the computed top, so the text has to hang from the
    // control's upper edge. The horizontal part stays as it was.
    FEdit->setAlignment((FEdit->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    moveEdit(area.left - 1, area.top + dy1 + dy2 - 1, width, h + 2);
  }
  styleControl(family, font.size, font.color, font.bold, font.italic, font.underline, font.strikeOut,
               element.base.FInputDataType == dt_password);
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Kept as the place the control was laid out for; followElement compares later layouts with it.
  FEditInfo.editArea = area;
}

// Left where the box was, the control showed the typed text over another element while the
// box itself stood empty.
void TDomEdit::followElement() {
  // Moves the control when the page's layout has moved its input. Grid cells also use the line
  // edit and get past this test; the tag test on the snapshot element below excludes them.
  if (!FEdit || FVclClassify.load() != 1 || FEdit->x() <= 0 || FEdit->y() <= 0) return;
  std::string id;
  TDomStyleArea was;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FEditInfo.enable || FEditInfo.DomBase.ID != FEditDom.ID) return;
    id = FEditDom.ID;
    was = FEditInfo.editArea;
  }
  if (id.empty()) return;
  const TDom element = g_domTree.getDomInSnapshot(id, true);
  if (element.isNull() || element.base.LabelName != "input" || isPickerDataType(element.base.FInputDataType)) return;
  const TDomStyleArea now = element.drawStyle.FInput.editArea;
  // An element laid out without size, such as a collapsed one, leaves the editor where it is.
  if (now.width <= 0 || now.height <= 0) return;
  // The control sits on whole pixels, so smaller shifts are ignored: from 100 to 100.4 nothing
  // happens, at 100.5 it is placed again. Without the tolerance tiny layout differences would
  // restyle the control again and again.
  const auto same = [](float a, float b) { return std::abs(a - b) < 0.5f; };
  if (same(now.left, was.left) && same(now.top, was.top) && same(now.width, was.width) &&
      same(now.height, was.height))
    return;
  placeInput(element);
}

// ---- starting a cell edit ----

void TDomEdit::getFocus(const std::string& excelDomID, int32_t row, int32_t col, const THtmlVcl& vcl) {
  // Starts the edit of a grid cell; an unknown grid or a null cell starts nothing.
  std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel("", excelDomID);
  if (!grid || grid->getCellUser(row, col).isNull) return;
  if (!IsMainThread()) {
    const TPageGridCell cell = grid->getCellUser(row, col);
    bool differs = false;
    {
      std::lock_guard<std::recursive_mutex> g(FLock);
      differs = !vcl.ID.empty() && vcl.ID != FEditInfo.vclID;
    }
    // Off the main thread the grid learns its edited region at once, so a repaint that comes
    // before the queued start already takes it into account. Picker cells are left out, because
    // startCell clears the region for them.
    if (!isPickerDataType(cell.dataType) && differs) {
      grid->setFEditID(vcl.ID);
      grid->markCellDirtyForRepaint(row, col);
    }
    // Carries the grid's id rather than the pointer, so the grid and the cell are looked up again
    // when the call runs.
    return runOnMain([this, excelDomID, row, col, vcl] { getFocus(excelDomID, row, col, vcl); });
  }
  startCell(grid.get(), row, col, vcl);
}

// Main thread only, as it works on the controls directly. It resumes a running edit of the same
// region, or else releases the previous cell, resets the record and then takes one of three ways:
// top edit, picker cell or ordinary cell.
void TDomEdit::startCell(TPageModelGrid* grid, int32_t row, int32_t col, const THtmlVcl& vcl) {
  const TPageGridCell cell = grid->getCellUser(row, col);
  std::string oldVcl;
  bool enabled = false;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FVclID = vcl.ID;
    // Read before the reset below, as the old region id decides whether this is the same edit.
    oldVcl = FEditInfo.vclID;
    enabled = FEditInfo.enable;
  }
  grid->markCellDirtyForRepaint(row, col);
  // Only a running edit resumes: an ended one (loseFocus keeps its region id) must start again,
  // or the cell would stay without its editor until another cell is entered.
  const bool same = oldVcl == vcl.ID && enabled && isShowing();
  WriteLogInfo("getFocus excel vcl=" + vcl.ID + " row=" + std::to_string(row) + " col=" + std::to_string(col) +
                   " oldEditInfoVcl=" + oldVcl + " excel.EditID=" + grid->FEditID() + " enable=" + dumpFlag(enabled) +
                   " sameVcl=" + dumpFlag(same),
               "excel编辑重影");
  WriteLogInfo("TDomEdit.getFocus  1", "excel调试");
  if (same) {
    if (containsText(vcl.ID, kDocumentCell))
      WriteLogInfo("[Edit] getFocus sameVcl skip leftover=" + cut24(getText()) + " r=" + std::to_string(row) +
                       " c=" + std::to_string(col),
                   "document_edit");
    if (FEdit && FEdit->focusPolicy() != Qt::NoFocus && !FEdit->hasFocus()) FEdit->setFocus();
    enableIme();
    refreshImeAfterActivate();
    return;
  }
  // A select-all queued for the previous cell must not hit the text of this one.
  ++FSelectTextGen;
  WriteLogInfo("TDomEdit.getFocus  2", "excel调试");
  int32_t prevRow = 0, prevCol = 0;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    prevRow = FExcelRow;
    prevCol = FExcelCol;
  }
  // Done while the old row and column are still at hand; the block below overwrites them.
  grid->CellLoseEditFocus(prevRow, prevCol);
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // The reset drops the text and area of the previous edit, so the fields that identify the new
    // one are set after it, within the same lock.
    FEditInfo.init();
    FEditInfo.enable = true;
    ++FEditNo;
    FEditInfo.DomBase = vcl.domBase;
    FEditInfo.vclID = vcl.ID;
    FExcelRow = row;
    FExcelCol = col;
    FEditDom = vcl.domBase;
  }
  // A region whose element is no longer in the snapshot opens with an empty text.
  const bool haveElement = !g_domTree.getDomInSnapshot(vcl.domBase.ID, false).isNull();
  const std::string shown =
      haveElement ? grid->getCellShowTextInMain(row, col, grid->FNotShowCellFunction()) : std::string();
  if (vcl.vclClassify == hvc_excel_topEdit_celltext) {
    grid->setFEditID(vcl.ID);
    WriteLogInfo("TDomEdit.getFocus  3", "excel调试");
    FVclClassify = 1;
    if (FEdit) FEdit->setText(qs(shown));
    if (FEdit) {
      FEdit->setAlignment((FEdit->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
      FEdit->setVisible(true);
    }
    const TDomStyleArea& a = vcl.editarea;
    // Takes the region's own area with a fixed 18 pixel style instead of the cell's font and
    // alignment; a height under 8 becomes 22.
    moveEdit(a.left, a.top, a.width, a.height < 8 ? 22 : a.height);
    styleControl(FEdit ? qs(FEdit->font().family()) : std::string(), 18, 0xFF333333u, false, false, false, false,
                 false);
    if (FEdit) FEdit->setFocus();
    enableIme();
    selectText();
    refreshImeAfterActivate();
    const std::string text = getText();
    callPageEvent("OnEditEanbled", {vcl.ID, "vcl_id", text});
    callPageEvent("OnExcelCellEditEanbled", {std::to_string(row), std::to_string(col), vcl.ID, "top_edit", text});
    return;
  }
  WriteLogInfo("TDomEdit.getFocus  4", "excel调试");
  FVclClassify = 1;
  // Picker cells get no text editor. Clearing the enabled flag matters too, or the next endEdit
  // would treat the text left in the parked control as the result of an edit.
  if (isPickerDataType(cell.dataType)) {
    if (containsText(vcl.ID, kDocumentCell))
      WriteLogInfo("[Edit] getFocus hideEdit datatype=" + std::to_string(int(cell.dataType)) +
                       " r=" + std::to_string(row) + " c=" + std::to_string(col),
                   "document_edit");
    grid->setFEditID("");
    changeEditInfo([](THtmlEditInfo& info) { info.enable = false; });
    parkEditor();
    return;
  }
  grid->setFEditID(vcl.ID);
  // Loaded without signals, since showing a value is not a change of it. The record gets the same
  // text right after, so that the first key is compared with what the cell showed.
  setControlTextSilently(shown);
  changeEditInfo([&shown](THtmlEditInfo& info) { info.text = shown; });
  traceEdit("getFocus setFromCell", "");
  // Bits 16, 32, 64 and 128 of the cell are handed on as bold, italic, underline and strike-out;
  // bold is needed here already because it affects the measured height.
  const float measured = sampleHeight("计宽高", cell.fontSize, cell.getOnOff(16), 100);
  if (FEdit) {
    FEdit->setAlignment((FEdit->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    FEdit->setVisible(true);
  }
  TDomStyleArea area = vcl.editarea;
  TDomStyleArea screen;
  // The grid's own screen area wins over the region's area whenever it has one.
  if (grid->getCellScreenEditArea(row, col, screen)) area = screen;
  // Centred unless the cell aligns to top or bottom. With area 30 and text 16 the offset is 7, for
  // top 0 and for bottom 14; the control then starts 2 higher and is 4 taller than the text, here
  // 20.
  float offset = (area.height - measured) / 2;
  switch (cell.align) {
    case dl_top: case dl_topLeft: case dl_topRight: offset = 0; break;
    case dl_bottom: case dl_bottomLeft: case dl_bottomRight: offset = area.height - measured; break;
    default: break;
  }
  float h = measured;
  if (h < 8) h = area.height;
  if (h < 8) h = 22;
  const float x = area.left, y = area.top + offset - 2, w = area.width, height = h + 4;
  WriteLogInfo("getFocus 已设EditID=" + grid->FEditID() + " editXY=" + num(x) + "," + num(y) + " wh=" + num(w) + "x" +
                   num(height),
               "excel编辑重影");
  moveEdit(x, y, w, height);
  styleControl(cell.fontName, cell.fontSize, cell.fontColor, cell.getOnOff(16), cell.getOnOff(32),
               cell.getOnOff(64), cell.getOnOff(128), cell.dataType == dt_password);
  changeEditInfo([&area](THtmlEditInfo& info) { info.editArea = area; });
  if (FEdit) FEdit->setFocus();
  enableIme();
  selectText();
  refreshImeAfterActivate();
  const std::string text = getText();
  callPageEvent("OnEditEanbled", {vcl.ID, "vcl_id", text});
  // The page hears of a cell edit twice: once by region as for an input, and once with row, column
  // and whether it runs in the cell or in the top edit.
  callPageEvent("OnExcelCellEditEanbled", {std::to_string(row), std::to_string(col), vcl.ID, "cell_edit", text});
}

// ---- ending edits ----

void TDomEdit::commitBlurToInput(const std::string& id, const std::string& text, uint64_t edit) {
  // Also filters for its callers: endEdit passes the id of whatever was edited, and a grid or a
  // vanished element ends here without a write.
  const TDom element = g_domTree.getDomInSnapshot(id, false);
  if (element.isNull() || element.base.LabelName != "input" || keepsValue(element.base.FInputDataType)) return;
  // Queued before the patch: a snapshot taken in between is patched again from the queue.
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FLiveWrites.emplace_back(id, text);
    // Keeps the newest committed edit of each input for changeSuperseded. If edit 7 is recorded
    // and a late commit of edit 5 arrives, the entry stays at 7.
    auto& committed = FCommittedEdit[id];
    if (edit >= committed.first) committed = {edit, text};
  }
  g_domTree.patchInputValueToSnapshot(id, text);
  if (asciiSameText(id, "d_asset_name") || asciiSameText(id, "d_depreciation_years"))
    WriteLogInfo("loseFocus commit id=" + id + " len=" + std::to_string(utf8Length(text)), "document_fill");
}

void TDomEdit::patchPendingLiveWritesToSnapshot() {
  std::vector<std::pair<std::string, std::string>> writes;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // Copied and not taken: the queue must last until applyPendingLiveWrites has brought the live
    // tree up to date. The copy also keeps FLock free during the calls into the tree.
    writes = FLiveWrites;
  }
  for (const auto& [id, value] : writes) g_domTree.patchInputValueToSnapshot(id, value);
}

// Gives for example "edit:7"; changeSuperseded parses the same form, so the two must change
// together.
std::string TDomEdit::changeMark(uint64_t edit) { return "edit:" + std::to_string(edit); }

bool TDomEdit::changeSuperseded(const std::string& domID, const std::string& mark, std::string& committed) {
  // Values posted with another kind of mark did not come from typing in this editor and are never
  // held back.
  if (mark.rfind("edit:", 0) != 0) return false;
  uint64_t edit = 0;
  if (!TextToUInt64(mark.substr(5), edit)) return false;
  std::lock_guard<std::recursive_mutex> g(FLock);
  const auto it = FCommittedEdit.find(domID);
  // A commit beats changes of its own edit and of earlier ones: with 7 committed, marks 6 and 7
  // are superseded and 8 is not.
  if (it == FCommittedEdit.end() || it->second.first < edit) return false;
  committed = it->second.second;
  return true;
}

void TDomEdit::applyPendingLiveWrites() {
  std::vector<std::pair<std::string, std::string>> writes;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // Takes the whole queue, so each write reaches the live tree once. Entries are applied in
    // commit order, so the last one for an input wins; an element no longer in the tree is passed
    // over.
    writes.swap(FLiveWrites);
  }
  for (const auto& [id, value] : writes)
    if (PTDom d = g_domTree.findDomInTree(id)) d->base.FInputValue = value;
}

// 0 stands for no running edit; loseFocus and setVclText take that number and then do nothing.
uint64_t TDomEdit::runningEdit() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FEditInfo.enable ? FEditNo : 0;
}

void TDomEdit::loseFocus() {
  // The number is fixed now, so that the queued end hits the edit running at this moment and not
  // one started while it waits.
  if (!IsMainThread()) return loseFocus(runningEdit());
  endEdit();
}

void TDomEdit::loseFocus(uint64_t edit) {
  if (edit == 0) return;
  if (!IsMainThread()) {
    {
      std::lock_guard<std::recursive_mutex> g(FLock);
      // The edit has already ended or been replaced, so there is nothing to park or to queue.
      if (edit != FEditNo || !FEditInfo.enable) return;
      // The text is frozen at the first request; further requests for an end keep it. It comes
      // from the copy, since the control cannot be read on this thread.
      if (!FBlurCommitted) {
        FBlurCommitted = true;
        FBlurCommitEdit = edit;
        FBlurCommitID = FEditDom.ID;
        FBlurCommitText = FControlText;
      }
    }
    return runOnMain([this, edit] { loseFocus(edit); });
  }
  bool latest = false;
  std::string parkedID, parkedText;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    latest = edit == FEditNo;
    // Say a worker ends edit 4 and edit 5 begins before the queued call runs: 4's parked text goes
    // to its own input, and 5 keeps the editor. If endEdit already took the parked text, nothing
    // is left to do.
    if (!latest && FBlurCommitted && FBlurCommitEdit == edit) {
      // Another edit began first: it stays open, the asked edit's text still reaches its input.
      parkedID = FBlurCommitID;
      parkedText = FBlurCommitText;
      FBlurCommitted = false;
      FBlurCommitID.clear();
      FBlurCommitText.clear();
    }
  }
  // endEdit picks up the parked text by itself.
  if (latest) return endEdit();
  if (!parkedID.empty()) commitBlurToInput(parkedID, parkedText, edit);
}

// Commits the text, then clears up by what was edited: a grid cell is written and released, an
// input raises its end events, and an element that has gone only parks the editor. The order
// matters: text is read before the editor is parked, and scripts run last.
void TDomEdit::endEdit() {
  // Only a running edit is committed: the record keeps the element of an ended one, and the
  // parked control its old text, which would land over the input's later value.
  std::string commitID, commitText, earlierID, earlierText;
  bool took = false, running = false;
  TDomBase editDomCopy;
  uint64_t edit = 0, earlierEdit = 0;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    running = FEditInfo.enable;
    edit = FEditNo;
    earlierEdit = FBlurCommitEdit;
    if (FBlurCommitted && FBlurCommitEdit != FEditNo) {
      // Parked for an earlier edit whose queued end has not come yet: that text is its input's,
      // never this edit's.
      earlierID = FBlurCommitID;
      earlierText = FBlurCommitText;
      FBlurCommitted = false;
      FBlurCommitID.clear();
      FBlurCommitText.clear();
    }
    // The parked text goes before the control's, because it is what the user had typed when the
    // end was asked for.
    if (FBlurCommitted) {
      took = true;
      commitID = FBlurCommitID;
      commitText = FBlurCommitText;
      FBlurCommitted = false;
      FBlurCommitID.clear();
      FBlurCommitText.clear();
    } else if (running) {
      commitID = FEditDom.ID;
    }
  }
  if (!earlierID.empty()) commitBlurToInput(earlierID, earlierText, earlierEdit);
  if (!took) commitText = getText();
  // Done before the checks below, so an input's text is kept even if the editor is no longer
  // showing. For a grid this call does nothing.
  if (!commitID.empty()) commitBlurToInput(commitID, commitText, edit);
  ++FSelectTextGen;
  // Read before anything below parks the editor and changes the answer.
  const bool showing = isShowing();
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FEditInfo.enable = false;
    FEditInfo.DomBase.ID.clear();
    editDomCopy = FEditDom;
  }
  if (editDomCopy.ID.empty()) return;
  // With the editor already parked no cell value is written; the grid only has its edited region
  // cleared.
  if (!showing) {
    if (editDomCopy.LabelName == "excel") {
      std::shared_ptr<TPageModelGrid> grid;
      // The current main page's grid is tried first and the lookup with an empty name is the
      // fallback.
      if (const auto main = pageHostCurMainHtml()) grid = pageGridGetExcel(main->GetworkName(), editDomCopy.ID);
      if (!grid) grid = pageGridGetExcel("", editDomCopy.ID);
      if (grid) grid->setFEditID("");
    }
    parkEditor();
    return;
  }
  const TDom element = g_domTree.getDomInSnapshot(editDomCopy.ID, false);
  const std::string tag = element.base.LabelName;
  if (element.isNull() || (tag != "input" && tag != "excel")) {
    parkEditor();
    return;
  }
  // The control may have changed since the end was requested, so the parked text is used again
  // when it belongs to this element.
  const std::string text = took && commitID == editDomCopy.ID ? commitText : getText();
  changeEditInfo([&text](THtmlEditInfo& info) { info.text = text; });
  if (QWidget* c = controlInUse()) c->clearFocus();
  bool written = false;
  if (tag == "excel") {
    std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel("", editDomCopy.ID);
    int32_t row = 0, col = 0;
    std::string vcl;
    {
      std::lock_guard<std::recursive_mutex> g(FLock);
      row = FExcelRow;
      col = FExcelCol;
      vcl = FVclID;
    }
    if (grid && containsText(vcl, "_cell_")) {
      // The region is cleared before the value is written, so the grid no longer counts the cell
      // as edited when it takes the text.
      grid->setFEditID("");
      const bool layui = grid->GetisLayuiTale();
      const bool skip = layui && grid->getLayuiColDataType(col) == dt_combobox && !isShowing();
      if (!skip) grid->setCellValue(row, col, text);
      if (layui && grid->getLayuiColFieldByCol(col) == "d_memo") {
        const std::string first = LogData(text, 50);
        WriteLogInfo("摘要离格：行=" + std::to_string(row) + " 列=" + std::to_string(col) +
                         " 列字段=d_memo 是否跳过写格=" + dumpFlag(skip) + " 输入框文本=" + first +
                         " 即将写入的显示文本=" + first,
                     "摘要离格");
      }
      std::lock_guard<std::recursive_mutex> g(FLock);
      // Row and column start at 1, so 0 means no cell; editMouseDown and filterNumberKey test for
      // that.
      FExcelRow = 0;
      FExcelCol = 0;
    }
  } else if (!keepsValue(element.base.FInputDataType) && (took || running)) {
    written = true;
    commitBlurToInput(editDomCopy.ID, text, edit);
    if (FOnLoseFocus) FOnLoseFocus(editDomCopy);
  }
  // Only after the text was read, since parking wipes the text of a password control.
  parkEditor();
  // The page has to draw this element again where the control stood.
  pageHostPostStyleChange(editDomCopy.ID, "", "", scm_repaint, "");
  if (written) {
    const auto page = engineCurHtml();
    const auto& event = PageEngineHooks().input.callJavaScriptFunctionByDom;
    if (page && event) {
      // Fetched again after the commit, so the "blur" handler is given an element with the
      // snapshot's current value. The event comes last because a handler may start another edit.
      TDom copy = g_domTree.getDomInSnapshot(editDomCopy.ID, true);
      event(*page, copy, "blur", text);
    }
  }
}

// Drops a cell edit without writing its text: the record is emptied, so no later end finds
// anything to commit. Edits of other elements are left alone.
void TDomEdit::cancelExcelEditFocus() {
  TDomBase dom = editDom();
  if (dom.LabelName != "excel") return;
  std::shared_ptr<TPageModelGrid> grid;
  if (const auto main = pageHostCurMainHtml()) grid = pageGridGetExcel(main->GetworkName(), dom.ID);
  if (!grid) grid = pageGridGetExcel("", dom.ID);
  if (!grid) grid = pageGridCurExcel();
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (grid) {
      if (FExcelRow > 0 && FExcelCol > 0) grid->CellLoseEditFocus(FExcelRow, FExcelCol);
      grid->setFEditID("");
    }
    FEditInfo.init();
    FExcelRow = 0;
    FExcelCol = 0;
    FEditDom.init();
    FVclID.clear();
  }
  // The record is cleared on the calling thread at once; only the move of the control has to wait
  // for the main thread.
  if (IsMainThread())
    parkEditor();
  else
    runOnMain([this] { parkEditor(); });
}

// Gives the focus back to the control in use without loading a text, moving it or telling the
// page.
void TDomEdit::setFocusAndNotCallEvent() {
  if (!IsMainThread()) return runOnMain([this] { setFocusAndNotCallEvent(); });
  if (QWidget* c = controlInUse()) c->setFocus();
  enableIme();
}

// ---- the deferred select-all ----

void TDomEdit::selectText() {
  // One queued call serves any number of requests, each of which renews the wanted generation. If
  // generation 3 was asked for and parkEditor has since made it 4, the queued call selects
  // nothing.
  FSelectWantedGen = FSelectTextGen;
  if (FSelectPending) return;
  FSelectPending = true;
  runOnMain([this] {
    // Cleared before the comparison, so that a dropped selection does not block the next request.
    FSelectPending = false;
    if (FSelectTextGen == FSelectWantedGen) applySelectAll();
  });
}

void TDomEdit::applySelectAll() {
  if (!isShowing()) return;
  if (FVclClassify == 1 && FEdit) {
    const int32_t len = int32_t(FEdit->text().size());
    // A selection that already covers everything is left alone, as is a control without a parent
    // or too narrow to show text.
    if (FEdit->isVisible() && FEdit->width() > 2 && FEdit->parentWidget() && len > 0 &&
        !(getSelStart() == 0 && getSelLength() == len))
      setSelection(0, len);
  } else if (FVclClassify == 2 && FEditMemo) {
    if (FEditMemo->isVisible() && !FEditMemo->toPlainText().isEmpty()) FEditMemo->selectAll();
  }
}

void TDomEdit::setupFontAndCaret(const TDomStyleFont& font) {
  if (!IsMainThread()) return runOnMain([this, font] { setupFontAndCaret(font); });
  QWidget* c = controlInUse();
  // Before any edit has chosen a control the font goes to the line edit.
  if (!c) c = FEdit;
  if (c) {
    const float px = font.size > 0 ? font.size : float(std::max(1, c->font().pixelSize()));
    c->setFont(MakeTextQFont(TTextFont{font.name, px, font.bold, font.italic, font.underline, font.strikeOut}));
  }
  const float h = sampleHeight("jf字号", font.size, false, 99, "宋体");
  const std::string text = getText();
  // Puts the caret at the end. The length is taken from the QString, because the UTF-8 byte count
  // would be too large for any wide character.
  setSelection(int32_t(qs(text).size()), 0);
  // The index of the last line, -1 when there is no control.
  const int32_t lines = getLineCount() - 1, caret = getSelStart();
  std::lock_guard<std::recursive_mutex> g(FLock);
  FEditInfo.font = font;
  FEditInfo.font.textHeight = h;
  // Rounded and widened by 2: a text height of 16.3 gives a line height of 18.
  FEditInfo.font.lineHeight = std::max(h, float(std::lround(h) + 2));
  FEditInfo.lineIndex = lines;
  FEditInfo.selBeforText = text;
  FEditInfo.textpositon = caret;
}

// ---- keys, changes and the mouse ----

bool TDomEdit::isTraceOn() { return containsText(vclID(), kDocumentCell); }

void TDomEdit::traceEdit(const std::string& event, const std::string& extra) {
  // Tested first because the line below gathers several texts. Callers with costly arguments test
  // isTraceOn themselves before building them.
  if (!isTraceOn()) return;
  THtmlEditInfo info = editInfo();
  int32_t row = 0, col = 0;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    row = FExcelRow;
    col = FExcelCol;
  }
  WriteLogInfo("[Edit] " + event + " r=" + std::to_string(row) + " c=" + std::to_string(col) +
                   " ime=" + flag(isImeComposing()) + " pendingSp=" + flag(FPendingSpaceKey) +
                   " vclText=" + cut24(getText()) + " infoText=" + cut24(info.text) +
                   " comp=" + cut24(getImeCompositionString()) + " result=" + cut24(getImeResultString()) + " " +
                   extra,
               "document_edit");
}

// Key and KeyChar are in-out: what is cleared here, by the number filter or by the handler, is
// what runKeyDown uses to decide about the base class.
void TDomEdit::editKeyDown(uint8_t sender, uint16_t& Key, char32_t& KeyChar, TShiftState Shift) {
  if (isTraceOn())
    traceEdit("KeyDown", "key=" + std::to_string(Key) + " charOrd=" + std::to_string(uint32_t(KeyChar)) +
                             " sel=" + std::to_string(getSelStart()) + "/" + std::to_string(getSelLength()));
  if (isImeComposing()) return;
  if (Key == 0 && KeyChar == 0 && !FPendingSpaceKey) return;
  // Remembered until the release, which editKeyUp then reports as a space whatever code it
  // carries.
  FPendingSpaceKey = Key == 32 || KeyChar == 32;
  filterNumberKey(Key, KeyChar, Shift);
  // Plain characters have no key code and do not reach FOnKeyDown: "a" arrives as key 0 with
  // character 97. The handler hears named keys, Ctrl with a letter, and space, the latter even
  // when the number filter has cleared it.
  if (Key != 0 || FPendingSpaceKey) {
    if (FOnKeyDown) FOnKeyDown(vclID(), Key, KeyChar, Shift);
    if (sender == 1 && (Key == 13 || KeyChar == 13)) Key = 0;
  }
}

void TDomEdit::editKeyUp(uint8_t sender, uint16_t& Key, char32_t& KeyChar, TShiftState Shift) {
  if (isTraceOn()) traceEdit("KeyUp", "key=" + std::to_string(Key) + " charOrd=" + std::to_string(uint32_t(KeyChar)));
  if (isImeComposing()) {
    traceEdit("KeyUp skip composing", "");
    return;
  }
  // The values are set to 32 by hand because the release may arrive without the character. The
  // flag is cleared before the handler, so one press is reported once.
  if (FPendingSpaceKey || Key == 32 || KeyChar == 32) {
    Key = 32;
    KeyChar = U' ';
    FPendingSpaceKey = false;
    traceEdit("KeyUp as space then script", "");
    if (FOnKeyUp) FOnKeyUp(vclID(), Key, KeyChar, Shift);
    // A space often ends a composition, so this is a point where the input method may need to be
    // set up again.
    scheduleImeRecoverAfterCommit();
    return;
  }
  if (Key == 0 && KeyChar == 0) return;
  if (FOnKeyUp) FOnKeyUp(vclID(), Key, KeyChar, Shift);
  if (sender == 1 && (Key == 13 || KeyChar == 13)) Key = 0;
}

// An input method swallows the keys that end a word (under X11 neither their press nor their
// release reaches the control), so an input's "keyin" runs on the committed text itself; a key
// let go after it runs it again, which the page's handlers take as the same text.
void TDomEdit::editTextCommitted() {
  TDomBase dom;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    dom = FEditDom;
  }
  if (dom.LabelName != "input" || !FOnKeyUp) return;
  uint16_t key = 0;
  char32_t keyChar = 0;
  // Called with no key at all; the handler has only the new text to go by.
  FOnKeyUp(vclID(), key, keyChar, 0);
}

// Finds the data type of what is being edited and applies the number rules for integer, float and
// money. For other types, and when the element, the grid or the cell cannot be found, the key
// passes unchanged.
void TDomEdit::filterNumberKey(uint16_t& Key, char32_t& KeyChar, TShiftState Shift) {
  TDomBase dom;
  int32_t row = 0, col = 0;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    dom = FEditDom;
    row = FExcelRow;
    col = FExcelCol;
  }
  const TDom element = g_domTree.getDomInSnapshot(dom.ID, false);
  if (element.isNull()) return;
  TInputDataType type = dt_text;
  if (element.base.LabelName == "excel") {
    std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel("", element.base.ID);
    if (!grid) grid = pageGridCurExcel();
    if (!grid) return;
    // With no stored cell the grid's current row and column are used.
    if (col < 1) col = grid->Getcol();
    if (row < 1) row = grid->Getrow();
    if (grid->GetisLayuiTale()) {
      if (col <= 0) return;
      type = grid->getLayuiColDataType(col);
    } else {
      const TPageGridCell cell = grid->getCellUser(row, col);
      if (cell.isNull) return;
      type = cell.dataType;
    }
  } else if (element.base.LabelName == "input") {
    type = element.base.FInputDataType;
  } else {
    return;
  }
  if (type != dt_Integer && type != dt_float && type != dt_money) return;
  TNumberKeyContext c;
  c.allowDecimals = type != dt_Integer;
  QString text;
  int32_t start = 0, length = 0;
  if (FVclClassify == 1 && FEdit) {
    text = FEdit->text();
    start = FEdit->hasSelectedText() ? FEdit->selectionStart() : FEdit->cursorPosition();
    length = int32_t(FEdit->selectedText().size());
  } else if (FVclClassify == 2 && FEditMemo) {
    text = FEditMemo->toPlainText();
    const QTextCursor cur = FEditMemo->textCursor();
    start = cur.selectionStart();
    length = cur.selectionEnd() - start;
  }
  const QList<uint> ucs = text.toUcs4();
  c.text.assign(ucs.begin(), ucs.end());
  // Qt counts UTF-16 units and the rules count code points, so both ends are converted and the
  // length is their difference; converting the length directly would be wrong with surrogate pairs
  // in the text.
  c.selStart = u32Index(text, start);
  c.selLength = u32Index(text, start + length) - c.selStart;
  applyNumberKeyRules(c, Key, KeyChar, (Shift & ssCtrl) != 0);
}

void TDomEdit::editChangeTracking() {
  // The text is not final yet; the event that commits it clears the composition first and then
  // comes through here.
  if (isImeComposing()) {
    traceEdit("ChangeTracking skip composing", "");
    return;
  }
  const std::string text = getText();
  std::string old, regionID;
  TDomBase infoDom, editDomCopy;
  int32_t row = 0, col = 0;
  uint64_t edit = 0;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // Also stops texts that were loaded and recorded beforehand from being sent back as changes.
    if (text == FEditInfo.text) return;
    old = FEditInfo.text;
  }
  traceEdit("ChangeTracking apply", "newLen=" + std::to_string(utf8Length(text)) + " sel=" +
                                        std::to_string(getSelStart()) + "/" + std::to_string(getSelLength()));
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // Recorded before the handlers run, so a change they cause is compared with the new text. The
    // rest is copied under the same lock, which leaves the calls below free of it.
    FEditInfo.text = text;
    regionID = FEditInfo.vclID.empty() ? FVclID : FEditInfo.vclID;
    infoDom = FEditInfo.DomBase;
    editDomCopy = FEditDom;
    row = FExcelRow;
    col = FExcelCol;
    edit = FEditNo;
  }
  THtmlVcl vcl = FRegistry.getHtmlVcl ? FRegistry.getHtmlVcl(regionID) : THtmlVcl();
  // The region is no longer known, so nothing is posted, although the record has learned the text.
  if (vcl.ID.empty()) return;
  switch (vcl.vclClassify) {
    case hvc_excel_cell: {
      std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel("", editDomCopy.ID);
      if (!grid) return;
      if (FOnEditChanged) FOnEditChanged(infoDom, vcl, text);
      grid->setCellValue(row, col, text);
      // Counted in characters: a commit of wide characters over a selected text ("１０００" over
      // "300.00") has more bytes yet fewer characters than the text it replaced.
      const std::u32string now = utf8CodePoints(text);
      const size_t was = utf8Length(old);
      // Looks only at characters beyond the old length: "ab" to "ab中" finds one above 127 and
      // schedules the recovery, while "１０００" over "300.00" has 4 against 6 and is not scanned.
      if (now.size() > was)
        for (size_t i = was; i < now.size(); ++i)
          if (now[i] > 127) {
            scheduleImeRecoverAfterCommit();
            break;
          }
      return;
    }
    case hvc_excel_topEdit_celltext: {
      if (std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel("", editDomCopy.ID)) grid->setCellValue(row, col, getText());
      return;
    }
    case hvc_dom: {
      if (vcl.domBase.LabelName != "input") return;
      // Marked with the edit: once that edit is committed, a value still queued is older than the commit.
      pageHostPostStyleChange(editDomCopy.ID, "", getText(), changeMark(edit), scm_setInputValue,
                              "TDomEdit.selfEditChangeTracking");
      // These three inputs also report each change to FOnEditChanged; other inputs only post their
      // value.
      if (asciiSameText(editDomCopy.ID, "d_asset_name") || asciiSameText(editDomCopy.ID, "d_depreciation_years") ||
          asciiSameText(editDomCopy.ID, "d_tick_count"))
        if (FOnEditChanged) FOnEditChanged(infoDom, vcl, text);
      return;
    }
    default:
      return;
  }
}

void TDomEdit::editMouseDown(uint8_t, TMouseButton button, TShiftState, float x, float y) {
  FDragSelStarted = false;
  const TEditorPoint p = editorPosition();
  // Kept in page coordinates, so that a drag recognised later can be replayed to the page from the
  // point where the button really went down.
  FDragStartPageX = x + p.x;
  FDragStartPageY = y + p.y;
  int32_t row = 0, col = 0;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    row = FExcelRow;
    col = FExcelCol;
  }
  // Row and column are above 0 only while a cell is being edited.
  if (button == mbLeft && row > 0 && col > 0)
    if (std::shared_ptr<TPageModelGrid> grid = pageGridCurExcel()) grid->noteCellPointerClick(row, col);
}

void TDomEdit::editMouseMove(uint8_t, TShiftState shift, float x, float y) {
  if (!(shift & ssLeft) || !editInfo().enable) return;
  const TEditorPoint p = editorPosition();
  const float px = x + p.x, py = y + p.y;
  if (!FDragSelStarted) {
    const THtmlVcl v = FRegistry.getVclByXY ? FRegistry.getVclByXY(px, py) : THtmlVcl();
    // Moving within the edited cell is ordinary text selection and stays with the control; only
    // another cell turns it into a drag over the grid.
    if (v.vclClassify != hvc_excel_cell || v.ID == vclID()) return;
    FDragSelStarted = true;
    // The page never saw the press, since the control took it. It is replayed once at the starting
    // point, and this move and the following ones are then passed on.
    if (FRegistry.mouseDown) FRegistry.mouseDown(mbLeft, ssLeft, FDragStartPageX, FDragStartPageY);
  }
  if (FRegistry.mouseOver) FRegistry.mouseOver(shift, px, py);
}

void TDomEdit::editMouseUp(uint8_t, TMouseButton, TShiftState shift, float x, float y) {
  const TEditorPoint p = editorPosition();
  const float px = x + p.x, py = y + p.y;
  if (FDragSelStarted) {
    // The page gets its release before the edit ends, so the selection is complete when the cell's
    // text is written.
    if (FRegistry.mouseUp) FRegistry.mouseUp(mbLeft, shift, px, py);
    FDragSelStarted = false;
    loseFocus();
    return;
  }
  if (!editInfo().enable) return;
  const THtmlVcl v = FRegistry.getVclByXY ? FRegistry.getVclByXY(px, py) : THtmlVcl();
  // The release landed in another cell without a move having started a drag. The whole gesture is
  // then replayed as press, move and release.
  if (v.vclClassify != hvc_excel_cell || v.ID == vclID()) return;
  if (FRegistry.mouseDown) FRegistry.mouseDown(mbLeft, ssLeft, FDragStartPageX, FDragStartPageY);
  if (FRegistry.mouseOver) FRegistry.mouseOver(shift, px, py);
  if (FRegistry.mouseUp) FRegistry.mouseUp(mbLeft, shift, px, py);
  loseFocus();
}

// ---- input method ----

namespace {
// The composition state belongs to each control, so the one in use is asked; null counts as not
// composing for the callers.
TImeState* imeOf(TDomEdit& e) {
  switch (e.vclClassify()) {
    case 1: return e.FEdit ? &e.FEdit->ime : nullptr;
    case 2: return e.FEditMemo ? &e.FEditMemo->ime : nullptr;
    default: return nullptr;
  }
}
}  // namespace

bool TDomEdit::isImeComposing() {
  const TImeState* ime = imeOf(*this);
  return ime && !ime->composition.isEmpty();
}

std::string TDomEdit::getImeResultString() {
  const TImeState* ime = imeOf(*this);
  return ime ? qs(ime->result) : std::string();
}

std::string TDomEdit::getImeCompositionString() {
  const TImeState* ime = imeOf(*this);
  return ime ? qs(ime->composition) : std::string();
}

void TDomEdit::enableIme() {
  // The surface must not take the focus back while the control is being typed in; parkEditor lifts
  // this again. It applies even when a running composition ends the method on the next line.
  if (FSurface) FSurface->setCanFocus(false);
  if (isImeComposing()) return;
  QWidget* c = controlInUse();
  if (!c) return;
  c->setAttribute(Qt::WA_InputMethodEnabled, true);
  if (QInputMethod* im = QGuiApplication::inputMethod()) {
    im->update(Qt::ImEnabled);
    im->show();
  }
}

void TDomEdit::applyImeRecover() {
  // Checked again here, since the edit may have ended or a composition begun during the delay. The
  // reset below would throw away a running composition.
  if (!editInfo().enable || !isShowing() || isImeComposing()) return;
  QWidget* c = controlInUse();
  if (!c || c->focusPolicy() == Qt::NoFocus) return;
  traceEdit("applyImeRecover", "");
  if (QInputMethod* im = QGuiApplication::inputMethod()) im->reset();
  if (!c->hasFocus()) c->setFocus();
  enableIme();
}

void TDomEdit::refreshImeAfterActivate() {
  // The flag is shared with scheduleImeRecoverAfterCommit, so at most one recovery is waiting at a
  // time, whichever asked first.
  if (FImeRefreshing || !editInfo().enable || !isShowing()) return;
  FImeRefreshing = true;
  std::weak_ptr<bool> alive = FAlive;
  queueDelayedOnMain(50, [this, alive] {
    // The flag is tested before any member is touched, because the editor may have been freed
    // during the 50 ms.
    const auto a = alive.lock();
    if (!a || !*a) return;
    try {
      applyImeRecover();
    } catch (...) {
    }
    // Reached after an exception too; otherwise the flag would stay set and no recovery would ever
    // be queued again.
    FImeRefreshing = false;
  });
}

void TDomEdit::scheduleImeRecoverAfterCommit() {
  // Only after a commit: getImeResultString is emptied by the next key press, so plain typing does
  // not get this far.
  if (isImeComposing() || getImeResultString().empty()) return;
  if (FImeRefreshing || !editInfo().enable || !isShowing()) return;
  FImeRefreshing = true;
  std::weak_ptr<bool> alive = FAlive;
  // Waits longer than the refresh after activation, 150 ms against 50, and otherwise follows the
  // same steps.
  queueDelayedOnMain(150, [this, alive] {
    const auto a = alive.lock();
    if (!a || !*a) return;
    try {
      applyImeRecover();
    } catch (...) {
    }
    FImeRefreshing = false;
  });
}
