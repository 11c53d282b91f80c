/*
 * Turns one snapshot element and its ancestors into the flat list of rows a style inspector shows.
 * buildInspectorRows walks outwards from the element; for each one a TElementRows emits the inline
 * group, then the class groups, merging the page's values with the user's pending edits in the two
 * maps. One set of property names is shared along the whole walk, so the order in which rows are
 * emitted decides which are struck through. Building is not a pure read: it can erase entries from
 * FStyleRevives.
 */
#include "app/window/inspector_rows.h"

#include <set>

#include "page/model/dom.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/strings.h"

namespace {

// "name: value" entries separated by ";" (a class's style text).
std::vector<std::pair<std::string, std::string>> styleTextEntries(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& entry : splitAtChar(text, ';')) {
    // Only the first colon splits, so "a: b:c" gives name "a" and value "b:c"; blank entries and
    // those without a colon are dropped.
    const size_t colon = entry.find(':');
    if (TrimBlanks(entry).empty() || colon == std::string::npos) continue;
    out.emplace_back(asciiLowerCase(TrimBlanks(std::string_view(entry).substr(0, colon))),
                     TrimmedText(std::string_view(entry).substr(colon + 1)));
  }
  return out;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The rows of one element; the set names are shared with the element's ancestors.
class TElementRows {
 public:
  TElementRows(const TDom& element, std::set<std::string>& setNames, TStyleEditMaps& maps,
               std::vector<TDomInspectStyleRow>& rows)
      : FId(element.base.ID), FSetNames(setNames), FMaps(maps), FRows(rows) {}

  // Emits the heading, then the page's own entries, then edits the page did not list. A deleted
  // property the page no longer reports thus still gets a row from which it can be restored.
  void group(const std::string& className, const std::vector<std::pair<std::string, std::string>>& entries) {
    TDomInspectStyleRow row;
    row.Kind = dsrkGroup;
    row.Text = className.empty() ? "行内" : "class: " + className;
    row.DomID = FId;
    row.ClassName = className;
    row.IsAddTarget = true;
    FRows.push_back(std::move(row));
    const std::string owner = className.empty() ? FId : std::string();
    for (const auto& [name, value] : entries) prop(className, name, shownValue(styleEditKey(owner, className, name), value));
    // A key with an empty name is the common prefix of this group's keys. They lie together in the
    // sorted map, so the scan starts at lower_bound and ends at the first mismatch. The prefix
    // ends in the separator, which keeps class "a" from matching "ab".
    const std::string prefix = styleEditKey(owner, className, "");
    for (const TStyleEditMap* map : {&FMaps.FStyleDels, &FMaps.FStyleRevives})
      for (auto it = map->lower_bound(prefix); it != map->end() && startsWith(it->first, prefix); ++it)
        prop(className, it->first.substr(prefix.size()), it->second);
  }

 private:
  // A revived value shows until the page reports it (case and surrounding blanks ignored).
  std::string shownValue(const std::string& key, const std::string& pageValue) {
    // A deletion outranks a revived value: while the key is in FStyleDels the page's value is
    // returned and the revived entry stays.
    const auto revived = FMaps.FStyleRevives.find(key);
    if (revived == FMaps.FStyleRevives.end() || FMaps.FStyleDels.count(key)) return pageValue;
    if (!asciiSameText(TrimBlanks(pageValue), TrimBlanks(revived->second))) return revived->second;
    // The page has caught up, for example revived "red" against " RED ", so the entry goes; if
    // kept, it would mask later changes made by the page.
    FMaps.FStyleRevives.erase(revived);
    return pageValue;
  }

  void prop(const std::string& className, const std::string& name, const std::string& value) {
    // The insert both tests and records the name, so the first source wins: page entries come
    // before deletions, and deletions before revived values.
    if (name.empty() || !FListed.insert({className, name}).second) return;
    const bool deleted = FMaps.FStyleDels.count(styleEditKey(className.empty() ? FId : "", className, name)) > 0;
    // A deleted property neither counts as overridden nor claims its name. With an inline "color"
    // deleted, the "color" of a class or ancestor is shown as the one in force.
    const bool overridden = !deleted && FSetNames.count(name) > 0;
    if (!deleted && !overridden) FSetNames.insert(name);
    TDomInspectStyleRow row;
    row.Kind = dsrkProp;
    row.Text = "  " + name + ": " + value;
    row.Key = name;
    row.Value = value;
    row.DomID = FId;
    row.ClassName = className;
    row.Strike = overridden;
    row.CanEdit = !deleted;
    row.UserDeleted = deleted;
    FRows.push_back(std::move(row));
  }

