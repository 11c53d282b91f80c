// An imported opening sheet turned into draft content: new accounts with generated codes,
// amounts of matched and new accounts, auxiliary lines with their items, opened kinds and
// dimension groups. The whole import runs under FGate and is undone on any refusal.
#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <unordered_set>

#include "balance/begin_draft.h"
#include "cache/code_levels.h"
#include "runtime/big_number.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {

constexpr const char* kBeginImportDraft = "期初草稿";
constexpr const char* kBeginImportImport = "期初导入";
// How many kept accounts the apply names before it only counts them.
constexpr int32_t kKeptNamed = 3;


// Turns a sheet amount into the whole number a money slot holds, the amount times ten to the power
// of places: with two places 12.5 becomes 1250. It goes through decimal text of four places rather
// than multiplying the double.
int64_t scaledAmount(double v, int32_t places) {
  return TBigNumber::New(FloatToPlacesText(v, 4, false), places)->asInt64(-1);
}

// Counts the dashes, so "a-b-c" has depth 3 and a path with none, even an empty one, has depth 1.
int32_t depthOf(const std::string& path) { return int32_t(std::count(path.begin(), path.end(), '-')) + 1; }

}  // namespace

// Orders indexes into rows, not the rows themselves, so ParentRow and HostRow keep pointing at the
// right entries. The sort is stable: rows of equal depth keep their sheet order and so receive
// their codes in that order. Each index in list must be valid for rows, as nothing here checks it.
void SortNewRowsByDepth(const std::vector<TBeginRowSnap>& rows, std::vector<int32_t>& list) {
  std::stable_sort(list.begin(), list.end(), [&rows](int32_t a, int32_t b) {
    return depthOf(rows[size_t(a)].Path) < depthOf(rows[size_t(b)].Path);
  });
}

// Entry i describes FCodes[i], so a position found in the snapshot is also a position in FCodes
// until accounts are added or removed.
void TAcBeginDraft::CopyAccSnap(std::vector<TBeginAccSnap>& acc) {
  acc.assign(FCodes.size(), {});
  int32_t pending = 0;
  for (size_t i = 0; i < FCodes.size(); ++i) {
    const TBeginDraftCode& c = FCodes[i];
    TBeginAccSnap& s = acc[i];
    s.Id = IntText(c.id);
    s.Title = c.title;
    s.FullPath = FullTitle(int32_t(i));
    s.Child = c.child_count;
    s.Fx = c.fx;
    s.Stopped = c.is_stop == 1;
    s.Sn = IntText(int64_t(c.sn));
    s.Code = c.code;
    // A kind counts as on when either the account's own field or the draft's open mark says so;
    // the same holds for the four below.
    s.Dept = c.account_department == 1 || c.open_dept;
    s.Person = c.account_person == 1 || c.open_person;
    s.Supplier = c.account_supplier == 1 || c.open_supplier;
    s.Customer = c.account_customer == 1 || c.open_customer;
    s.Fa = c.is_fixed_assets == 1 || c.open_fa;
    const std::string dims = EffectiveDims(c);
    // Only the first dimension group is reported: "12,15" gives DimId 12, while an empty list or a
    // leading "0" gives 0.
    const std::string first = dims.substr(0, dims.find(','));
    s.DimId = first.empty() || first == "0" ? 0 : TextToInt32Def(TrimBlanks(first), 0);
    s.Aux = s.Dept || s.Person || s.Supplier || s.Customer || s.Fa || s.DimId > 0;
    if (c.pending_new) ++pending;
  }
  WriteLog("copyAccSnap n=" + IntText(int64_t(acc.size())) + " pending=" + IntText(pending), kBeginImportImport, 2);
}

