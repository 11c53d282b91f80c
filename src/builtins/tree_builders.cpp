/*
 * Turns compact pack, row and record texts into JSON arrays for pickers and list elements, and
 * answers questions about account packs. Builders that need names, parents or child counts read
 * them through a TListRowSource; cacheListRowSource supplies the one backed by the cache. TItem
 * writes an object and TList joins the objects, so a builder keeps no state between calls.
 * expandAcCodePack gives a non-empty pack bars at both ends, the form inPack relies on when
 * acCodePackToTreeJson and acCodePrefAllowed test for an id.
 */
#include "builtins/tree_builders.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cache/cash_engine.h"
#include "cache/cash_node.h"
#include "cache/scene_slot.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/strings.h"

namespace {
// Rows an account picker must never offer: abandoned, dropped, deleted here, marked for delete.
constexpr uint16_t kHiddenRowFlags = cdf_PostAbandoned | cdf_ServerDropped | cdf_ClientDeleted | cdf_ClientDelete;
// The account scans look at the first 2000 positions only; the custom groups at 4000.
constexpr int32_t kAcCodeScanRows = 2000;
constexpr int32_t kCustomGroupScanRows = 4000;
// Bounds the expansion passes and the climb to the root, so a cycle among parent ids ends instead
// of looping.
constexpr int kMaxTreeDepth = 16;

// The slot is looked up anew and its lock held for one call only, so a builder's run of calls is
// not one snapshot of the scene. Answers leave as strings, and no row pointer outlives the lock.
class TCacheRowSource final : public TListRowSource {
 public:
  std::string byId(TCashSceneStyle scene, int32_t id, std::string_view key) override {
    TCashSceneData* slot = slotOf(scene);
    if (!slot) return {};
    std::lock_guard lock(slot->FLock);
    TCashDataNode* row = slot->getCachIndex(id, false);
    return row ? getCashNodeFieldValue(slot->view(), *row, key) : std::string();
  }
  std::string atPos(TCashSceneStyle scene, int32_t pos, std::string_view key) override {
    TCashSceneData* slot = slotOf(scene);
    if (!slot) return {};
    std::lock_guard lock(slot->FLock);
    // Running past the end is ordinary input: the account scans ask for 2000 positions whatever
    // the size, so with 300 rows positions 300 to 1999 answer with empty text.
    if (pos < 0 || size_t(pos) >= slot->FDataList.size()) return {};
    const TCashDataNode& row = slot->FDataList[size_t(pos)];
    if (row.d.base.flag & kHiddenRowFlags) return {};
    return getCashNodeFieldValue(slot->view(), row, key);
  }
  int32_t positions(TCashSceneStyle scene) override {
    TCashSceneData* slot = slotOf(scene);
    if (!slot) return 0;
    std::lock_guard lock(slot->FLock);
    return int32_t(slot->FDataList.size());
  }

 private:
  static TCashSceneData* slotOf(TCashSceneStyle scene) {
    TCashData* engine = g_cashData.load();
    return engine ? engine->sceneSlot(scene) : nullptr;
  }
};

// Text that is no number counts as 0, which the builders below read as no row, no parent or not
// stopped.
int32_t intOf(std::string_view text) { return TextToInt32Def(text, 0); }

// The bars on both sides keep 12 from matching inside |112|. The first and last ids are found only
// if the pack has its outer bars: 12|15 contains neither |12| nor |15|.
bool inPack(const std::string& pack, int32_t id) {
  return pack.find("|" + std::to_string(id) + "|") != std::string::npos;
}

// The positive ids of a pack, in order, repeats kept.
std::vector<int32_t> packIds(const std::string& pack) {
  std::vector<int32_t> ids;
  for (const std::string& part : splitAtChar(pack, '|')) {
    const int32_t id = intOf(TrimBlanks(part));
    if (id > 0) ids.push_back(id);
  }
  return ids;
}

// One JSON object written key by key in the caller's order.
class TItem {
 public:
  TItem& str(const char* key, std::string_view value) {
    open(key);
    text_ += '"';
    text_ += jsonEscapeText(value);
    text_ += '"';
    return *this;
  }
  // An input field stands bare only as a JSON number; anything else is written as 0.
  TItem& num(const char* key, std::string_view value) {
    open(key);
    text_ += jsonNumberText(value);
    return *this;
  }
  TItem& num(const char* key, int64_t value) {
    open(key);
    text_ += std::to_string(value);
    return *this;
  }
  TItem& flatHead() { return num("level", 1).num("parent_id", 0).num("child_count", 0).num("handle", 0); }
  std::string done() { return text_ + "}"; }

