// The small text operations of the opening sheet and the issue tree the page lists.
#include <cmath>

#include "import/begin_sheet.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {

bool beginSheetTextHas(std::string_view AText, std::string_view AWord) { return AText.find(AWord) != std::string_view::npos; }

// Compares byte by byte, so AChars may hold ASCII only; the bytes of a multi-byte character listed
// here would also be cut out of other characters.
std::string removeChars(std::string_view AText, std::string_view AChars) {
  std::string out;
  for (char c : AText)
    if (AChars.find(c) == std::string_view::npos) out += c;
  return out;
}

std::string replaceAll(std::string AText, std::string_view AFrom, std::string_view ATo) {
  // Stepping past ATo keeps inserted text from being searched again. AFrom must not be empty,
  // because an empty match is found at every position and the loop would not end.
  for (size_t p = 0; (p = AText.find(AFrom, p)) != std::string::npos; p += ATo.size()) AText.replace(p, AFrom.size(), ATo);
  return AText;
}

// Byte length of a code separator at the start of AText, 0 for none.
size_t codeSeparatorLength(std::string_view AText) {
  if (AText.empty()) return 0;
  const char c = AText[0];
  if (c == ' ' || c == '-' || c == ':' || c == '_') return 1;
  // These are the UTF-8 forms of U+00A1 and U+00BA, two bytes each; the size test comes first so
  // that AText[1] exists.
  if (AText.size() >= 2 && uint8_t(c) == 0xC2 && (uint8_t(AText[1]) == 0xA1 || uint8_t(AText[1]) == 0xBA)) return 2;
  return 0;
}

}  // namespace

bool IsAccountNameHeader(std::string_view AText) {
  // The exclusion runs first because a heading such as "会计科目代码" would otherwise match "会计科目"
  // below.
  if (AText.empty() || beginSheetTextHas(AText, "编码") || beginSheetTextHas(AText, "代码")) return false;
  if (beginSheetTextHas(AText, "科目名称") || beginSheetTextHas(AText, "会计科目") || beginSheetTextHas(AText, "科目全称") || beginSheetTextHas(AText, "科目名") ||
      AText == "科目")
    return true;
  return AText == "名称";
}

// Gives the 1-based position of the separator after a leading code of three or more digits,
// counted in the trimmed text. "1001 现金" has four digits and gives 5; "12-a" (too few digits) and
// "1001" (nothing after them) give 0.
int32_t CodePrefixEnd(std::string_view AText) {
  const std::string_view t = TrimBlanks(AText);
  size_t n = 0;
  while (n < t.size() && t[n] >= '0' && t[n] <= '9') ++n;
  if (n < 3 || n == t.size()) return 0;
  return codeSeparatorLength(t.substr(n)) ? int32_t(n + 1) : 0;
}

// Cuts the code and one separator: for "1001-现金" CodePrefixEnd gives 5, so the separator is at
// index 4 and "现金" remains. Text without such a code comes back trimmed but otherwise whole.
std::string StripCodePrefix(std::string_view AText) {
  const std::string_view t = TrimBlanks(AText);
  const int32_t k = CodePrefixEnd(t);
  if (k <= 0) return std::string(t);
  const size_t at = size_t(k - 1);  // the digits are one byte each
  return std::string(TrimBlanks(t.substr(at + codeSeparatorLength(t.substr(at)))));
}

std::string CleanNamePath(std::string_view AText) {
  // The ideographic space U+3000 takes three bytes, so it is replaced as a sequence and not
  // through removeChars.
  std::string s = replaceAll(std::string(TrimBlanks(AText)), "\xE3\x80\x80", "");
  s = removeChars(s, " ");
  // The fullwidth colon U+FF1A becomes "-" like the ASCII colon and underscore below, so
  // "银行存款：工行_甲" ends as "银行存款-工行-甲".
  s = replaceAll(std::move(s), "\xEF\xBC\x9A", "-");
  for (char& c : s)
    if (c == '_' || c == ':') c = '-';
  return s;
}

// Drops everything but digits, "-" and ".", so "1,234.50元" is read as 1234.50. Text with nothing
// kept, a failed conversion and a non-finite value all give 0, which callers can't tell from a
// real zero.
double ParseAmountText(std::string_view AText) {
  std::string kept;
  for (char c : AText)
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') kept += c;
  double v = 0;
  return !kept.empty() && TextToFloat(kept, v) && std::isfinite(v) ? v : 0;
}

// Needs the untrimmed cell text, since leading blanks are what it counts.
int32_t IndentLevel(std::string_view ARaw) {
  int32_t n = 0;
  size_t p = 0;
  while (p < ARaw.size()) {
    if (ARaw[p] == ' ') {
      ++p;
    } else if (ARaw.substr(p, 3) == "\xE3\x80\x80") {
      p += 3;
    } else {
      break;
    }
    ++n;
  }
  // A plain and an ideographic space count as one each, and two make a level: 0 or 1 gives level
  // 1, 4 gives 3, and 14 or more stay at 8.
  return std::min(n / 2 + 1, 8);
}

