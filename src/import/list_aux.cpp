// Auxiliary items of list sheets: their automatic type, the user's decisions (remembered and
// cached from an earlier import of the same file), the custom groups a decision may name,
// the pool of persons, and the archive ids written into the new-book submission.
#include <nlohmann/json.hpp>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "import/template_json.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

using nlohmann::ordered_json;

namespace {

// The value-added-tax group is matched by this exact name; it has a reserved place in the group
// limit and is refused when a cache names it.
constexpr const char* kVatGroupName = "应交增值税";
// User groups have to end up with ids above this value; AssignListArchiveIds moves those that do
// not.
constexpr int32_t kTemplateDimIdFloor = 11;
constexpr int32_t kCustomGroupLimit = 3;

void logAux(const std::string& ALine) { WriteLog(ALine, kListCollectLog, kImportLogLevel); }

// The values index the counts array in TypeListAuxItems, so a new kind needs a larger array and a
// share in the total there.
enum THeadKind { hkCustomer, hkSupplier, hkExpense, hkOther };

// Compares whole codes, so a sub-account code such as "112201" is hkOther; callers pass level-1
// heads.
THeadKind headKind(std::string_view AHead) {
  if (AHead == "1121" || AHead == "1122" || AHead == "2203") return hkCustomer;
  if (AHead == "2201" || AHead == "2202" || AHead == "1123") return hkSupplier;
  if (AHead == "5601" || AHead == "5602") return hkExpense;
  return hkOther;
}

// Chinese characters between 2 and 8, the name dots skipped; anything else fails.
bool isChineseName(std::string_view AText) {
  size_t pos = 0;
  char32_t cp;
  int32_t count = 0;
  while (utf8Next(AText, pos, cp)) {
    // Dots do not count towards the length: "阿·明" counts as two characters and passes, while a
    // single character with a dot fails.
    if (cp == U'·' || cp == U'．' || cp == U'.') continue;
    if (cp < 0x4E00 || cp > 0x9FFF) return false;
    ++count;
  }
  return count >= 2 && count <= 8;
}

// Writes the form ParseAuxChoiceToken reads back, for example "custom:12".
std::string customToken(int32_t AGroupId) { return "custom:" + std::to_string(AGroupId); }

}  // namespace

// ---- texts ----

bool TExcelACParser::IsListAuxPending(const TExcelACListAuxItem& AItem) {
  // An item counts as pending only without a decision; AuxHandled alone takes it off the list.
  return AItem.Kind == lakConfirmed && AItem.AuxType == latPending && !AItem.AuxHandled;
}

std::string TExcelACParser::ListAuxDisplayName(const TExcelACListAuxItem& AItem) {
  const std::string_view name = TrimBlanks(AItem.Name);
  return std::string(name.empty() ? TrimBlanks(AItem.Code) : name);
}

// Turns a list such as "1122||2202" into account names joined by " / ". Blank pieces are dropped,
// and a code stands for itself when its account is not found or has no name.
std::string TExcelACParser::ListAuxAccountsText(std::string_view AAccList) {
  std::string out;
  for (const std::string& piece : splitAtChar(AAccList, '|')) {
    const std::string code(TrimBlanks(piece));
    if (code.empty()) continue;
    std::string text = code;
    int32_t i;
    TExcelACAccount a;
    if (FindAccountIndexByCode(code, i) && FBook.Accounts.TryGetItem(i, a) && !a.Name.empty()) text = a.Name;
    out += (out.empty() ? "" : " / ") + text;
  }
  return out;
}

// "pending", "unknown" and the bare "custom" are for logs and display only: ParseAuxChoiceToken
// refuses them, and a custom choice is stored through customToken instead.
std::string TExcelACParser::AuxTypeToken(TExcelACAuxType AType) {
  switch (AType) {
    case latDept: return "dept";
    case latPerson: return "person";
    case latSupplier: return "supplier";
    case latCustomer: return "customer";
    case latPending: return "pending";
    case latCustom: return "custom";
    default: return "unknown";
  }
}

