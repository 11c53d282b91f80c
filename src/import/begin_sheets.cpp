// Opening-balance sheets: the money column groups, the rows with their tree levels and
// auxiliary items, which rows are leaves, and the company and period above the heading.
#include <algorithm>
#include <unordered_map>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/app_flags.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "xlsx/cell_ref.h"

namespace {

// Turns an opening-balance sheet into rows that carry a path in the account tree, an optional
// auxiliary item and the amounts of the money groups. CollectBeginRows drives the work and needs
// FLayout filled beforehand: it has BuildBeginMoneyGroups match the columns, reads the rows from
// top to bottom, then marks leaves and looks for the unit name and period. The reading order
// matters, because a row finds its parent among the rows before it. FBeginRows can already hold
// rows of earlier calls, so leaves are worked out again over the whole list.
constexpr const char* kBeginLog = "ExcelAC.Begin";
constexpr size_t kLevelStackSize = 32;
constexpr int32_t kMaxBeginGroups = 8;
constexpr int32_t kMaxHeadingCols = 40;

struct TGroupOffer {
  int32_t kind;
  const char* title;
  // These are indexes into roleCol in BuildBeginMoneyGroups, and 0 means that the group has no
  // such column. A pair uses the first two, a balance group the last two.
  int32_t debitRole, creditRole, balRole, dirRole;
};

// The table's order: each debit/credit pair, then its balance-with-direction alternative.
constexpr TGroupOffer kGroupOffers[] = {
    {1, "期初借/贷", 3, 4, 0, 0},  {5, "期初余额+方向", 0, 0, 5, 6}, {2, "年初借/贷", 11, 12, 0, 0},
    {6, "年初余额+方向", 0, 0, 13, 6}, {3, "余额借/贷", 14, 15, 0, 0},   {7, "余额+方向", 0, 0, 16, 17},
    {4, "期末借/贷", 7, 8, 0, 0},  {8, "期末余额+方向", 0, 0, 9, 10},
};

}  // namespace

// Works in two passes: the heading cells are first reduced to one column number per role, then the
// offers are checked against those roles. The groups keep the table's order, and CollectBeginRows
// stores the amounts of group k in slot k of a row.
void TExcelACParser::BuildBeginMoneyGroups() {
  FBeginGroups.Clear();
  const int32_t r = FLayout.HeaderRow;
  if (r <= 0) return;
  const int32_t n = std::min(FLayout.MaxCol > 0 ? FLayout.MaxCol : SheetMaxCol(r), kMaxHeadingCols);
  int32_t roleCol[18] = {};
  const bool twoRow = IsTwoRowBeginHeading(r);
  for (int32_t c = 1; c <= n; ++c) {
    std::string t, u;
    BeginHeadingPair(r, c, twoRow, u, t);
    int32_t role = 0;
    // The two heading texts are joined when the lower one alone has no role. A lower text that
    // already has a role keeps it, whatever stands above.
    if (!u.empty() && u != t && ClassifyBeginHeader(t) == 0) role = ClassifyBeginHeader(u + t);
    if (role == 0) role = ClassifyBeginHeader(t);
    // The leftmost column with a role wins, so a repeated heading further right does not move it.
    // The range test also keeps the index inside roleCol.
    if (role >= 3 && role <= 17 && roleCol[role] == 0) roleCol[role] = c;
  }
  for (const TGroupOffer& o : kGroupOffers) {
    // A balance group is offered only where its sheet has no debit/credit pair.
    if (o.balRole) {
      // The first role of the matching pair; its credit role is the next number. One column of the
      // pair is enough to withhold the balance group. With role 3 in column 4 and role 4 in column
      // 5, kind 1 is added and kind 5 is passed over.
      const int32_t pairDebit = o.kind == 5 ? 3 : o.kind == 6 ? 11 : o.kind == 7 ? 14 : 7;
      if (roleCol[pairDebit] || roleCol[pairDebit + 1]) continue;
    }
    TExcelACBeginMoneyGroup g;
    g.GroupKind = o.kind;
    g.Title = o.title;
    g.DebitCol = o.debitRole ? roleCol[o.debitRole] : 0;
    g.CreditCol = o.creditRole ? roleCol[o.creditRole] : 0;
    g.BalCol = o.balRole ? roleCol[o.balRole] : 0;
    g.DirCol = o.dirRole ? roleCol[o.dirRole] : 0;
    if (FBeginGroups.Count() >= kMaxBeginGroups) continue;
    if (g.DebitCol == 0 && g.CreditCol == 0 && g.BalCol == 0) continue;
    // A pair needs both of its columns; one side alone is not offered as a group.
    if ((g.DebitCol == 0) != (g.CreditCol == 0)) continue;
    // A balance column without a direction column is dropped, as nothing would tell a debit
    // balance from a credit one.
    if (g.DebitCol == 0 && g.CreditCol == 0 && g.DirCol == 0) continue;
    FBeginGroups.Add(g);
  }
  WriteLog(FormatText("[ExcelAC.Begin] sheet=%s acc=%d/%d code=%d groups=%d", FActiveSheetName, FLayout.ColAccount,
                      FLayout.ColAccountName, FLayout.ColSheetCode, FBeginGroups.Count()),
           kBeginLog, kImportLogLevel);
}

