// Account codes of list sheets: what the source program's code pattern was, auxiliary codes
// appended to account codes, codes padded to a fixed width, and the conversion of every code
// into the book's "42" format (four digits, then two per level), which blocks the import when
// it cannot be done without loss.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

// Widths and positions in this code count characters, not bytes, so they match the arguments given
// to utf8Copy.
int32_t charCount(std::string_view AText) { return static_cast<int32_t>(utf8Length(AText)); }

// An empty text does not count as zeros: "00" passes, "" and "010" do not.
bool allZeros(std::string_view AText) {
  return !AText.empty() && AText.find_first_not_of('0') == std::string_view::npos;
}

// Matches a 4 followed by nothing or by 2s alone, so "4", "42" and "4222" pass while "43" and ""
// fail.
bool is42Pattern(std::string_view APattern) {
  return !APattern.empty() && APattern[0] == '4' && APattern.find_first_not_of('2', 1) == std::string_view::npos;
}

}  // namespace

// ---- code arithmetic ----

bool TExcelACParser::SplitCodeByBookPattern(std::string_view ACode, std::vector<std::string>& ASegments) const {
  // Cuts the code into one segment per level and succeeds only when a level ends exactly at the
  // last character. With widths 4, 2, 2 the code "10020103" gives 1002, 01, 03.
  ASegments.clear();
  const std::string_view code = TrimBlanks(ACode);
  const int32_t n = charCount(code);
  if (n == 0 || n < PatternLevelWidth(1)) return false;
  int32_t at = 0;
  for (int32_t level = 1; at < n; ++level) {
    const int32_t w = PatternLevelWidth(level);
    // A width of 0 would keep the loop from advancing, and a width beyond the remainder means the
    // code stops inside a level. Segments found so far are dropped, so a failed call leaves an
    // empty list.
    if (w == 0 || w > n - at) {
      ASegments.clear();
      return false;
    }
    ASegments.push_back(utf8Copy(code, size_t(at), size_t(w)));
    at += w;
  }
  return true;
}

// Returns one slot per level, pinning the first name to the first slot and the last name to the
// last. Names A, B, C, D in three slots give A, B, D. A count of zero or less gives an empty list.
std::vector<std::string> TExcelACParser::AlignNameParts(const std::vector<std::string>& ANames, int32_t ACount) {
  std::vector<std::string> slots(size_t(std::max(ACount, 0)));
  if (slots.empty() || ANames.empty()) return slots;
  const size_t count = slots.size(), names = ANames.size();
  // A lone name beside a longer code names the account the code ends at: the levels above
  // it are found by their codes.
  if (names == 1) {
    slots[count - 1] = ANames[0];
    return slots;
  }
  slots[0] = ANames[0];
  // With a single slot the first name is kept, not the last.
  if (count == 1) return slots;
  if (names == count) return ANames;
  slots[count - 1] = ANames[names - 1];
  // Surplus middle names are dropped; missing ones leave their slots empty.
  if (names > count)
    for (size_t k = 1; k + 1 < count; ++k) slots[k] = ANames[k];
  return slots;
}

// Removes padding level by level instead of digit by digit, so a code whose own last digit is 0
// stays whole. With widths 4 and 2, "1002010000" splits into 1002, 01, 00, 00 and becomes
// "100201". The first segment is kept even if it is all zeros, and zero segments in the middle
// stay.
std::string TExcelACParser::TrimZeroSegments(std::string_view ACode, int32_t AFirstWidth, int32_t AFurtherWidth) {
  const std::string_view t = TrimBlanks(ACode);
  const int32_t n = charCount(t);
  // A further width of zero would make the loop below endless. Such widths, and codes shorter than
  // the first level, return the code with only its blanks trimmed.
  if (AFirstWidth <= 0 || AFurtherWidth <= 0 || n < AFirstWidth) return std::string(t);
  std::vector<std::string> segs{utf8Copy(t, 0, size_t(AFirstWidth))};
  for (int32_t at = AFirstWidth; at < n; at += AFurtherWidth) segs.push_back(utf8Copy(t, size_t(at), size_t(AFurtherWidth)));
  while (segs.size() > 1 && allZeros(segs.back())) segs.pop_back();
  std::string out;
  for (const std::string& s : segs) out += s;
  return out;
}

