// The local draft: the whole draft as "B1|" text in page storage during the book's first
// period, rewritten after every edit and applied back over a freshly loaded draft.
#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "balance/begin_draft.h"
#include "cache/cache_hooks.h"
#include "cache/cash_engine.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kDraft = "期初草稿";

void logDraft(const std::string& text) { WriteLog(text, kDraft, 2); }

// Writes decimal digits with no locale or allocation. The longest int64_t, sign included, takes 20
// characters, so 24 bytes suffice and the error code of to_chars needs no check.
void put(std::string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// A free text inside a line: no field separator and no line break.
void putText(std::string& out, const std::string& text) {
  std::string t = TAcBeginDraft::CleanText(text);
  // The reader splits the whole text at line breaks before it looks at fields, so a break left
  // inside a title would cut its row in two.
  for (char& c : t)
    if (c == '\r' || c == '\n') c = ' ';
  out += t;
}

void putFlag(std::string& out, bool v) { out += v ? "1" : "0"; }

// A field beyond the end of a short row gives the same default as one that is no number, so
// callers can read optional trailing fields without a length check.
int32_t i32(const std::vector<std::string>& f, size_t k, int32_t def = 0) {
  return k < f.size() ? TextToInt32Def(f[k], def) : def;
}
int64_t i64(const std::vector<std::string>& f, size_t k) { return k < f.size() ? TextToInt64Def(f[k], 0) : 0; }

bool cacheExists() { return g_cashData.load() != nullptr; }

// Without a storage hook the result is empty, which ApplyLocalDraftText reports as no draft.
std::string storedText(const std::string& key) {
  const auto get = cachePageHooks().getStorage;
  return get ? get(key) : std::string();
}

void storeText(const std::string& key, const std::string& value) {
  if (const auto set = cachePageHooks().setStorage) set(key, value, true);
}

// Clears the flag on every way out, exceptions included.
struct TSuppressGuard {
  // Holds a reference to the caller's flag and sets it to false at the end rather than to its
  // former value, so two guards on one flag must not be nested.
  explicit TSuppressGuard(bool& flag) : f(flag) { f = true; }
  ~TSuppressGuard() { f = false; }
  bool& f;
};

}  // namespace

// ---- key and periods ----

std::string TAcBeginDraft::LocalDraftKey() {
  TCashData* engine = g_cashData.load();
  if (!engine) return "begin_local_draft_0_0_0";
  // Shop 3 starting in January 2024 gives "begin_local_draft_3_2024_1". Each shop and starting
  // period therefore has its own slot, and changing the starting period leads to another key.
  return "begin_local_draft_" + std::to_string(g_shop.load()) + "_" +
         std::to_string(engine->ShopWord("begin_year")) + "_" + std::to_string(engine->ShopByte("begin_month"));
}

namespace {
// 1 first period, 2 past it, 0 neither (a setting missing or out of range).
int periodState() {
  TCashData* engine = g_cashData.load();
  if (!engine) return 0;
  const int by = engine->ShopWord("begin_year"), wy = engine->ShopWord("work_year");
  const int bm = engine->ShopByte("begin_month"), wm = engine->ShopByte("work_month");
  // With 0 both IsFirstPeriod and IsPastFirstPeriod are false: nothing is saved or applied, but a
  // stored draft is not dropped either just because a setting could not be read.
  if (by < 2000 || wy < 2000 || bm < 1 || bm > 12 || wm < 1 || wm > 12) return 0;
  return by == wy && bm == wm ? 1 : 2;
}
}  // namespace

bool TAcBeginDraft::IsFirstPeriod() { return periodState() == 1; }
bool TAcBeginDraft::IsPastFirstPeriod() { return periodState() == 2; }

// ---- writer ----