// Leading blanks come first, two for one level, and a full-width blank counts as one: four blanks
// give 4 / 2 + 1 = 3. Without blanks the code length decides: 1001 gives (4 + 1) / 2 = 2 and
// 100101 gives 3. With neither, the level is 1.
int32_t TExcelACParser::GuessBeginRowLevel(std::string_view AName, std::string_view ACode) {
  int32_t n = 0;
  size_t pos = 0;
  char32_t cp;
  while (utf8Next(AName, pos, cp) && (cp == U' ' || cp == U'\u3000')) ++n;
  if (n > 0) return n / 2 + 1;
  const std::string_view code = TrimBlanks(ACode);
  return code.empty() ? 1 : int32_t((utf8Length(code) + 1) / 2);
}

std::string TExcelACParser::CleanBeginName(std::string_view AText) {
  std::string s = NormalizeAccountName(AText);
  // Both separators end up as a single "-", so paths built from differently written names can be
  // compared as plain strings. One pass can leave a double dash behind ("---" becomes "--"), hence
  // the loop that follows.
  replaceAllText(s, "_", "-");
  while (s.find("--") != std::string::npos) replaceAllText(s, "--", "-");
  return s;
}

void TExcelACParser::CollectBeginRows() {
  if (FLayout.HeaderRow <= 0) return;
  if (OpeningWorkbookLoaded()) {
    // While an opening workbook is loaded, sheets with index 1 or more are skipped and the others
    // start from empty lists, so parsing again does not double the rows. Otherwise rows add up
    // from call to call.
    if (FActiveSheetIndex >= 1) return;
    FBeginRows.Clear();
    FBeginIssues.Clear();
    FBeginBlocked = false;
  }
  BuildBeginMoneyGroups();
  if (FBeginGroups.Count() == 0) return;
  FCollectSawBeginSheet = true;
  const TExcelACLayout& L = FLayout;
  const int32_t first = L.ListDataStartRow >= 1 ? L.ListDataStartRow : L.HeaderRow + 1;
  const int32_t last = SheetMaxRow();
  auto rowName = [&](int32_t r) {
    std::string name = L.ColAccountName > 0 ? CellText(r, L.ColAccountName) : std::string();
    if (name.empty()) name = CellText(r, std::max(L.ColAccount, 1));
    return name;
  };
  std::vector<std::string> dashCells;
  int32_t dashFirst = 0, dashLast = 0;
  auto readAmount = [&](int32_t ARow, int32_t ACol, double& AAmount) {
    ReadAmountCell(ARow, ACol, AAmount);
    // A missing column has no cell to name in the hint, so it stops here with the amount already
    // set to 0.
    if (ACol < 1 || !IsDashAmountText(CellText(ARow, ACol))) return;
    dashCells.push_back(FActiveSheetName + "!" + VEKXlsx::ColIndexToLetters(ACol) + std::to_string(ARow) + "“" +
                        CellText(ARow, ACol) + "”");
    if (dashFirst == 0) dashFirst = ARow;
    dashLast = ARow;
  };
  int32_t nd = 0, nu = 0;
  for (int32_t r = first; r <= last; ++r) {
    const std::string name = rowName(r);
    nd += containsText(name, "-") ? 1 : 0;
    nu += containsText(name, "_") ? 1 : 0;
  }
  // One separator is chosen for the whole sheet by counting the names that contain it, and "-"
  // wins a tie. Counts of 3 and 3 give "-", 2 and 5 give "_". With neither, the names are taken as
  // plain names and the tree comes from levels and codes.
  const std::string sep = nd > 0 && nd >= nu ? "-" : nu > 0 ? "_" : "";

  std::vector<TExcelACBeginMoneyGroup> groups;
  TExcelACBeginMoneyGroup g;
  for (int32_t k = 0; k < FBeginGroups.Count(); ++k)
    if (FBeginGroups.TryGetItem(k, g)) groups.push_back(g);
  std::vector<std::pair<int32_t, std::string>> stack;
  // Rows read so far by their account code: a code that continues one of them is that
  // account's sub-account, whatever the indentation or the code length says.
  std::unordered_map<std::string, std::pair<int32_t, std::string>> codeRows;
  auto codeParent = [&](const std::string& ACode) -> const std::pair<int32_t, std::string>* {
    std::vector<size_t> cuts;
    std::vector<std::string> segments;
    if (SplitCodeByBookPattern(ACode, segments)) {
      size_t at = 0;
      // The end of each segment but the last is a possible parent code. Segments of 4, 2 and 2
      // digits give the cuts 4 and 6, reversed to 6 and 4 so that the nearest ancestor is tried
      // first.
      for (size_t k = 0; k + 1 < segments.size(); ++k) cuts.push_back(at += segments[k].size());
      std::reverse(cuts.begin(), cuts.end());
    } else {
      // Without a usable pattern each shorter prefix is tried, longest first: for 100101 the cuts
      // run from 5 down to 1.
      for (size_t n = ACode.size(); n-- > 1;) cuts.push_back(n);
    }
    for (const size_t n : cuts)
      if (const auto it = codeRows.find(ACode.substr(0, n)); it != codeRows.end()) return &it->second;
    return nullptr;
  };
  for (int32_t r = first; r <= last; ++r) {
    // Stopping here keeps the rows added so far but skips the leaf marks, the dash hint and the
    // search for unit and period.
    if (Stopping()) return;
    std::string name = L.ColAccountName > 0 ? CellText(r, L.ColAccountName) : std::string();
    if (name.empty() && L.ColAccount > 0) name = CellText(r, L.ColAccount);
    const std::string codeText = L.ColSheetCode > 0 ? CellText(r, L.ColSheetCode) : std::string();
    name = std::string(TrimBlanks(name));
    // Total rows repeat the sums of other rows and would otherwise enter the tree as accounts.
    if (name.empty() || containsText(name, "合计") || containsText(name, "小计")) continue;
    ++FCollectScanRows;
    std::string digits, auxCand, namePath;
    if (!codeText.empty()) SplitAccountFieldList(codeText, digits, auxCand, namePath);
    if (digits.empty()) SplitAccountFieldList(name, digits, auxCand, namePath);
    std::string code = digits, aux = auxCand;
    if (name.empty() && !namePath.empty()) name = namePath;
    // The length test must come first: more than four characters means at least five bytes, so
    // begin() + 4 stays inside the name.
    if (code.empty() && utf8Length(name) > 4 &&
        std::all_of(name.begin(), name.begin() + 4, [](char c) { return c >= '0' && c <= '9'; })) {
      SplitAccountFieldList(name, digits, auxCand, namePath);
      code = digits;
      if (!auxCand.empty()) aux = auxCand;
      name = std::string(TrimBlanks(namePath));
    }
    std::string leaf = name, parentPath, path;
    const int32_t codeLevel = code.empty() ? 0 : std::max(1, GuessListLevelByAccDigits(code));
    int32_t level, parentLevel;
    if (!sep.empty() && containsText(name, sep)) {
      // The name itself spells out the path, so the stack is neither read nor changed. With "-" as
      // separator, A-B-C gives the parent path A-B, the leaf C and level 3.
      path = name;
      replaceAllText(path, sep, "-");
      const size_t dash = path.rfind('-');
      parentPath = path.substr(0, dash);
      leaf = path.substr(dash + 1);
      level = 1 + int32_t(std::count(path.begin(), path.end(), '-'));
      parentLevel = 0;
    } else {
      level = GuessBeginRowLevel(name, code);
      if (codeLevel > 1) level = codeLevel;
      if (const auto* parent = code.empty() ? nullptr : codeParent(code)) {
        const auto [upLevel, upPath] = *parent;
        while (!stack.empty() && stack.back().second != upPath) stack.pop_back();
        if (stack.empty()) stack.emplace_back(upLevel, upPath);
        level = upLevel + 1;
      }
      while (!stack.empty() && stack.back().first >= level) stack.pop_back();
      parentLevel = stack.empty() ? 0 : stack.back().first;
      leaf = CleanBeginName(name);
      if (stack.empty()) {
        path = leaf;
      } else {
        parentPath = stack.back().second;
        path = parentPath + "-" + leaf;
      }
      // At the depth limit the top entry is overwritten instead of pushed, so the stack stops at
      // kLevelStackSize entries.
      if (stack.size() >= kLevelStackSize)
        stack.back() = {level, path};
      else
        stack.emplace_back(level, path);
    }
    if (DetectRowHasAux(auxCand, codeLevel, CountListNameParts(name, sep), !TrimBlanks(code).empty(), level,
                        parentLevel)) {
      if (aux.empty()) aux = leaf;
      // The last part of the name is the auxiliary item, so the account moves up one step. For
      // A-B-X the item becomes X, the leaf B, the parent path A and the path A-B.
      if (auxCand.empty() && !leaf.empty()) {
        aux = leaf;
        leaf = parentPath;
        if (const size_t dash = parentPath.rfind('-'); dash != std::string::npos) {
          leaf = parentPath.substr(dash + 1);
          parentPath = parentPath.substr(0, dash);
          path = parentPath.empty() ? leaf : parentPath + "-" + leaf;
        }
      }
    }
    // Auxiliary rows stay out, so a longer code is not hung under an item. A later row with the
    // same code replaces the earlier one.
    if (!code.empty() && aux.empty()) codeRows[code] = {level, path};
    TExcelACBeginRow row;
    row.SheetName = FActiveSheetName;
    row.Row = r;
    row.RawCode = code;
    row.RawName = name;
    row.Path = CleanBeginName(path);
    row.LeafName = CleanBeginName(leaf);
    row.ParentName = CleanBeginName(parentPath);
    row.Level = level;
    row.AuxName = aux;
    row.IsAux = !aux.empty();
    // Groups beyond the row's amount slots are ignored rather than written past the end.
    for (size_t k = 0; k < groups.size() && k < row.Debit.size(); ++k) {
      const TExcelACBeginMoneyGroup& grp = groups[k];
      if (grp.BalCol > 0) {
        double bal = 0;
        readAmount(r, grp.BalCol, bal);
        // A lone 贷 is how most sheets write a credit balance.
        const bool credit = grp.DirCol > 0 && containsText(CellText(r, grp.DirCol), "贷");
        (credit ? row.Credit[k] : row.Debit[k]) = bal;
      } else {
        readAmount(r, grp.DebitCol, row.Debit[k]);
        readAmount(r, grp.CreditCol, row.Credit[k]);
      }
    }
    FBeginRows.Add(row);
  }
  // Read as 0 like an empty cell, and said, so that a dash standing for a forgotten amount shows.
  // A workbook read again (an opening workbook's later parses) says it once.
  if (!dashCells.empty()) {
    const std::string note = DashCellsNote(dashCells);
    bool said = false;
    TExcelACParseError e;
    for (int32_t i = 0; i < FBook.Errors.Count() && !said; ++i)
      said = FBook.Errors.TryGetItem(i, e) && e.Level == aelHint && e.Message == note;
    if (!said) FBook.AddError(FActiveSheetName, dashFirst, 0, dashLast, aelHint, 21, note);
  }
  // A row turns into a parent through other rows that may come later, so leaves can be marked only
  // after the loop.
  MarkBeginLeaves();
  // The unit name and the year are kept once found; later sheets are searched only while they are
  // still missing.
  if (FBeginUnitName.empty()) FBeginUnitName = FindBeginUnitName();
  if (FBeginYear == 0) FindBeginPeriod(FBeginYear, FBeginMonth);
  WriteLog(FormatText("[ExcelAC.Begin] collect sheet=%s rows=%d groups=%d sep=%s", FActiveSheetName, FBeginRows.Count(),
                      FBeginGroups.Count(), sep),
           kBeginLog, kImportLogLevel);
}

