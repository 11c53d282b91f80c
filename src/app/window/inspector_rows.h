#pragma once
// The rows of the element style inspector: the selected element's inline styles and
// classes, then the same for each ancestor, with properties a nearer source already sets
// struck through; and the two style-edit maps that keep deleted properties and revived
// values showing until the page catches up. Plain data over snapshot copies; main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct TDom;

enum TDomInspectStyleRowKind : uint8_t { dsrkHint, dsrkTitle, dsrkGroup, dsrkProp };

struct TDomInspectStyleRow {
  TDomInspectStyleRowKind Kind = dsrkHint;
  std::string Text;
  std::string Key;
  std::string Value;
  bool Strike = false;       // overridden: struck out in grey
  bool CanEdit = false;
  std::string DomID;
  std::string ClassName;     // empty for an element's inline styles
  bool UserDeleted = false;  // deleted here and restorable: struck out in red
  bool IsAddTarget = false;  // a group under which styles may be added
};

// Edit key → value; std::map so that a group lists its keys in a stable order.
using TStyleEditMap = std::map<std::string, std::string>;
struct TStyleEditMaps {
  TStyleEditMap FStyleDels;     // deleted properties: the value each had
  TStyleEditMap FStyleRevives;  // changed or restored properties: the value to show
};

inline constexpr int kInspectMaxAncestors = 32;
inline constexpr const char* kInspectHintText = "右键「行内」、class 或样式行选「新增样式」。样式行菜单里可删除或恢复";

// Element id, #1, class name, #1, lower-cased property name. Inline properties carry the
// element id and no class; class properties no element id, so they hold for every element
// of the class.
std::string styleEditKey(const std::string& domID, const std::string& className, const std::string& name);

// The runtime style of a snapshot copy as (trimmed, lower-cased name, trimmed value) pairs.
std::vector<std::pair<std::string, std::string>> runtimeStyleEntries(const TDom& dom);
// display none by the runtime style, else by the drawn style's FDisplay.
bool isDomHidden(const TDom& dom);

// The title of the selected element: the tree item's text without its trailing hint, else
// the tag name.
std::string inspectorTitleLabel(const std::string& itemText, const std::string& itemHint, const std::string& tagName);

// The rows for element (from the published snapshot) and at most 32 of its ancestors.
// classStyle gives a class's style text from the page. Revived values the page now shows
// leave maps.FStyleRevives.
std::vector<TDomInspectStyleRow> buildInspectorRows(const TDom& element, const std::string& label,
                                                    const std::function<std::string(const std::string&)>& classStyle,
                                                    TStyleEditMaps& maps);