std::string TExcelACParser::AuxTypeLabel(TExcelACAuxType AType, std::string_view AGroupName) {
  switch (AType) {
    case latDept: return "部门";
    case latPerson: return "人员";
    case latSupplier: return "供应商";
    case latCustomer: return "客户";
    case latPending: return "待确认";
    case latCustom: {
      const std::string_view name = TrimBlanks(AGroupName);
      return name.empty() ? "自定义" : "自定义/" + std::string(name);
    }
    default: return "";
  }
}

// Removes a leading label only if a colon of either width follows: for latCustomer "客户：甲公司"
// becomes "甲公司", while "客户甲" stays whole. A label with nothing behind the colon stays too, so a
// text that is not blank never turns empty.
std::string TExcelACParser::WithoutAuxTypeLabel(std::string_view AText, TExcelACAuxType AType) {
  static const std::pair<TExcelACAuxType, std::string_view> kLabels[] = {
      {latCustomer, "客户"}, {latSupplier, "供应商"}, {latDept, "部门"},
      {latPerson, "人员"},   {latPerson, "职员"},     {latPerson, "个人"}};
  const std::string_view t = TrimBlanks(AText);
  for (const auto& [type, label] : kLabels) {
    if (type != AType || !t.starts_with(label)) continue;
    std::string_view rest = TrimBlanks(t.substr(label.size()));
    if (rest.starts_with("："))
      rest = rest.substr(std::string_view("：").size());
    else if (rest.starts_with(":"))
      rest = rest.substr(1);
    else
      continue;
    rest = TrimBlanks(rest);
    if (!rest.empty()) return std::string(rest);
  }
  return std::string(t);
}

// ---- typing ----

bool TExcelACParser::LooksLikeDeptName(std::string_view AName) {
  const std::string_view t = TrimBlanks(AName);
  // Company names are ruled out first because the single characters below occur in them: "科技有限公司"
  // contains "科".
  if (t.empty() || containsText(t, "有限公司")) return false;
  return containsAnyText(t, {"部", "科", "室", "组", "处", "中心", "办公室", "局"});
}

bool TExcelACParser::LooksLikePersonName(std::string_view AName) {
  const std::string_view t = TrimBlanks(AName);
  // The department test comes before the character test, since a name like "销售部" would pass as two
  // to eight Chinese characters.
  if (t.empty() || containsAnyText(t, {"有限", "公司", "政府", "银行", "学校", "项目", "局"}) || LooksLikeDeptName(t))
    return false;
  return isChineseName(t);
}

// Gives each readable item a type from the accounts it was met under, with its name as the second
// source. The rules overwrite earlier types, so the remembered decisions are applied again at the
// very end.
void TExcelACParser::TypeListAuxItems() {
  TExcelACListAuxItem item;
  for (int32_t k = 0; k < FListAuxItems.Count(); ++k) {
    if (!FListAuxItems.TryGetItem(k, item)) continue;
    item.AuxType = latUnknown;
    // Items of this kind take no type and no decision; ApplyListAuxChoice turns them away as well.
    if (item.Kind == lakPendingLevel) {
      FListAuxItems.SetItem(k, item);
      continue;
    }
    if (item.GlCount >= 2) {
      item.AuxType = latPending;  // met under several level-1 accounts: the user decides
    } else {
      int32_t counts[4] = {0, 0, 0, 0};
      for (const std::string& piece : splitAtChar(item.GlHeads, '|')) {
        const std::string_view head = TrimBlanks(piece);
        if (!head.empty()) ++counts[headKind(head)];
      }
      const int32_t total = counts[0] + counts[1] + counts[2] + counts[3];
      // A head decides only if all heads agree, and the check for more than 0 keeps an item
      // without heads from matching 0 == 0. With the single head "5601", "销售部" is no person and
      // becomes a department; a name that fits neither test is left pending.
      if (counts[hkCustomer] > 0 && counts[hkCustomer] == total)
        item.AuxType = latCustomer;
      else if (counts[hkSupplier] > 0 && counts[hkSupplier] == total)
        item.AuxType = latSupplier;
      else if (LooksLikePersonName(item.Name))
        item.AuxType = latPerson;
      else if (counts[hkExpense] > 0 && counts[hkExpense] == total && LooksLikeDeptName(item.Name))
        item.AuxType = latDept;
      else
        item.AuxType = latPending;
    }
    FListAuxItems.SetItem(k, item);
    logAux(FormatText("[列表辅助] code=%s name=%s type=%s gl=%s glN=%d", item.Code, item.Name, AuxTypeToken(item.AuxType),
                      item.GlHeads, item.GlCount));
  }
  ReapplyListAuxChoiceMap();
}