 private:
  void open(const char* key) {
    text_ += text_.size() > 1 ? ",\"" : "\"";
    text_ += key;
    text_ += "\":";
  }
  std::string text_ = "{";
};

class TList {
 public:
  void add(const std::string& item) {
    if (!text_.empty()) text_ += ',';
    text_ += item;
  }
  std::string done() const { return "[" + text_ + "]"; }

 private:
  std::string text_;
};

// The first n fields at "^"; the rest of the record (separators included) goes to rest.
std::vector<std::string> caretFields(const std::string& record, size_t n, std::string& rest) {
  // The result has exactly n entries, so callers index it without a size test. With n = 3,
  // 4^-1^0^A^B gives 4, -1, 0 and the rest A^B; the record a^b gives a, b, an empty field and an
  // empty rest.
  std::vector<std::string> out;
  size_t from = 0;
  while (out.size() < n) {
    const size_t at = record.find('^', from);
    if (at == std::string::npos) {
      out.push_back(record.substr(from));
      from = record.size();
      while (out.size() < n) out.emplace_back();
      break;
    }
    out.push_back(record.substr(from, at - from));
    from = at + 1;
  }
  rest = from < record.size() ? record.substr(from) : std::string();
  return out;
}

// The opening tag counts only at the very start, and text after the closing tag is dropped.
// Without a closing tag the field is returned unchanged.
std::string stripDataTag(const std::string& field) {
  if (field.rfind("<d>", 0) != 0) return field;
  const size_t close = field.find("</d>", 3);
  return close == std::string::npos ? field : field.substr(3, close - 3);
}

// Collects picker groups. n grows only when a group is really added, so id, code and map_idx run
// from 1 without gaps; the group's own id travels in tp and token.
struct TAuxGroups {
  std::string selected;
  bool haveSelected = false;
  int n = 0;
  TList list;
  void add(const std::string& id, const std::string& token, const std::string& name) {
    if (name.empty()) return;
    ++n;
    list.add(TItem()
                 .num("id", n)
                 .flatHead()
                 .str("code", "S" + std::to_string(n))
                 .str("text", name)
                 .str("tp", id)
                 .str("sid", token)
                 .str("token", id)
                 .str("acc_id", token)
                 .num("checked", haveSelected && selected == id ? 1 : 0)
                 .num("map_idx", n)
                 .done());
  }
};

const std::pair<const char*, const char*> kFixedAuxGroups[] = {
    {"-1", "部门"}, {"-2", "人员"}, {"-3", "供应商"}, {"-4", "客户"}};
}  // namespace

TListRowSource& cacheListRowSource() {
  static TCacheRowSource source;
  return source;
}

// Adds the descendants of the pack's accounts, as far as their rows lie in the scanned positions.
// A stopped account is not added, and nothing is reached through it unless the pack already names
// it.
std::string expandAcCodePack(TListRowSource& src, const std::string& pack) {
  if (pack.empty() || pack == "|") return pack;
  struct Row {
    int32_t id, parent, stop;
  };
  std::vector<Row> rows;
  for (int32_t pos = 0; pos < kAcCodeScanRows; ++pos) {
    const int32_t id = intOf(src.atPos(cs_ac_code, pos, "id"));
    if (id > 0)
      rows.push_back({id, intOf(src.atPos(cs_ac_code, pos, "parent_id")), intOf(src.atPos(cs_ac_code, pos, "is_stop"))});
  }
  std::string out = pack;
  if (out.back() != '|') out += '|';
  if (out.front() != '|') out.insert(0, "|");
  // The set mirrors the pack's bar-delimited ids, so membership is one look-up, not a text search.
  std::unordered_set<int32_t> members;
  for (const std::string& part : splitAtChar(out, '|')) {
    int32_t id = 0;
    // Only the plain spelling of an id joins the set: 007 reads as 7 but is left out, just as a
    // search for |7| would miss it.
    if (TextToInt32(part, id) && std::to_string(id) == part) members.insert(id);
  }
  bool added = true;
  // A child may be looked at before its parent has been added, hence the repeats. With pack |10|
  // and rows in the order 30 under 20, 20 under 10, the first pass adds 20, the second adds 30,
  // and the third adds nothing and ends the loop: |10|20|30|.
  for (int pass = 0; pass < kMaxTreeDepth && added; ++pass) {
    added = false;
    for (const Row& r : rows)
      if (r.stop != 1 && r.parent > 0 && !members.count(r.id) && members.count(r.parent)) {
        out += std::to_string(r.id) + "|";
        members.insert(r.id);
        added = true;
      }
  }
  return out;
}

