#pragma once
// THtmlVcls: the one registry of hit regions (g_htmlVcls), keeping its lists in the link
// store g_vcllink. The draw thread records the regions of the frame it paints into the
// background list (or the write list) and swaps that in as the input list when the
// frame is done; the main thread hit-tests the input list and dispatches mouse input.
//
// Locks: FLock (the mouse-event lock) before the store's lock, always. Press and release
// hold FLock throughout and the draw thread holds it around the swap, so a swap never
// falls inside a press or release; their handlers run under it and must not wait for
// the draw thread. The three mouse regions are copied in and out under a leaf lock that
// is never held across a call.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/threadsafe.h"
#include "foundation/vek_link.h"
#include "page/model/html_vcl.h"

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
using TShiftState = uint16_t;  // the framework's shift set, passed through untouched
enum TVclDragMode : uint8_t { dm_begin, dm_over, dm_end };
enum TCurDomMouseStatus : uint8_t { cdms_none, cdms_move, cdms_down_move };

constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

using TVclClick = std::function<void(const std::string& vclId)>;
using TVclChanged = std::function<void(const std::string& overID, const std::string& downID,
                                       const std::string& upID, float x, float y)>;
using TVclDefaultEvent = std::function<void()>;
using TVclMouseDragEvent =
    std::function<void(const std::string& vclID, float x0, float y0, float x1, float y1, TVclDragMode dragmode)>;
using TVclMouseWheelEvent = std::function<void(const std::string& vclID, TShiftState Shift, int32_t WheelDelta)>;
using TVclMouseEvent =
    std::function<void(const std::string& vclID, TMouseButton Button, TShiftState Shift, float X, float Y)>;
using TVclDefaultVclIDEvent = std::function<void(const std::string& vclID)>;
using THtmlVclArray = std::vector<THtmlVcl>;

extern template class TVekArrayLink<THtmlVcl>;
// Every list of regions in the program: the registry's two, the draw slots', the grids'.
extern TVekArrayLink<THtmlVcl> g_vcllink;

class THtmlVcls {
 public:
  THtmlVcls();   // the input and background lists, keyed by region id, in g_vcllink
  ~THtmlVcls();  // deletes the lists the store still knows

  // ---- recording (draw thread) ----
  // Transformed by DrawMatrix, appended to the write list, else the background list.
  void addOrEditVcl(const THtmlVcl& vcl);
  // The element's own region at its show area moved by the offsets; none without an id.
  void addOrEditVcl(const TDom& dom, float offsetX, float offsetY);
  // The frame swap: the background list becomes the input list, the old one is emptied.
  void updateNewUserVclList();

  // ---- look-ups (any thread) ----
  // The region recorded last that holds the point; grid positions ask their grid.
  THtmlVcl getVclByXY(float x, float y);
  // By id in the input list, else in the current grid; never asks for the empty id.
  THtmlVcl getHtmlVcl(const std::string& id);
  // By id in a list being drawn (0: the background list).
  THtmlVcl getHtmlVclInBack(uint64_t linkHandle, const std::string& id);
  THtmlVclArray ToArray();
  // The host's last pointer position lies in the region's area (polygon ignored).
  bool mouseInVclArea(const std::string& vclID);
  std::string VclLinkAsVclstring(uint64_t linkIndex);  // ids, each followed by CR LF
  bool vclExistInLink(uint64_t linkIndex, const std::string& vclID);
  std::string linkInfoString(uint64_t linkIndex);
  int32_t getLinkNodeCount(uint64_t hwd);
  void logVclLinkHandles(const std::string& text);

  // ---- mouse-event lock and regions ----
  bool lockMouseEvent();  // false after the time-out
  void unlockMouseEvent();
  void clearMouseVclLocked();  // nothing when FLock cannot be had
  THtmlVcl VclOver();          // under FLock; empty when it cannot be had
  THtmlVcl getVclOverSafeCopy() { return VclOver(); }
  THtmlVcl VclDown();
  THtmlVcl VclUp();
  bool IsMouseRightDown() const { return FIsMouseRightDown.load(); }