// ---- decisions ----

bool TExcelACParser::ParseAuxChoiceToken(std::string_view AToken, TExcelACAuxType& AType, int32_t& AGroupId) {
  AType = latUnknown;
  AGroupId = 0;
  std::string t = asciiLowerCase(TrimBlanks(AToken));
  if (t.empty()) return false;
  if (const size_t bar = t.find('|'); bar != std::string::npos) t.resize(bar);
  if (t == "dept") return AType = latDept, true;
  if (t == "person") return AType = latPerson, true;
  if (t == "supplier") return AType = latSupplier, true;
  if (t == "customer") return AType = latCustomer, true;
  if (t.rfind("custom:", 0) == 0) {
    const int32_t id = TextToInt32Def(std::string_view(t).substr(7), 0);
    if (id <= 0) return false;
    AType = latCustom;
    AGroupId = id;
    return true;
  }
  return false;
}

// Every decision passes through here, whether new, remembered or cached. The changes are made on a
// copy and stored only after all checks, so a refused token or an unknown group leaves the list as
// it was.
bool TExcelACParser::ApplyListAuxChoice(int32_t AIndex, const std::string& AToken, bool ARemember) {
  TExcelACListAuxItem item;
  if (!FListAuxItems.TryGetItem(AIndex, item) || item.Kind == lakPendingLevel) return false;
  TExcelACAuxType type;
  int32_t groupId;
  if (!ParseAuxChoiceToken(AToken, type, groupId)) return false;
  // Cleared first, so an item that changes from a custom group to a plain type keeps no trace of
  // the group.
  item.CustomGroupId = 0;
  item.CustomGroupName.clear();
  if (type == latCustom) {
    const int32_t g = CustomGroupIndexById(groupId);
    TExcelACCustomGroup group;
    if (g < 0 || !FListCustomGroups.TryGetItem(g, group)) return false;
    // Id and name are both copied into the item; when a group's id changes, its items must be
    // updated too.
    item.CustomGroupId = group.Id;
    item.CustomGroupName = group.Name;
  }
  item.AuxType = type;
  item.AuxHandled = true;
  FListAuxItems.SetItem(AIndex, item);
  const std::string code(TrimBlanks(item.Code));
  // The trimmed code is the key ReapplyListAuxChoiceMap looks up. Items without a code would all
  // share the empty key, so their decision stays with the item only.
  if (ARemember && !code.empty())
    FListAuxChoiceMap[code] = type == latCustom ? customToken(item.CustomGroupId) : AuxTypeToken(type);
  logAux(FormatText("[列表辅助] 确认 code=%s name=%s type=%s group=%s", item.Code, item.Name, AuxTypeToken(type),
                    item.CustomGroupName));
  return true;
}

// Restores decisions after the types were rebuilt. Custom tokens name a group by id, so the groups
// must be set up before the loop. The choice is passed with false because the map already holds
// it.
void TExcelACParser::ReapplyListAuxChoiceMap() {
  EnsureListCustomGroupBase();
  TExcelACListAuxItem item;
  for (int32_t k = 0; k < FListAuxItems.Count(); ++k) {
    if (!FListAuxItems.TryGetItem(k, item) || item.Kind != lakConfirmed) continue;
    const auto choice = FListAuxChoiceMap.find(std::string(TrimBlanks(item.Code)));
    if (choice != FListAuxChoiceMap.end()) ApplyListAuxChoice(k, choice->second, false);
  }
}