// Rewrites one code from the source pattern to four digits plus two per level. ACode42 stays empty
// whenever the result is false. With pattern "33" the code "101002" becomes "010102", while
// "101123" fails because 123 does not fit in two digits.
bool TExcelACParser::ConvertCodeTo42(std::string_view ACode, std::string_view APattern, std::string& ACode42) {
  ACode42.clear();
  const std::string c(TrimBlanks(ACode));
  const std::string_view p = TrimBlanks(APattern);
  const int32_t n = charCount(c);
  if (n == 0) return false;
  // A source already in this format is passed through as it stands, without a check of the code's
  // length.
  if (is42Pattern(p)) return ACode42 = c, true;
  // Without a pattern the length has to speak for the code: 4, 6, 8 and so on are accepted
  // unchanged, anything else fails.
  if (p.empty()) {
    if (n < 4 || (n - 4) % 2 != 0) return false;
    return ACode42 = c, true;
  }
  // Only the first two digits of the pattern are read, so one step serves all levels below the
  // first. A pattern of a single digit gets step 2.
  const int32_t l1 = p[0] - '0';
  const int32_t step = p.size() >= 2 ? p[1] - '0' : 2;
  if (l1 < 1 || l1 > 4 || step < 1 || step > 9 || n < l1) return false;
  // A first level shorter than four is filled with zeros on the left, so "101" becomes "0101".
  std::string out = std::string(size_t(4 - l1), '0') + utf8Copy(c, 0, size_t(l1));
  for (int32_t at = l1; at < n; at += step) {
    std::string seg = utf8Copy(c, size_t(at), size_t(step));
    // Leading zeros are taken off and put back to a width of two: "005" gives "05", "012" gives
    // "12" and "000" gives "00".
    const size_t nz = seg.find_first_not_of('0');
    seg = nz == std::string::npos ? "0" : seg.substr(nz);
    // Three significant digits cannot be shortened without making different accounts look alike,
    // so the whole code is refused.
    if (charCount(seg) > 2) return false;
    if (charCount(seg) == 1) seg = "0" + seg;
    out += seg;
  }
  ACode42 = out;
  return true;
}

// Looks the code up as written, then without its zero padding, and converts it only when both
// miss. A code that cannot be converted comes back trimmed but otherwise in source form, and
// nothing is stored for it.
std::string TExcelACParser::MapListCode(std::string_view ACode) {
  const std::string c(TrimBlanks(ACode));
  if (c.empty()) return c;
  if (const auto hit = FListCode42Map.find(c); hit != FListCode42Map.end()) return hit->second;
  std::string w = c;
  // Only codes of exactly the detected padded width are shortened, using the level widths that
  // AnalyzeListAccountCodes stored. With width 10 and levels 4 and 2, "1002010000" is looked up as
  // "100201".
  if (FBook.CodePadWidth >= 1 && charCount(c) == FBook.CodePadWidth && FListInferL1 >= 1 && FListInferRest >= 1)
    w = TrimZeroSegments(c, FListInferL1, FListInferRest);
  if (w != c)
    if (const auto hit = FListCode42Map.find(w); hit != FListCode42Map.end()) {
      // The value is copied before the insertion, so the result does not depend on the iterator
      // staying valid. Storing it under the padded code lets the first lookup succeed next time.
      const std::string v = hit->second;
      FListCode42Map[c] = v;
      return v;
    }
  // With no detected pattern "42" is used, which passes the code through. Handing over the empty
  // pattern instead would make ConvertCodeTo42 refuse odd lengths such as 5.
  const std::string pattern = FBook.SourceAccountCodePattern.empty() ? "42" : FBook.SourceAccountCodePattern;
  std::string code42;
  if (!ConvertCodeTo42(w, pattern, code42)) return w;
  FListCode42Map[c] = code42;
  FListCode42Map[w] = code42;
  return code42;
}

// ---- recording rows ----

namespace {

void logCodes(const std::string& ALine) { WriteLog(ALine, kListCollectLog, kImportLogLevel); }

// Bars are put around both texts so that only whole items match: "10" is not found in "1002|2202".
bool barListHas(std::string_view AList, std::string_view AItem) {
  return containsText("|" + std::string(AList) + "|", "|" + std::string(AItem) + "|");
}

std::string lowerKey(std::string_view ACode) { return asciiLowerCase(TrimBlanks(ACode)); }

}  // namespace

