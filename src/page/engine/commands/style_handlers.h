#pragma once
// The draw thread's handlers of the commands that change element styles, element text and
// list contents on the current page's live tree, and the one that opens a right-click menu.
// A style handler answers whether the layout must be recomputed and from which element
// (accountDomID: the element, its parent, "_ROOT_B_", or empty for a look-only change).
// Missing elements make a command a no-op apart from its diagnostic lines.
#include <string>

#include "page/model/style_change.h"

class TWebHtml;
struct TDom;

bool SCMSetDomStyle(TWebHtml& page, const std::string& domID, const std::string& key, const std::string& value,
                    std::string& accountDomID);
// pairstr: "key:value" pairs separated by ";"; the last non-empty relayout element wins.
bool SCMSetDomInfos(TWebHtml& page, const std::string& domID, const std::string& pairstr, std::string& accountDomID);
// The common worker; false for a nil element.
bool SCMSetDomStyleOnDom(TWebHtml& page, TDom* dom, const std::string& key, const std::string& value,
                         std::string& accountDomID);
void SCMsetHtmlText(TWebHtml& page, const std::string& domID, const std::string& value);
// Rebuilds the element's display list from a JSON item array, keeping opened groups and the
// selection.
void SCMSetMenuList(TWebHtml& page, const std::string& domID, const std::string& jsonstr);
// strArr 0..4: list key, JSON items, vcl id, element id, item format; int32 0..2: x, y, grid column.
void SCMOpenPopMenuBox(TWebHtml& page, const TSytleChangeLink& data);