std::string acCodePackToTreeJson(TListRowSource& src, const std::string& pack) {
  if (pack.empty() || pack == "|") return "[]";
  const std::vector<int32_t> ids = packIds(pack);
  if (ids.empty()) return "[]";
  std::unordered_map<int32_t, int32_t> parentOf;
  auto parentOfId = [&](int32_t id) {
    auto it = parentOf.find(id);
    if (it == parentOf.end()) it = parentOf.emplace(id, intOf(src.byId(cs_ac_code, id, "parent_id"))).first;
    return it->second;
  };
  std::unordered_map<int32_t, int32_t> childCount;
  for (int32_t id : ids) {
    const int32_t p = parentOfId(id);
    // A row that names itself as parent is not counted as its own child.
    if (p != id) ++childCount[p];
  }
  TList list;
  for (int32_t id : ids) {
    const std::string code = src.byId(cs_ac_code, id, "code");
    std::string title(TrimBlanks(src.byId(cs_ac_code, id, "title")));
    std::string full(TrimBlanks(src.byId(cs_ac_code, id, "title_full")));
    if (full.empty()) full = title;
    if (title.empty()) title = full;
    const int32_t rawParent = parentOfId(id);
    // A parent outside the pack would point at an item missing from the list, so such an account
    // becomes a root.
    const int32_t parent = rawParent > 0 && inPack(pack, rawParent) ? rawParent : 0;
    const std::string text(TrimBlanks(parent != 0 ? code + " " + title : code + "：" + full));
    int32_t level = 1;
    // Climbs through parents within the pack: for |1|2|3| with 3 under 2 and 2 under 1, account 3
    // passes 2 and 1 and gets level 3. The step limit stops a cycle at level 17.
    for (int32_t at = parent, steps = 0; at > 0 && steps < kMaxTreeDepth; ++steps) {
      ++level;
      const int32_t up = parentOfId(at);
      at = up > 0 && inPack(pack, up) ? up : 0;
    }
    const auto counted = childCount.find(id);
    int32_t children = counted == childCount.end() ? 0 : counted->second;
    // Children in the pack come first. The row's child_count and then N are asked only when there
    // are none, so the count may be above 0 without a child in this list.
    if (children == 0) children = intOf(src.byId(cs_ac_code, id, "child_count"));
    if (children <= 0) children = intOf(src.byId(cs_ac_code, id, "N"));
    if (children < 0) children = 0;
    list.add(TItem()
                 .num("id", id)
                 .str("text", text)
                 .str("code", code)
                 .str("title_full", full)
                 .num("level", level)
                 .num("parent_id", parent)
                 .num("child_count", children)
                 .done());
  }
  return list.done();
}

// The two stored fields can settle the answer without a scan. The scan counts only children that
// are not stopped and lie in the first 2000 positions.
bool acCodeHasChildren(TListRowSource& src, int32_t id) {
  if (id <= 0) return false;
  if (intOf(src.byId(cs_ac_code, id, "child_count")) > 0) return true;
  if (intOf(src.byId(cs_ac_code, id, "N")) > 0) return true;
  for (int32_t pos = 0; pos < kAcCodeScanRows; ++pos)
    if (intOf(src.atPos(cs_ac_code, pos, "id")) > 0 && intOf(src.atPos(cs_ac_code, pos, "is_stop")) != 1 &&
        intOf(src.atPos(cs_ac_code, pos, "parent_id")) == id)
      return true;
  return false;
}

bool acCodePrefAllowed(TListRowSource& src, const std::string& preferred, const std::string& pack) {
  const int32_t p = intOf(TrimBlanks(preferred));
  if (p <= 0) return true;
  if (acCodeHasChildren(src, p)) return false;
  if (pack.empty()) return true;
  if (!inPack(pack, p)) return false;
  // Catches children the first test can miss, such as a stopped account that the pack still names.
  for (int32_t id : packIds(pack))
    if (intOf(src.byId(cs_ac_code, id, "parent_id")) == p) return false;
  return true;
}

std::string faGapRowsToJson(const std::string& text) {
  if (text.empty()) return "[]";
  TList list;
  for (const std::string& row : splitAtChar(text, ';')) {
    if (row.empty()) continue;
    std::vector<std::string> f = splitAtChar(row, '|');
    // Indexes up to 18 are read below, so a shorter row is skipped whole; fields beyond the
    // nineteenth are ignored.
    if (f.size() < 19) continue;
    for (int i : {3, 12, 13, 14, 17, 18}) f[size_t(i)] = stripDataTag(f[size_t(i)]);
    list.add(TItem()
                 .num("id", f[0])
                 .str("text", f[3])
                 .str("kind", f[1])
                 .str("key", f[2])
                 .str("font_color", "#E04520")
                 .num("ledger_id", f[4])
                 .num("year_id", f[5])
                 .num("gap_name", f[6])
                 .num("gap_years", f[7])
                 .num("gap_orig", f[8])
                 .num("gap_accum", f[9])
                 .num("gap_code1602", f[10])
                 .num("gap_expense", f[11])
                 .str("pref_years", f[12])
                 .str("pref_orig", f[13])
                 .str("pref_accum", f[14])
                 .num("pref_code1602", f[15])
                 .num("pref_expense", f[16])
                 .str("pref_name", f[17])
                 .str("memo", f[18])
                 .done());
  }
  return list.done();
}

