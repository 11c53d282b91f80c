#pragma once
// Legacy v-if, v-for and "{{…}}" placeholders of pages without a binding tree: expanded while
// the tree is built, re-evaluated on request (updateVifVfor in markup_parse.h). Draw thread.
//
// An id list is a text of ids each followed by ",", every id at most once.
#include <cstdint>
#include <string>
#include <string_view>

#include "page/model/dom.h"

class THtml;
struct TJsValueUnit;

// Build time: an element with a v-if is built while its condition holds (it needs an id);
// one with a v-for once per element of the named page-data array.
bool buildVIfElement(THtml& host, int32_t parentIndex, const std::string& label, const std::string& elementText,
                     const std::string& inner);
bool __parseVForCode(THtml& host, int32_t parentIndex, const std::string& label, const std::string& elementText,
                     const std::string& inner);

// Placeholders of one v-for copy: the index name gives index, "item.path" the page data at
// itemPath + ".path", any other key a page variable; missing values are empty. Stops after
// kFillVForMaxReplacements replacements (a value may hold a placeholder itself).
inline constexpr int32_t kFillVForMaxReplacements = 1000;
std::string fillVForItem(THtml& host, const std::string& text, TJsValueUnit* listNode, const std::string& itemPath,
                         const std::string& itemName, const std::string& indexName, int32_t index);

// ---- the refresh's steps (each answers an id list) ----
std::string refreshVIfElement(THtml& host, const std::string& element);
// The element's id when its placeholder styles or rich text changed, else empty.
std::string refreshOne(THtml& host, const std::string& label, const std::string& tag, const std::string& inner);
std::string refreshExist(THtml& host, const std::string& code);
// The first element carrying " v-for=" (kind 2) or " v-if=" (kind 1), cut out of code.
bool nextVIfVForElement(const std::string& code, std::string& before, std::string& after, std::string& element,
                        uint8_t& kind);
void removeVForCopies(const std::string& parentId, const std::string& vforId);
void markRecheckTree(TDom* element);
void addToIdList(std::string& list, const std::string& ids);
std::string styleAttrText(std::string_view elementText);
std::string idAttrValue(std::string_view elementText);
// The entry of key in list (appended empty when missing) takes value; true when it changed.
bool setElementStyleValue(TPooledHolder<PTStyle>& list, const std::string& key, const std::string& value);

// ---- the nesting cap of the recursive builders ----
// One level of building or refreshing on this thread; tooDeep past kMarkupMaxNesting.
class TMarkupNestingGuard {
 public:
  TMarkupNestingGuard();
  ~TMarkupNestingGuard();
  TMarkupNestingGuard(const TMarkupNestingGuard&) = delete;
  TMarkupNestingGuard& operator=(const TMarkupNestingGuard&) = delete;
  bool tooDeep() const;
};
void logMarkupNestingCap(const std::string& elementID);