std::vector<TExcelACBeginRow> TExcelACParser::beginRowsCopy() {
  std::vector<TExcelACBeginRow> rows;
  TExcelACBeginRow row;
  for (int32_t i = 0; i < FBeginRows.Count(); ++i)
    if (FBeginRows.TryGetItem(i, row)) rows.push_back(row);
  return rows;
}

std::vector<bool> TExcelACParser::beginRowsWithChildren(const std::vector<TExcelACBeginRow>& ARows) {
  // One pass: a row is a parent when another account row names it as parent or a path
  // continues it with "-"; the flags are the same as comparing every pair.
  std::vector<std::string> paths(ARows.size());
  std::unordered_map<std::string, int32_t> parentCount;
  std::vector<std::string> sortedPaths;
  for (size_t i = 0; i < ARows.size(); ++i) {
    paths[i] = CleanBeginName(ARows[i].Path);
    // Auxiliary items do not count as children, so an account that has nothing but items below it
    // can still be a leaf.
    if (ARows[i].IsAux) continue;
    if (!ARows[i].ParentName.empty()) ++parentCount[CleanBeginName(ARows[i].ParentName)];
    sortedPaths.push_back(paths[i]);
  }
  std::sort(sortedPaths.begin(), sortedPaths.end());
  std::vector<bool> parent(ARows.size(), false);
  for (size_t i = 0; i < ARows.size(); ++i) {
    const TExcelACBeginRow& x = ARows[i];
    if (x.IsSynthetic || x.IsAux) continue;
    if (const auto it = parentCount.find(paths[i]); it != parentCount.end()) {
      // The row's own entry does not make it a parent.
      const bool own = !x.ParentName.empty() && CleanBeginName(x.ParentName) == paths[i];
      parent[i] = it->second > (own ? 1 : 0);
    }
    if (!parent[i] && !x.Path.empty()) {
      // In sorted order the paths that begin with this prefix stand together, so the first path
      // not below it settles the question. The closing "-" keeps AB from counting as a child of A.
      const std::string prefix = paths[i] + "-";
      const auto at = std::lower_bound(sortedPaths.begin(), sortedPaths.end(), prefix);
      parent[i] = at != sortedPaths.end() && at->compare(0, prefix.size(), prefix) == 0;
    }
  }
  return parent;
}

