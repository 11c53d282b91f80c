#pragma once
// Bound attributes of one live element: the classes of ":class", the styles of ":style"
// and of placeholders in the static style, ":title", ":hint", ":read-only", ":disabled",
// the visibility of "v-show" and the input value of "v-model". Each apply remembers on the
// element what it set, so that the next patch can undo what is no longer bound, and adds
// the ids whose layout must be recomputed to the page's affected list.
//
// Draw thread only, inside a mount or patch. Values reach the element only through the
// setters of bind_seams.h.
#include <string>
#include <string_view>
#include <vector>

#include "page/engine/binding/bind_expr.h"
#include "page/engine/binding/bind_template.h"

class TWebHtml;
struct TDom;

void bindApplyClass(TWebHtml* web, TDom* dom, const TBindNode& node, const TBindScopes& scopes);
void bindApplyStyles(TWebHtml* web, TDom* dom, const TBindNode& node, const TBindScopes& scopes, bool patch);
void bindApplyShow(TWebHtml* web, TDom* dom, const TBindNode& node, const TBindScopes& scopes);
void bindApplyModel(TWebHtml* web, TDom* dom, const TBindNode& node, const TBindScopes& scopes);
// Appends id to FBindPatchAffect (joined by ","), each id once; nothing for nil or "".
void bindAddPatchAffect(TWebHtml* web, const std::string& id);

// Class names joined by single blanks.
std::string bindComputeClass(TWebHtml* web, const TBindNode& node, const TBindScopes& scopes);
// (key, value) pairs; keys trimmed and lower-cased, empty keys dropped.
std::vector<TBindStyleKV> bindComputeStyles(TWebHtml* web, const TBindNode& node, const TBindScopes& scopes);
// The value of key in a static style text ("a: 1; b: 2"); "" when it is not named.
std::string bindStaticStyleValue(std::string_view staticStyle, std::string_view key);
void bindAddClass(TDom* dom, const std::string& cls);     // appended when not present
void bindRemoveClass(TDom* dom, const std::string& cls);  // the first occurrence
