#pragma once
// The box of one element: display and position keywords, the three areas (outer box,
// box inside the margins, content box) from the styles and the containing block, popups
// placed beside their target, and the intrinsic widths of shrink-to-fit boxes and flex
// bases. Borders take no room. Live records, draw thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "page/model/dom.h"

// False (areas zero) for a hidden element, a popup whose target cannot be shown, no
// element or no current page; true when the areas are set.
bool account_Position(float availableWidth, float availableHeight, PTDom dom);
void accountMargin(PTDom dom);   // FShowArea from FFullArea
void accountPadding(PTDom dom);  // FWorkArea from FShowArea
// Rewrites the width and height texts of auto sizes; true when the width was shrunk to fit.
bool resolveAutoSize(PTDom dom, float containerWidth, std::string_view left, std::string_view right,
                     std::string_view top, std::string_view bottom, std::string& width, std::string& height);
float shrinkToFitWidth(PTDom dom, float available);
// Widest content: the element's own widest text line and its in-flow children's widths.
float contentMaxWidth(PTDom dom, int32_t depth);
// The same over the children alone, without any text.
float childrenMaxWidth(PTDom dom, int32_t depth);
// The widest line of a div's or bubble's text laid out at 10000, measured on scratch lines:
// the element's own laid-out lines stay as they are.
float textMaxLineWidth(PTDom dom);
bool placePopupNearTarget(PTDom dom);

bool isStretchedHeight(PTDom dom);
bool percentHeightReachesAuto(PTDom dom);
bool isAutoHeight(PTDom dom);
bool isAutoWidth(PTDom dom);
bool isShrinkWidth(PTDom dom);