void TExcelACParser::MarkBeginLeaves() {
  std::vector<TExcelACBeginRow> rows = beginRowsCopy();
  const std::vector<bool> parent = beginRowsWithChildren(rows);
  for (size_t i = 0; i < rows.size(); ++i) {
    // The flag is also false for synthetic and auxiliary rows, which were not examined, so both
    // must be ruled out again here.
    rows[i].IsLeaf = !rows[i].IsSynthetic && !rows[i].IsAux && !parent[i];
    // Writing back by index relies on beginRowsCopy returning the rows in list order without gaps.
    FBeginRows.SetItem(int32_t(i), rows[i]);
  }
}

std::string TExcelACParser::FindBeginUnitName() {
  const int32_t h = FLayout.HeaderRow > 0 ? FLayout.HeaderRow : 6;
  for (int32_t r = 1; r <= std::min(h, 8); ++r)
    for (int32_t c = 1; c <= std::min(SheetMaxCol(r), 8); ++c) {
      const std::string t = CellText(r, c);
      if (t.empty()) continue;
      // A label with no name after it yields an empty string, and the search goes on with the
      // company test and then the next cells.
      if (containsAnyText(t, {"单位名称", "编制单位", "核算单位"}))
        if (std::string name = StripUnitLabel(t); !name.empty()) return name;
      if ((containsText(t, "有限公司") || containsText(t, "公司")) && utf8Length(t) > 3)
        return std::string(TrimBlanks(t));
    }
  return {};
}

