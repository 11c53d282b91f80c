#pragma once
// Flex rows: each in-flow child of a "flex" element is placed in a row by its flex
// shorthand, base width, grow and shrink factors and the container's justify-content;
// rows wrap with "flex-wrap: wrap" and stack downwards, each item at the top of its row.
// Live records, draw thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page/model/dom.h"

struct TCssFlexSpec {
  float grow = 0, shrink = 1, basis = 0;
  bool basisAuto = true;
  bool valid = true;  // the text was understood
};

struct TCssFlexPlanItem {
  PTDom node = nullptr;
  float grow = 0, shrink = 1;
  float baseW = 0, usedW = 0;
  int32_t lineNo = 0;
};

std::string getFlexText(PTDom dom);
// False (spec 0 1 auto, logged) when the text held no value.
bool parseFlexText(std::string_view text, float base, TCssFlexSpec& spec);
bool hasLoadingIndicator(PTDom dom);
float flexItemBaseWidth(PTDom dom, float containerWidth, const TCssFlexSpec& spec);
void justifyContentOffsets(std::string_view keyword, float freeSpace, int32_t count, float& offset, float& gap);
float flexLineItemHeight(PTDom element, PTDom item, float containerHeight);
// The item's outer box in its container's work area (origin x0, y0; size W, H).
void accountFlexItem(PTDom item, PTDom container, float x0, float y0, float W, float H,
                     std::string_view heightText, std::string_view bottomText, float& x, float& y, float& width,
                     float& height);

// The plans of one layout pass. A plan's rows and widths follow only from the siblings'
// styles and texts, which a pass never changes, so while a pass is open each container's
// plan is built once per work width instead of once per item; vertical offsets are still
// worked out on every call. The outermost pass on a thread empties the cache when it
// starts and when it ends; outside a pass every call builds its plan afresh.
class TFlexPlanPass {
 public:
  TFlexPlanPass();
  ~TFlexPlanPass();
  TFlexPlanPass(const TFlexPlanPass&) = delete;
  TFlexPlanPass& operator=(const TFlexPlanPass&) = delete;
};
// Off: every call rebuilds its plan, as the reference for the cache (tests).
void SetFlexPlanCacheEnabled(bool enabled);