// ---- the issue tree ----

std::string PrefixBracketName(const std::string& AName, const std::string& AMessage) {
  const std::string n(TrimBlanks(AName));
  // A message that already holds a bracket anywhere is left as it is, so names aren't bracketed
  // twice.
  if (n.empty() || beginSheetTextHas(AMessage, "【")) return AMessage;
  std::string rest = AMessage;
  // A name that opens the message moves into the brackets instead of appearing twice: "现金" with
  // "现金重复" gives "【现金】重复".
  if (rest.compare(0, n.size(), n) == 0) rest.erase(0, n.size());
  return "【" + n + "】" + rest;
}

std::string JoinTildeItems(const std::string& AText, int32_t ALimit) {
  const std::vector<std::string> pieces = splitAtChar(AText, '~');
  std::string out;
  // The limit counts pieces, not printed names, so a blank piece uses up a place.
  for (int32_t i = 0; i < ALimit && i < int32_t(pieces.size()); ++i) {
    const std::string_view t = TrimBlanks(pieces[size_t(i)]);
    if (t.empty()) continue;
    if (!out.empty()) out += ",";
    out += t;
  }
  if (int32_t(pieces.size()) > ALimit) out += "...";
  return out;
}

namespace {

// Quote, backslash and line breaks escaped, other controls as \u00XX: sheet cells with line
// breaks or tabs must not break the list's JSON.
std::string esc(std::string_view AText) { return jsonEscapeText(AText, jsc_lines_newline_escaped); }

// The defaults describe an issue row at level 2; group rows override Level, NodeKind and
// ChildCount.
struct TIssueNode {
  int32_t Id = 0, Level = 2, ParentId = 0, ChildCount = 0, Handle = 0, SheetRow = 0;
  std::string NodeKind = "issue", IssueKind, Code, Text, Color, Token, AccId, AuxFlags;
};

// Color is written without escaping, so it must stay one of the constants below. The id is
// repeated as map_idx and the text as detail.
std::string BeginIssueNodeJson(const TIssueNode& n) {
  return "{\"id\":" + std::to_string(n.Id) + ",\"level\":" + std::to_string(n.Level) +
         ",\"parent_id\":" + std::to_string(n.ParentId) + ",\"child_count\":" + std::to_string(n.ChildCount) +
         ",\"handle\":" + std::to_string(n.Handle) + ",\"code\":\"" + esc(n.Code) + "\",\"node_kind\":\"" +
         esc(n.NodeKind) + "\",\"issue_kind\":\"" + esc(n.IssueKind) + "\",\"sheet_row\":" +
         std::to_string(n.SheetRow) + ",\"token\":\"" + esc(n.Token) + "\",\"acc_id\":\"" + esc(n.AccId) +
         "\",\"aux_flags\":\"" + esc(n.AuxFlags) + "\",\"map_idx\":" + std::to_string(n.Id) + ",\"text\":\"" +
         esc(n.Text) + "\",\"detail\":\"" + esc(n.Text) + "\",\"font_color\":\"" + n.Color + "\"}";
}

constexpr const char* kRed = "#E04520";
constexpr const char* kGreen = "#1EAE46";

// Takes the next "^" field off the front; the last field takes the rest.
std::string nextField(std::string_view& ARest, bool ALast) {
  if (ALast) {
    std::string f(ARest);
    ARest = {};
    return f;
  }
  const size_t p = ARest.find('^');
  std::string f(ARest.substr(0, p));
  // Without a further "^" the rest becomes empty, so the remaining fields of a short record read
  // as empty strings.
  ARest = p == std::string_view::npos ? std::string_view() : ARest.substr(p + 1);
  return f;
}

}  // namespace