bool TExcelACParser::FindBeginPeriod(uint16_t& AYear, uint8_t& AMonth) {
  AYear = 0;
  AMonth = 0;
  const int32_t h = FLayout.HeaderRow > 0 ? FLayout.HeaderRow : 8;
  for (int32_t r = 1; r <= std::min(h, 12); ++r)
    for (int32_t c = 1; c <= std::min(SheetMaxCol(r), 12); ++c)
      if (ParseHeaderYearMonth(CellText(r, c), AYear, AMonth)) return true;
  AYear = 0;
  AMonth = 0;
  return false;
}

bool TExcelACParser::ParseHeaderYearMonth(std::string_view AText, uint16_t& AYear, uint8_t& AMonth) {
  const std::u32string t = utf8CodePoints(TrimBlanks(AText));
  if (t.size() < 6) return false;
  auto digit = [&](size_t i) { return i < t.size() && t[i] >= U'0' && t[i] <= U'9'; };
  // Tries each position as the start of a four-digit year, so digits in front do no harm: in
  // 12024年3月 the try at 1202 is out of range and the next one reads 2024.
  for (size_t i = 0; i + 3 < t.size(); ++i) {
    if (!(t[i] >= U'1' && t[i] <= U'9') || !digit(i + 1) || !digit(i + 2) || !digit(i + 3)) continue;
    int32_t year = 0;
    for (size_t k = i; k < i + 4; ++k) year = year * 10 + int32_t(t[k] - U'0');
    if (year < 1990 || year > 2100) continue;
    size_t j = i + 4;
    while (j < t.size() && !digit(j)) ++j;
    if (j >= t.size()) continue;
    int32_t month = int32_t(t[j] - U'0');
    // The month is the next one or two digits after the year, with or without text between:
    // 2024年3月 and 202403 both give 3. A value outside 1 to 12 sends the search on to the next
    // start.
    if (digit(j + 1)) month = month * 10 + int32_t(t[j + 1] - U'0');
    if (month >= 1 && month <= 12) {
      AYear = uint16_t(year);
      AMonth = uint8_t(month);
      return true;
    }
  }
  return false;
}