// Finds an auxiliary item by code through two hash indexes that are rebuilt only when they are out
// of date. Returns the position in FListAuxItems, or -1. The answer after a rebuild is final.
int32_t TExcelACParser::listAuxIndexOf(const std::string& ACode, bool AIgnoreCase) {
  const std::string key = AIgnoreCase ? lowerKey(ACode) : std::string(TrimBlanks(ACode));
  auto lookup = [&]() -> int32_t {
    const auto& index = AIgnoreCase ? FListAuxByLowerCode : FListAuxByCode;
    const auto hit = index.find(key);
    return hit == index.end() ? -1 : hit->second;
  };
  TExcelACListAuxItem item;
  auto confirmed = [&](int32_t i) {
    if (i < 0) return true;  // absence is trusted only while the index is current
    // A hit is compared with the item itself, because replacing an item can change its code while
    // the count stays the same.
    if (!FListAuxItems.TryGetItem(i, item)) return false;
    return AIgnoreCase ? lowerKey(item.Code) == key : std::string(TrimBlanks(item.Code)) == key;
  };
  int32_t i = lookup();
  // An equal count alone does not prove the index current, so both conditions must hold before the
  // rebuild is skipped.
  if (FListAuxIndexed == FListAuxItems.Count() && confirmed(i)) return i;
  FListAuxByCode.clear();
  FListAuxByLowerCode.clear();
  for (int32_t k = 0; k < FListAuxItems.Count(); ++k) {
    if (!FListAuxItems.TryGetItem(k, item)) continue;
    // emplace keeps the first entry for a key. Among duplicates, or codes such as "a1" and "A1" in
    // the lower-case index, the lowest position is returned.
    FListAuxByCode.emplace(std::string(TrimBlanks(item.Code)), k);
    FListAuxByLowerCode.emplace(lowerKey(item.Code), k);
  }
  FListAuxIndexed = FListAuxItems.Count();
  return lookup();
}

std::string TExcelACParser::ListAccountDisplayText(std::string_view ACode, std::string_view ATopName,
                                                   std::string_view ASubPath, std::string_view ANamePath) const {
  // The name path is used only when both the top name and the sub path are blank. Code 100201 with
  // "Bank" and "Branch" gives "100201 Bank_Branch" if the sheet has no separator of its own.
  const std::string sep = FLayout.NameSep.empty() ? "_" : FLayout.NameSep;
  std::string t(TrimBlanks(ATopName));
  const std::string_view sub = TrimBlanks(ASubPath);
  if (!sub.empty()) t = t.empty() ? std::string(sub) : t + sep + std::string(sub);
  if (t.empty()) t = std::string(TrimBlanks(ANamePath));
  const std::string code(TrimBlanks(ACode));
  if (code.empty()) return t;
  if (t.empty()) return code;
  return code + " " + t;
}

// Keeps up to two different memo and account pairs as samples. The second slot takes a pair only
// if it differs from the first, and later pairs are ignored.
void TExcelACParser::NoteAuxSample(std::string& AMemo1, std::string& AAcc1, std::string& AMemo2, std::string& AAcc2,
                                   std::string_view AMemo, std::string_view AAcc) {
  const std::string_view m = TrimBlanks(AMemo), a = TrimBlanks(AAcc);
  // A blank pair must not be stored: a slot counts as free while both its texts are empty.
  if (m.empty() && a.empty()) return;
  if (AMemo1.empty() && AAcc1.empty()) {
    AMemo1 = std::string(m);
    AAcc1 = std::string(a);
  } else if ((m != AMemo1 || a != AAcc1) && AMemo2.empty() && AAcc2.empty()) {
    AMemo2 = std::string(m);
    AAcc2 = std::string(a);
  }
}

// The result tells whether the list grew, which AnalyzeListAccountCodes uses to count distinct
// heads. Blank items and repeats leave the list as it is.
bool TExcelACParser::AppendUniqueBarItem(std::string& AList, std::string_view AItem) {
  const std::string_view t = TrimBlanks(AItem);
  if (t.empty() || barListHas(AList, t)) return false;
  if (!AList.empty()) AList += "|";
  AList += t;
  return true;
}

// A path with a single name has no leaf, because that name belongs to the top account and not to
// something below it.
std::string TExcelACParser::ListLeafName(std::string_view ANamePath) const {
  std::vector<std::string> parts;
  CollectListNameParts(ANamePath, FLayout.NameSep, parts);
  return parts.size() >= 2 ? parts.back() : std::string();
}