std::string TAcBeginDraft::LocalDraftText() {
  TCashData* engine = g_cashData.load();
  std::string out;
  out.reserve(64 + FMoney.size() * 96 + FAux.size() * 96 + FCodes.size() * 8);
  out += "B1|";
  put(out, engine ? g_shop.load() : 0);
  out += '|';
  put(out, engine ? engine->ShopWord("begin_year") : 0);
  out += '|';
  put(out, engine ? engine->ShopByte("begin_month") : 0);

  out += "\n#M";
  for (const TBeginDraftMoney& m : FMoney) {
    out += '\n';
    // Id, code and serial are all written because the id of an account created in the draft may
    // differ after a reload; the reader then still has two ways to find it.
    put(out, m.code_id);
    out += '|';
    const int32_t ci = CodeIndexBySn(m.code_sn);
    // When the serial finds no account the field stays empty but its separator is still written,
    // so the amounts keep their positions.
    if (ci >= 0) out += FCodes[size_t(ci)].code;
    out += '|';
    put(out, int64_t(m.code_sn));
    for (int64_t v : m.data) out += '|', put(out, v);
  }
  out += "\n#A";
  // The reader takes the nine values from fields 4 to 12, the name from 13 and the fa_ values from
  // 14 to 17. A change in the length of v would shift everything behind it.
  for (const TBeginDraftAux& a : FAux) {
    out += '\n';
    put(out, a.code_id);
    out += '|';
    put(out, int64_t(a.code_sn));
    out += '|';
    put(out, a.aux_type);
    out += '|';
    put(out, a.item_id);
    for (int64_t v : a.v) out += '|', put(out, v);
    out += '|';
    putText(out, a.item_name);
    for (int64_t v : {int64_t(a.fa_years), int64_t(a.fa_code1602_id), int64_t(a.fa_expense_id), a.fa_accum})
      out += '|', put(out, v);
  }
  out += "\n#C";
  for (const TBeginDraftCode& c : FCodes) {
    // Only accounts not yet in the loaded data need a full row; for the others section #O carries
    // just the opened marks.
    if (!c.pending_new) continue;
    out += '\n';
    put(out, c.id);
    out += '|';
    put(out, int64_t(c.sn));
    out += '|';
    out += c.code;
    out += '|';
    putText(out, c.title);
    // These land in fields 4 to 15, dim_item in 16, the five flags in 17 to 21 and open_dim in 22.
    // The reader does not take is_stop from field 9; it calls InheritStop instead.
    for (int32_t v : {c.parent_id, c.level, c.fx, c.code_type, c.paper_type, c.is_stop, c.account_department,
                      c.account_person, c.account_customer, c.account_supplier, c.is_fixed_assets, c.is_number_price})
      out += '|', put(out, v);
    out += '|';
    putText(out, c.dim_item);
    for (bool v : {c.open_dept, c.open_person, c.open_customer, c.open_supplier, c.open_fa}) out += '|', putFlag(out, v);
    out += '|';
    putText(out, c.open_dim);
  }
  out += "\n#I";
  for (const TBeginDraftItem& it : FItems) {
    if (!it.pending_new) continue;
    const int kind = PendingItemKind(it.scene);
    if (kind == 0) continue;
    out += '\n';
    put(out, kind);
    out += '|';
    put(out, it.typ);
    out += '|';
    putText(out, it.text);
    for (int32_t v : {it.id, it.parent_id, it.is_stop}) out += '|', put(out, v);
  }
  out += "\n#O";
  for (const TBeginDraftCode& c : FCodes) {
    // An existing account gets a row only if a mark or open_dim is set. One without a row keeps
    // whatever the freshly loaded draft holds for it.
    if (c.pending_new) continue;
    if (!(c.open_dept || c.open_person || c.open_customer || c.open_supplier || c.open_fa) &&
        TrimBlanks(c.open_dim).empty())
      continue;
    out += '\n';
    put(out, c.id);
    out += '|';
    put(out, int64_t(c.sn));
    for (bool v : {c.open_dept, c.open_person, c.open_customer, c.open_supplier, c.open_fa}) out += '|', putFlag(out, v);
    out += '|';
    putText(out, c.open_dim);
  }
  return out;
}

// ---- reader ----