std::string auxRecordsToJson(const std::string& text) {
  TList list;
  int n = 0;
  for (const std::string& raw : splitAtChar(text, '#')) {
    const std::string record(TrimBlanks(raw));
    if (record.empty()) continue;
    std::string rest;
    const std::vector<std::string> f = caretFields(record, 3, rest);
    // A record without text after its third caret is dropped before n grows, so ids stay gapless.
    // As the first record, 3^-4^15^Shop A gives id 1, tp -4, sid 15, text Shop A and map_idx 3.
    if (rest.empty()) continue;
    ++n;
    list.add(TItem()
                 .num("id", n)
                 .flatHead()
                 .str("code", "S" + std::to_string(n))
                 .str("text", rest)
                 .str("tp", f[1])
                 .str("sid", f[2])
                 .str("token", f[1])
                 .str("acc_id", f[2])
                 .num("map_idx", f[0])
                 .done());
  }
  return list.done();
}

std::string auxTypeLettersToJson(TListRowSource& src, const std::string& text) {
  TAuxGroups groups;
  std::string letters = text;
  // What follows the first # is the selected group id: DPG12#-2 gives the letters DPG12 and checks
  // group -2.
  if (const size_t hash = text.find('#'); hash != std::string::npos) {
    letters = text.substr(0, hash);
    groups.selected = text.substr(hash + 1);
    groups.haveSelected = true;
  }
  const std::pair<char, std::pair<const char*, const char*>> fixed[] = {
      {'D', {"-1", "部门"}}, {'P', {"-2", "人员"}}, {'S', {"-3", "供应商"}}, {'C', {"-4", "客户"}}, {'F', {"-5", "固定资产"}}};
  for (const auto& [letter, node] : fixed)
    if (letters.find(letter) != std::string::npos) groups.add(node.first, "0", node.second);
  if (const size_t g = letters.find('G'); g != std::string::npos) {
    // Everything after the first G is taken as the custom group's id, so G must come last: DPG12
    // gives 12. Without a name in the cache the id itself is shown.
    const std::string id(TrimBlanks(std::string_view(letters).substr(g + 1)));
    std::string name;
    int32_t n = 0;
    if (TextToInt32(id, n) && n > 0) name = src.byId(cs_ac_account_item, n, "text");
    if (name.empty()) name = id;
    if (!id.empty()) groups.add(id, "0", "自定义:" + name);
  }
  return groups.list.done();
}

std::string auxTypeCustomGroupsToJson(TListRowSource& src, const std::string& selected) {
  TAuxGroups groups;
  groups.selected = selected;
  groups.haveSelected = !selected.empty();
  for (const auto& [id, name] : kFixedAuxGroups) groups.add(id, "0", name);
  // Positions, not the live count: deleted rows before the end would otherwise hide live groups.
  const int32_t n = std::min(src.positions(cs_ac_account_item), kCustomGroupScanRows);
  int custom = 0;
  for (int32_t pos = 0; pos < n; ++pos) {
    const std::string id = src.atPos(cs_ac_account_item, pos, "id");
    // An empty id also covers hidden rows. A blank type is skipped too, as only the text 0 passes.
    if (id.empty() || src.atPos(cs_ac_account_item, pos, "is_stop") == "1" ||
        src.atPos(cs_ac_account_item, pos, "type") != "0")
      continue;
    const std::string name = src.atPos(cs_ac_account_item, pos, "text");
    groups.add(id, "0", "自定义:" + (name.empty() ? id : name));
    ++custom;
  }
  // custom counts only the groups offered above, so stopped ones do not use up the three places.
  if (custom < 3) groups.add("newcustom", "0", "新建自定义分组");
  return groups.list.done();
}

std::string timelineRecordsToJson(const std::string& text) {
  TList list;
  for (const std::string& raw : splitAtChar(text, '#')) {
    const std::string record(TrimBlanks(raw));
    if (record.empty()) continue;
    std::string detail;
    // Only the first six carets split, so detail may hold carets of its own. Missing fields come
    // out blank.
    const std::vector<std::string> f = caretFields(record, 6, detail);
    int32_t id = 0;
    if (!TextToInt32(f[0], id) || id <= 0) continue;
    list.add(TItem()
                 .num("id", id)
                 .flatHead()
                 .str("text", f[3])
                 .str("title", f[1])
                 .str("kind_text", f[2])
                 .str("status_text", f[4])
                 .str("body", f[5])
                 .str("detail", detail)
                 .done());
  }
  return list.done();
}