// Records one row: the account with its first non-blank name path and its number of rows, and the
// auxiliary code with its accounts, name and samples. Either code may be blank, and
// StripListAuxSuffixes uses this to add an auxiliary code alone.
void TExcelACParser::NoteListCodeRow(const std::string& AAccDigits, const std::string& AAuxCand,
                                     const std::string& ANamePath, const std::string& AMemo,
                                     const std::string& ADisplay) {
  const std::string code(TrimBlanks(AAccDigits)), aux(TrimBlanks(AAuxCand));
  if (code.empty() && aux.empty()) return;
  if (!code.empty()) {
    // The set removes repeats while the order list keeps first appearance, so both must be changed
    // together.
    if (FListAccSet.emplace(code, true).second) FListAccOrder.push_back(code);
    const std::string_view path = TrimBlanks(ANamePath);
    if (!path.empty() && FListCodeNamePath.emplace(code, std::string(path)).second)
      FListCodeNamePathOrder.push_back(code);
    // These counts later weigh the name votes in BackfillListAuxNames.
    ++FListCodeHits[code];
  }
  if (aux.empty()) return;
  const std::string leaf = ListLeafName(ANamePath);
  const int32_t i = listAuxIndexOf(aux, false);
  TExcelACListAuxItem item;
  // The item is edited as a copy, so each change reaches the list only through the SetItem call
  // below.
  if (i >= 0 && FListAuxItems.TryGetItem(i, item)) {
    ++item.HitCount;
    AppendUniqueBarItem(item.AccList, code);
    // The first name found stays. A different later name is logged and does not replace it.
    if (item.Name.empty() && !leaf.empty())
      item.Name = leaf;
    else if (!item.Name.empty() && !leaf.empty() && item.Name != leaf)
      logCodes(FormatText("[列表编码] 辅助%s 名称冲突 %s / %s，先保留前者", aux, item.Name, leaf));
    NoteAuxSample(item.SampleMemo1, item.SampleAcc1, item.SampleMemo2, item.SampleAcc2, AMemo, ADisplay);
    FListAuxItems.SetItem(i, item);
    return;
  }
  item.Code = aux;
  item.Name = leaf;
  item.AccList = code;
  item.HitCount = 1;
  item.Kind = lakConfirmed;
  NoteAuxSample(item.SampleMemo1, item.SampleAcc1, item.SampleMemo2, item.SampleAcc2, AMemo, ADisplay);
  FListAuxItems.Add(item);
}

// ---- the analysis ----

void TExcelACParser::ResetListCodeState() {
  // All of this state describes one set of codes. Keeping part of it would let old conversions or
  // widths act on new codes.
  FListAccSet.clear();
  FListAccOrder.clear();
  FListCodeNamePath.clear();
  FListCodeNamePathOrder.clear();
  FListCodeHits.clear();
  FListCode42Map.clear();
  FListAuxItems.Clear();
  // No item count equals -1, so the next lookup rebuilds the index even if the list is empty.
  FListAuxIndexed = -1;
  FListLevelSuffixes.Clear();
  FListInferL1 = FListInferRest = 0;
  FBook.SourceAccountCodePattern.clear();
  FBook.CodePadWidth = 0;
  FBook.ListForce42Failed = false;
}

// Tries each first width and step in turn and takes the first that fits nearly all code lengths.
// Lengths 4, 6 and 8 give "422" with AMaxK 2. If none fits, the pattern is empty and both widths
// are 0, which callers test for.
void TExcelACParser::DetectListCodePattern(const std::vector<std::string>& ACodes, std::string& APattern,
                                           int32_t& AL1, int32_t& AStep, int32_t& AMaxK) {
  APattern.clear();
  AL1 = AStep = 0;
  AMaxK = 0;
  // The order decides, since a length can fit several rows: 10 is 4 plus three steps of 2, but
  // also 4 plus two steps of 3.
  static constexpr int32_t kCandidates[][2] = {{4, 2}, {4, 3}, {3, 2}, {3, 3}};
  for (const auto& [l1, step] : kCandidates) {
    int32_t fit = 0, misfit = 0, maxK = 0;
    bool allSix = true;
    for (const std::string& raw : ACodes) {
      const int32_t n = charCount(TrimBlanks(raw));
      if (n != 6) allSix = false;
      if (n >= l1 && (n - l1) % step == 0) {
        ++fit;
        maxK = std::max(maxK, (n - l1) / step);
      } else {
        ++misfit;
      }
    }
    AMaxK = maxK;
    // One code in twenty may misfit. Among 100 codes five are tolerated and six are not; with
    // fewer than 20 codes a single misfit rejects the row.
    if (fit == 0 || misfit > 0.05 * double(ACodes.size())) continue;
    if (l1 == 4 && step == 2 && maxK == 1 && allSix) {
      // Six-digit codes are 4+2 only when some of them share a level-1 code; else 3+3.
      std::unordered_map<std::string, int32_t> heads;
      bool shared = false;
      // 100201 and 100202 share 1002, which settles 4+2. 101001 and 102001 share nothing, so the
      // search goes on and ends at 3+3.
      for (const std::string& raw : ACodes) shared = shared || ++heads[utf8Copy(TrimBlanks(raw), 0, 4)] >= 2;
      if (!shared) continue;
    }
    APattern = std::to_string(l1) + repeatText(std::to_string(step), maxK);
    AL1 = l1;
    AStep = step;
    return;
  }
}