  const std::string FId;
  // These references are used until the last row is emitted, so the caller's set, maps and rows
  // must outlive this object.
  std::set<std::string>& FSetNames;
  TStyleEditMaps& FMaps;
  std::vector<TDomInspectStyleRow>& FRows;
  std::set<std::pair<std::string, std::string>> FListed;  // (class, name) of this element
};

void addElementRows(const TDom& element, const std::function<std::string(const std::string&)>& classStyle,
                    std::set<std::string>& setNames, TStyleEditMaps& maps, std::vector<TDomInspectStyleRow>& rows) {
  TElementRows out(element, setNames, maps, rows);
  out.group("", runtimeStyleEntries(element));
  const std::vector<std::string> classes = splitAtChar(TrimBlanks(element.FAddrSnapshotData.FClassNames), ' ');
  // Classes run from last to first: "a b" lists the inline group, then b, then a, so b's
  // properties strike out a's.
  for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
    const std::string c = TrimmedText(*it);
    if (!c.empty()) out.group(c, styleTextEntries(classStyle ? classStyle(c) : std::string()));
  }
}

TDomInspectStyleRow titleRow(const std::string& text, const std::string& domID) {
  TDomInspectStyleRow row;
  row.Kind = dsrkTitle;
  row.Text = text;
  row.DomID = domID;
  return row;
}

}  // namespace

// Only the property name is lower-cased; the id and class name must match exactly.
std::string styleEditKey(const std::string& domID, const std::string& className, const std::string& name) {
  return domID + '\1' + className + '\1' + asciiLowerCase(name);
}

std::vector<std::pair<std::string, std::string>> runtimeStyleEntries(const TDom& dom) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::vector<std::string>& parts : snapshotTextSplit(dom.FAddrSnapshotData.FCurStyle, ';', ':')) {
    if (parts.size() < 2) continue;
    std::string value = parts[1];
    // The split cuts at each colon, so the later parts are joined again: "a", "b", "c" becomes the
    // value "b:c".
    for (size_t i = 2; i < parts.size(); ++i) value += ":" + parts[i];
    out.emplace_back(asciiLowerCase(TrimBlanks(parts[0])), TrimmedText(value));
  }
  return out;
}

// The first runtime "display" entry decides alone: with "block" there, an FDisplay of "none" is
// not looked at.
bool isDomHidden(const TDom& dom) {
  for (const auto& [name, value] : runtimeStyleEntries(dom))
    if (name == "display") return asciiSameText(value, "none");
  return asciiSameText(TrimBlanks(dom.drawStyle.FDisplay), "none");
}

std::string inspectorTitleLabel(const std::string& itemText, const std::string& itemHint, const std::string& tagName) {
  std::string label = itemText;
  // The size test keeps the subtraction from wrapping. Text "div box" with hint "box" gives "div";
  // text equal to the hint leaves nothing, and the tag name is used.
  if (!itemHint.empty() && label.size() >= itemHint.size() &&
      label.compare(label.size() - itemHint.size(), itemHint.size(), itemHint) == 0)
    label = TrimmedText(std::string_view(label).substr(0, label.size() - itemHint.size()));
  return label.empty() ? tagName : label;
}

std::vector<TDomInspectStyleRow> buildInspectorRows(const TDom& element, const std::string& label,
                                                    const std::function<std::string(const std::string&)>& classStyle,
                                                    TStyleEditMaps& maps) {
  std::vector<TDomInspectStyleRow> rows;
  TDomInspectStyleRow hint;
  hint.Kind = dsrkHint;
  hint.Text = kInspectHintText;
  rows.push_back(std::move(hint));
  // The selected element's title row carries no DomID, while ancestor titles carry their own.
  rows.push_back(titleRow(label + "  id=" + element.base.ID, ""));
  std::set<std::string> setNames;
  addElementRows(element, classStyle, setNames, maps, rows);
  TDom current = element;
  for (int i = 0; i < kInspectMaxAncestors; ++i) {
    const TDom parent = current.parentInSnapshot(true);
    // The walk ends at an ancestor with neither tag name nor id, or at the root, and neither gets
    // rows.
    if ((parent.base.LabelName.empty() && parent.base.ID.empty()) || parent.base.ID == kRootDomID) break;
    std::string title = "父 " + parent.base.LabelName;
    if (!parent.base.ID.empty()) title += "  id=" + parent.base.ID;
    rows.push_back(titleRow(title, parent.base.ID));
    addElementRows(parent, classStyle, setNames, maps, rows);
    // This ancestor's rows are already in, but without an id, or with the same id as its child,
    // the walk goes no further; a repeated id would otherwise list the same element again.
    if (parent.base.ID.empty() || parent.base.ID == current.base.ID) break;
    current = parent;
  }
  return rows;
}
