#pragma once
// Reading a bubble tip's placement styles: directions and arrow positions, list rows and
// grid cell references. The placement itself is TWebHtml::accountTipPlace.
#include <cstdint>
#include <string>
#include <string_view>

#include "page/model/value_types.h"

struct TDom;

// "dir": trimmed, lower case, "bottom" when empty.
std::string normalizeTipDir(std::string_view dir);
// "arrow": trimmed, lower case, "-" removed, "topleft" when empty.
std::string normalizeTipArrow(std::string_view arrow);
// right <-> left (and the corners); top <-> bottom (and the corners); other words stay.
std::string mirrorTipHorizontal(const std::string& word);
std::string mirrorTipVertical(const std::string& word);
bool tipRightSide(const std::string& word);
bool tipLeftSide(const std::string& word);
bool tipBottomSide(const std::string& word);
bool tipTopSide(const std::string& word);

// The visible part of the shown row of a "list" target that the row text names ("3" an id,
// "index:3", "code:..", "text:.."); false when it is missing or scrolled out of view.
bool tipListRowArea(TDom* target, std::string_view spec, TDomStyleArea& area);
// "r2c3", "2,3" or "2:3" (1-based); false for anything else or a part below 1.
bool parseTipCellRef(std::string_view text, int32_t& row, int32_t& col);