// Sorts the "|"-separated records into lists by kind and state, then writes a flat JSON array in
// which each group row is followed by its children. Input without usable records gives "[]".
std::string BuildBeginIssueTreeJson(const std::string& AIssues) {
  int32_t nextId = 100;
  std::vector<TIssueNode> g1, g14at, g14na, g11, g13, g16;
  std::string detailNames, seenKeys;
  int32_t detailOpen = 0, detailDone = 0;
  for (const std::string& raw : splitAtChar(AIssues, '|')) {
    const std::string_view piece = TrimBlanks(raw);
    if (piece.empty()) continue;
    // Ids start at 101 and each non-blank record takes one, so reading stops after 200 records, at
    // id 300. The group ids 1 to 16 stay clear of this range.
    if (nextId > 299) break;
    // A kind code between carets marks the seven-field form; otherwise the record is read as row,
    // text and handled flag, and the kind is derived from the wording.
    const bool marked = beginSheetTextHas(piece, "^nf^") || beginSheetTextHas(piece, "^nd^") || beginSheetTextHas(piece, "^mm^") || beginSheetTextHas(piece, "^ot^") ||
                        beginSheetTextHas(piece, "^at^") || beginSheetTextHas(piece, "^na^");
    std::string_view rest = piece;
    std::string rowText, kind, token, accKey, letters, text, handled;
    if (marked) {
      rowText = nextField(rest, false);
      kind = nextField(rest, false);
      token = nextField(rest, false);
      accKey = nextField(rest, false);
      letters = nextField(rest, false);
      text = nextField(rest, false);
      handled = nextField(rest, true);
    } else {
      rowText = nextField(rest, false);
      // Keeps a view of everything after the row number, because the calls below use up rest while
      // the kind is still to be searched for.
      const std::string_view after = rest;
      text = nextField(rest, false);
      handled = nextField(rest, true);
      kind = beginSheetTextHas(after, "未找到辅助项目") ? "nf" : beginSheetTextHas(after, "须按辅助明细导入") ? "nd" : beginSheetTextHas(after, "不一致") ? "mm" : "ot";
    }
    if (kind.empty()) kind = "ot";
    const int32_t sheetRow = TextToInt32Def(TrimBlanks(rowText), 0);
    // Only the at, na and nd kinds look at this flag; the others stay in their red groups whatever
    // it says.
    const bool settled = TrimBlanks(handled) == "1";
    const int32_t id = ++nextId;
    TIssueNode n;
    n.Id = id;
    n.IssueKind = kind;
    n.SheetRow = sheetRow;
    n.Token = token;
    n.AccId = accKey;
    n.AuxFlags = letters;
    if (kind == "at" || kind == "na") {
      n.Text = PrefixBracketName(token, text);
      n.Handle = 1;
      n.ParentId = settled ? 16 : 14;
      n.Color = settled ? kGreen : kRed;
      n.Code = (settled ? "G16-" : "G14-") + std::to_string(id);
      (settled ? g16 : kind == "at" ? g14at : g14na).push_back(std::move(n));
    } else if (kind == "nd") {
      // The "#" on both sides makes the search match whole keys: "#10#" isn't found in "#1001#".
      const std::string key = "#" + accKey + "#";
      // Records with no account key can't be compared, so each adds its name.
      if (accKey.empty() || !beginSheetTextHas(seenKeys, key)) {
        seenKeys += key;
        // "~" separates the collected names and "," joins them for display, so neither may remain
        // inside a name.
        std::string name = removeChars(replaceAll(token.empty() ? text : token, "、", ""), ",~");
        if (name.empty() || name == "须按辅助明细导入") name = accKey;
        detailNames += (detailNames.empty() ? "" : "~") + name;
      }
      // Counts repeated accounts too, since one open record is enough to keep the combined row
      // open.
      ++(settled ? detailDone : detailOpen);
    } else {
      n.Text = "第" + rowText + "行 " + text;
      n.Color = kRed;
      const char* group = kind == "mm" ? "G13-" : kind == "nf" ? "G11-" : "G1-";
      n.ParentId = kind == "mm" ? 13 : kind == "nf" ? 11 : 1;
      n.Code = group + std::to_string(id);
      (kind == "mm" ? g13 : kind == "nf" ? g11 : g1).push_back(std::move(n));
    }
  }
  // All nd records share this one row, which moves to the settled group only when none of them is
  // open.
  if (detailOpen > 0 || detailDone > 0) {
    TIssueNode n;
    n.Id = ++nextId;
    n.Handle = 1;
    n.IssueKind = "nd";
    n.Text = "需要辅助核算明细金额";
    n.Token = JoinTildeItems(detailNames, 5);
    const bool open = detailOpen > 0;
    n.ParentId = open ? 14 : 16;
    n.Code = open ? "G14-nd" : "G16-nd";
    n.Color = open ? kRed : kGreen;
    (open ? g14at : g16).push_back(std::move(n));
  }
  std::string out = "[";
  // AId must equal the ParentId given to the nodes in ALists, as that is what ties children to
  // their group. Empty groups are left out.
  auto group = [&](int32_t AId, const char* ACode, const char* ATitle, const char* AColor,
                   std::initializer_list<const std::vector<TIssueNode>*> ALists) {
    size_t count = 0;
    for (const auto* l : ALists) count += l->size();
    if (count == 0) return;
    TIssueNode g;
    g.Id = AId;
    g.Level = 1;
    g.ChildCount = int32_t(count);
    g.Code = ACode;
    g.NodeKind = "group";
    g.Text = std::string(ATitle) + " (" + std::to_string(count) + ")";
    g.Color = AColor;
    // Size 1 means only the opening bracket has been written, so the first group gets no comma.
    if (out.size() > 1) out += ",";
    out += BeginIssueNodeJson(g);
    for (const auto* l : ALists)
      for (const TIssueNode& n : *l) out += "," + BeginIssueNodeJson(n);
  };
  group(1, "G1", "本表不能导入", kRed, {&g1});
  group(14, "G14", "需要你确定的数据", kRed, {&g14at, &g14na});
  group(11, "G11", "未挂上科目的辅助行", kRed, {&g11});
  group(13, "G13", "辅助合计与科目金额不一致", kRed, {&g13});
  group(16, "G16", "已处理", kGreen, {&g16});
  return out + "]";
}