// Expects an object with an "aux" array whose entries hold "code", "kind" and, for custom groups,
// "group_id" and "group_name". Blank, malformed or differently shaped input changes nothing, as
// parsing runs without exceptions.
void TExcelACParser::ApplyCachedAuxChoices(const std::string& AJson) {
  if (TrimBlanks(AJson).empty()) return;
  const ordered_json value = ordered_json::parse(AJson, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return;
  const auto aux = value.find("aux");
  if (aux == value.end() || !aux->is_array()) return;
  EnsureListCustomGroupBase();
  for (const ordered_json& e : *aux) {
    if (!e.is_object()) continue;
    const std::string code = TemplateJsonText(e, "code");
    if (code.empty()) continue;
    std::string token = asciiLowerCase(TemplateJsonText(e, "kind"));
    if (token == "custom") {
      const int32_t groupId = TemplateJsonInt(e, "group_id");
      const std::string groupName = TemplateJsonText(e, "group_name");
      if (groupName == kVatGroupName && CustomGroupIndexByName(groupName) < 0) continue;
      // The group is searched by its cached id, then by name, and created only if both fail and a
      // name is given. The token is then rebuilt with the id the group has now, which may differ
      // from the cached one.
      int32_t g = groupId >= 1 ? CustomGroupIndexById(groupId) : -1;
      if (g < 0 && !groupName.empty()) g = CustomGroupIndexByName(groupName);
      if (g < 0 && !groupName.empty() && groupName != kVatGroupName) g = CustomGroupIndexById(CreateListCustomGroup(groupName));
      TExcelACCustomGroup group;
      // The value-added-tax group is never taken from a cache.
      if (g < 0 || !FListCustomGroups.TryGetItem(g, group) || group.Name == kVatGroupName) continue;
      token = customToken(group.Id);
    }
    const int32_t i = listAuxIndexOf(code, true);
    TExcelACListAuxItem item;
    if (i < 0 || !FListAuxItems.TryGetItem(i, item) || item.Kind == lakPendingLevel) continue;
    // A decision made in this session wins over the cached one.
    const auto remembered = FListAuxChoiceMap.find(std::string(TrimBlanks(item.Code)));
    // As applied choices are remembered below, this also lets the first of two cache entries for
    // one coded item win.
    if (remembered != FListAuxChoiceMap.end() && !remembered->second.empty()) continue;
    ApplyListAuxChoice(i, token, true);
  }
}

// The output is reset first, so a blank code leaves a default item rather than the caller's old
// one.
bool TExcelACParser::FindListAuxItem(std::string_view ACode, TExcelACListAuxItem& AItem) {
  AItem = {};
  if (TrimBlanks(ACode).empty()) return false;
  const int32_t i = listAuxIndexOf(std::string(ACode), true);
  return i >= 0 && FListAuxItems.TryGetItem(i, AItem);
}

int32_t TExcelACParser::ListAuxPendingCount() {
  int32_t n = 0;
  TExcelACListAuxItem item;
  for (int32_t k = 0; k < FListAuxItems.Count(); ++k)
    if (FListAuxItems.TryGetItem(k, item) && IsListAuxPending(item)) ++n;
  return n;
}

// ---- custom groups ----

bool TExcelACParser::ListCustomGroupLimitAllows() {
  // The tax group takes one of the three places even before it exists. Without it, two other
  // groups give used = 3 and no more are allowed; with it in the list, two groups of one's own fit
  // beside it.
  const int32_t used = FListCustomGroups.Count() + (CustomGroupIndexByName(kVatGroupName) < 0 ? 1 : 0);
  return used < kCustomGroupLimit;
}

// Returns the id of the group with this name, an existing one included, or 0 when the limit is
// reached. A blank name becomes "项目".
int32_t TExcelACParser::CreateListCustomGroup(const std::string& AName) {
  EnsureListCustomGroupBase();
  std::string name(TrimBlanks(AName));
  if (name.empty()) name = "项目";
  TExcelACCustomGroup g;
  if (const int32_t at = CustomGroupIndexByName(name); at >= 0 && FListCustomGroups.TryGetItem(at, g)) return g.Id;
  if (!ListCustomGroupLimitAllows()) return 0;
  // Starts from the highest id known so far and also looks at the groups themselves. With
  // FListDimMaxId 11 and a group 12, the new id is 13.
  int32_t top = FListDimMaxId;
  for (int32_t k = 0; k < FListCustomGroups.Count(); ++k)
    if (FListCustomGroups.TryGetItem(k, g)) top = std::max(top, g.Id);
  const int32_t id = top < INT32_MAX ? top + 1 : top;
  FListCustomGroups.Add({id, name, false});
  FListDimMaxId = std::max(FListDimMaxId, id);
  logAux(FormatText("[列表辅助] 新建自定义分组 id=%d name=%s count=%d", id, name, FListCustomGroups.Count()));
  return id;
}

// ---- persons ----

std::string TExcelACParser::NormalizeSignerName(std::string_view AText) {
  std::string t(TrimBlanks(AText));
  for (const char* label : {"制单", "审核", "填制"}) t = StripFieldLabel(t, label);
  if (t.empty() || asciiSameText(t, "admin") || t == "系统" || t == "管理员" ||
      containsAnyText(t, {"未审核", "已审核"}))
    return "";
  return isChineseName(t) ? t : "";
}

// Keeps one entry per name. A later call may fill in a missing code but never replaces one, so the
// first code found stays.
void TExcelACParser::AddPoolPerson(std::string_view AName, std::string_view ACode) {
  const std::string_view n = TrimBlanks(AName), c = TrimBlanks(ACode);
  if (n.empty()) return;
  TExcelACPersonPoolItem p;
  for (int32_t k = 0; k < FPersonPool.Count(); ++k) {
    if (!FPersonPool.TryGetItem(k, p) || p.Name != n) continue;
    if (p.Code.empty() && !c.empty()) {
      p.Code = std::string(c);
      FPersonPool.SetItem(k, p);
    }
    return;
  }
  // The id is 0 until AssignListArchiveIds numbers the pool.
  FPersonPool.Add({0, std::string(n), std::string(c)});
}

// Rebuilds the pool from scratch, which drops ids given earlier. List items come first, then
// makers and checkers of ordinary vouchers; this order later decides the ids.
void TExcelACParser::BuildPersonPool() {
  FPersonPool.Clear();
  TExcelACListAuxItem item;
  for (int32_t k = 0; k < FListAuxItems.Count(); ++k)
    if (FListAuxItems.TryGetItem(k, item) && item.Kind == lakConfirmed && item.AuxType == latPerson)
      AddPoolPerson(WithoutAuxTypeLabel(ListAuxDisplayName(item), latPerson), WithoutAuxTypeLabel(item.Code, latPerson));
  TExcelACVoucher v;
  for (int32_t k = 0; k < FBook.Vouchers.Count(); ++k) {
    if (!FBook.Vouchers.TryGetItem(k, v) || v.IsOpening || v.IsPeriodClose || v.IsYearCarry) continue;
    AddPoolPerson(NormalizeSignerName(v.Maker), "");
    AddPoolPerson(NormalizeSignerName(v.Checker), "");
  }
  logAux(FormatText("[列表人员] PersonPool=%d", FPersonPool.Count()));
}

// 0 stands for not found, and also for an entry that has no id yet.
int32_t TExcelACParser::PersonPoolIdByName(std::string_view AName) {
  const std::string_view name = TrimBlanks(AName);
  if (name.empty()) return 0;
  TExcelACPersonPoolItem p;
  for (int32_t k = 0; k < FPersonPool.Count(); ++k)
    if (FPersonPool.TryGetItem(k, p) && p.Name == name) return p.Id;
  return 0;
}

// ---- archive ids ----

void TExcelACParser::AssignListArchiveIds() {
  // Has to come before the renumbering below, because remembered tokens still name custom groups
  // by their present ids.
  ReapplyListAuxChoiceMap();
  BuildPersonPool();
  if (FListDimMaxId < kTemplateDimIdFloor) FListDimMaxId = kTemplateDimIdFloor;

  TExcelACListAuxItem item;
  TExcelACCustomGroup g;
  for (int32_t k = 0; k < FListCustomGroups.Count(); ++k) {
    if (!FListCustomGroups.TryGetItem(k, g) || g.FromTemplate || g.Id < 1) continue;
    // A group with id 12 or more stays and only raises the maximum. A group with id 11 moves to 12
    // if the maximum is 11.
    if (g.Id > kTemplateDimIdFloor) {
      FListDimMaxId = std::max(FListDimMaxId, g.Id);
      continue;
    }
    // A user group inside the template's id range moves above it, its items with it.
    const int32_t oldId = g.Id;
    if (FListDimMaxId < INT32_MAX) ++FListDimMaxId;
    g.Id = FListDimMaxId;
    FListCustomGroups.SetItem(k, g);
    // Items hold the group id themselves and would otherwise point to the old number.
    for (int32_t i = 0; i < FListAuxItems.Count(); ++i)
      if (FListAuxItems.TryGetItem(i, item) && item.CustomGroupId == oldId) {
        item.CustomGroupId = g.Id;
        FListAuxItems.SetItem(i, item);
      }
    logAux(FormatText("[列表辅助] 自定义分组避让模板 id %d→%d name=%s", oldId, g.Id, g.Name));
  }

  int32_t nextDept = 1, nextCustomer = 1, nextSupplier = 1;
  // Items of all custom groups share one sequence that starts above the group ids: with a maximum
  // of 12 the first such item gets 13.
  int32_t nextCustom = FListDimMaxId < INT32_MAX ? FListDimMaxId + 1 : FListDimMaxId;
  for (int32_t i = 0; i < FListAuxItems.Count(); ++i) {
    if (!FListAuxItems.TryGetItem(i, item)) continue;
    // Clears ids from an earlier run. Persons stay at 0 in this pass, because the pool has no ids
    // yet; pending and unknown items end with 0.
    item.ArchiveId = 0;
    if (item.Kind == lakConfirmed) {
      switch (item.AuxType) {
        case latDept: item.ArchiveId = nextDept++; break;
        case latCustomer: item.ArchiveId = nextCustomer++; break;
        case latSupplier: item.ArchiveId = nextSupplier++; break;
        case latCustom: item.ArchiveId = nextCustom++; break;
        default: break;
      }
    }
    FListAuxItems.SetItem(i, item);
  }
  // Persons share the departments' sequence.
  TExcelACPersonPoolItem p;
  for (int32_t k = 0; k < FPersonPool.Count(); ++k)
    if (FPersonPool.TryGetItem(k, p)) {
      // Goes on where the departments stopped: after three departments the first person gets 4.
      p.Id = nextDept++;
      FPersonPool.SetItem(k, p);
    }
  for (int32_t i = 0; i < FListAuxItems.Count(); ++i) {
    if (!FListAuxItems.TryGetItem(i, item) || item.Kind != lakConfirmed || item.AuxType != latPerson) continue;
    // The pool was filled from the display name, which is the code when the name is blank. The
    // lookup by code therefore finds those items. Two items with the same person name get the same
    // id.
    item.ArchiveId = PersonPoolIdByName(WithoutAuxTypeLabel(item.Name, latPerson));
    if (item.ArchiveId == 0 && !TrimBlanks(item.Code).empty())
      item.ArchiveId = PersonPoolIdByName(WithoutAuxTypeLabel(item.Code, latPerson));
    FListAuxItems.SetItem(i, item);
  }

  // Serves the closing log line only; items that received no archive id are not counted.
  int32_t counts[7] = {0, 0, 0, 0, 0, 0, 0};
  for (int32_t i = 0; i < FListAuxItems.Count(); ++i) {
    if (!FListAuxItems.TryGetItem(i, item) || item.Kind != lakConfirmed || item.ArchiveId < 1) continue;
    ++counts[item.AuxType <= latCustom ? item.AuxType : 0];
    logAux(FormatText("[列表辅助] 归档 code=%s name=%s type=%s id=%d gid=%d", item.Code, item.Name,
                      AuxTypeToken(item.AuxType), item.ArchiveId, item.CustomGroupId));
  }
  logAux(FormatText("[列表辅助] 归档完成 自定义=%d 供应商=%d 人员=%d 部门=%d 客户=%d 人员池=%d", counts[latCustom],
                    counts[latSupplier], counts[latPerson], counts[latDept], counts[latCustomer], FPersonPool.Count()));
}