std::string TAcBeginDraft::ApplyLocalDraftText(const std::string& text) {
  // Returns an empty string on success, otherwise the message for the user. Every check that can
  // refuse the text comes before the first change, so a refused draft leaves the loaded one as it
  // was.
  if (TrimBlanks(text).empty()) return "没有本地草稿";
  std::string norm;
  norm.reserve(text.size());
  // Both "\r\n" and a lone "\r" become one "\n", so a text whose line ends were changed in storage
  // still splits into the same rows.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      norm += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      norm += text[i];
    }
  }
  const std::vector<std::string> lines = splitAtChar(norm, '\n');
  const std::vector<std::string> head = splitAtChar(lines[0], '|');
  if (head.size() < 4 || head[0] != "B1") return "本地草稿无法识别";
  TCashData* engine = g_cashData.load();
  if (TextToInt64Def(head[1], -1) != g_shop.load()) return "草稿不属于当前账套";
  // Without an engine the expected year and month are 0, the same values LocalDraftText writes in
  // that case. An unreadable field becomes -1 and does not match.
  if (TextToInt64Def(head[2], -1) != (engine ? engine->ShopWord("begin_year") : 0)) return "草稿不属于当前启用年度";
  if (TextToInt64Def(head[3], -1) != (engine ? engine->ShopByte("begin_month") : 0)) return "草稿不属于当前启用月份";

  // Rows are collected first because they are applied in another order than written: items, new
  // accounts, marks, aux rows, money. Later sections refer to ids that the earlier ones create or
  // remap.
  std::vector<std::vector<std::string>> secM, secA, secC, secI, secO;
  std::vector<std::vector<std::string>>* current = nullptr;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string line(TrimBlanks(lines[i]));
    if (line.empty()) continue;
    if (line == "#M") current = &secM;
    else if (line == "#A") current = &secA;
    else if (line == "#C") current = &secC;
    else if (line == "#I") current = &secI;
    else if (line == "#O") current = &secO;
    else if (current) current->push_back(splitAtChar(line, '|'));
  }

  // AutoSaveLocalDraft returns early while this flag is set, so a half-applied draft cannot
  // replace the stored text.
  TSuppressGuard suppress(FSuppressLocalSave);
  // Both maps lead from the id in the text to the id in use now. They differ when the saved id was
  // already taken or the record already existed.
  std::unordered_map<int64_t, int32_t> accMap, itemMap;
  // An id missing from the map passes through unchanged, which is right for accounts that came
  // with the loaded draft.
  auto mapAcc = [&](int64_t saved) {
    const auto it = accMap.find(saved);
    return it == accMap.end() ? int32_t(saved) : it->second;
  };
  auto itemExists = [&](int64_t id) {
    return std::any_of(FItems.begin(), FItems.end(), [id](const TBeginDraftItem& it) { return it.id == id; });
  };

  // Items: parents before children, as far as the saved parents allow.
  std::erase_if(secI, [](const std::vector<std::string>& f) { return f.size() < 6; });
  auto restoreItem = [&](const std::vector<std::string>& f, int32_t parent) {
    TCashSceneStyle scene = cs_none;
    switch (i32(f, 0)) {
      case 1: scene = cs_conf_department; break;
      case 2: scene = cs_conf_supplier; break;
      case 3: scene = cs_conf_custom; break;
      case 4: scene = cs_ac_account_item; break;
      default: return;
    }
    const int32_t saved = i32(f, 3);
    // The saved id is requested only while no item holds it; otherwise 0 is passed. Whatever id
    // EnsureItem returns goes into itemMap, so children and aux rows follow it.
    const int32_t preset = saved > 0 && !itemExists(saved) ? saved : 0;
    const int32_t id = EnsureItem(scene, i32(f, 1), f[2], parent, preset);
    if (saved != 0) itemMap[saved] = id;
  };
  std::vector<bool> done(secI.size(), false);
  // Suppose item 7 with parent 5 is listed before item 5. The first pass skips 7, as 5 is unknown,
  // and restores 5; the second finds 5 in itemMap and restores 7. A pass without progress ends the
  // loop.
  for (int pass = 0; pass < 8; ++pass) {
    bool any = false;
    for (size_t i = 0; i < secI.size(); ++i) {
      if (done[i]) continue;
      const std::vector<std::string>& f = secI[i];
      int32_t parent = 0;
      const bool number = TextToInt32Def(f[4], INT32_MIN) != INT32_MIN;
      const int32_t p = i32(f, 4);
      if (!number || p <= 0) parent = 0;
      else if (itemMap.count(p)) parent = itemMap[p];
      else if (itemExists(p)) parent = p;
      else continue;
      restoreItem(f, parent);
      done[i] = any = true;
    }
    if (!any) break;
  }
  // What remains has an unknown parent, a circular one, or a chain too deep for eight passes. It
  // is restored at the top level rather than lost.
  for (size_t i = 0; i < secI.size(); ++i)
    if (!done[i]) restoreItem(secI[i], 0);

  // Accounts created in the draft, by level so that parents come first.
  std::stable_sort(secC.begin(), secC.end(), [](const auto& a, const auto& b) {
    // Rows of equal level keep their saved order. Rows too short to have a level sort as level 1
    // and are skipped in the loop below.
    return (a.size() < 6 ? 1 : i32(a, 5, 1)) < (b.size() < 6 ? 1 : i32(b, 5, 1));
  });
  for (const std::vector<std::string>& f : secC) {
    if (f.size() < 16 || f[2].empty()) continue;
    const std::string& code = f[2];
    const int32_t saved = i32(f, 0);
    int32_t existing = -1;
    for (size_t k = 0; k < FCodes.size() && existing < 0; ++k)
      if (FCodes[k].code == code) existing = int32_t(k);
    // The code already exists in the loaded draft, so no second account is made and only the marks
    // and open_dim are taken. If saved id 120 now belongs to account 45, accMap sends later rows
    // for 120 to 45.
    if (existing >= 0) {
      TBeginDraftCode& c = FCodes[size_t(existing)];
      if (saved != 0) accMap[saved] = c.id;
      bool* marks[] = {&c.open_dept, &c.open_person, &c.open_customer, &c.open_supplier, &c.open_fa};
      for (size_t k = 17; k <= 21; ++k)
        if (k < f.size()) *marks[k - 17] = f[k] == "1";
      if (f.size() > 22) c.open_dim = f[22];
      continue;
    }
    // Thanks to the sort by level, a parent created by this loop is already in accMap under its
    // saved id. A parent of 0 or less means a top-level account and passes the check below.
    const int32_t parent = mapAcc(i32(f, 4));
    const int32_t pi = CodeIndexById(parent);
    if (parent > 0 && pi < 0) {
      logDraft("local draft code skip no parent " + code);
      continue;
    }
    TBeginDraftCode c;
    if (saved >= 1 && CodeIndexById(saved) < 0) {
      c.id = saved;
      // Raises the counter to the reused id, so that it does not stay below an id now in use.
      if (saved >= FNextTempId) FNextTempId = saved;
    } else {
      c.id = NextTempId();
    }
    const uint64_t sn = uint64_t(i64(f, 1));
    // The saved serial is kept only if it is non-zero and free, since rows are also matched by
    // serial and a duplicate would make that ambiguous.
    c.sn = sn != 0 && CodeIndexBySn(sn) < 0 ? sn : NewSn();
    c.code = code;
    c.title = f[3];
    c.parent_id = parent;
    const TBeginDraftCode* p = pi >= 0 ? &FCodes[size_t(pi)] : nullptr;
    // The level follows the parent actually found; the saved level counts only for top-level
    // accounts.
    c.level = p ? p->level + 1 : i32(f, 5, 1);
    c.fx = i32(f, 6);
    // A missing fx is taken from the parent and, if that gives 0 too, becomes 1.
    if (c.fx == 0 && p) c.fx = p->fx;
    if (c.fx == 0) c.fx = 1;
    c.code_type = i32(f, 7);
    if (c.code_type == 0 && p) c.code_type = p->code_type;
    c.paper_type = i32(f, 8);
    c.account_department = i32(f, 10);
    c.account_person = i32(f, 11);
    c.account_customer = i32(f, 12);
    c.account_supplier = i32(f, 13);
    c.is_fixed_assets = i32(f, 14);
    c.is_number_price = i32(f, 15);
    if (f.size() > 16) c.dim_item = f[16];
    bool* marks[] = {&c.open_dept, &c.open_person, &c.open_customer, &c.open_supplier, &c.open_fa};
    for (size_t k = 17; k <= 21; ++k)
      if (k < f.size()) *marks[k - 17] = f[k] == "1";
    if (f.size() > 22) c.open_dim = f[22];
    c.pending_new = true;
    InheritStop(c);
    // Must be read before push_back, which may move the elements of FCodes and leave p dangling,
    // and before the children are counted again.
    const bool parentWasLeaf = p && p->child_count == 0;
    const int32_t newId = c.id;
    FCodes.push_back(std::move(c));
    // Done for each account, not once after the loop, because the next row may look up this one as
    // its parent or test its id and serial.
    RebuildIndex();
    if (parentWasLeaf) ClearOwnMoney(parent);
    RecountChildren();
    if (saved != 0) accMap[saved] = newId;
    logDraft("local draft code " + code + " id=" + std::to_string(newId));
  }

  // The remapped id is tried first and the serial only if no account has that id; -1 or another
  // negative index means neither matched.
  auto accountOf = [&](const std::vector<std::string>& f, size_t idField, size_t snField) {
    const int32_t ci = CodeIndexById(mapAcc(i32(f, idField)));
    return ci >= 0 ? ci : CodeIndexBySn(uint64_t(i64(f, snField)));
  };

  for (const std::vector<std::string>& f : secO) {
    if (f.size() < 7) continue;
    const int32_t ci = accountOf(f, 0, 1);
    if (ci < 0) continue;
    TBeginDraftCode& c = FCodes[size_t(ci)];
    c.open_dept = f[2] == "1";
    c.open_person = f[3] == "1";
    c.open_customer = f[4] == "1";
    c.open_supplier = f[5] == "1";
    c.open_fa = f[6] == "1";
    c.open_dim.clear();
    // open_dim is the last field, so anything split off behind it is joined again: "a" in field 7
    // and "b" in field 8 give "a|b".
    for (size_t k = 7; k < f.size(); ++k) c.open_dim += (k > 7 ? "|" : "") + f[k];
  }

  // Aux rows are replaced as a whole: a loaded row that is not in the text disappears. Money rows
  // differ, as accounts without a row in #M keep their loaded amounts.
  FAux.clear();
  for (const std::vector<std::string>& f : secA) {
    if (f.size() < 14) continue;
    const int32_t ci = accountOf(f, 0, 1);
    if (ci < 0) {
      logDraft("local draft aux skip code=" + f[0]);
      continue;
    }
    TBeginDraftAux a;
    a.code_id = FCodes[size_t(ci)].id;
    a.code_sn = FCodes[size_t(ci)].sn;
    a.aux_type = i32(f, 2);
    const int32_t item = i32(f, 3);
    const auto mapped = itemMap.find(item);
    a.item_id = mapped == itemMap.end() ? item : mapped->second;
    for (size_t k = 0; k < 9; ++k) a.v[k] = i64(f, 4 + k);
    a.item_name = f[13];
    if (f.size() > 14) a.fa_years = i32(f, 14);
    if (f.size() > 15) a.fa_code1602_id = i32(f, 15);
    if (f.size() > 16) a.fa_expense_id = i32(f, 16);
    if (f.size() > 17) a.fa_accum = std::max<int64_t>(0, i64(f, 17));
    FAux.push_back(std::move(a));
  }

  // Money rows by id, else code, else serial; a code map keeps large drafts linear.
  std::unordered_map<std::string, int32_t> byCode;
  // try_emplace keeps the first account if a code occurs twice, the same choice as the search by
  // code for new accounts above.
  for (size_t k = 0; k < FCodes.size(); ++k) byCode.try_emplace(FCodes[k].code, int32_t(k));
  for (const std::vector<std::string>& f : secM) {
    if (f.size() < 15) continue;
    int32_t ci = CodeIndexById(mapAcc(i32(f, 0)));
    if (ci < 0 && !f[1].empty()) {
      const auto it = byCode.find(f[1]);
      if (it != byCode.end()) ci = it->second;
    }
    if (ci < 0) ci = CodeIndexBySn(uint64_t(i64(f, 2)));
    if (ci < 0) {
      logDraft("local draft money skip code=" + f[1]);
      continue;
    }
    TBeginDraftMoney& m = FMoney[size_t(EnsureMoney(FCodes[size_t(ci)].id, FCodes[size_t(ci)].sn))];
    // Fields 0 to 2 identify the account, so slot 1 comes from field 3 and slot 12 from field 14,
    // which is why a row needs at least 15 fields.
    for (int k = 1; k <= 12; ++k) m.slot(k) = i64(f, size_t(2 + k));
  }

  // These calls come last because FAux, FMoney and FCodes are complete only here.
  SumAllAuxHosts();
  RecountChildren();
  RebuildIndex();
  ClearFlagCache();
  logDraft("local draft apply money=" + std::to_string(secM.size()) + " aux=" + std::to_string(FAux.size()) +
           " code=" + std::to_string(secC.size()));
  return {};
}

