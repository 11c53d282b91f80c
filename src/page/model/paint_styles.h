#pragma once
// The paint styles of a displayed element, read into its computed style once per layout:
// stacking, cursor, loading state, backgrounds, font, hover colours, overflow, tips,
// borders and corner radii. Live records, draw thread.
#include <cstdint>

#include "page/model/dom.h"

void accountNodeParam(PTDom dom);
// Image views only: at least 50 frames' pause, also patched into the snapshot copy.
void accountImageViewFrameRate(PTDom dom);
void accountBorder(PTDom dom);
// The drawing's stroke dash of a border side: 1 to 4 as they are, anything else solid (0).
uint8_t BorderDashKind(uint8_t kind);
