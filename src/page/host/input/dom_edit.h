#pragma once
// TDomEdit: the overlay editor laid over a drawn input or grid cell while the user types.
// One single-line control and one memo, both transparent children of the drawing surface,
// carry the typed text, caret and selection; the record keeps the state of the current edit
// and hands keys and text changes to the page host.
//
// Threads. The controls are the main thread's. The edit record (FEditInfo, FEditDom, FVclID,
// FExcelRow, FExcelCol, the blur commit and a mirror of the control's text) sits under
// FLock and other threads get copies; isShowing reads an atomic kept in step with every
// move. Calls made elsewhere queue a closure with copies of their arguments. The main thread
// reads elements from the published snapshot; a value written when an edit ends is patched
// into the snapshot at once and handed to the draw thread for the live element
// (applyPendingLiveWrites, before its next batch). The values the keys posted while typing
// (marked with their edit) may reach the live element after that, on a busy machine: the
// live element and the snapshot the scripts read are put back to the commit each time, and
// the snapshot after every one taken while the commit waits (settleDomEditValueInSnapshot and
// its neighbour).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "page/model/dom.h"
#include "page/model/html_edit_info.h"
#include "page/model/html_vcl.h"
#include "page/model/html_vcls.h"

class QWidget;
class QFont;
class QObject;
class TPageSurface;
class TPageModelGrid;
class TDomEditLine;
class TDomEditMemo;
class TDomEditActivation;

using TEditEventLoseFocus = std::function<void(TDomBase& dom)>;
using TEditEventGetFocus = std::function<void(TDomBase& dom)>;
using TEditEventKey =
    std::function<void(const std::string& vclID, uint16_t& Key, char32_t& KeyChar, TShiftState Shift)>;
using TEditEventChanged = std::function<void(TDomBase& dom, THtmlVcl& vcl, const std::string& value)>;

// The hit-region registry as the editor uses it (tests record).
struct TDomEditRegistry {
  std::function<THtmlVcl(const std::string& id)> getHtmlVcl;
  std::function<THtmlVcl(float x, float y)> getVclByXY;
  std::function<void(TMouseButton button, TShiftState shift, float x, float y)> mouseDown;
  std::function<void(TShiftState shift, float x, float y)> mouseOver;
  std::function<void(TMouseButton button, TShiftState shift, float x, float y)> mouseUp;
};
TDomEditRegistry realDomEditRegistry();

// Runs the call on the main thread after the delay (QTimer::singleShot by default).
using TDelayedMainQueue = std::function<void(int32_t delayMs, std::function<void()> call)>;
void setDelayedMainQueue(TDelayedMainQueue queue);  // empty: the default
void queueDelayedOnMain(int32_t delayMs, std::function<void()> call);

struct TEditorPoint {
  float x = 0, y = 0;
};

class TDomEdit {
 public:
  TDomEdit();
  ~TDomEdit();
  TDomEdit(const TDomEdit&) = delete;
  TDomEdit& operator=(const TDomEdit&) = delete;

  // Builds the controls on the surface widget (null: no parent); surface takes the focus flag.
  void create(QWidget* surfaceWidget, TPageSurface* surface);
  void Free();

  // ---- text and selection ----
  // Any thread: elsewhere than on the main thread, the text the control last reported.
  std::string getText();
  void setText(const std::string& text);  // any thread
  void setVclText(const std::string& text);  // any thread
  // Into the control while that edit runs (any thread; see runningEdit).
  void setVclText(uint64_t edit, const std::string& text);
  std::string editInfoText();
  int32_t getSelStart();
  int32_t getSelLength();
  void setSelStart(int32_t value);   // any thread
  void setSelLength(int32_t value);  // any thread
  void setSelection(int32_t start, int32_t length);
  bool isShowing() const { return FShowing.load(); }  // any thread
  THtmlEditInfo editInfo();                            // any thread: a copy
  TDomBase editDom();                                  // any thread: a copy
  std::string vclID();
  // Runs the change on the edit record under its lock (any thread).
  void changeEditInfo(const std::function<void(THtmlEditInfo& info)>& change);
  QFont getFont();
  int32_t getLineCount();
  bool isEditingExcelCell(int32_t row, int32_t col);  // any thread
  TEditorPoint editorPosition();
  std::string asString();
  void resetEditPosition() {}
  // Main thread, after a frame is shown: a standing line edit moves with its element when a
  // layout (a resize, a scroll) moved the element's box.
  void followElement();
  void parkEditor();
  uint8_t vclClassify() const { return FVclClassify.load(); }

  // ---- starting and ending edits ----
  // Each edit begun (not one resumed on its own element) gets the next number; the running
  // edit's number, 0 while none runs (any thread). Work queued elsewhere names the edit it was
  // asked for, so that it never reaches an edit the user began after it.
  uint64_t runningEdit();
  void getFocus(const TDomBase& newdom);  // any thread
  // A cell (or the grid's edit bar) of the grid bound to excelDomID; any thread.
  void getFocus(const std::string& excelDomID, int32_t row, int32_t col, const THtmlVcl& vcl);
  void loseFocus();  // any thread: the edit running at the call
  // Ends that edit while it is the latest begun (any thread). Asked elsewhere, its text is
  // committed as it stands at the call; an edit begun before the main thread gets to the end
  // stays open, and only the commit of the asked edit's input is still made.
  void loseFocus(uint64_t edit);
  void cancelExcelEditFocus();  // any thread
  void setFocusAndNotCallEvent();
  void selectText();
  // The font and caret setup of an in-place edit (queued when called elsewhere).
  void setupFontAndCaret(const TDomStyleFont& font);
  // Draw thread: the values of ended edits into their live elements.
  void applyPendingLiveWrites();
  // Draw thread, after taking a snapshot: the values not yet applied into it.
  void patchPendingLiveWritesToSnapshot();
  // Draw thread: whether a value the change tracking of an edit posted (its mark, changeMark)
  // is superseded by the commit of that edit or a later one into the same input; committed is
  // then that commit's text.
  bool changeSuperseded(const std::string& domID, const std::string& mark, std::string& committed);
  static std::string changeMark(uint64_t edit);

