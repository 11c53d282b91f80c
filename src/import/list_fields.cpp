// The account cell of a list sheet: account digits, a short auxiliary code and a path of
// names; the sheet's name separator and its extra columns.
#include <algorithm>
#include <cstdlib>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

// Only ASCII digits count. Bytes of multi-byte characters lie outside these ranges, so a scan
// stops cleanly before such a character.
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAuxCodeChar(char c) { return isAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "_", "-", "＿" or "－" at the front: its length in bytes, else 0.
size_t auxLeadIn(std::string_view AText) {
  // The result is in bytes because the caller uses it as an offset: 1 for the ASCII signs, 3 for
  // the wide ones.
  if (!AText.empty() && (AText[0] == '_' || AText[0] == '-')) return 1;
  for (std::string_view wide : {std::string_view("＿"), std::string_view("－")})
    if (AText.substr(0, wide.size()) == wide) return wide.size();
  return 0;
}

void logCollect(const std::string& ALine) { WriteLog(ALine, kListCollectLog, kImportLogLevel); }

}  // namespace

// Turns wide separators into ASCII ones, so that later counting and splitting need to know only
// "_" and "-".
std::string TExcelACParser::NormalizeListNameSeps(std::string_view S) {
  std::string s(TrimBlanks(S));
  replaceAllText(s, "＿", "_");
  replaceAllText(s, "－", "-");
  return s;
}

// Splits a path into trimmed names and drops empty pieces, so "_A__B" gives A and B. Without a
// separator the whole path is one name.
void TExcelACParser::CollectListNameParts(std::string_view ANamePath, std::string_view ASep,
                                          std::vector<std::string>& AParts) {
  AParts.clear();
  const std::string_view path = TrimBlanks(ANamePath);
  if (path.empty()) return;
  if (ASep.empty()) {
    AParts.emplace_back(path);
    return;
  }
  size_t len = 0;
  char32_t cp;
  // Reads one whole character, so a separator of several bytes is not cut in the middle.
  utf8Next(ASep, len, cp);
  const std::string_view sep = ASep.substr(0, len);  // only the first character counts
  size_t from = 0;
  while (from <= path.size()) {
    size_t at = path.find(sep, from);
    if (at == std::string_view::npos) at = path.size();
    const std::string_view piece = TrimBlanks(path.substr(from, at - from));
    if (!piece.empty()) AParts.emplace_back(piece);
    from = at + sep.size();
  }
}

int32_t TExcelACParser::CountListNameParts(std::string_view ANamePath, std::string_view ASep) {
  std::vector<std::string> parts;
  CollectListNameParts(ANamePath, ASep, parts);
  return static_cast<int32_t>(parts.size());
}

// Assumes four digits and then two per level: 4 digits are level 1, 6 are level 2, 8 are level 3.
// Shorter codes count as level 1. The result is 0 for no digits or for a length such as 7, and
// callers read that as unknown.
int32_t TExcelACParser::GuessListLevelByAccDigits(std::string_view AAccDigits) {
  const auto len = static_cast<int32_t>(utf8Length(TrimBlanks(AAccDigits)));
  if (len == 0) return 0;
  if (len <= 4) return 1;
  return (len - 4) % 2 == 0 ? (len - 4) / 2 + 1 : 0;
}

// Takes leading digits, then an optional short code behind a separator, and leaves the rest as the
// name path. "100201_A05 Bank_Branch" gives 100201, A05 and "Bank_Branch".
void TExcelACParser::SplitAccountFieldList(std::string_view S, std::string& AAccDigits, std::string& AAuxCand,
                                           std::string& ANamePath) {
  AAccDigits.clear();
  AAuxCand.clear();
  ANamePath.clear();
  const std::string_view s = TrimBlanks(S);
  if (s.empty()) return;
  size_t n = 0;
  while (n < s.size() && isAsciiDigit(s[n])) ++n;
  AAccDigits = std::string(s.substr(0, n));
  std::string_view rest = TrimBlanks(s.substr(n));
  if (const size_t lead = auxLeadIn(rest); lead > 0) {
    size_t k = lead;
    while (k < rest.size() && isAuxCodeChar(rest[k])) ++k;
    // A run of one to six letters or digits is taken as the auxiliary code. With a longer or empty
    // run the text keeps its leading separator: "1002_Deposits" gives the path "_Deposits", and
    // the empty first piece disappears when the path is split.
    if (k - lead >= 1 && k - lead <= 6) {
      AAuxCand = std::string(rest.substr(lead, k - lead));
      rest = TrimBlanks(rest.substr(k));
    }
  }
  ANamePath = NormalizeListNameSeps(rest);
}