// ---- autosave and actions ----

void TAcBeginDraft::AutoSaveLocalDraft() {
  if (!cacheExists() || !pageHostExists() || !IsFirstPeriod()) return;
  std::string text, key;
  {
    // The text is built under the lock so that it shows one consistent state, and stored after the
    // release so that the storage hook does not run while FGate is held. During a load nothing is
    // written, as a partial draft would replace a good one.
    std::lock_guard g(FGate);
    if (FSuppressLocalSave || !FOk.load() || FLoading.load()) return;
    text = LocalDraftText();
  }
  key = LocalDraftKey();
  storeText(key, text);
  logDraft("local draft autosave len=" + std::to_string(utf8Length(text)));
}

std::string TAcBeginDraft::LocalDraft(const std::string& actionText) {
  // Case and surrounding blanks do not matter. "have" answers "1" or "0"; "clear", "save" and
  // "use" return an empty string or a message, and an unknown action also returns an empty string.
  const std::string action = asciiLowerCase(TrimBlanks(actionText));
  if (!cacheExists() || !pageHostExists()) return action == "have" ? "0" : "期初草稿未就绪";
  const std::string key = LocalDraftKey();
  if (action == "have") {
    // Merely asking deletes the stored draft once the book is past its first period.
    if (IsPastFirstPeriod()) {
      storeText(key, "");
      logDraft("local draft drop past first period");
      return "0";
    }
    const std::string stored = storedText(key);
    // Only the prefix is tested. "1" means that a draft is stored, not that "use" will accept it;
    // the full header check happens when it is applied.
    return IsFirstPeriod() && stored.size() >= 2 && stored.starts_with("B1") ? "1" : "0";
  }
  if (action == "clear") {
    storeText(key, "");
    logDraft("local draft clear");
    return {};
  }
  if (action == "save") {
    if (!IsFirstPeriod()) return "当前不是账套启用期间，不能保存期初草稿";
    if (!FOk.load()) return "期初数据还没装载完";
    AutoSaveLocalDraft();
    return {};
  }
  if (action == "use") {
    if (!IsFirstPeriod()) {
      // The text is dropped only when the period is known to be past; with unreadable settings it
      // stays for a later try.
      if (IsPastFirstPeriod()) storeText(key, "");
      return "当前不是账套启用期间，不能使用期初草稿";
    }
    if (!FOk.load()) return "期初数据还没装载完";
    const std::string stored = storedText(key);
    std::string pack, work;
    {
      std::lock_guard g(FGate);
      // A load still on its way would be overwritten by its own answers.
      if (FLoading.load()) return "期初数据还没装载完";
      const std::string msg = ApplyLocalDraftText(stored);
      if (!msg.empty()) return msg;
      // Copied while the lock is held, so the page work below can run after its release and still
      // use values that belong to the draft just applied.
      pack = AuxPack();
      work = FHostWork;
    }
    std::shared_ptr<TPageModelPage> page = work.empty() ? nullptr : pageHostGetHtmlByWorkName(work);
    // Falls back to the current page when no host work name is set or its page is not found. With
    // no page at all the draft is still applied.
    if (!page) page = pageHostCurHtml();
    if (page) {
      page->setJsValue("", "begin_aux_pack", pack);
      for (const char* name : {"aux_keep_flag", "isChanged", "skip_balance_init"}) page->setJsValue("", name, "1");
    }
    FillExcelFromDraft();
    logDraft("local draft use len=" + std::to_string(utf8Length(stored)));
    return {};
  }
  return {};
}
