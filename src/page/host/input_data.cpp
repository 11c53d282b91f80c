/*
 * Answers what an input currently holds and whether its "verify" rules pass, working on copies of
 * elements taken from the page snapshot. A lookup by ID first asks editedInput for the text in the
 * edit overlay and falls back to the snapshot value. Verification walks the tree from the snapshot
 * root, runs verifyInput on inputs of the given name and stops at the first message, so an empty
 * result means that nothing failed. The one piece of state kept here is the replaceable overlay
 * view, guarded by its own mutex.
 */
#include "page/host/input_data.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "cache/cash_engine.h"
#include "cache/cash_view_hooks.h"
#include "cache/scenes.h"
#include "page/engine/engine_hooks.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_edit_info.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {

constexpr std::string_view kQueryLog = "凭证列表查询";
constexpr std::string_view kDuplicateRule = "notduplicate_";

std::mutex g_editViewLock;
TInputEditView g_editView;

// The view is copied under the lock and called after the lock is released, so a slow view does not
// block SetInputEditView and a view that calls it does not deadlock. An installed view replaces
// the default completely: when it returns false, the hooks are not asked.
bool editedInput(TDomBase& dom, std::string& text) {
  TInputEditView view;
  {
    std::lock_guard lock(g_editViewLock);
    view = g_editView;
  }
  if (view) return view(dom, text);
  THtmlEditInfo info;
  std::string vclID;
  if (!pageOverlayEditState(info, vclID) || !info.enable) return false;
  dom = info.DomBase;
  text = info.text;
  return true;
}

bool isInput(const TDomBase& base) { return asciiSameText(base.LabelName, "input"); }

// The voucher list's query inputs, whose reads are traced.
bool isTracedID(const std::string& id) {
  static constexpr std::string_view kIDs[] = {"date_begin",    "date_end", "docquery_memo",
                                              "docquery_code", "status",   "document_pzzid"};
  for (std::string_view k : kIDs)
    if (id == k) return true;
  return false;
}

// A multiple combobox returns its ID list even when that is empty. A single one tries the list,
// then the "id" of a value written as a JSON object, then the plain value: {"id":"7"} gives 7,
// while 7 is returned as it stands.
std::string comboboxChosenID(const TDom& dom) {
  const TDomBase& b = dom.base;
  if (dom.drawStyle.FInput.item_multiple) return b.FInputValueComboboxListItemIDs;
  if (!b.FInputValueComboboxListItemIDs.empty()) return b.FInputValueComboboxListItemIDs;
  const std::string& v = b.FInputValue;
  if (v.size() > 1 && v.front() == '{' && v.back() == '}') {
    // The last argument turns exceptions off, so text in braces that is not JSON comes back
    // discarded and yields an empty ID.
    const auto obj = nlohmann::ordered_json::parse(v, nullptr, false);
    if (obj.is_discarded() || !obj.is_object()) return {};
    return getJsonText(&obj, "id", "");
  }
  return v;
}

bool valueIsExist(TCashSceneStyle scene, const std::string& field, const std::string& value, int32_t& existID) {
  // Cleared first, so the caller gets 0 and false when there is no cache engine; the duplicate
  // rule then passes.
  existID = 0;
  TCashData* engine = g_cashData.load();
  return engine && engine->views().valueIsExist(scene, field, value, existID);
}