// Chooses "_" or "-" by how many paths contain each, and by how often splitting with it yields the
// number of names that the account digits suggest. An empty result means neither is common enough.
std::string TExcelACParser::DetectNameSepFromSamples(const std::vector<std::string>& AAccDigits,
                                                     const std::vector<std::string>& ANamePaths) {
  const size_t samples = std::min(AAccDigits.size(), ANamePaths.size());
  int32_t named = 0, countU = 0, countD = 0, slash = 0, comma = 0, dash = 0, scoreU = 0, scoreD = 0;
  for (size_t i = 0; i < samples; ++i) {
    const std::string s = NormalizeListNameSeps(ANamePaths[i]);
    if (s.empty()) continue;
    ++named;
    if (containsText(s, "_")) ++countU;
    if (containsText(s, "-")) ++countD;
    if (containsText(s, "/")) ++slash;
    if (containsText(s, "、")) ++comma;
    if (containsText(s, "—")) ++dash;
    const int32_t lvl = GuessListLevelByAccDigits(AAccDigits[i]);
    if (lvl > 0) {
      const int32_t partsU = CountListNameParts(s, "_"), partsD = CountListNameParts(s, "-");
      // One name more than the level also scores, as the last may belong to an auxiliary code. For
      // six digits both "A_B" and "A_B_C" count.
      if (partsU == lvl || partsU == lvl + 1) ++scoreU;
      if (partsD == lvl || partsD == lvl + 1) ++scoreD;
    }
  }
  std::string sep;
  // At least one path in twenty must contain the sign, and one is enough below 40 named rows.
  // Near-equal counts go to "_". Otherwise the commoner sign wins unless the other scores better:
  // 50 paths with "_" scoring 40 beat 80 with "-" scoring 20.
  const int32_t minimum = std::max(named / 20, 1);
  if (countU < minimum && countD < minimum)
    sep.clear();
  else if (countU == 0)
    sep = "-";
  else if (countD == 0)
    sep = "_";
  else if (std::abs(countU - countD) <= std::max(named / 20, 2))
    sep = "_";
  else if (countU > countD && scoreU >= scoreD)
    sep = "_";
  else if (countD > countU && scoreD >= scoreU)
    sep = "-";
  else
    sep = scoreD > scoreU ? "-" : "_";
  // These other signs are only reported; the result stays empty.
  if (sep.empty() && (slash > countU || comma > countU || dash > countU))
    logCollect(FormatText("[列表收集] 本表 _/- 很少，斜杠=%d 顿号=%d 破折号=%d，一期不认这些为主分隔符", slash, comma, dash));
  logCollect(FormatText("[列表收集] NameSep=%s named=%d _=%d -=%d scoreU=%d scoreD=%d", sep, named, countU, countD,
                        scoreU, scoreD));
  return sep;
}

// The tests run from strongest to weakest evidence: an explicit code, then one name more than the
// account has levels. A row with its own digits stops there. A row without digits counts when it
// lies exactly one level below its parent account.
bool TExcelACParser::DetectRowHasAux(std::string_view AAuxCand, int32_t AAccLevel, int32_t ANamePartCount,
                                     bool AHasOwnAccDigits, int32_t ATreeLevel, int32_t AParentAccLevel) {
  if (!TrimBlanks(AAuxCand).empty()) return true;
  if (AAccLevel > 0 && ANamePartCount == AAccLevel + 1) return true;
  if (AHasOwnAccDigits) return false;
  return AParentAccLevel > 0 && ATreeLevel == AParentAccLevel + 1;
}

void TExcelACParser::SplitListNamePath(std::string_view ANamePath, std::string_view ASep, std::string_view AAuxCand,
                                       std::string& ATopName, std::string& ASubPath, std::string& AAuxName) {
  ATopName.clear();
  ASubPath.clear();
  AAuxName.clear();
  std::vector<std::string> parts;
  CollectListNameParts(ANamePath, ASep, parts);
  if (parts.empty()) return;
  // With an auxiliary code the last name belongs to it: "A_B_C" gives top A, sub path B and
  // auxiliary name C. Without one the sub path is "B_C". A lone name stays the top name in both
  // cases.
  if (!TrimBlanks(AAuxCand).empty() && parts.size() >= 2) {
    AAuxName = parts.back();
    parts.pop_back();
  }
  ATopName = parts.front();
  for (size_t i = 1; i < parts.size(); ++i) {
    if (i > 1) ASubPath += ASep;
    ASubPath += parts[i];
  }
}

// Collects the account fields of a row from up to four columns. Names in the account cell come
// before the name column, but a filled auxiliary column overrides a code found in the account
// cell.
void TExcelACParser::ReadListAccountFields(int32_t ARow, const TExcelACLayout& ALayout, std::string& AAccDigits,
                                           std::string& ATopName, std::string& ASubPath, std::string& AAuxCand,
                                           std::string& ANamePath) const {
  AAccDigits.clear();
  ATopName.clear();
  ASubPath.clear();
  AAuxCand.clear();
  ANamePath.clear();
  if (ALayout.ColAccount > 0) {
    const std::string cell = CellText(ARow, ALayout.ColAccount);
    if (!cell.empty()) SplitAccountFieldList(cell, AAccDigits, AAuxCand, ANamePath);
  }
  if (ANamePath.empty() && ALayout.ColAccountName > 0)
    ANamePath = NormalizeListNameSeps(CellText(ARow, ALayout.ColAccountName));
  // This has to come before the path is split, because the presence of an auxiliary code decides
  // whether the last name is taken off.
  if (ALayout.ColAux > 0) {
    std::string aux = CellText(ARow, ALayout.ColAux);
    if (!aux.empty()) AAuxCand = std::move(aux);
  }
  std::string auxName;
  SplitListNamePath(ANamePath, ALayout.NameSep, AAuxCand, ATopName, ASubPath, auxName);
  // The detail column only fills in when the path gave no names below the top one.
  if (ASubPath.empty() && ALayout.ColDetail > 0) ASubPath = CellText(ARow, ALayout.ColDetail);
}