// Recognises codes filled with zeros to one width and returns them shortened. Nearly all codes
// must have the same length, at least half of those must end in "00", and the shortened codes must
// show a pattern. On failure AWidth is 0 and AShortCodes is empty.
bool TExcelACParser::DetectFixedWidthCodes(const std::vector<std::string>& ACodes, int32_t& AWidth,
                                           std::vector<std::string>& AShortCodes) {
  AWidth = 0;
  AShortCodes.clear();
  if (ACodes.empty()) return false;
  std::unordered_map<int32_t, int32_t> lengths;
  int32_t w = 0, best = 0;
  for (const std::string& c : ACodes) {
    const int32_t n = charCount(TrimBlanks(c));
    // The strict comparison gives a tie to the length that reached the count first.
    if (++lengths[n] > best) best = lengths[n], w = n;
  }
  const double ratio = double(best) / double(ACodes.size());
  logCodes(FormatText("[列表编码] 定宽探测 majorityW=%d ratio=%.3f n=%d", w, ratio, int32_t(ACodes.size())));
  if (w < 8 || ratio < 0.95) return false;
  std::vector<std::string> wide;
  int32_t zeroTail = 0;
  for (const std::string& c : ACodes) {
    const std::string t(TrimBlanks(c));
    if (charCount(t) != w) continue;
    wide.push_back(t);
    if (t.size() >= 2 && t.compare(t.size() - 2, 2, "00") == 0) ++zeroTail;
  }
  const double k = double(wide.size());
  const double tail = zeroTail / k;
  logCodes(FormatText("[列表编码] 定宽探测 W=%d 尾0比例=%.3f", w, tail));
  if (tail < 0.5) return false;
  // Each row holds a count of significant characters and the two widths for cutting them. Rows are
  // tried from the shortest, and one longer than the codes is skipped.
  static constexpr int32_t kPriors[][3] = {{6, 4, 2}, {7, 4, 3}, {8, 4, 2}, {10, 4, 3}};
  for (const auto& [s, l1, step] : kPriors) {
    if (s > w) continue;
    const int32_t pad = w - s;
    int32_t bad = 0;
    if (pad > 0)
      for (const std::string& t : wide)
        if (!allZeros(utf8Copy(t, size_t(s)))) ++bad;
    // In a ten-digit code the first row needs the last four digits to be zero. If more than 5% of
    // the codes have other digits there, a longer row is tried.
    if (bad / k > 0.05) continue;
    std::vector<std::string> shorts;
    std::unordered_map<std::string, bool> seen;
    for (const std::string& t : wide) {
      // The few codes with digits behind the expected part lose nothing, as only zero segments are
      // cut off.
      std::string sc = TrimZeroSegments(t, l1, step);
      if (!sc.empty() && seen.emplace(sc, true).second) shorts.push_back(std::move(sc));
    }
    if (shorts.empty()) continue;
    std::string pattern;
    int32_t pl1, pstep, pmaxK;
    // The row's widths serve only for trimming. The shortened codes must show a pattern by
    // themselves, and the caller infers the final widths from them again.
    DetectListCodePattern(shorts, pattern, pl1, pstep, pmaxK);
    if (pattern.empty()) continue;
    logCodes(FormatText("[列表编码] 定宽采纳 pad=%d priorS=%d shorts=%d infer=%s", w, s, int32_t(shorts.size()), pattern));
    AWidth = w;
    AShortCodes = std::move(shorts);
    return true;
  }
  return false;
}

// Compares the level given by the code's length with the number of names in its path. With widths
// 4 and 2, "100201" is level 2 and agrees with a path of two names. A code without a recorded path
// does not agree.
bool TExcelACParser::NamePathLevelAgrees(std::string_view ACode, int32_t AL1, int32_t AStep) const {
  const std::string code(TrimBlanks(ACode));
  const int32_t n = charCount(code);
  if (AL1 <= 0 || AStep <= 0 || n < AL1 || (n - AL1) % AStep != 0) return false;
  const int32_t level = (n - AL1) / AStep + 1;
  const auto path = FListCodeNamePath.find(code);
  if (path == FListCodeNamePath.end() || TrimBlanks(path->second).empty()) return false;
  return CountListNameParts(path->second, FLayout.NameSep) == level;
}

