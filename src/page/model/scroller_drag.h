#pragma once
// Dragging the thumb of a drawn scroll bar: the pointer's travel becomes a scroll
// position handed to the bar's owner (a command for the draw thread, or a grid's pixel
// scroll). A thumb region carries in its values the scroll position when drawn, the
// largest scroll position and the movable length (track less thumb), and "1".
#include <mutex>
#include <string>

#include "page/model/html_vcl.h"

struct TScrollerDragState {
  bool active = false;
  THtmlVclClassify kind = hvc_none;
  std::string vclID;
  std::string domID;        // the element owning the scroll bar
  std::string webname;      // grid thumbs: the grid's page work name
  std::string bigClassify;  // "picker" for the picker overlay
  std::string labelName;
  float startY = 0, startX = 0;
  float startScroll = 0;
  float lastScroll = 0;  // the scroll position last applied
  float maxScroll = 0;   // at least 0
  float movableH = 0;    // below 0.5 counts as 1
  bool moved = false;    // the pointer travelled 2 pixels or more from the press

  void init() { *this = TScrollerDragState(); }
};

// The one drag in progress. The main thread writes it; painters read copies.
class TScrollerDragSlot {
 public:
  TScrollerDragState get() {
    std::lock_guard<std::mutex> g(FLock);
    return FState;
  }
  void set(const TScrollerDragState& state) {
    std::lock_guard<std::mutex> g(FLock);
    FState = state;
  }
  void reset() { set(TScrollerDragState()); }

 private:
  std::mutex FLock;  // leaf
  TScrollerDragState FState;
};
extern TScrollerDragSlot g_scrollerDrag;

// Starts a drag on a thumb region pressed at (x, y); false (and no drag) for anything
// that is not a thumb, and for a grid thumb whose grid or page cannot be found.
bool scrollerDragBegin(const THtmlVcl& vcl, float x, float y);
// One step of the drag; isEnd applies the release's step even below the thresholds.
void scrollerDragMove(float x, float y, bool isEnd);
// Hand-point cursor on the surface, the arrow when the hand point does not stick.
void setScrollerCursor();
// Whether the element's scroll bar is to be shown: its picker or list thumb is being
// dragged, or the pointer is over the element or inside the box.
bool scrollerMouseActive(const std::string& domID, float left, float top, float width, float height);
