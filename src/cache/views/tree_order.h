#pragma once
// Tree order of a tree scene's rows: the parent code of a level, the order of two rows, and
// the placement of rows already sorted by that order (every row after its parent's subtree
// so far). Pure functions.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TCashDataNode;

// The code of the parent level; "" for level 1 or less. Style 1 (or no format): the first
// level - 1 "-"-separated parts, "" when the code has fewer than level parts. Otherwise the
// code's first CodeLevelLength(level - 1) characters.
std::string treeParentCode(std::string_view code, int32_t level, uint8_t treeStyle, std::string_view codeFormat);

// Negative, 0 or positive. A shallower row whose code opens the other's (followed by "-" when
// dashed) comes first; otherwise account codes compare ordinally, and codes of other scenes
// compare with every "-"-separated part written as a number of at least ten digits.
int32_t compareTreeOrder(const TCashDataNode& a, const TCashDataNode& b, bool dashed);
int32_t compareTreeOrder(std::string_view codeA, int32_t levelA, std::string_view codeB, int32_t levelB,
                         bool accountCodes, bool dashed);
// The ten-digit form used by the comparison of codes of other scenes.
std::string treeOrderPaddedCode(std::string_view code);

struct TTreeOrderItem {
  std::string_view code;
  int32_t level = 0;
};
// The tree order of items given in compareTreeOrder order, as item indexes: an item whose
// parent code names a placed item goes right after the rows that follow that item with a
// greater level and a code opening with its code (and "-" for style 1); any other item goes
// to the end. A code held by several items names the last placed. Appends cost the depth of
// the open subtree; an insert inside the list costs its length.
std::vector<int32_t> placeSortedTreeRows(const std::vector<TTreeOrderItem>& items, uint8_t treeStyle,
                                         std::string_view codeFormat);
