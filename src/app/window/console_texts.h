#pragma once
// The texts the developer console's memos show, built line by line (CR LF between lines)
// from copies of what the tabs read; the memos only show them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cache/cash_engine.h"
#include "cache/cash_node.h"
#include "net/server_data.h"
#include "page/model/html_vcls.h"

inline constexpr const char* kCrLf = "\r\n";

std::string joinLines(const std::vector<std::string>& lines);

// ---- hit regions ----
using TVclLookup = std::function<THtmlVcl(const std::string& id)>;
// "当前组件": the regions under the pointer at the last mouse event.
std::string curVclText(const TVclLookup& lookup, const std::string& overID, const std::string& downID,
                       const std::string& upID, float x, float y, const std::string& clickID);
// "所有组件": one numbered line per region.
std::string allVclListText(const THtmlVclArray& regions);
std::string allVclDetailText(const THtmlVcl& vcl);

// ---- data and business tabs ----
std::string shopText(const TShop& shop);
std::string prevDocumentIdText(int32_t id);
// The value path of a data-tree item below its hint's prefix (prefixLength characters
// dropped); an array element (tag 100) names its index by the item's text.
std::string dataItemPath(const std::string& hint, size_t prefixLength, int32_t tag, const std::string& itemText);

// ---- cache tree ----
// CR LF, CR, LF and TAB each become one space.
std::string oneLineText(const std::string& text);
std::string cashNodeText(const TCashDataNode& row);
std::string plusBranchText(const TPlusDebugBranch& branch);
// Tree texts: id + ":" + the first 20 characters of the row's text; a branch's heading.
std::string cacheRowItemText(int32_t id, const std::string& text);
std::string plusBranchItemText(const TPlusDebugBranch& branch);