std::string verifyInput(const TDom& dom, int32_t rowID) {
  const TInputStyle& style = dom.drawStyle.FInput;
  if (style.verify.empty()) return {};
  const TDomBase& b = dom.base;
  const std::string rules = asciiLowerCase(style.verify);
  std::size_t from = 0;
  // For "notnull|number" the first bar is at 7 and the next rule starts at 8; the second search
  // finds none, takes the size 14 as the end and leaves from at 15, which ends the loop. Empty
  // parts and unknown rule names are skipped.
  while (from <= rules.size()) {
    std::size_t bar = rules.find('|', from);
    if (bar == std::string::npos) bar = rules.size();
    const std::string_view rule = TrimBlanks(std::string_view(rules).substr(from, bar - from));
    from = bar + 1;
    if (rule.empty()) continue;
    if (rule == "notnull") {
      std::string value = b.FInputValue;
      TDomBase edited;
      std::string text;
      // An empty overlay does not hide a committed value.
      if (editedInput(edited, text) && edited.ID == b.ID && !text.empty()) value = std::move(text);
      if (value.empty()) return style.title.empty() ? "值不能为空" : style.title + "不能为空";
    } else if (rule.substr(0, kDuplicateRule.size()) == kDuplicateRule) {
      const std::string_view field = TrimBlanks(style.fieldName);
      if (field.empty()) continue;
      // The rules were lower-cased above, so "notduplicate_Abc" looks up the scene "cs_abc". A
      // name without a known scene skips the rule and does not fail the input.
      const int scene = cashSceneByName("cs_" + std::string(rule.substr(kDuplicateRule.size())));
      if (scene <= cs_none || isUnknownSceneByIndex(scene)) continue;
      int32_t existID = 0;
      // A match on the edited row itself is no duplicate: with rowID 12, existID 12 passes and 15
      // fails. A new row has no ID of its own, so there any match fails.
      if (valueIsExist(static_cast<TCashSceneStyle>(scene), std::string(field), b.FInputValue, existID) &&
          (rowID <= 0 || rowID != existID))
        return style.title + "的值不能重复";
    } else if (rule == "number") {
      if (!isIntText(TrimBlanks(b.FInputValue))) return style.title + "必须为数字";
    }
  }
  return {};
}

// Depth first from the children of dom; an input of the name is checked and not entered.
std::string verifyBelow(const TDom& dom, const std::string& domName, int32_t rowID) {
  for (const TDom& child : dom.childSnapshotArray()) {
    std::string message = isInput(child.base) && asciiSameText(child.base.Name, domName)
                              ? verifyInput(child, rowID)
                              : verifyBelow(child, domName, rowID);
    if (!message.empty()) return message;
  }
  return {};
}

}  // namespace

void SetInputEditView(TInputEditView view) {
  std::lock_guard lock(g_editViewLock);
  g_editView = std::move(view);
}

std::string hostGetInputDataByID(const std::string& domID) {
  const bool traced = isTracedID(domID);
  TDomBase edited;
  std::string text;
  // A combobox is left out because its answer is the chosen ID, not the text shown while editing.
  // For other inputs an empty overlay text is returned as the value, unlike in the notnull check.
  if (editedInput(edited, text) && edited.ID == domID && isInput(edited) && edited.FInputDataType != dt_combobox) {
    if (traced) WriteLog("getInputDataByID edit " + domID + "=" + text, kQueryLog, 2);
    return text;
  }
  const TDom dom = g_domTree.getDomInSnapshot(domID, false);
  std::string value;
  if (dom.notNull() && isInput(dom.base))
    value = dom.base.FInputDataType == dt_combobox ? comboboxChosenID(dom) : dom.base.FInputValue;
  if (traced) {
    if (dom.notNull())
      WriteLog("getInputDataByID snap " + domID + "=" + value +
                   " type=" + std::to_string(static_cast<int>(dom.base.FInputDataType)) +
                   " ids=" + dom.base.FInputValueComboboxListItemIDs +
                   " multi=" + (dom.drawStyle.FInput.item_multiple ? "True" : "False"),
               kQueryLog, 2);
    else
      WriteLog("getInputDataByID snap " + domID + " notfound val=" + value, kQueryLog, 2);
  }
  return value;
}

std::string hostVerifyInputValueByName(const std::string& domName, int32_t rowID) {
  const TDom root = g_domTree.snapshotRoot();
  if (root.isNull()) return {};
  return verifyBelow(root, domName, rowID);
}

std::string THtml::getInputDataByName(const std::string& name, const std::string& rootDomID) {
  return g_domTree.getInputDataByName(name, rootDomID);
}
std::string THtml::getInputCashDataByName(const std::string& name, const std::string& rootDomID) {
  return g_domTree.getInputCashDataByName(name, rootDomID);
}
std::string THtml::getInputDataByID(const std::string& domID) { return hostGetInputDataByID(domID); }
std::string THtml::verifyInputValueByName(const std::string& domName, int32_t id) {
  return hostVerifyInputValueByName(domName, id);
}