// Removes auxiliary codes glued to the end of account codes. With widths 4 and 2, "10020105" and
// "22020105" end in 05 under two level-1 accounts, so they become 100201 and 220201 and 05 is
// recorded as auxiliary. Each round strips one suffix from the longest codes and starts over,
// until none qualifies.
void TExcelACParser::StripListAuxSuffixes(std::vector<std::string>& ACodes, int32_t AL1, int32_t AStep) {
  for (;;) {
    int32_t maxLen = 0;
    for (const std::string& c : ACodes) maxLen = std::max(maxLen, charCount(c));
    // Codes of one or two levels are left alone, so stripping cannot reduce an account to its
    // first level.
    if (maxLen <= AL1 + AStep) return;
    // Ascending suffix order, so that a parse does not depend on hashing.
    std::map<std::string, std::vector<std::string>> groups;
    for (const std::string& c : ACodes)
      if (charCount(c) == maxLen) groups[utf8Copy(c, size_t(maxLen - AStep))].push_back(c);
    bool stripped = false;
    for (const auto& [suffix, codes] : groups) {
      std::vector<std::string> strip;
      int32_t agree = 0;
      for (const std::string& c : codes) {
        // A path with as many names as the code has levels marks a real sub-account, which keeps
        // its suffix even when others in the group lose theirs.
        if (NamePathLevelAgrees(c, AL1, AStep))
          ++agree;
        else
          strip.push_back(c);
      }
      if (agree > 0)
        logCodes(FormatText("[列表编码] 回看后缀%s 名称级数相等按子级 n=%d 待剥=%d", suffix, agree, int32_t(strip.size())));
      if (strip.empty()) continue;
      std::unordered_map<std::string, bool> heads;
      for (const std::string& c : strip)
        if (charCount(c) >= AL1) heads.emplace(utf8Copy(c, 0, size_t(AL1)), true);
      // Under a single level-1 account the ending may simply be a sub-account number, so it is not
      // taken as auxiliary.
      if (heads.size() < 2) continue;
      // The suffix is an auxiliary code appended under two or more level-1 accounts.
      NoteListCodeRow("", suffix, "", "", "");
      const int32_t i = listAuxIndexOf(suffix, false);
      TExcelACListAuxItem item;
      if (i >= 0 && FListAuxItems.TryGetItem(i, item)) {
        item.Kind = lakConfirmed;
        item.HitCount += int32_t(strip.size());
        // The accounts without the suffix are noted here. The head count and the parent check in
        // BackfillListAuxNames both work from this list.
        for (const std::string& c : strip) AppendUniqueBarItem(item.AccList, utf8Copy(c, 0, size_t(maxLen - AStep)));
        FListAuxItems.SetItem(i, item);
      }
      std::unordered_map<std::string, bool> stripSet;
      for (const std::string& c : strip) stripSet.emplace(c, true);
      std::vector<std::string> rebuilt;
      for (const std::string& c : ACodes)
        rebuilt.push_back(stripSet.count(c) ? utf8Copy(c, 0, size_t(maxLen - AStep)) : c);
      // A stripped code may equal an account already present, and unique removes only neighbours,
      // so the list has to be sorted first.
      std::stable_sort(rebuilt.begin(), rebuilt.end(),
                       [](const std::string& a, const std::string& b) { return asciiLowerCase(a) < asciiLowerCase(b); });
      rebuilt.erase(std::unique(rebuilt.begin(), rebuilt.end()), rebuilt.end());
      ACodes = std::move(rebuilt);
      stripped = true;
      // The groups and the maximum length describe the list before the change, so they are built
      // anew in the next round.
      break;
    }
    if (!stripped) return;
  }
}

// Finds names for auxiliary items that have none. For item 05 under account 100201, the recorded
// code 10020105 with path "Bank_Branch_Alpha" votes for "Alpha", with one vote per recorded row.
void TExcelACParser::BackfillListAuxNames() {
  TExcelACListAuxItem item;
  for (int32_t k = 0; k < FListAuxItems.Count(); ++k) {
    if (!FListAuxItems.TryGetItem(k, item)) continue;
    const std::string code(TrimBlanks(item.Code));
    if (!TrimBlanks(item.Name).empty() || code.empty()) continue;
    std::unordered_map<std::string, int32_t> votes;
    std::string bestLeaf, bestPath;
    int32_t bestVotes = 0;
    for (const std::string& c : FListCodeNamePathOrder) {
      // The recorded code must be strictly longer than the auxiliary code, so the parent cut off
      // below is not empty.
      if (c.size() <= code.size() || c.compare(c.size() - code.size(), code.size(), code) != 0) continue;
      const std::string parent = c.substr(0, c.size() - code.size());
      // An item with no known accounts accepts any parent.
      if (!item.AccList.empty() && !barListHas(item.AccList, parent)) continue;
      const std::string& path = FListCodeNamePath[c];
      const std::string leaf = ListLeafName(path);
      if (leaf.empty()) continue;
      const auto hits = FListCodeHits.find(c);
      const int32_t weight = hits == FListCodeHits.end() ? 1 : std::max(hits->second, 1);
      const int32_t v = votes[leaf] += weight;
      // Only a higher total replaces the leader, and codes come in recorded order, so a tie gives
      // the same name on each run.
      if (v > bestVotes) bestVotes = v, bestLeaf = leaf, bestPath = path;
    }
    if (bestLeaf.empty()) continue;
    item.Name = bestLeaf;
    if (item.SampleAcc1.empty() && !TrimBlanks(bestPath).empty())
      NoteAuxSample(item.SampleMemo1, item.SampleAcc1, item.SampleMemo2, item.SampleAcc2, "", bestPath);
    FListAuxItems.SetItem(k, item);
    logCodes(FormatText("[列表辅助] 回看补名称 code=%s name=%s names=%d hit=%d", item.Code, item.Name,
                        int32_t(votes.size()), bestVotes));
  }
}

