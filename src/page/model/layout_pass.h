#pragma once
// The entry of the layout: one element and its whole subtree, element by element (areas,
// control and paint styles, text, children), then heights that follow the content and the
// scroll extents of scrolling divs. Runs on the page host's draw thread over the live tree,
// without a lock of its own; other threads see the results through the next snapshot.
#include <cstdint>

#include "page/model/dom.h"

// reflowParent: an in-flow item of a flex container lays out its container instead
// (climbing while the container is itself such an item). An index that names no element,
// and an element that cannot be shown, stop the walk there.
void accountDomParam(int32_t index, bool reflowParent);
// After a text change: lays out the highest auto-sized ancestor (or its parent when that
// sits in flow); false when there is none and nothing was laid out.
bool reflowAutoSizeAncestor(int32_t index);
void accountAutoHeight(PTDom dom);
// Moves the element and its subtree vertically (an input's inner areas too).
void shiftDomY(PTDom dom, float dy);
float textContentHeight(PTDom dom);
float lastTextLineBottom(PTDom dom);
void accountDomOverFlowY(int32_t index);
void accountDomOverFlowX(int32_t index);
void accountScrollContentHeight(PTDom node, PTDom scroller, float top, float width, float& h);
void ensureDivTextLines(PTDom node, float width);
void logDiagnosticGeometry(PTDom dom);
// Forgets the last timeline line, so that the next one is logged again.
void resetLastTimelineLine();
