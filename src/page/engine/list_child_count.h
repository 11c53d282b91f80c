#pragma once
// The child-count pass of the display lists: every item's child_count becomes 1 when the
// items hold a direct child of it (by code) and 0 otherwise, and the member "child_count" of
// its data text follows. A pure function of the records it is given: it takes no lock, so a
// posting thread runs it on records no other thread sees yet.
//
// Direct child: with "-" in either code, one more "-"-separated part under the parent's code
// followed by "-"; otherwise a code that begins with the parent's, differs from it and sits
// one level deeper. Items with an empty code have no children.
#include <cstdint>
#include <string>
#include <vector>

#include "page/model/list_item.h"

// The sorted pass (about n log n) when the switch "m7a_enable" is on, else the legacy one.
void fillChildCounts(const std::vector<PTListItemInfo>& items);
void childCountPassSorted(const std::vector<PTListItemInfo>& items);
// Compares every pair of items; writes data by parsing and rewriting it.
void childCountPassLegacy(const std::vector<PTListItemInfo>& items);

// The member "child_count" of a data text set to value. An integer value of the object's own
// member is replaced in the text (the other bytes kept); a missing member is added before
// the closing brace; an empty text becomes {"child_count":value}; any other value is set by
// parsing and rewriting the object. A text that is no object stays as it is.
void setDataChildCount(std::string& data, int32_t value);
// Parsing and rewriting only (unparsable or non-object text stays as it is).
void rewriteDataChildCount(std::string& data, int32_t value);
