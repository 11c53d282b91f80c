#pragma once
// The nearest scrolling "div" at or above an element, read from the published snapshot
// (wheel handling, any thread).
#include "page/model/dom.h"

// The element itself or one of its 63 nearest ancestors that is a "div" with the drawn
// overflow "auto" (both exact); a cleared element when there is none. The root counts as
// no parent.
TDom findScrollAncestorY(const TDom& element);
TDom findScrollAncestorX(const TDom& element);