  // ---- input method ----
  bool isImeComposing();
  void enableIme();
  void applyImeRecover();
  void refreshImeAfterActivate();
  void requestImeRecover() { refreshImeAfterActivate(); }
  void scheduleImeRecoverAfterCommit();
  std::string getImeResultString();
  std::string getImeCompositionString();
  bool imeRefreshing() const { return FImeRefreshing; }

  // ---- the controls' handlers (classify 1 the line edit, 2 the memo) ----
  void editKeyDown(uint8_t sender, uint16_t& Key, char32_t& KeyChar, TShiftState Shift);
  void editKeyUp(uint8_t sender, uint16_t& Key, char32_t& KeyChar, TShiftState Shift);
  // Text an input method committed into an input: its keys may never reach the control.
  void editTextCommitted();
  void editChangeTracking();
  void editMouseDown(uint8_t sender, TMouseButton button, TShiftState shift, float x, float y);
  void editMouseMove(uint8_t sender, TShiftState shift, float x, float y);
  void editMouseUp(uint8_t sender, TMouseButton button, TShiftState shift, float x, float y);
  void filterNumberKey(uint16_t& Key, char32_t& KeyChar, TShiftState Shift);
  void noteControlText(uint8_t sender);
  // A key or an input-method commit reached a control (main thread, before the control acts).
  void noteUserInput() { ++FUserInputs; }

  // The controls themselves (main thread; tests drive them).
  TDomEditLine* FEdit = nullptr;
  TDomEditMemo* FEditMemo = nullptr;

  TEditEventLoseFocus FOnLoseFocus;
  TEditEventGetFocus FOnGetFocus;
  TEditEventKey FOnKeyDown;
  TEditEventKey FOnKeyUp;
  TEditEventChanged FOnEditChanged;
  TDomEditRegistry FRegistry = realDomEditRegistry();

 private:
  bool isTraceOn();
  void traceEdit(const std::string& event, const std::string& extra);
  QWidget* controlInUse();
  void placeInput(const TDom& element);
  void startCell(TPageModelGrid* grid, int32_t row, int32_t col, const THtmlVcl& vcl);
  void styleControl(const std::string& family, float size, uint32_t color, bool bold, bool italic, bool underline,
                    bool strikeOut, bool password);
  void moveEdit(float x, float y, float w, float h);
  void updateShowing();
  void setControlTextSilently(const std::string& text);
  void callPageEvent(const std::string& name, const std::vector<std::string>& args);
  void commitBlurToInput(const std::string& id, const std::string& text, uint64_t edit);
  void endEdit();  // main thread: ends the latest edit
  void applySelectAll();
  void runOnMain(std::function<void()> call);
  std::string controlTextCopy();

  std::recursive_mutex FLock;
  THtmlEditInfo FEditInfo;
  TDomBase FEditDom;
  std::string FVclID;
  int32_t FExcelRow = 0, FExcelCol = 0;
  uint64_t FEditNo = 0;  // the latest edit begun
  std::string FBlurCommitID, FBlurCommitText;
  uint64_t FBlurCommitEdit = 0;
  bool FBlurCommitted = false;
  std::string FControlText;  // the control in use's text, for other threads
  std::vector<std::pair<std::string, std::string>> FLiveWrites;
  // Input id -> the latest edit committed into it and its text.
  std::unordered_map<std::string, std::pair<uint64_t, std::string>> FCommittedEdit;

  std::atomic<uint8_t> FVclClassify{0};
  std::atomic<bool> FShowing{false};
  std::atomic<uint64_t> FUserInputs{0};  // keys and commits typed, for sets queued before them
  bool FImeRefreshing = false;
  bool FPendingSpaceKey = false;
  int32_t FSelectTextGen = 0;
  bool FSelectPending = false;
  int32_t FSelectWantedGen = 0;
  bool FDragSelStarted = false;
  float FDragStartPageX = 0, FDragStartPageY = 0;
  QWidget* FSurfaceWidget = nullptr;
  TPageSurface* FSurface = nullptr;
  TDomEditActivation* FActivation = nullptr;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The one editor while the host lives (null otherwise).
extern std::atomic<TDomEdit*> DomEdit;
// Draw thread: DomEdit's pending live writes, when there is an editor.
void applyDomEditLiveWrites();
void patchDomEditLiveWritesToSnapshot();
// Draw thread, after a posted value went into the live element and the snapshot: both hold the
// text of an edit committed since (the one that supersedes the value; the snapshot also a
// pending one).
void settleDomEditValueInSnapshot(const std::string& domID, const std::string& mark);
