// Custom auxiliary groups: the built-in value-added-tax group, the chart template's own
// dimension groups and the groups the user made, which survive a template reload.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "import/template_json.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

using nlohmann::ordered_json;

namespace {

constexpr const char* kVatGroupName = "应交增值税";
constexpr int32_t kTemplateDimIdFloor = 11;  // ids up to here belong to the template

}  // namespace

void TExcelACParser::EnsureListCustomGroupBase() {
  // Raises the highest id to the floor, so the next id given to a user group is at least 12.
  if (FListDimMaxId < kTemplateDimIdFloor) FListDimMaxId = kTemplateDimIdFloor;
  // Either the name or id 1 being taken is enough to leave the list alone, which avoids a second
  // group under the same name or id and makes repeated calls harmless.
  if (CustomGroupIndexByName(kVatGroupName) >= 0 || CustomGroupIndexById(1) >= 0) return;
  FListCustomGroups.Add({1, kVatGroupName, true});
}

int32_t TExcelACParser::CustomGroupIndexById(int32_t AId) {
  if (AId < 1) return -1;
  TExcelACCustomGroup g;
  for (int32_t i = 0; i < FListCustomGroups.Count(); ++i)
    if (FListCustomGroups.TryGetItem(i, g) && g.Id == AId) return i;
  return -1;
}

int32_t TExcelACParser::CustomGroupIndexByName(std::string_view AName) {
  // The searched name is trimmed, the stored one is not, and case counts. A blank name matches
  // nothing.
  const std::string_view name = TrimBlanks(AName);
  if (name.empty()) return -1;
  TExcelACCustomGroup g;
  for (int32_t i = 0; i < FListCustomGroups.Count(); ++i)
    if (FListCustomGroups.TryGetItem(i, g) && g.Name == name) return i;
  return -1;
}

// Rebuilds the list in a fixed order: set the user groups aside, clear, add the template's groups,
// then the built-in one, then the user groups. A null or unsuitable value still runs the last two
// steps.
void TExcelACParser::LoadTemplateDimGroups(const ordered_json* AValue) {
  std::vector<TExcelACCustomGroup> userGroups;
  TExcelACCustomGroup g;
  for (int32_t i = 0; i < FListCustomGroups.Count(); ++i)
    if (FListCustomGroups.TryGetItem(i, g) && !g.FromTemplate) userGroups.push_back(g);
  FListCustomGroups.Clear();
  FListDimMaxId = 0;

  if (AValue && AValue->is_object()) {
    const auto items = AValue->find("codedimitem");
    if (items != AValue->end() && items->is_array()) {
      for (const ordered_json& e : *items) {
        if (!e.is_object()) continue;
        const int32_t id = TemplateJsonInt(e, "id");
        // Taken before the type filter, so ids of entries that are skipped also count as used.
        FListDimMaxId = std::max(FListDimMaxId, id);
        int32_t type = TemplateJsonInt(e, "type");
        if (type == 0) type = TemplateJsonInt(e, "classify");
        if (type != 0) continue;
        std::string name = TemplateJsonText(e, "text");
        if (name.empty()) name = TemplateJsonText(e, "name");
        if (name.empty()) continue;
        FListCustomGroups.Add({id >= 1 ? id : FListCustomGroups.Count() + 1, name, true});
      }
    }
  }
  // Has to run before the user groups return, so that name clashes with the built-in group are
  // found and new ids start above the floor.
  EnsureListCustomGroupBase();

  for (TExcelACCustomGroup& u : userGroups) {
    // On equal names the template or built-in group wins and the user group is dropped.
    if (CustomGroupIndexByName(u.Name) >= 0) continue;
    const int32_t oldId = u.Id;
    // A free id above the floor is kept. Otherwise the group gets the next one: with the highest
    // id at 11, a group with old id 5 becomes 12, and remembered choices custom:5 turn into
    // custom:12.
    if (oldId > kTemplateDimIdFloor && CustomGroupIndexById(oldId) < 0) {
      FListDimMaxId = std::max(FListDimMaxId, oldId);
    } else {
      if (FListDimMaxId < INT32_MAX) ++FListDimMaxId;
      u.Id = FListDimMaxId;
    }
    u.FromTemplate = false;
    FListCustomGroups.Add(u);
    if (u.Id != oldId && oldId >= 1) {
      // Remembered choices follow their group to its new id.
      const std::string oldToken = "custom:" + std::to_string(oldId);
      for (auto& [code, token] : FListAuxChoiceMap)
        if (asciiSameText(token, oldToken)) token = "custom:" + std::to_string(u.Id);
    }
    WriteLog(FormatText("[列表辅助] 重载模板后保留用户分组 id=%d name=%s", u.Id, u.Name), kListCollectLog,
             kImportLogLevel);
  }
}