  // ---- mouse dispatch (main thread) ----
  void UserCallMouseDown(TMouseButton Button, TShiftState Shift, float X, float Y);
  void UserCallMouseOver(TShiftState Shift, float X, float Y);
  void UserCallMouseUp(TMouseButton Button, TShiftState Shift, float X, float Y);
  void UserCallMouseWheel(TShiftState Shift, int32_t WheelDelta);
  // For painters: pressed on the element, over it, or neither. isB has no effect.
  TCurDomMouseStatus CurDomMouseStatus(const TDom* dom, bool isB);
  static bool vclIsPickerOverlay(const THtmlVcl& vcl);
  static bool vclHoverMayRepaint(const THtmlVcl& vcl);
  static bool needRepaintOnMouseOver(const THtmlVcl& aOldVcl, const THtmlVcl& aNewVcl);

  // ---- list handles and drawing state ----
  uint64_t vclALinkHwd() const { return FVclUserInteraction.load(); }
  uint64_t VclBackgroundUpdate() const { return FVclBackgroundUpdate.load(); }
  uint64_t VclUserInteraction() const { return FVclUserInteraction.load(); }
  void setVclUserInteraction(uint64_t h) { FVclUserInteraction.store(h); }
  uint64_t VclWriteLink() const { return FVclWriteLink.load(); }
  void setVclWriteLink(uint64_t h) { FVclWriteLink.store(h); }
  // Written and read by the draw thread only.
  const TMatrix& DrawMatrix() const { return FDrawMatrix; }
  void setDrawMatrix(const TMatrix& m) { FDrawMatrix = m; }

  // ---- events (set before input starts; a missing one is skipped) ----
  TVclClick OnVclClick;
  TVclClick OnVclRightClick;
  TVclChanged OnVclChanged;
  TVclDefaultEvent OnVclNeedRePaint;
  TVclMouseDragEvent OnVclMouseDrag;
  TVclMouseWheelEvent OnVclMouseWheel;
  TVclMouseEvent OnMouseUp;
  TVclMouseEvent OnMouseOver;
  TVclMouseEvent OnMouseDown;
  TVclDefaultVclIDEvent OnMouseIn;
  TVclDefaultVclIDEvent OnMouseOut;

 private:
  enum TMouseSlot { msOver, msDown, msUp };
  void setMouseVcl(TMouseSlot slot, const THtmlVcl& vcl);
  THtmlVcl mouseVcl(TMouseSlot slot);
  void endElementDrag(float X, float Y);
  void callPageRightClick(const THtmlVcl& up, float X, float Y);

  TMatrix FDrawMatrix;
  std::string FHtmlName;
  std::atomic<uint64_t> FVclUserInteraction{0};
  std::atomic<uint64_t> FVclBackgroundUpdate{0};
  std::atomic<uint64_t> FVclWriteLink{0};
  TThreadSafe<Byte> FLock;
  std::mutex FMouseVclLock;  // leaf: guards the three regions below
  THtmlVcl FVcl_over, FVcl_down, FVcl_up;
  std::atomic<bool> FIsMouseRightDown{false};
};

extern THtmlVcls* g_htmlVcls;

// The page host's start-up and shut-down of the hit regions: the store with its item
// callbacks, then the registry; and back. Each test starts from initHitRegions.
void initHitRegions();
void freeHitRegions();

// Scroll bars of scrolling containers show while hovered: a repaint command for the
// container left and for the one entered, when they differ.
void overflowHoverChange(const std::string& oldID, const std::string& newID);

// The element drag of the mouse dispatch (main thread).
extern std::atomic<bool> g_mouseDragActive;
extern float g_mouseDragStartX, g_mouseDragStartY;