// Converts all codes or none. The first loop only collects results in local maps; the members are
// replaced after every code has passed.
void TExcelACParser::ForceListCodesTo42(const std::vector<std::string>& ACodes, std::string_view APattern) {
  FBook.ListForce42Failed = false;
  if (ACodes.empty()) return;
  std::unordered_map<std::string, std::string> to42, from42;
  std::vector<std::string> order;
  for (const std::string& raw : ACodes) {
    const std::string code(TrimBlanks(raw));
    if (code.empty()) continue;
    std::string code42;
    if (!ConvertCodeTo42(code, APattern, code42)) {
      FBook.ListForce42Failed = true;
      logCodes(FormatText("[列表编码] 强转42失败 code=%s pat=%s", code, APattern));
      break;
    }
    // Two codes must not become one account. Under pattern "43" both "1002001" and a stray
    // "100201" give "100201", which stops the conversion. The same code appearing twice is no
    // conflict.
    if (const auto other = from42.find(code42); other != from42.end() && other->second != code) {
      FBook.ListForce42Failed = true;
      logCodes(FormatText("[列表编码] 强转42撞码 %s 与 %s → %s", other->second, code, code42));
      break;
    }
    if (to42.emplace(code, code42).second) order.push_back(code);
    from42.emplace(code42, code);
  }
  if (FBook.ListForce42Failed) {
    // Never a partial conversion.
    FListCode42Map.clear();
    // The failure flag and the log line are set in either case; the error entry is added only when
    // FParsed holds.
    if (FParsed)
      FBook.AddError("", 0, 0, 0, aelError, 81,
                     std::string("当前 Excel 的科目编码无法按本系统 42 格式转换（一级 4 位，其后每级 2 位），级数不够，"
                                 "不能导入。如有需要，请联系人工支持：") +
                         kExcelACSupportAddress);
    return;
  }
  FListAccSet.clear();
  FListAccOrder.clear();
  FListCode42Map.clear();
  for (const std::string& code : order) {
    const std::string& code42 = to42[code];
    if (FListAccSet.emplace(code42, true).second) FListAccOrder.push_back(code42);
    FListCode42Map[code] = code42;
    // Mapping the result to itself lets MapListCode receive an already converted code and return
    // it unchanged.
    FListCode42Map[code42] = code42;
  }
  logCodes(FormatText("[列表编码] 强转42成功 n=%d pat=%s → 42", int32_t(order.size()), APattern));
}