// Builds the next code directly below parentCode by taking the smallest unused number of that
// level and padding it with zeros. With a child width of two, 100101, 100102 and 100104 under 1001
// yield 100103. The result is added to allocated; an empty parent code or a full level yields an
// empty string, which ApplyImport turns into a refusal.
std::string TAcBeginDraft::AllocChildCode(const std::string& parentCode, std::set<std::string>& allocated) {
  if (parentCode.empty()) return {};
  const std::string f = CodeFormat();
  std::string work = parentCode;
  // A parent code that fits no level is cut to its first character. If that fits none either, the
  // new code is a first-level one: the character stays as prefix and the number fills the rest of
  // the level. With "1" and a first level four wide, the prefix is "1", the width 3 and the first
  // candidate 1001.
  if (CodeLevel(work, f) == 0) work = parentCode.substr(0, 1);
  const int32_t a = CodeLevel(work, f);
  std::string prefix;
  int32_t width = 0;
  if (a >= 1) {
    prefix = work;
    width = CodeLevelWidth(a + 1, f);
  } else {
    prefix = parentCode.substr(0, 1);
    width = CodeLevelWidth(1, f) - 1;
  }
  if (width <= 0) width = 1;
  // Beyond 18 digits the numbers no longer fit; such a level is never full in practice.
  const int32_t digits = std::min(width, 18);
  // Ends as the largest number of the level: two digits give 99.
  int64_t top = 1;
  for (int32_t i = 0; i < digits; ++i) top *= 10;
  --top;
  // The numbers in use, sorted: the smallest gap is found without a table of the level.
  std::set<int64_t> used;
  // Only codes exactly one level below the prefix count. Deeper descendants differ in length,
  // tails with other characters than digits are passed over, and a tail of zeros is ignored
  // because numbering starts at 1.
  auto mark = [&](const std::string& code) {
    if (code.size() != prefix.size() + size_t(width) || !code.starts_with(prefix)) return;
    const std::string tail = code.substr(prefix.size());
    if (!std::all_of(tail.begin(), tail.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return;
    const int64_t k = TextToInt64Def(tail, 0);
    if (k >= 1 && k <= top) used.insert(k);
  };
  // An account already in FCodes may also stand in allocated; the set absorbs the duplicate.
  for (const TBeginDraftCode& c : FCodes) mark(c.code);
  for (const std::string& c : allocated) mark(c);
  // The set runs in ascending order, so the first number that differs from k marks a gap: 1, 2, 4
  // stops at 3, and 1, 2, 3 runs out with k at 4.
  int64_t k = 1;
  for (int64_t u : used) {
    if (u != k) break;
    ++k;
  }
  if (k > top) return {};
  std::string n = IntText(k);
  const std::string code = prefix + std::string(size_t(width) > n.size() ? size_t(width) - n.size() : 0, '0') + n;
  allocated.insert(code);
  return code;
}

// Reads parent_id, so that must be set first. Since parents are created before children, a stopped
// account passes its state down through several new levels; without a parent the account is not
// stopped.
void TAcBeginDraft::InheritStop(TBeginDraftCode& code) {
  const int32_t pi = code.parent_id > 0 ? CodeIndexById(code.parent_id) : -1;
  code.is_stop = pi >= 0 ? FCodes[size_t(pi)].is_stop : 0;
}

// Empties a leaf that is about to become a parent. Slots 1, 4, 5 and 8 (d1, d4, e1, e4) are left
// as they are; an unknown account or one without a money row is ignored.
void TAcBeginDraft::ClearOwnMoney(int32_t codeId) {
  const int32_t ci = CodeIndexById(codeId);
  if (ci < 0) return;
  const int32_t mi = MoneyIndexBySn(FCodes[size_t(ci)].sn);
  if (mi < 0) return;
  TBeginDraftMoney& m = FMoney[size_t(mi)];
  for (int k : {2, 3, 6, 7, 9, 10, 11, 12}) m.slot(k) = 0;
}

// Appends without looking for an equal line and fills only v[1] and v[2], which are d2 and d3. The
// host's money row is not touched here; ApplyImport sums the lines into the hosts once all are
// added.
void TAcBeginDraft::AddAuxLine(int32_t codeId, uint64_t sn, int32_t auxType, int32_t itemId, int32_t years,
                               const std::string& name, double debit, double credit) {
  TBeginDraftAux a;
  a.code_id = codeId;
  a.code_sn = sn;
  a.aux_type = auxType;
  a.item_id = itemId;
  a.fa_years = years;
  a.item_name = name;
  a.v[1] = scaledAmount(debit, FPlacesMoney);
  a.v[2] = scaledAmount(credit, FPlacesMoney);
  FAux.push_back(std::move(a));
}

// Works in a fixed order: new accounts, dimension groups, opened kinds, amounts, auxiliary lines,
// then sums and notes. Later steps rely on the ids that account creation writes into the rows. An
// empty return means success, other text is the refusal shown to the caller.
std::string TAcBeginDraft::ApplyImport() {
  std::string zeroNote;
  {
    std::lock_guard g(FGate);
    // Returns directly instead of through refuse, since nothing has been copied or changed yet.
    if (!FOk.load() || FLoading.load()) return "期初草稿未就绪";
    TBeginImportWorkspace& w = FImport;
    // What a refusal puts back: the import changes nothing or everything.
    const std::vector<TBeginDraftCode> codes0 = FCodes;
    const std::vector<TBeginDraftMoney> money0 = FMoney;
    const std::vector<TBeginDraftAux> aux0 = FAux;
    const std::vector<TBeginDraftItem> items0 = FItems;
    const int64_t nextTemp0 = FNextTempId;
    const std::vector<TBeginRowSnap> rows0 = w.ImportRows;
    // The vectors go back first and the indexes are rebuilt after them, because the indexes store
    // positions in the vectors and would otherwise still name removed accounts.
    auto refuse = [&](std::string msg) {
      FCodes = codes0;
      FMoney = money0;
      FAux = aux0;
      FItems = items0;
      FNextTempId = nextTemp0;
      w.ImportRows = rows0;
      w.ImportAllocatedCodes.clear();
      RebuildIndex();
      RecountChildren();
      ClearFlagCache();
      WriteLog("import refused " + msg, kBeginImportDraft, 2);
      return msg;
    };
    w.ImportAllocatedCodes.clear();
    std::vector<TBeginRowSnap>& rows = w.ImportRows;
    const int32_t nRows = int32_t(rows.size());

    // New accounts, parents before children.
    w.ImportNewRowList.clear();
    for (int32_t r = 0; r < nRows; ++r)
      if (rows[size_t(r)].WantNew) w.ImportNewRowList.push_back(r);
    SortNewRowsByDepth(rows, w.ImportNewRowList);
    for (int32_t r : w.ImportNewRowList) {
      TBeginRowSnap& row = rows[size_t(r)];
      int32_t p = row.ParentId;
      // A parent that is itself new has no id in the sheet data; the depth order ensures its row
      // was handled earlier and carries its RealId.
      if (p < 1 && row.ParentRow >= 0 && row.ParentRow < nRows) p = std::max(0, rows[size_t(row.ParentRow)].RealId);
      const int32_t pi = p > 0 ? CodeIndexById(p) : -1;
      std::string parentCode = pi >= 0 ? FCodes[size_t(pi)].code : std::string();
      if (parentCode.empty() && p > 0) return refuse("科目" + row.LeafName + "挂不上已有上级");
      // A row without any parent takes the first character of its own code as the class for a
      // first-level code. If a parent row is named but has no id, parentCode stays empty, no code
      // is made and the import is refused.
      if (parentCode.empty() && row.ParentRow < 0 && !row.AccCode.empty()) parentCode = row.AccCode.substr(0, 1);
      row.ParentId = p;
      row.AllocCode = AllocChildCode(parentCode, w.ImportAllocatedCodes);
      if (row.AllocCode.empty()) return refuse("科目" + row.LeafName + "没能生成编码");
      TBeginDraftCode c;
      c.id = NextTempId();
      c.sn = NewSn();
      while (CodeIndexBySn(c.sn) >= 0) ++c.sn;
      c.code = row.AllocCode;
      c.title = row.LeafName;
      c.parent_id = p;
      c.pending_new = true;
      bool parentWasLeaf = false;
      if (pi >= 0) {
        // This reference must not be used after the push_back below, which may move FCodes; from
        // there on the parent is reached through its index pi.
        const TBeginDraftCode& parent = FCodes[size_t(pi)];
        c.level = parent.level + 1;
        c.fx = parent.fx;
        c.code_type = parent.code_type;
        c.paper_type = parent.paper_type;
        c.is_number_price = parent.is_number_price;
        c.is_fixed_assets = parent.is_fixed_assets;
        parentWasLeaf = parent.child_count == 0;
      } else {
        c.level = 1;
        c.fx = 1;
      }
      InheritStop(c);
      // Taken before c is moved into FCodes.
      const int32_t id = c.id;
      const uint64_t sn = c.sn;
      FCodes.push_back(std::move(c));
      // Indexed and counted in place: a whole rebuild per new account makes a large sheet quadratic.
      const int32_t at = int32_t(FCodes.size() - 1);
      FCodeById[id] = at;
      FCodeBySn[sn] = at;
      // Happens for the first new child only: the count raised on the next line makes the parent a
      // non-leaf for its later children.
      if (parentWasLeaf) ClearOwnMoney(p);
      if (pi >= 0) ++FCodes[size_t(pi)].child_count;
      // Rows below this one, the amounts and the auxiliary lines find the new account through
      // these two values.
      row.RealId = id;
      row.RealSn = IntText(int64_t(sn));
      EnsureMoney(id, sn);
      WriteLog("import new id=" + IntText(id) + " code=" + row.AllocCode + " stop=" + IntText(FCodes.back().is_stop) +
                   " parent=" + IntText(p),
               kBeginImportDraft, 2);
    }

    // New dimension groups: "|NG" + id + "=" + name.
    const std::string& groups = w.ImportNewGroups;
    // "|NG5=Region|NG6=Line" gives id 5 with Region, then id 6 with Line. A blank name is skipped,
    // and an entry without "=" ends the scan.
    for (size_t at = groups.find("|NG"); at != std::string::npos; at = groups.find("|NG", at)) {
      const size_t eq = groups.find('=', at + 3);
      if (eq == std::string::npos) break;
      const std::string id = groups.substr(at + 3, eq - at - 3);
      const size_t end = groups.find('|', eq + 1);
      const std::string name = groups.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
      if (!TrimBlanks(name).empty()) EnsureItem(cs_ac_account_item, 0, name, 0, TextToInt32Def(TrimBlanks(id), 0));
      at = eq;
    }

    for (const TBeginOpenAuxSnap& o : w.ImportOpenAux) {
      const int32_t id = TextToInt32Def(TrimBlanks(o.AccId), 0);
      if (id > 0) OpenAuxType(id, o.AuxType);
    }

    // A parent shows its subtree's sums: an amount of its own would be counted twice.
    auto setAmounts = [&](int32_t ci, const TBeginRowSnap& row) {
      if (FCodes[size_t(ci)].child_count > 0) {
        WriteLog("import amount parent skip id=" + IntText(FCodes[size_t(ci)].id), kBeginImportDraft, 2);
        return;
      }
      SetMoneySlots(ci, scaledAmount(row.Debit, FPlacesMoney), scaledAmount(row.Credit, FPlacesMoney), 0, 0);
    };
    // Amounts of matched accounts come after the new accounts exist, so a matched account that has
    // just gained a child is already a parent and setAmounts skips it. Hits marked in
    // ImportAuxFlags get no amount here.
    for (const TBeginRowSnap& row : rows) {
      if (!row.WantAmt) continue;
      if (row.Hit >= 0 && size_t(row.Hit) < w.ImportAuxFlags.size() && w.ImportAuxFlags[size_t(row.Hit)]) continue;
      if (row.Hit < 0 || size_t(row.Hit) >= w.ImportAccounts.size()) continue;
      const int32_t ci = CodeIndexById(TextToInt32Def(TrimBlanks(w.ImportAccounts[size_t(row.Hit)].Id), 0));
      if (ci >= 0) setAmounts(ci, row);
    }
    for (const TBeginRowSnap& row : rows) {
      if (!row.WantNew || row.RealId <= 0) continue;
      const int32_t ci = CodeIndexById(row.RealId);
      if (ci >= 0) setAmounts(ci, row);
    }

    // Auxiliary lines: a host's earlier lines go with its first line of this import.
    std::unordered_set<int32_t> reached;
    // Host, department item and lower-cased name of the lines of kind -5 already written.
    std::set<std::tuple<int32_t, int32_t, std::string>> cards;
    int64_t cleared = 0, written = 0;
    for (const TBeginAuxLineSnap& l : w.ImportAuxLines) {
      // Tested before the host is cleared, so a host whose imported lines are all zero keeps its
      // earlier lines.
      if (std::fabs(l.Debit) < 0.0001 && std::fabs(l.Credit) < 0.0001) continue;
      int32_t id = TextToInt32Def(TrimBlanks(l.AccId), 0);
      uint64_t sn = uint64_t(TextToInt64Def(TrimBlanks(l.AccSn), 0));
      // A host created by this import has its id and sn only in its row, so the row's values
      // replace those of the line.
      if (l.HostRow >= 0 && l.HostRow < nRows) {
        const TBeginRowSnap& host = rows[size_t(l.HostRow)];
        if (host.RealId > 0) id = host.RealId;
        if (!host.RealSn.empty()) sn = uint64_t(TextToInt64Def(host.RealSn, 0));
      }
      int32_t ci = CodeIndexById(id);
      if (ci < 0) ci = CodeIndexBySn(sn);
      if (ci < 0) return refuse("辅助明细找不到宿主科目");
      const int32_t hostId = FCodes[size_t(ci)].id;
      const uint64_t hostSn = FCodes[size_t(ci)].sn;
      // insert reports true only for a host's first line; clearing on each line would remove the
      // lines this import has just added.
      if (reached.insert(hostId).second) {
        const size_t before = FAux.size();
        std::erase_if(FAux, [hostId](const TBeginDraftAux& a) { return a.code_id == hostId; });
        cleared += int64_t(before - FAux.size());
      }
      int32_t item = l.ItemId;
      const std::string name(TrimBlanks(l.Token));
      if (l.AutoNew && l.AuxType != -5)
        item = EnsureItem(AuxTypeScene(l.AuxType), AuxTypeItemTyp(l.AuxType), name, l.AuxType > 0 ? l.AuxType : 0, 0);
      // Here the item is the department, or 0 when none is given, and the line's own name is kept
      // as text in item_name.
      if (l.AuxType == -5) {
        item = 0;
        const std::string dept(TrimBlanks(l.DeptName));
        if (!dept.empty() && !FindItem(cs_conf_department, 0, dept, item))
          item = EnsureItem(cs_conf_department, 0, dept, 0, 0);
        // A second line with the same host, department and name, ignoring ASCII case, is dropped
        // together with its amounts.
        if (!cards.emplace(hostId, item, asciiLowerCase(name)).second) continue;
      }
      OpenAuxType(hostId, l.AuxType);
      AddAuxLine(hostId, hostSn, l.AuxType, item, l.FaYears, name, l.Debit, l.Credit);
      ++written;
    }
    WriteLog("import aux clear=" + IntText(cleared) + " write=" + IntText(written) + " codes=" + IntText(int64_t(reached.size())),
             kBeginImportDraft, 2);
    // Runs after both the plain amounts and the lines are in place, so the hosts' totals reflect
    // the final lines.
    SumAllAuxHosts();
    RecountChildren();
    ClearFlagCache();
    StorePickLists();
    zeroNote = w.ImportZeroYearNote;

    // The import fills only what the sheet names: the openings of the other accounts stay, and
    // the user is told which, so that a trial balance off by them is no puzzle.
    std::unordered_set<int32_t> named(reached.begin(), reached.end());
    for (const TBeginRowSnap& row : rows) {
      if (row.RealId > 0) named.insert(row.RealId);
      if (row.Hit >= 0 && size_t(row.Hit) < w.ImportAccounts.size())
        named.insert(TextToInt32Def(TrimBlanks(w.ImportAccounts[size_t(row.Hit)].Id), 0));
    }
    double scale = 1;
    for (int32_t i = 0; i < FPlacesMoney; ++i) scale *= 10;
    std::string kept;
    int32_t keptCount = 0;
    for (const TBeginDraftCode& c : FCodes) {
      // Parents are left out because their leaves are looked at one by one.
      if (c.child_count != 0 || named.count(c.id)) continue;
      const int32_t mi = MoneyIndexBySn(c.sn);
      if (mi < 0) continue;
      const int64_t d = FMoney[size_t(mi)].slot(2), cr = FMoney[size_t(mi)].slot(3);
      if (d == 0 && cr == 0) continue;
      // Counting goes on past the named ones: with five kept accounts, three are listed and the
      // closing text gives 5.
      if (++keptCount > kKeptNamed) continue;
      std::string item = c.code + " " + c.title;
      if (d != 0) item += " 借" + FloatToPlacesText(double(d) / scale, FPlacesMoney, true);
      if (cr != 0) item += " 贷" + FloatToPlacesText(double(cr) / scale, FPlacesMoney, true);
      kept += (kept.empty() ? "" : "、") + item;
    }
    if (keptCount > kKeptNamed) kept += " 等 " + IntText(keptCount) + " 个科目";
    w.ImportKeptNote = kept;
  }
  // Called after the block has released FGate; AutoSaveLocalDraft takes the lock itself.
  NotifyChanged("rows");
  AutoSaveLocalDraft();
  if (!zeroNote.empty()) WriteLog(zeroNote, kBeginImportDraft, 2);
  return {};
}