// Fills in columns the layout does not have yet from the header texts. A column already set is
// kept, the first match fills a gap, and further matches are only counted for the log.
void TExcelACParser::DetectListExtraColumns() {
  if (FLayout.HeaderRow <= 0) return;
  const int32_t width = FLayout.MaxCol > 0 ? FLayout.MaxCol : SheetMaxCol(FLayout.HeaderRow);
  // At most the first 40 columns are searched.
  const int32_t last = std::min(width, 40);
  int32_t extraDoc = 0, extraAux = 0, attach = 0;
  for (int32_t c = 1; c <= last; ++c) {
    const std::string h = NormHeaderText(CellText(FLayout.HeaderRow, c));
    if (h.empty()) continue;
    if (IsOrigDocNoHeader(h)) {
      if (FLayout.ColOrigDocNo == 0)
        FLayout.ColOrigDocNo = c;
      else if (c != FLayout.ColOrigDocNo)
        ++extraDoc;
    }
    if (IsAuxHeader(h)) {
      if (FLayout.ColAux == 0)
        FLayout.ColAux = c;
      else if (c != FLayout.ColAux)
        ++extraAux;
    }
    if (attach == 0 && IsAttachHeader(h)) attach = c;
  }
  // One column cannot serve both purposes, and the document number wins. The attachment column is
  // cleared first so that the next line can give it another match.
  if (FLayout.ColOrigDocNo > 0 && FLayout.ColOrigDocNo == FLayout.ColAttach) FLayout.ColAttach = 0;
  if (FLayout.ColAttach == 0 && attach > 0 && attach != FLayout.ColOrigDocNo) FLayout.ColAttach = attach;
  if (extraDoc > 0)
    logCollect(FormatText("[列表收集] 单据列多于一列，只用第%d列，其余%d列忽略", FLayout.ColOrigDocNo, extraDoc));
  if (extraAux > 0)
    logCollect(FormatText("[列表收集] 辅助列多于一列，只用第%d列，其余%d列忽略（一期一格两辅助不做）", FLayout.ColAux,
                          extraAux));
}

// Samples every non-empty row from the start of the data. Without a start row the separator stays
// empty, and later splitting treats each path as one name.
void TExcelACParser::DetectListNameSep() {
  FLayout.NameSep.clear();
  if (FLayout.ListDataStartRow <= 0) return;
  std::vector<std::string> digits, paths;
  const int32_t last = SheetMaxRow();
  for (int32_t r = FLayout.ListDataStartRow; r <= last; ++r) {
    if (IsEmptyRow(r)) continue;
    std::string accDigits, auxCand, namePath;
    if (FLayout.ColAccount > 0) SplitAccountFieldList(CellText(r, FLayout.ColAccount), accDigits, auxCand, namePath);
    if (namePath.empty() && FLayout.ColAccountName > 0)
      namePath = NormalizeListNameSeps(CellText(r, FLayout.ColAccountName));
    // Rows without names are skipped before either list grows, so digits and paths stay paired by
    // position. Blank digits are kept; such a row counts towards frequency but not towards the
    // scores.
    if (namePath.empty()) continue;
    digits.push_back(std::move(accDigits));
    paths.push_back(std::move(namePath));
  }
  FLayout.NameSep = DetectNameSepFromSamples(digits, paths);
  logCollect(FormatText("[列表收集] sheet=%s NameSep=%s", FActiveSheetName, FLayout.NameSep));
}

void TExcelACParser::PrepareListSheet() {
  FListAuxCandCount = 0;
  FListTickFillCount = 0;
  DetectListExtraColumns();
  DetectListNameSep();
  // The book takes its separator from the first sheet that has one, and later sheets do not change
  // it.
  if (FBook.AccountNameSeparator.empty() && !FLayout.NameSep.empty()) FBook.AccountNameSeparator = FLayout.NameSep;
  const std::string line = FormatText("[列表收集] Prepare sheet=%s NameSep=%s colDocNo=%d colAux=%d colAttach=%d",
                                      FActiveSheetName, FLayout.NameSep, FLayout.ColOrigDocNo, FLayout.ColAux,
                                      FLayout.ColAttach);
  WriteLog(line, kListCollectLog, kImportLogLevel);
  WriteLog(line, kExcelACLog, kImportLogLevel);
}