// Works on the codes gathered by NoteListCodeRow. Padding goes first because the pattern is read
// from code lengths, and suffix stripping needs the widths found from it. Auxiliary items are
// completed only after stripping has added its own.
void TExcelACParser::AnalyzeListAccountCodes() {
  if (FListAccSet.empty()) return;
  std::vector<std::string> codes = FListAccOrder;
  FBook.CodePadWidth = 0;
  int32_t width;
  std::vector<std::string> shorts;
  if (DetectFixedWidthCodes(codes, width, shorts)) {
    FBook.CodePadWidth = width;
    codes = std::move(shorts);
  }
  std::string pattern;
  int32_t l1, step, maxK;
  DetectListCodePattern(codes, pattern, l1, step, maxK);
  if (l1 >= 1 && step >= 1) StripListAuxSuffixes(codes, l1, step);
  // Stripping can remove the deepest level, so the pattern is read again: 1002, 100201 and
  // 10020105 give "422" before and "42" once 05 is gone.
  if (!codes.empty()) DetectListCodePattern(codes, pattern, l1, step, maxK);
  FBook.SourceAccountCodePattern = pattern;
  FListInferL1 = l1;
  FListInferRest = step;
  // The cleaned source codes are put in place first. They remain if the conversion below fails and
  // are replaced by 42 codes if it succeeds.
  FListAccSet.clear();
  FListAccOrder.clear();
  for (const std::string& c : codes) {
    const std::string t(TrimBlanks(c));
    if (!t.empty() && FListAccSet.emplace(t, true).second) FListAccOrder.push_back(t);
  }
  ForceListCodesTo42(codes, pattern);

  TExcelACListAuxItem item;
  for (int32_t k = 0; k < FListAuxItems.Count(); ++k) {
    if (!FListAuxItems.TryGetItem(k, item)) continue;
    // Heads are rebuilt from the account list, so a repeated run does not add to old counts.
    // Accounts "100201|220201" with a first width of 4 give heads "1002|2202" and a count of 2.
    item.GlHeads.clear();
    item.GlCount = 0;
    for (const std::string& acc : splitAtChar(item.AccList, '|')) {
      const std::string_view a = TrimBlanks(acc);
      const std::string head = l1 >= 1 && charCount(a) >= l1 ? utf8Copy(a, 0, size_t(l1)) : std::string(a);
      if (AppendUniqueBarItem(item.GlHeads, head)) ++item.GlCount;
    }
    // An item stays pending only if it was pending before and has fewer than two heads.
    if (item.GlCount >= 2 || item.Kind != lakPendingLevel) item.Kind = lakConfirmed;
    FListAuxItems.SetItem(k, item);
  }
  // Must follow the stripping, since the parent check reads the accounts added there.
  BackfillListAuxNames();

  FListLevelSuffixes.Clear();
  if (l1 >= 1 && step >= 1) {
    std::unordered_map<std::string, int32_t> at;
    for (const std::string& c : codes) {
      const std::string t(TrimBlanks(c));
      const int32_t n = charCount(t);
      // Only codes of level three and deeper that fit the widths are listed. With widths 4 and 2,
      // "10020103" gives parent 100201, suffix 03 and level 3.
      if (n <= l1 + step || (n - l1) % step != 0) continue;
      TExcelACListLevelSuffix s{utf8Copy(t, 0, size_t(n - step)), utf8Copy(t, size_t(n - step)), step,
                                (n - l1) / step + 1, 1};
      // The count before Add is the position the new entry will take, so a repeat can find it
      // again.
      const auto [hit, fresh] = at.emplace(s.ParentCode + "|" + s.Suffix, FListLevelSuffixes.Count());
      if (fresh) {
        FListLevelSuffixes.Add(s);
      } else if (FListLevelSuffixes.TryGetItem(hit->second, s)) {
        ++s.HitCount;
        FListLevelSuffixes.SetItem(hit->second, s);
      }
    }
  }

  int32_t confirmed = 0, pendingLevel = 0;
  for (int32_t k = 0; k < FListAuxItems.Count(); ++k)
    if (FListAuxItems.TryGetItem(k, item)) ++(item.Kind == lakConfirmed ? confirmed : pendingLevel);
  logCodes(FormatText("[列表编码] 源格式=%s L1=%d rest=%d maxK=%d pad=%d 纯码=%d 已定辅助=%d 待当三级辅助=%d 三级+后缀=%d "
                      "force42fail=%s",
                      pattern, l1, step, maxK, FBook.CodePadWidth, int32_t(codes.size()), confirmed, pendingLevel,
                      FListLevelSuffixes.Count(), boolText(FBook.ListForce42Failed)));
  WriteLog(FormatText("[列表编码] 源格式=%s aux=%d levelSuffix=%d pad=%d", pattern, FListAuxItems.Count(),
                      FListLevelSuffixes.Count(), FBook.CodePadWidth),
           kExcelACLog, kImportLogLevel);
  for (int32_t k = 0; k < FListAuxItems.Count(); ++k)
    if (FListAuxItems.TryGetItem(k, item))
      logCodes(FormatText("[列表编码] 辅助 code=%s name=%s gl=%s glN=%d hit=%d kind=%d", item.Code, item.Name,
                          item.GlHeads, item.GlCount, item.HitCount, int32_t(item.Kind)));
  TypeListAuxItems();
  TExcelACListLevelSuffix s;
  for (int32_t k = 0; k < FListLevelSuffixes.Count(); ++k)
    if (FListLevelSuffixes.TryGetItem(k, s))
      logCodes(FormatText("[列表编码] 下级科目 parent=%s suffix=%s w=%d level=%d hit=%d", s.ParentCode, s.Suffix, s.Width,
                          s.Level, s.HitCount));
}
