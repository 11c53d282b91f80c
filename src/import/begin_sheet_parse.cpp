// ParseBeginSheetFile: header recognition, the row loop with account matching, the auxiliary
// rows, and the decision with its explanation. One parse state per run; the workspace is
// cleared at the start and published whole at the end, both under its lock.
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "balance/begin_draft.h"
#include "cache/cash_engine.h"
#include "cache/scenes.h"
#include "cache/views/cash_data_views.h"
#include "import/begin_sheet.h"
#include "import/excel_ac_parser.h"
#include "runtime/app_flags.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "xlsx/cell_ref.h"
#include "xlsx/sheet.h"
#include "xlsx/workbook.h"

namespace {

// Reads an opening-balance workbook into rows, matches them with the book's accounts and decides
// whether the sheet can be imported. Run clears the workspace, then ReadHeader finds the columns,
// ReadRows builds one row record per account or auxiliary line, and Decide settles parents and
// auxiliary rows before publishing everything in one step. The passes share the row list, the
// issue text, the block count and the explanation, and they rely on that order. The workspace
// belongs to the draft when there is one, else to a local instance with its own lock.
constexpr const char* kBeginSheetParseLog = "期初导入";
// Rows beyond this limit block the import in ReadHeader if they carry a name; columns beyond
// kColCap are simply not looked at.
constexpr int32_t kRowCap = 3000;
constexpr int32_t kColCap = 20;

void beginSheetParseLogLine(const std::string& ALine) { WriteLog(ALine, kBeginSheetParseLog, kImportLogLevel); }
bool beginSheetParseHas(std::string_view AText, std::string_view AWord) { return AText.find(AWord) != std::string_view::npos; }
std::string m2(double v) { return FloatToPlacesText(v, 2, false); }
std::string m4(double v) { return FloatToPlacesText(v, 4, false); }
std::string b01(bool v) { return v ? "1" : "0"; }
std::string html(std::string_view s) { return TExcelACParser::HtmlEscapeText(s); }
// Works byte by byte, so AChars must be ASCII: such bytes never occur inside a multi-byte UTF-8
// character. It keeps free text from breaking the "^", "|" and "#" separated records.
std::string withoutChars(std::string_view AText, std::string_view AChars) {
  std::string out;
  for (char c : AText)
    if (AChars.find(c) == std::string_view::npos) out += c;
  return out;
}
int32_t idOf(const std::string& AId) { return TextToInt32Def(TrimBlanks(AId), 0); }
// Positive means the balance lies on the account's own side. Debit 0 and credit 500 give 500 when
// AFx is 2, and -500 for any other value.
double signedBy(double ADebit, double ACredit, int32_t AFx) { return AFx == 2 ? ACredit - ADebit : ADebit - ACredit; }
// ACode is a sub-account code of AParent: longer, and starting with it.
bool ContinuesCode(std::string_view ACode, std::string_view AParent) {
  return ACode.size() > AParent.size() && ACode.compare(0, AParent.size(), AParent) == 0;
}
std::string afterLastDash(const std::string& APath) {
  const size_t p = APath.rfind('-');
  return p == std::string::npos ? APath : APath.substr(p + 1);
}

std::mutex g_ownWorkspaceLock;
TBeginImportWorkspace g_ownWorkspace;

// Holds the state of one run. It keeps a reference to the account snapshot, so the caller's vector
// must outlive the object, and the many int32_t "hits" are indexes into that vector.
class TBeginParse {
 public:
  // Builds the lookup maps. Codes keep every account that shares a key so that FindAccByCode can
  // judge them; paths and titles keep the first account in snapshot order.
  TBeginParse(const std::vector<TBeginAccSnap>& AAccs, const std::string& AFlags) : A(AAccs), Flags(AFlags) {
    for (int32_t i = 0; i < int32_t(A.size()); ++i) {
      const TBeginAccSnap& s = A[size_t(i)];
      const std::string code = asciiLowerCase(TrimBlanks(s.Code));
      const std::string sn = asciiLowerCase(TrimBlanks(s.Sn));
      if (!code.empty()) ByCode[code].push_back(i);
      // An Sn equal to the code is not added again, since listing one account twice would make its
      // code look ambiguous.
      if (!sn.empty() && sn != code) ByCode[sn].push_back(i);
      ByPath.try_emplace(CleanNamePath(s.FullPath), i);
      const std::string title = CleanNamePath(s.Title);
      ByTitle.try_emplace(title, i);
      if (s.Child == 0) {
        auto [it, fresh] = LeafByTitle.try_emplace(title, i);
        // A title shared by several leaf accounts is marked -1, so the leaf lookup finds nothing
        // rather than picking one of them.
        if (!fresh) it->second = -1;
      }
    }
  }

  void Run(const std::string& AFileName);

  // Status ends as "error" when the sheet cannot be read, "block" when an issue forbids the
  // import, "ok" when it can be applied, and "see" when it is only shown. Importable is "1" for
  // "ok" alone.
  std::string Message, Importable, Status = "see";
  std::vector<TBeginRowSnap> Rows;

 private:
  // ---- matching ----
  int32_t FindAccByCode(std::string_view AText) const {
    const std::string k = asciiLowerCase(TrimBlanks(AText));
    if (k.empty()) return -1;
    auto it = ByCode.find(k);
    if (it == ByCode.end()) return -1;
    int32_t leaf = -1, leaves = 0;
    for (int32_t i : it->second)
      if (A[size_t(i)].Child == 0) {
        leaf = i;
        ++leaves;
      }
    if (leaves == 1) return leaf;
    return it->second.size() == 1 ? it->second[0] : -1;
  }
  // The full path is tried before the bare title. A title hit may be a parent account, and for a
  // repeated title it is the first in the snapshot.
  int32_t FindAccByPath(std::string_view APath) const {
    const std::string c = CleanNamePath(APath);
    if (c.empty()) return -1;
    if (auto it = ByPath.find(c); it != ByPath.end()) return it->second;
    if (auto it = ByTitle.find(c); it != ByTitle.end()) return it->second;
    return -1;
  }
  int32_t FindLeafAccByTitle(std::string_view AText) const {
    auto it = LeafByTitle.find(CleanNamePath(AText));
    return it == LeafByTitle.end() ? -1 : it->second;
  }
  // Ids are compared as numbers, by a scan over the snapshot; -1 when none fits.
  int32_t AccById(int32_t AId) const {
    for (int32_t i = 0; i < int32_t(A.size()); ++i)
      if (idOf(A[size_t(i)].Id) == AId) return i;
    return -1;
  }
  bool ValidHit(int32_t AHit) const { return AHit >= 0 && AHit < int32_t(A.size()); }

  // Column 0 stands for a column that was not found and reads as empty, so callers can pass an
  // unset column.
  std::string Cell(int32_t ARow, int32_t ACol) const {
    if (ARow < 1 || ACol < 1) return {};
    return std::string(TrimBlanks(Sheet->GetCellValue(ARow, ACol)));
  }
  // Left untrimmed because the leading blanks carry the level that IndentLevel reads.
  std::string Raw(int32_t ARow) const { return Sheet->GetCellValue(ARow, NameCol); }
  static std::string ColName(int32_t ACol) { return VEKXlsx::ColIndexToLetters(ACol) + "列"; }
  static std::string CellName(int32_t ARow, int32_t ACol) {
    return VEKXlsx::ColIndexToLetters(ACol) + std::to_string(ARow);
  }
  static std::string InCol(int32_t ACol) { return ACol > 0 ? "（" + ColName(ACol) + "）" : std::string(); }
  int32_t DebitCol() const { return UseDebit; }
  int32_t CreditCol() const { return UseCredit; }
  // An amount cell, read as the workbook import reads one. Text that is no amount blocks the
  // sheet naming its cell: taken as 0, or with its stray characters dropped ("1000,5" as 10005),
  // it would change a balance without a word.
  void ReadAmount(int32_t ARow, int32_t ACol, double& AAmount) {
    // An absent column leaves the amount at 0 and raises no issue.
    AAmount = 0;
    if (ACol < 1) return;
    const std::string text = Cell(ARow, ACol);
    if (TExcelACParser::ReadAmountText(text, AAmount)) {
      // A dash is how many sheets leave a cell without money; said, so that a misplaced one shows.
      if (TExcelACParser::IsDashAmountText(text)) DashCells.push_back(CellName(ARow, ACol) + "“" + text + "”");
      return;
    }
    const std::string m = "金额无法识别：" + CellName(ARow, ACol) + " 的“" + text + "”不是金额";
    // Sheet-level issues have two fields, the row and the text, unlike the seven that AddAuxIssue
    // writes. Separators are removed from the text so that it cannot start a new field or record.
    Issues += std::to_string(ARow) + "^" + withoutChars(m, "^|") + "|";
    Explain += html(m) + "<br>";
    ++Blocks;
  }
  // Blank names and total or subtotal lines are passed over. The words are sought anywhere in the
  // name, so an account whose own name contains one of them is skipped too.
  static bool SkippedName(std::string_view ATrimmed) {
    return ATrimmed.empty() || beginSheetParseHas(ATrimmed, "合计") || beginSheetParseHas(ATrimmed, "小计");
  }
  // The code cell has priority; the name cell is split only when the code cell yields no digits.
  static void SplitAccountCells(const std::string& AName, const std::string& ACode, std::string& ADigits,
                                std::string& AAux, std::string& APath) {
    ADigits.clear();
    AAux.clear();
    APath.clear();
    const std::string_view code = TrimBlanks(ACode);
    if (!code.empty()) TExcelACParser::SplitAccountFieldList(code, ADigits, AAux, APath);
    if (ADigits.empty()) TExcelACParser::SplitAccountFieldList(AName, ADigits, AAux, APath);
  }

  bool ReadHeader(const std::string& AFileName);
  void ReadRows();
  void FindParents();
  void OccupiedParents();
  std::string OccupiedParentMessage(int32_t AId);
  void BuildBeginAuxLines();
  void Decide(const std::string& AFileName);

  // ---- auxiliary step ----
  void AddAuxIssue(int32_t ARow, const std::string& AKind, const std::string& AToken, const std::string& AKey,
                   const std::string& ALetters, const std::string& AText, bool AHandled) {
    // Seven fields: row, kind, token, key, type letters, text and a handled mark. Row 0 is used
    // for questions about a whole account. A handled issue is still listed but does not add to
    // Blocks.
    Issues += std::to_string(ARow) + "^" + AKind + "^" + withoutChars(AToken, "^|#") + "^" + AKey + "^" + ALetters +
              "^" + withoutChars(AText, "^|#") + "^" + (AHandled ? "1" : "0") + "|";
    if (!AHandled) ++Blocks;
  }
  // Reads an auxiliary type chosen on the page. With Flags "|A15=-4|" and key "15" the probe
  // "|A15=" matches and the type is -4. A value of 0 or an unreadable one counts as no choice.
  bool FlagAuxChoice(const std::string& AKey, int32_t& AType) const {
    AType = 0;
    if (AKey.empty()) return false;
    const std::string probe = "|A" + AKey + "=";
    const size_t p = Flags.find(probe);
    if (p == std::string::npos) return false;
    const size_t from = p + probe.size();
    const size_t end = Flags.find('|', from);
    AType = TextToInt32Def(TrimBlanks(std::string_view(Flags).substr(from, end == std::string::npos ? end : end - from)), 0);
    return AType != 0;
  }
  // The acknowledgement lets a sheet pass although some accounts with auxiliary items have only a
  // total; their "nd" issues are then written as handled.
  bool DetailAcknowledged() const { return beginSheetParseHas(Flags, "|NDACK=1|"); }
  // All custom dimensions count as one kind, since an account carries a single DimId.
  static int32_t OpenAuxTypeCount(const TBeginAccSnap& s) {
    return int32_t(s.Dept) + s.Person + s.Supplier + s.Customer + s.Fa + (s.DimId > 0 ? 1 : 0);
  }
  // Gives the type number used throughout: a custom dimension's own positive id, or -1 department,
  // -2 person, -3 supplier, -4 customer, -5 fixed asset. Accounts with no kind or several give 0,
  // as there is nothing to choose automatically.
  static int32_t SingleAuxType(const TBeginAccSnap& s) {
    if (OpenAuxTypeCount(s) != 1) return 0;
    if (s.DimId > 0) return s.DimId;
    return s.Fa ? -5 : s.Customer ? -4 : s.Supplier ? -3 : s.Person ? -2 : -1;
  }
  // Compact list of the open kinds for the issue record: department plus dimension 12 gives
  // "DG12".
  static std::string AuxTypeLetters(const TBeginAccSnap& s) {
    std::string t;
    if (s.Dept) t += "D";
    if (s.Person) t += "P";
    if (s.Supplier) t += "S";
    if (s.Customer) t += "C";
    if (s.Fa) t += "F";
    if (s.DimId > 0) t += "G" + std::to_string(s.DimId);
    return t;
  }
  static std::string AuxTypeWords(const TBeginAccSnap& s) {
    std::string t;
    auto add = [&t](const char* AWord) { t += (t.empty() ? "" : "、") + std::string(AWord); };
    if (s.Dept) add("部门");
    if (s.Person) add("职员");
    if (s.Supplier) add("供应商");
    if (s.Customer) add("客户");
    if (s.Fa) add("固定资产");
    if (s.DimId > 0) add("自定义辅助项");
    return t;
  }
  // An account kept by several kinds of items: a row of the sheet does not say which kind it is,
  // so its openings are entered on the page.
  static std::string ManualAuxHow(const TBeginAccSnap& s, const std::string& ACode, int32_t ARow,
                                  const char* AWhy) {
    return "第" + std::to_string(ARow) + "行 " + s.Title + "（" + ACode + "）同时按" + AuxTypeWords(s) + "核算，" +
           AWhy + "：请把它和它的明细行从表里删掉再导入，导入后选中它点“辅助明细”录入期初。";
  }
  // The item name wins; the note taken from the code cell stands in when the name is blank.
  static std::string AuxRowToken(const TBeginRowSnap& r) {
    const std::string_view n = TrimBlanks(r.AuxItemName);
    return std::string(n.empty() ? TrimBlanks(r.AuxNote) : n);
  }
  static std::string CleanAuxToken(const std::string& t) { return withoutChars(TrimBlanks(t), "^|#"); }
  // AuxSkip is settled by the first pass of BuildBeginAuxLines, so this is meaningful only after
  // that pass.
  static bool Live(const TBeginRowSnap& r) { return r.IsAux && !r.AuxSkip; }
  void ResolveItem(TBeginRowSnap& r, int32_t AType, const std::string& AToken, int32_t& AItem, bool& ANew);

  // ---- state ----
  const std::vector<TBeginAccSnap>& A;
  std::string Flags;
  std::unordered_map<std::string, std::vector<int32_t>> ByCode;
  std::unordered_map<std::string, int32_t> ByPath, ByTitle, LeafByTitle;
  std::unique_ptr<VEKXlsx::TVEKXlsx> Book;
  const VEKXlsx::TVEKXlsxSheet* Sheet = nullptr;
  int32_t RowLimit = 0, ColLimit = 0, NameCol = 0, HeaderRow = 0, CodeCol = 0, SecondHeaderRow = 0, DataRow = 0;
  int32_t LifeCol = 0, DeptCol = 0;
  // The first column of each heading role, as the import page classifies headings.
  int32_t RoleCol[18] = {};
  // The money read: a debit/credit pair, or a balance with its direction; Side names the group.
  int32_t UseDebit = 0, UseCredit = 0, UseBal = 0, UseDir = 0;
  std::string Side;
  // Coded means the name cells carry code and full path, which switches ReadRows from indents and
  // codes to the path. CutOff means that named rows lie past the limit.
  bool Coded = false, CutOff = false;
  std::string Sep, Explain;
  std::string Issues;
  // Number of unhandled issues; anything above 0 makes Decide block the sheet.
  int32_t Blocks = 0;
  // Remembers the answer for each parent id, including the empty one for a parent that may take
  // children.
  std::unordered_map<int32_t, std::string> Occupied;
  // Parallel to the account snapshot: 1 marks accounts whose opening is handled through auxiliary
  // detail and not as a plain amount.
  std::vector<uint8_t> AuxFlags;
  // Ids in the key strings are wrapped as "#id#", so looking for 1 does not hit 12.
  std::string DetailList, DetailKeys, SkipKeys, DetailHow;
  std::vector<std::string> DashCells;
  int32_t AuxRows = 0, AuxNew = 0;
  std::vector<TBeginAuxLineSnap> AuxLines;
  std::vector<TBeginOpenAuxSnap> OpenAux;
};


// Opens the first worksheet, finds the name, code and amount columns and the first data row, and
// starts the explanation. False means that Status and Message already describe the error and the
// later steps must not run.
bool TBeginParse::ReadHeader(const std::string& AFileName) {
  Book = std::make_unique<VEKXlsx::TVEKXlsx>();
  bool loaded = false;
  try {
    loaded = Book->LoadFromFile(AFileName);
  } catch (const std::exception& e) {
    // The exception text goes only to the log; the page gets the same message as for an ordinary
    // failed load.
    beginSheetParseLogLine("parseBeginSheet load " + std::string(e.what()));
  }
  if (!loaded) {
    Status = "error";
    Message = "打不开这张期初数据表";
    return false;
  }
  if (Book->SheetCount() <= 0) {
    Status = "error";
    Message = "文件里没有表";
    return false;
  }
  Book->SetSheetIndex(0);
  Sheet = &Book->Sheet();
  RowLimit = std::min(Sheet->RowCount(), kRowCap);
  ColLimit = std::min(Sheet->ColCount(), kColCap);
  // The first hit in reading order wins and fixes the header row. The code column is sought over
  // the same 12 rows independently, and a heading that also mentions a name is not taken as a code
  // column.
  for (int32_t r = 1; r <= 12; ++r)
    for (int32_t c = 1; c <= ColLimit; ++c) {
      const std::string t = Cell(r, c);
      if (NameCol == 0 && IsAccountNameHeader(t)) {
        NameCol = c;
        HeaderRow = r;
      }
      if (CodeCol == 0 && (beginSheetParseHas(t, "编码") || beginSheetParseHas(t, "代码")) && !beginSheetParseHas(t, "名称")) CodeCol = c;
    }
  if (NameCol == 0) {
    Status = "error";
    Message = "没有找到科目名称列：表的前12行里要有一格写“科目名称”（或“会计科目”“科目”）作表头";
    return false;
  }
  // Equal to HeaderRow means a one-row heading.
  SecondHeaderRow = HeaderRow;
  // The row below is the heading's second row only when it names no account: a first data row
  // whose direction cell says 借 is data.
  const std::string belowName = HeaderRow < RowLimit ? Cell(HeaderRow + 1, NameCol) : std::string();
  if (HeaderRow < RowLimit && (belowName.empty() || IsAccountNameHeader(belowName)))
    for (int32_t c = 1; c <= ColLimit; ++c) {
      const std::string t = Cell(HeaderRow + 1, c);
      if (beginSheetParseHas(t, "借") || beginSheetParseHas(t, "贷")) {
        SecondHeaderRow = HeaderRow + 1;
        break;
      }
    }
  DataRow = SecondHeaderRow + 1;
  // A group heading spread over several columns has its text in the first one only. With "期初"
  // above and "借方", "贷方" below, the carried text makes "期初借方" and "期初贷方".
  std::string carried;
  for (int32_t c = 1; c <= ColLimit; ++c) {
    if (c == NameCol) continue;
    const std::string top = Cell(HeaderRow, c);
    std::string h = top;
    if (SecondHeaderRow != HeaderRow) {
      if (!top.empty()) carried = top;
      h = carried + Cell(SecondHeaderRow, c);
    }
    // Period movements and year-to-date figures are not openings, so their columns get no role at
    // all.
    if (beginSheetParseHas(h, "本期") || beginSheetParseHas(h, "本年累计") || beginSheetParseHas(h, "发生")) continue;
    auto take = [c](int32_t& ACol) {
      if (ACol == 0) ACol = c;
    };
    // The range check also keeps the index inside RoleCol. For a role that occurs twice the
    // leftmost column is kept.
    if (const int32_t role = TExcelACParser::ClassifyBeginHeader(h); role >= 3 && role <= 17) take(RoleCol[role]);
    if (beginSheetParseHas(h, "折旧年限") || beginSheetParseHas(h, "使用年限") || (beginSheetParseHas(h, "年限") && !beginSheetParseHas(h, "期间"))) take(LifeCol);
    if (beginSheetParseHas(h, "部门") && !beginSheetParseHas(h, "人员")) take(DeptCol);
  }
  int32_t coded = 0;
  // Looks at the first 25 data rows; two names with a leading code are enough, while a single one
  // could be a chance.
  for (int32_t r = DataRow; r <= std::min(RowLimit, DataRow + 24); ++r)
    if (CodePrefixEnd(Raw(r)) > 0) ++coded;
  Coded = coded >= 2;
  // The separator is judged from all account rows of the sheet, with the codes and the paths
  // passed as parallel lists.
  std::vector<std::string> digitSamples, pathSamples;
  for (int32_t r = DataRow; r <= RowLimit; ++r) {
    const std::string raw = Raw(r);
    const std::string_view t = TrimBlanks(raw);
    if (SkippedName(t)) continue;
    std::string digits, aux, path;
    SplitAccountCells(raw, CodeCol > 0 ? Cell(r, CodeCol) : std::string(), digits, aux, path);
    digitSamples.push_back(digits);
    pathSamples.push_back(TExcelACParser::NormalizeListNameSeps(path.empty() ? t : std::string_view(path)));
  }
  Sep = TExcelACParser::DetectNameSepFromSamples(digitSamples, pathSamples);
  // The closing group of a sheet that has one is the book's opening; else the opening group,
  // a plain balance, and the year's start, in that order. A pair comes before a balance.
  struct TGroup {
    const char* side;
    int32_t debit, credit, bal, dir;
  };
  // Each entry names its role numbers, 0 meaning not part of the group. The first group with a
  // column present is used: with a "期初" pair in roles 3 and 4 and a "期末" balance in role 9, the
  // "期末" balance wins. One column of a pair is enough. Role 6 serves as direction for both "期初"
  // and "年初" balances.
  for (const TGroup& g : {TGroup{"期末", 7, 8, 0, 0}, {"期末", 0, 0, 9, 10}, {"期初", 3, 4, 0, 0}, {"期初", 0, 0, 5, 6},
                          {"余额", 14, 15, 0, 0}, {"余额", 0, 0, 16, 17}, {"年初", 11, 12, 0, 0}, {"年初", 0, 0, 13, 6}}) {
    const int32_t d = g.debit ? RoleCol[g.debit] : 0, cr = g.credit ? RoleCol[g.credit] : 0;
    const int32_t b = g.bal ? RoleCol[g.bal] : 0;
    if (d == 0 && cr == 0 && b == 0) continue;
    UseDebit = d;
    UseCredit = cr;
    UseBal = b;
    UseDir = b > 0 ? RoleCol[g.dir] : 0;
    Side = g.side;
    break;
  }
  if (UseDebit == 0 && UseCredit == 0 && UseBal == 0) {
    Status = "error";
    Message = "第" + std::to_string(HeaderRow) + "行表头里没有找到金额列：要有“期初借方”“期初贷方”两列（或“期末借方”“期末贷方”），或“期初余额”和“期初方向”两列";
    return false;
  }
  std::string columns = "表头在第" + std::to_string(SecondHeaderRow) + "行，数据从第" + std::to_string(DataRow) +
                        "行起：科目名称在" + ColName(NameCol);
  if (CodeCol > 0) columns += "，科目编码在" + ColName(CodeCol);
  if (UseDebit > 0) columns += "，" + Side + "借方在" + ColName(UseDebit);
  if (UseCredit > 0) columns += "，" + Side + "贷方在" + ColName(UseCredit);
  if (UseBal > 0) columns += "，" + Side + "余额在" + ColName(UseBal);
  if (UseDir > 0) columns += "，方向在" + ColName(UseDir);
  columns += "。";
  if (UseBal > 0) columns += UseDir > 0 ? "方向写“贷”的是贷方余额，其余是借方余额。" : "没有方向列，余额都按借方读。";
  const bool opening = RoleCol[3] || RoleCol[4] || RoleCol[5];
  if (Side == "期末" && opening) columns += "表里有期初和期末两组金额，取期末那组。";
  Explain = html(columns) + "<br>";
  if (Coded)
    Explain += "科目名称格里写着编码和全路径，按路径认上下级。<br>";
  else
    Explain += "每行一个科目，按科目编码认上下级；没有编码的行按名称前的空格认。<br>";
  if (!Sep.empty()) Explain += "科目名称里用“" + html(Sep) + "”连接上下级。<br>";
  // Rows past the limit are not read; importing the rest would apply an incomplete set.
  for (int32_t r = RowLimit + 1; r <= Sheet->RowCount() && !CutOff; ++r)
    if (!TrimBlanks(Raw(r)).empty()) CutOff = true;
  // The issue counts as a block but reading goes on, so that the page can still list the rows that
  // were read.
  if (CutOff) {
    const std::string text = "表格超过" + std::to_string(kRowCap) + "行，超出部分未读取，不能导入";
    Issues += std::to_string(RowLimit + 1) + "^" + text + "|";
    ++Blocks;
    Explain += text + "<br>";
  }
  return true;
}

// Walks the data rows while keeping a stack of the accounts above the current row, indexed by
// level. Each row gets its level, parent, path, amounts and either an account hit, a new-account
// wish or a miss. Auxiliary rows never change the stack, so several in a row share one host.
void TBeginParse::ReadRows() {
  // Levels 1 to 8 are used; entry 0 stays empty and stands for no parent. matchedAt holds indexes
  // into the account snapshot, newRowAt indexes into Rows for accounts the sheet would create, and
  // -1 means none.
  std::string namePath[10], codeAt[10];
  int32_t matchedAt[10], newRowAt[10];
  // What the stack held for a code when its row was read, kept so that the entry can be restored
  // after the stack has moved on to other accounts.
  struct TCodeRow {
    int32_t level, hit, newRow;
    std::string path;
  };
  std::unordered_map<std::string, TCodeRow> codeRows;
  for (int i = 0; i < 10; ++i) matchedAt[i] = newRowAt[i] = -1;
  for (int32_t r = DataRow; r <= RowLimit; ++r) {
    // Ends the row loop early at shutdown, so a thread waiting to join this one is not held up by
    // a long sheet.
    if (appClosing.load()) return;
    const std::string raw = Raw(r);
    const std::string trimmed(TrimBlanks(raw));
    if (SkippedName(trimmed)) continue;
    const std::string code = CodeCol > 0 ? Cell(r, CodeCol) : std::string();
    std::string digits, auxCand, namePathCell;
    SplitAccountCells(raw, code, digits, auxCand, namePathCell);
    const bool ownDigits = !digits.empty();
    const int32_t codeLevel = TExcelACParser::GuessListLevelByAccDigits(digits);
    const int32_t parts =
        TExcelACParser::CountListNameParts(TExcelACParser::NormalizeListNameSeps(namePathCell.empty() ? trimmed : namePathCell), Sep);
    std::string x;
    int32_t level;
    if (Coded) {
      x = CleanNamePath(StripCodePrefix(raw));
      // "a-b-c" is level 3. This level is not clamped, which is why the stack accesses further
      // down check for 1 to 8.
      level = 1 + int32_t(std::count(x.begin(), x.end(), '-'));
    } else {
      level = IndentLevel(raw);
      // A code in the row is trusted over the indent. The clamp keeps the level inside the stack
      // arrays.
      if (ownDigits && codeLevel > 0) level = codeLevel;
      level = std::clamp(level, 1, 8);
    }
    // The row above at the next level up is the parent only when the codes agree: a row whose
    // code continues no code above it (221101 after 1405) has no parent on the sheet.
    int32_t parentLevel = level - 1;
    if (!Coded && ownDigits && parentLevel >= 1 && !codeAt[parentLevel].empty() &&
        !ContinuesCode(digits, codeAt[parentLevel])) {
      parentLevel = 0;
      // First the levels still on the stack are tried, from the nearest upwards, for a code that
      // this row's code continues.
      for (int32_t l = level - 2; l >= 1; --l)
        if (!codeAt[l].empty() && ContinuesCode(digits, codeAt[l])) {
          parentLevel = l;
          break;
        }
      // An account row further up whose code this one continues is its parent, as the
      // import page reads a sheet.
      for (size_t n = digits.size(); parentLevel == 0 && n-- > 1;)
        if (const auto it = codeRows.find(digits.substr(0, n)); it != codeRows.end()) {
          const TCodeRow& up = it->second;
          parentLevel = up.level;
          // The stack entry may by now belong to another branch, so the found parent's path, code,
          // match and new row are all put back together; the steps below read them from the stack.
          namePath[parentLevel] = up.path;
          codeAt[parentLevel] = it->first;
          matchedAt[parentLevel] = up.hit;
          newRowAt[parentLevel] = up.newRow;
        }
      // Keeps the level directly under the parent really used, whatever the indent or the code's
      // length suggested.
      if (parentLevel > 0) level = parentLevel + 1;
    }
    int32_t parentCodeLevel = 0;
    if (parentLevel >= 1 && parentLevel <= 8) {
      // When the parent row had no code of its own, the code of the book account it matched is
      // used.
      std::string pc = codeAt[parentLevel];
      if (pc.empty() && ValidHit(matchedAt[parentLevel])) pc = A[size_t(matchedAt[parentLevel])].Code;
      if (!pc.empty()) parentCodeLevel = TExcelACParser::GuessListLevelByAccDigits(pc);
    }
    const bool isAux = TExcelACParser::DetectRowHasAux(auxCand, codeLevel, parts, ownDigits, level, parentCodeLevel);
    std::string auxName;
    if (isAux) {
      std::vector<std::string> ps;
      if (!namePathCell.empty())
        TExcelACParser::CollectListNameParts(TExcelACParser::NormalizeListNameSeps(namePathCell), Sep, ps);
      // A path of fewer than two parts names no item apart from its account, so the whole name
      // cell is tried; if that fails as well, the full cell text is the item name.
      if (ps.size() < 2) {
        ps.clear();
        TExcelACParser::CollectListNameParts(TExcelACParser::NormalizeListNameSeps(trimmed), Sep, ps);
      }
      if (ps.size() >= 2) auxName = std::string(TrimBlanks(ps.back()));
      if (auxName.empty()) auxName = trimmed;
    }
    std::string hint = !auxCand.empty() ? auxCand : isAux ? auxName : std::string();
    std::string path;
    if (Coded) {
      path = x;
    } else {
      const std::string& parentPath = parentLevel >= 1 ? namePath[parentLevel] : namePath[0];
      // An auxiliary row stays on its host account's path; adding its name would make it look like
      // a sub-account.
      if (isAux && parentLevel >= 1 && !parentPath.empty())
        path = parentPath;
      else if (parentLevel < 1 || parentPath.empty())
        path = CleanNamePath(trimmed);
      else
        path = parentPath + "-" + CleanNamePath(trimmed);
      if (!isAux) {
        namePath[level] = path;
        // Deeper entries belong to the previous branch. Left in place, they could become the
        // parent or host of a later row.
        for (int32_t l = level + 1; l <= 8; ++l) {
          namePath[l].clear();
          codeAt[l].clear();
          matchedAt[l] = newRowAt[l] = -1;
        }
      }
    }
    std::string leaf = afterLastDash(path);
    // A code cell holding an account code plus an item repeats the host's code, so the row takes
    // the path of the stacked account with that code.
    if (!auxCand.empty() && !digits.empty())
      for (int32_t l = 1; l <= 8; ++l)
        if (codeAt[l] == digits) {
          if (!namePath[l].empty()) {
            path = namePath[l];
            leaf = afterLastDash(path);
          }
          break;
        }
    double debit = 0, credit = 0;
    if (UseBal > 0) {
      double bal = 0;
      ReadAmount(r, UseBal, bal);
      // A lone 贷 is how most sheets write a credit balance, as the import page reads it.
      (UseDir > 0 && beginSheetParseHas(Cell(r, UseDir), "贷") ? credit : debit) = bal;
    } else {
      ReadAmount(r, UseDebit, debit);
      ReadAmount(r, UseCredit, credit);
    }
    // An auxiliary row finds its host by an equal code on the stack: an account of the book, a new
    // account of this sheet, or neither. Neither leads to an "nf" issue later unless the row nets
    // to zero.
    int32_t hostAcc = -1, hostRow = -1;
    if (isAux && ownDigits)
      for (int32_t l = 1; l <= 8; ++l)
        if (codeAt[l] == digits) {
          if (matchedAt[l] >= 0) hostAcc = matchedAt[l];
          if (newRowAt[l] >= 0) hostRow = newRowAt[l];
          break;
        }
    int32_t hit = -1;
    std::string codeMiss;
    if (!isAux) {
      if (ownDigits) {
        hit = FindAccByCode(digits);
        // A code hit with a different title is dropped, since the sheet may number its accounts
        // differently from the book; path and title then get their turn.
        if (hit >= 0 && !leaf.empty() && CleanNamePath(A[size_t(hit)].Title) != CleanNamePath(leaf)) hit = -1;
      }
      if (hit < 0) hit = FindAccByPath(path);
      if (hit < 0) hit = FindLeafAccByTitle(leaf);
      // A name found under another first-level account is not the account the row's code names.
      if (hit >= 0 && ownDigits && digits.size() >= 4 && A[size_t(hit)].Code.size() >= 4 &&
          A[size_t(hit)].Code.compare(0, 4, digits, 0, 4) != 0) {
        codeMiss = "，未导入：账套中没有编码" + digits + "的科目，同名科目" + A[size_t(hit)].Code + "不在它的一级科目下";
        hit = -1;
      }
    } else {
      hit = hostAcc;
      if (hint.empty()) hint = leaf;
    }
    if (!isAux && level >= 1 && level <= 8) {
      // The row's new-account index is reset here and set again below only if the row asks for a
      // new account, so children never attach to an older row at this level.
      codeAt[level] = digits;
      matchedAt[level] = hit;
      newRowAt[level] = -1;
    }
    TBeginRowSnap row;
    row.RowNo = r;
    row.Path = path;
    row.IsAux = isAux;
    row.AuxNote = hint;
    row.AccCode = digits;
    row.Debit = debit;
    row.Credit = credit;
    row.Hit = hit;
    row.AuxItemName = auxName;
    row.AuxHostRow = hostRow;
    if (LifeCol > 0) {
      const double y = ParseAmountText(Cell(r, LifeCol));
      // Only whole numbers within int32 range count as years. 5.5 becomes 0, and Decide later
      // lists fixed assets with 0 years for completion by hand.
      row.FaYears = y == std::floor(y) && y >= INT32_MIN && y <= INT32_MAX ? int32_t(y) : 0;
    }
    if (DeptCol > 0) row.DeptName = Cell(r, DeptCol);
    // The place this row will take in Rows, as the push at the end of the loop is the only one.
    // Children refer to it through newRowAt.
    const int32_t index = int32_t(Rows.size());
    const std::string newLeaf = withoutChars(leaf, "^~|");
    if (isAux) {
      // A provisional note; live auxiliary rows get their final one in BuildBeginAuxLines.
      row.Tail = "，辅助明细，先忽略";
    } else if (!codeMiss.empty()) {
      row.Tail = codeMiss;
      row.WantMiss = true;
    } else if (hit >= 0) {
      // Only leaf accounts take an amount. A matched parent is listed but not imported.
      row.Tail = A[size_t(hit)].Child != 0 ? "，不是末级科目，不导入" : "，对上" + A[size_t(hit)].Title;
      if (A[size_t(hit)].Child == 0) row.WantAmt = true;
    } else {
      const size_t dash = path.rfind('-');
      const std::string parentPath = dash == std::string::npos ? std::string() : path.substr(0, dash);
      int32_t parent = -1;
      if (!parentPath.empty()) {
        // The parent is sought by path, then by leaf title, and last by the code without its final
        // two digits, so that 140501 leads to 1405.
        parent = FindAccByPath(parentPath);
        if (parent < 0) parent = FindLeafAccByTitle(parentPath);
      }
      if (parent < 0 && digits.size() > 2) parent = FindAccByCode(digits.substr(0, digits.size() - 2));
      const bool stacked = level >= 1 && level <= 8;
      if (parent >= 0) {
        const TBeginAccSnap& p = A[size_t(parent)];
        row.Tail = "，按新增科目，挂在" + p.Title + "下，编码由系统分配";
        row.WantNew = true;
        row.ParentId = idOf(p.Id);
        row.LeafName = newLeaf;
        // The new account takes the balance direction of its parent in the book.
        row.SignedAmt = signedBy(debit, credit, p.Fx);
        if (stacked) newRowAt[level] = index;
      } else if (parentLevel >= 1 && parentLevel <= 8 && newRowAt[parentLevel] >= 0) {
        row.Tail = "，按新增科目，挂在表内新建上级下，编码由系统分配";
        row.WantNew = true;
        // The parent is itself created from this sheet, so it is referred to by row index because
        // it has no id yet. Its direction is not known here, and the amount is signed as a debit
        // balance.
        row.ParentRow = newRowAt[parentLevel];
        row.LeafName = newLeaf;
        row.SignedAmt = debit - credit;
        newRowAt[level] = index;
      } else if (ownDigits) {
        // A new account would get a code of the system's choosing, not the one the row names.
        row.Tail = "，未导入：账套中没有编码" + digits + "的科目，请先在科目表中新增它";
        // Marks the row as a miss. Misses are counted and explained, but do not block the sheet by
        // themselves.
        row.WantMiss = true;
      } else if (level <= 1 || parentPath.empty()) {
        row.Tail = "，按新增一级科目，编码由系统分配";
        row.WantNew = true;
        row.LeafName = newLeaf;
        row.SignedAmt = debit - credit;
        if (stacked) newRowAt[level] = index;
      } else {
        row.Tail = "，未能新增，挂不上已有上级";
        row.WantMiss = true;
      }
    }
    // Stored only now, when the match and the new-account index are final. A later row with the
    // same code replaces the earlier entry.
    if (!Coded && !isAux && ownDigits && level >= 1 && level <= 8)
      codeRows[digits] = {level, hit, newRowAt[level], namePath[level]};
    Rows.push_back(std::move(row));
  }
}

namespace {

// Blank on either side never matches, so empty cache fields cannot answer for a token. The
// comparison ignores ASCII case and also accepts names that agree once cleaned as paths.
bool AuxTokenMatches(std::string_view ACache, const std::string& AToken) {
  const std::string_view c = TrimBlanks(ACache), t = TrimBlanks(AToken);
  if (c.empty() || t.empty()) return false;
  return asciiSameText(c, t) || CleanNamePath(c) == CleanNamePath(t);
}

// Searches one cache scene for an active item by id, code, last part of the code, text or user
// code. AParent 0 means no limit on the parent.
bool FindCacheAuxItem(int32_t AScene, const std::string& AToken, const std::string& AType, int32_t AParent,
                      int32_t& AId) {
  AId = 0;
  TCashData* engine = g_cashData.load();
  if (!engine) return false;
  int32_t matches = 0;
  std::string id;
  engine->forEachLiveRow(AScene, -1, [&](const TCashDataNode&, const TLiveRowField& f) {
    if (f("is_stop") == "1") return;
    const std::string type = f("type");
    if (AType == "dept") {
      // Departments may have an empty type or "0"; other kinds must match AType exactly.
      if (!type.empty() && type != "0") return;
    } else if (type != AType) {
      return;
    }
    if (AParent > 0 && f("parent_id") != std::to_string(AParent)) return;
    const std::string code = f("code");
    const size_t dash = code.rfind('-');
    // For a code "12-003" the tail "003" is compared as well, so a sheet may give just the item's
    // own part.
    const std::string codeTail = dash == std::string::npos ? code : code.substr(dash + 1);
    if (AuxTokenMatches(f("id"), AToken) || AuxTokenMatches(code, AToken) || AuxTokenMatches(codeTail, AToken) ||
        AuxTokenMatches(f("text"), AToken) || AuxTokenMatches(f("user_code"), AToken)) {
      ++matches;
      id = f("id");
    }
  });
  // Two matching items are treated like none, as the token does not say which is meant.
  if (matches != 1) return false;
  AId = idOf(id);
  return AId > 0;
}

// A ready draft answers first, and only without one are the cache scenes searched. Fixed assets
// are never looked up.
bool FindAuxItem(int32_t AType, const std::string& AToken, int32_t& AId) {
  AId = 0;
  if (AType == 0 || AType == -5 || TrimBlanks(AToken).empty()) return false;
  if (TAcBeginDraft* d = AcBeginDraft.load(); d && d->IsReady()) {
    // Takes the same gate as WithBeginImportWorkspace does for a draft, so it must not be reached
    // from inside that callback. Decide finishes the auxiliary step before it publishes.
    std::lock_guard g(d->FGate);
    return d->FindItemByAuxType(AType, AToken, AId);
  }
  switch (AType) {
    case -1: return FindCacheAuxItem(cs_conf_department, AToken, "dept", 0, AId);
    case -2: return FindCacheAuxItem(cs_conf_department, AToken, "2", 0, AId);
    case -3: return FindCacheAuxItem(cs_conf_supplier, AToken, "1", 0, AId);
    case -4: return FindCacheAuxItem(cs_conf_custom, AToken, "1", 0, AId);
    default: return AType > 0 && FindCacheAuxItem(cs_ac_account_item, AToken, "1", AType, AId);
  }
}

bool AccountUsedInEntries(const std::string& AId) {
  const int32_t id = idOf(AId);
  TCashDataViews* views = g_cashDataViews.load();
  // With a bad id or without the views the account counts as unused.
  if (id <= 0 || !views) return false;
  bool b = false, f = false, d = false;
  views->acCodeDeleteOccupyCheck(id, b, f, d);
  return f;
}

}  // namespace

// Settles which item an auxiliary row stands for and writes type, item id and new mark into the
// row. An item not found is marked to be created.
void TBeginParse::ResolveItem(TBeginRowSnap& r, int32_t AType, const std::string& AToken, int32_t& AItem, bool& ANew) {
  AItem = 0;
  ANew = false;
  if (AType == -5) {
    // For a fixed asset the item id holds the department found for DeptName, or 0, and the asset
    // itself is neither searched nor marked as new.
    if (!TrimBlanks(r.DeptName).empty()) FindAuxItem(-1, r.DeptName, AItem);
    r.Tail = "，固定资产 " + AToken;
  } else if (FindAuxItem(AType, AToken, AItem)) {
    r.Tail = "，辅助明细，对上";
  } else {
    ANew = true;
    ++AuxNew;
    r.Tail = "，辅助明细，按新增项目" + AToken;
  }
  r.AuxType = AType;
  r.AuxItemId = AItem;
  r.AuxAutoNew = ANew;
}

// Turns the auxiliary rows into lines for the import in three steps: rows without money or
// account, rows under existing accounts, and rows under accounts the sheet creates. It needs the
// final WantAmt and WantNew marks of the rows.
void TBeginParse::BuildBeginAuxLines() {
  AuxRows = AuxNew = 0;
  AuxFlags.assign(A.size(), 0);
  AuxLines.clear();
  OpenAux.clear();
  const int32_t nRows = int32_t(Rows.size());
  auto fxOfId = [&](int32_t AId) {
    const int32_t p = AccById(AId);
    return p >= 0 ? A[size_t(p)].Fx : 1;
  };
  for (TBeginRowSnap& r : Rows) {
    r.AuxSkip = false;
    if (!r.IsAux) continue;
    int32_t fx = 1;
    if (ValidHit(r.Hit))
      fx = A[size_t(r.Hit)].Fx;
    else if (r.AuxHostRow >= 0 && r.AuxHostRow < nRows)
      fx = fxOfId(Rows[size_t(r.AuxHostRow)].ParentId);
    // Uses the net amount, so a row with debit 100 and credit 100 is skipped just like an empty
    // one.
    if (std::fabs(signedBy(r.Debit, r.Credit, fx)) < 0.0001) r.AuxSkip = true;
  }
  for (TBeginRowSnap& r : Rows) {
    if (!Live(r) || r.AuxHostRow >= 0 || r.Hit >= 0) continue;
    ++AuxRows;
    const std::string token = AuxRowToken(r);
    beginSheetParseLogLine("aux nf nohit row=" + std::to_string(r.RowNo) + " path=" + r.Path + " code=" + r.AccCode + " token=" + token);
    AddAuxIssue(r.RowNo, "nf", token, "", "", "未挂上科目的辅助行", false);
    r.Tail = "，未挂上科目";
  }
  // The leaf accounts to settle, each once and in sheet order: those keeping auxiliary items that
  // have an amount row, and those with live auxiliary rows.
  std::vector<int32_t> list;
  auto addAcc = [&](int32_t i) {
    if (!ValidHit(i) || A[size_t(i)].Child != 0) return;
    if (std::find(list.begin(), list.end(), i) == list.end()) list.push_back(i);
  };
  for (const TBeginRowSnap& r : Rows) {
    if (r.WantAmt && ValidHit(r.Hit) && A[size_t(r.Hit)].Aux) addAcc(r.Hit);
    if (Live(r)) addAcc(r.Hit);
  }
  // A line points either to an existing account through hostHit and accId, or to a new account
  // through hostRow; the other index is -1.
  auto makeLine = [](const TBeginRowSnap& r, int32_t hostRow, int32_t hostHit, const std::string& accId,
                     const std::string& accSn, int32_t type, int32_t item, const std::string& token, bool autoNew) {
    TBeginAuxLineSnap l;
    l.HostRow = hostRow;
    l.HostHit = hostHit;
    l.AccId = accId;
    l.AccSn = accSn;
    l.AuxType = type;
    l.ItemId = item;
    l.Token = CleanAuxToken(token);
    l.Debit = r.Debit;
    l.Credit = r.Credit;
    l.AutoNew = autoNew;
    l.FaYears = r.FaYears;
    l.DeptName = r.DeptName;
    return l;
  };
  for (int32_t a : list) {
    const TBeginAccSnap& s = A[size_t(a)];
    const int32_t fx = s.Fx;
    const int32_t n = OpenAuxTypeCount(s);
    int32_t chosen = 0;
    const bool found = FlagAuxChoice(s.Id, chosen);
    bool undecided = false;
    const std::string atText = "【" + s.Title + "】科目下的辅助核算类型需要确定";
    const std::string naText = "【" + s.Title + "】科目未开启辅助核算，需要确定类型";
    // A choice from the page comes first, then the account's single kind. With no kind or several
    // and no choice, the account stays undecided. An answered question is still recorded, marked
    // as handled.
    if (found) {
      if (n > 1) AddAuxIssue(0, "at", s.Title, s.Id, AuxTypeLetters(s), atText, true);
      if (n == 0) AddAuxIssue(0, "na", s.Title, s.Id, "", naText, true);
    } else if (n == 1) {
      chosen = SingleAuxType(s);
    } else {
      undecided = true;
    }
    bool host = false;
    double hostD = 0, hostC = 0;
    int32_t firstAmt = -1;
    for (int32_t i = 0; i < nRows; ++i) {
      const TBeginRowSnap& r = Rows[size_t(i)];
      if (!r.WantAmt || r.Hit != a) continue;
      if (firstAmt < 0) firstAmt = i;
      host = true;
      hostD = r.Debit;
      hostC = r.Credit;
    }
    int32_t k = 0, firstAux = -1;
    double sumD = 0, sumC = 0;
    for (int32_t i = 0; i < nRows; ++i) {
      TBeginRowSnap& r = Rows[size_t(i)];
      if (!Live(r) || r.Hit != a) continue;
      if (firstAux < 0) firstAux = i;
      ++k;
      ++AuxRows;
      sumD += r.Debit;
      sumC += r.Credit;
      const std::string token = AuxRowToken(r);
      // The rows are counted and noted, but without a type no item can be resolved and no line
      // built.
      if (undecided) {
        r.Tail = "，辅助明细，待确定类型";
        continue;
      }
      int32_t item;
      bool isNew;
      ResolveItem(r, chosen, token, item, isNew);
      if (std::fabs(signedBy(r.Debit, r.Credit, fx)) >= 0.0001)
        AuxLines.push_back(makeLine(r, -1, a, s.Id, s.Sn.empty() ? "0" : s.Sn, chosen, item, token, isNew));
    }
    if (k > 0) {
      AuxFlags[size_t(a)] = 1;
      // Auxiliary accounting would have to be opened on this account, which is refused once
      // entries use it. The check is made only for accounts without any kind, because the others
      // need no change.
      if (n == 0 && AccountUsedInEntries(s.Id)) {
        TBeginRowSnap& r = Rows[size_t(firstAux)];
        r.Tail = "，科目未开辅助且已在分录中使用，不能导入";
        AddAuxIssue(r.RowNo, "ot", s.Title, s.Id, "",
                    "【" + s.Title + "】科目库里没开启辅助核算并已经使用，但期初表里有辅助核算，不能导入", false);
        beginSheetParseLogLine("aux ot fenluUsed acc=" + s.Id + " title=" + s.Title);
        continue;
      }
      if (undecided) {
        if (n < 2)
          AddAuxIssue(0, "na", s.Title, s.Id, "", naText, false);
        else
          AddAuxIssue(0, "at", s.Title, s.Id, AuxTypeLetters(s), atText, false);
        const int32_t at = Rows[size_t(firstAux)].RowNo;
        const std::string code = s.Code.empty() ? Rows[size_t(firstAux)].AccCode : s.Code;
        if (n < 2)
          DetailHow += html("第" + std::to_string(at) + "行起是 " + s.Title + "（" + code +
                            "）的明细行，这个科目没有开辅助核算：先在科目里开启它的辅助核算再导入，或删掉明细行只留科目金额。") +
                       "<br>";
        else
          DetailHow += html(ManualAuxHow(s, code, at, "表里的明细行分不出是哪一种")) + "<br>";
        continue;
      }
      const double sum = signedBy(sumD, sumC, fx), hv = signedBy(hostD, hostC, fx);
      // The details must add up to the account row: 1000 against 600 and 399.50 differs by 0.50
      // and is reported, while differences under 0.01 pass. An account row that is missing or zero
      // is not compared, and the details stand alone.
      if (host && std::fabs(hv) >= 0.0001 && std::fabs(hv - sum) >= 0.01) {
        TBeginRowSnap& r = Rows[size_t(firstAmt)];
        r.Tail = "，明细合计" + m2(sum) + "与本行金额" + m2(hv) + "不一致";
        AddAuxIssue(r.RowNo, "mm", "", s.Id, AuxTypeLetters(s), "辅助合计与科目金额不一致", false);
      } else {
        // The detail lines now carry this opening, so the key keeps Decide from importing the
        // account's total as a plain amount too. An account with no kind is noted with its chosen
        // type in OpenAux.
        if (!s.Id.empty() && !beginSheetParseHas(SkipKeys, "#" + s.Id + "#")) SkipKeys += "#" + s.Id + "#";
        if (n == 0 && !s.Id.empty() && chosen != 0) OpenAux.push_back({s.Id, chosen});
      }
    } else if (host && std::fabs(signedBy(hostD, hostC, fx)) >= 0.0001) {
      // The account has a total but no live detail rows. It is kept out of the plain amounts and
      // reported as "nd", which blocks the sheet until the page sends the acknowledgement.
      AuxFlags[size_t(a)] = 1;
      if (!s.Id.empty() && !beginSheetParseHas(DetailKeys, "#" + s.Id + "#")) {
        DetailList += s.Id + "^";
        DetailKeys += "#" + s.Id + "#";
      }
      TBeginRowSnap& r = Rows[size_t(firstAmt)];
      const std::string kinds = AuxTypeWords(s), item = OpenAuxTypeCount(s) == 1 ? kinds : std::string("辅助项目");
      r.Tail = OpenAuxTypeCount(s) == 1 ? "，开了" + kinds + "辅助核算，期初须按" + item + "逐个填"
                                         : "，同时按" + kinds + "核算，须在“辅助明细”里录入";
      const std::string code = s.Code.empty() ? r.AccCode : s.Code;
      if (!DetailAcknowledged() && OpenAuxTypeCount(s) > 1) {
        DetailHow += html(ManualAuxHow(s, code, r.RowNo, "期初须按明细录入，而表里的明细行分不出是哪一种")) + "<br>";
      } else if (!DetailAcknowledged()) {
        DetailHow += html("第" + std::to_string(r.RowNo) + "行 " + s.Title + "（" + code + "）开了" + kinds +
                     "辅助核算，期初要按" + item + "逐个填：在这一行下面每个" + item + "一行，" +
                     (CodeCol > 0 ? "科目编码格写“" + code + "_" + item + "编码”，科目名称格写" + item + "名称"
                                  : "科目名称格写“" + code + "_" + item + "编码 " + item + "名称”") +
                     "，金额填在同一列；各行合计等于这一行的金额。") + "<br>";
      }
      AddAuxIssue(r.RowNo, "nd", s.Title, s.Id, AuxTypeLetters(s), "须按辅助明细导入", DetailAcknowledged());
    }
  }
  // Details under accounts that this sheet would create. Such an account has no settings of its
  // own, so its type comes from the page's choice or from the single kind of its parent in the
  // book.
  for (int32_t i = 0; i < nRows; ++i) {
    TBeginRowSnap& r = Rows[size_t(i)];
    if (!r.WantNew) continue;
    bool any = false;
    for (const TBeginRowSnap& x : Rows)
      if (Live(x) && x.AuxHostRow == i) any = true;
    if (!any) continue;
    const int32_t p = AccById(r.ParentId);
    const int32_t n = p >= 0 ? OpenAuxTypeCount(A[size_t(p)]) : 0;
    // The account has no id yet, so the choice is keyed by its sheet row: row 7 gives "N7", sent
    // back in the flags as "|AN7=...".
    const std::string key = "N" + std::to_string(r.RowNo);
    int32_t chosen = 0;
    const bool found = FlagAuxChoice(key, chosen);
    const std::string letters = p >= 0 ? AuxTypeLetters(A[size_t(p)]) : std::string();
    const std::string atText = "【" + r.LeafName + "】科目下的辅助核算类型需要确定";
    const std::string naText = "【" + r.LeafName + "】科目未开启辅助核算，需要确定类型";
    bool undecided = false;
    if (found) {
      if (p >= 0 && n > 1) AddAuxIssue(0, "at", r.LeafName, key, letters, atText, true);
      if (n == 0) AddAuxIssue(0, "na", r.LeafName, key, "", naText, true);
    } else if (p >= 0 && n == 1) {
      chosen = SingleAuxType(A[size_t(p)]);
    } else {
      undecided = true;
    }
    if (undecided) {
      if (p < 0 || n < 2)
        AddAuxIssue(0, "na", r.LeafName, key, "", naText, false);
      else
        AddAuxIssue(0, "at", r.LeafName, key, letters, atText, false);
      for (TBeginRowSnap& x : Rows)
        if (Live(x) && x.AuxHostRow == i) x.Tail = "，辅助明细，待确定类型";
      continue;
    }
    // Kept on the account's row as well, so that the published row tells which kind the new
    // account needs.
    r.AuxType = chosen;
    const int32_t fx = p >= 0 ? A[size_t(p)].Fx : 1;
    for (TBeginRowSnap& x : Rows) {
      if (!Live(x) || x.AuxHostRow != i) continue;
      ++AuxRows;
      const std::string token = AuxRowToken(x);
      int32_t item;
      bool isNew;
      ResolveItem(x, chosen, token, item, isNew);
      if (std::fabs(signedBy(x.Debit, x.Credit, fx)) >= 0.0001)
        AuxLines.push_back(makeLine(x, i, -1, "", "", chosen, item, token, isNew));
    }
  }
}

// Explains why a parent cannot take a new sub-account, or returns an empty text when it can. The
// result is cached because sibling rows ask about the same parent.
std::string TBeginParse::OccupiedParentMessage(int32_t AId) {
  if (AId <= 0) return {};
  if (auto it = Occupied.find(AId); it != Occupied.end()) return it->second;
  std::string m;
  const int32_t p = AccById(AId);
  if (p >= 0 && AccountUsedInEntries(A[size_t(p)].Id)) m = "上级科目" + A[size_t(p)].Title + "已在分录中使用，不能新增下级";
  Occupied[AId] = m;
  return m;
}

// A row is a parent when its path is a leading part of another row's path: "a-b-c" marks "a" and
// "a-b". Its amount is dropped, as the rows below it bring their own.
void TBeginParse::FindParents() {
  std::set<std::string> prefixes;
  for (const TBeginRowSnap& r : Rows) {
    // Auxiliary rows carry their host's path and would only repeat its prefixes.
    if (r.IsAux) continue;
    for (size_t p = r.Path.find('-'); p != std::string::npos; p = r.Path.find('-', p + 1))
      prefixes.insert(r.Path.substr(0, p));
  }
  for (TBeginRowSnap& r : Rows) {
    if (r.IsAux || r.Path.empty() || !prefixes.count(r.Path)) continue;
    r.WantAmt = false;
    // A parent that has to be created keeps its new mark, because its children hang under it.
    if (!r.WantNew) {
      r.Tail = "，是上级科目，不导入";
      r.WantMiss = false;
    }
  }
}

void TBeginParse::OccupiedParents() {
  for (TBeginRowSnap& r : Rows) {
    if (!r.WantNew) continue;
    const std::string m = OccupiedParentMessage(r.ParentId);
    if (m.empty()) continue;
    r.Tail = "，" + m;
    // With all marks cleared, neither the auxiliary step nor the counts treat this row as an
    // import candidate.
    r.WantNew = r.WantMiss = r.WantAmt = false;
    ++Blocks;
    Issues += std::to_string(r.RowNo) + "^" + withoutChars(m, "^|") + "|";
  }
}

// Runs the remaining passes, logs and lists each row, works out totals and status, and publishes
// the result.
void TBeginParse::Decide(const std::string& AFileName) {
  // The order matters: the first two passes withdraw amount and new-account marks, and the
  // auxiliary step picks its accounts by those marks.
  FindParents();
  OccupiedParents();
  BuildBeginAuxLines();
  const int32_t nRows = int32_t(Rows.size());
  for (const TBeginRowSnap& r : Rows) {
    std::string line = "parse row=" + std::to_string(r.RowNo) + " code=" + r.AccCode + " path=" + r.Path +
                       " aux=" + b01(r.IsAux) + " hit=" + std::to_string(r.Hit) + " d=" + m4(r.Debit) +
                       " c=" + m4(r.Credit) + " wantAmt=" + b01(r.WantAmt) + " wantNew=" + b01(r.WantNew) +
                       " wantMiss=" + b01(r.WantMiss) + " tail=" + r.Tail;
    if (ValidHit(r.Hit)) {
      const TBeginAccSnap& s = A[size_t(r.Hit)];
      line += " hitId=" + s.Id + " hitCode=" + s.Code + " hitTitle=" + s.Title + " hitChild=" +
              std::to_string(s.Child) + " hitAux=" + b01(s.Aux);
    }
    beginSheetParseLogLine(line);
  }
  // True when live auxiliary rows belong to this row, by its index for a new account or by the
  // same matched account. The test on hit keeps unmatched rows from pairing up through -1.
  auto rowHasAuxDetail = [&](int32_t i) {
    if (i < 0 || i >= nRows) return false;
    const int32_t hit = Rows[size_t(i)].Hit;
    for (const TBeginRowSnap& x : Rows)
      if (Live(x) && (x.AuxHostRow == i || (hit >= 0 && x.Hit == hit))) return true;
    return false;
  };
  std::string list;
  int32_t listed = 0, newCount = 0, missCount = 0, used = 0;
  double sumD = 0, sumC = 0;
  std::map<int32_t, double> amounts;
  for (int32_t i = 0; i < nRows; ++i) {
    const TBeginRowSnap& r = Rows[size_t(i)];
    list += "第" + std::to_string(r.RowNo) + "行 " + html(r.Path);
    if (r.IsAux) {
      if (!r.AuxItemName.empty())
        list += " 辅助" + html(r.AuxItemName);
      else if (!r.AuxNote.empty())
        list += " 辅助" + html(r.AuxNote);
    }
    list += " 借" + m2(r.Debit) + " 贷" + m2(r.Credit) + html(r.Tail) + "<br>";
    ++listed;
    if (r.WantNew) ++newCount;
    if (r.WantMiss) ++missCount;
    // Detail rows count in place of their account row. An account of 1000 with details of 600 and
    // 400 adds 1000 and two rows, not 2000 and three.
    if (Live(r) || ((r.WantAmt || r.WantNew) && !r.IsAux && !rowHasAuxDetail(i))) {
      sumD += r.Debit;
      sumC += r.Credit;
      ++used;
    }
    if (r.WantAmt && ValidHit(r.Hit)) {
      const TBeginAccSnap& s = A[size_t(r.Hit)];
      const std::string key = "#" + s.Id + "#";
      const double v = signedBy(r.Debit, r.Credit, s.Fx);
      // Only accounts without auxiliary detail and with a non-zero balance remain. Several rows
      // for one account fill a single entry, so usedAccs counts accounts.
      if (!AuxFlags[size_t(r.Hit)] && !beginSheetParseHas(DetailKeys, key) && !beginSheetParseHas(SkipKeys, key) && std::fabs(v) >= 0.0001)
        amounts[r.Hit] = v;
    }
  }
  const int32_t usedAccs = int32_t(amounts.size());
  Explain += "表读到第" + std::to_string(RowLimit) + "行，列出科目 " + std::to_string(listed) + " 行。<br>辅助行 " +
             std::to_string(AuxRows) + " 行。<br>" + list + DetailHow;
  if (!DashCells.empty()) Explain += html(TExcelACParser::DashCellsNote(DashCells)) + "<br>";
  const std::string counts = "可导入末级 " + std::to_string(usedAccs) + " 行，按新增 " + std::to_string(newCount) +
                             " 行，未能新增 " + std::to_string(missCount) + " 行。";
  const bool ack = DetailAcknowledged();
  const double diff = sumD - sumC;
  // Tested by severity: blocks first, then a debit and credit difference of 0.01 or more, then
  // whether anything is left to import. An unbalanced sheet gets "see", which leaves Importable
  // empty.
  if (Blocks > 0 || (!DetailList.empty() && !ack)) {
    Status = "block";
    Explain += "本表不能导入。<br>";
  } else if (used > 0 && std::fabs(diff) >= 0.01) {
    Status = "see";
    Explain += counts;
  } else if (usedAccs > 0 || newCount > 0 || !AuxLines.empty() || (!DetailList.empty() && ack)) {
    Status = "ok";
    Explain += counts;
  } else {
    Status = "see";
    Explain += "没有可导入的末级金额。按新增 " + std::to_string(newCount) + " 行，未能新增 " + std::to_string(missCount) + " 行。";
  }
  if (used == 0)
    Explain += "没有可参与借贷平衡的末级行。";
  else if (std::fabs(diff) < 0.01)
    Explain += "使用末级 " + std::to_string(used) + " 行。借方合计" + m2(sumD) + "，贷方合计" + m2(sumC) + "，借贷平衡。";
  else
    Explain += "使用末级 " + std::to_string(used) + " 行。借方合计" + m2(sumD) + InCol(DebitCol()) + "，贷方合计" +
               m2(sumC) + InCol(CreditCol()) + "，差额" + m2(diff) + "，借贷不平衡，本表不能导入。";
  Importable = Status == "ok" ? "1" : "";
  std::string zero;
  for (const TBeginAuxLineSnap& l : AuxLines)
    if (l.AuxType == -5 && l.FaYears <= 0) zero += (zero.empty() ? "" : "、") + l.Token;
  if (!zero.empty()) Explain += "<br>以下资产年限为 0，需去辅助弹窗补：" + html(zero);
  // One step under the workspace's lock: an apply on another thread sees the whole result.
  WithBeginImportWorkspace([&](TBeginImportWorkspace& w) {
    // The result is published for every status, so ImportStatus has to be read together with the
    // rows.
    w.ImportRows = Rows;
    w.ImportAccounts = A;
    w.ImportStatus = Status;
    w.ImportAuxFlags = AuxFlags;
    w.ImportNewGroups = Flags;
    w.ImportZeroYearNote = zero;
    w.ImportAuxLines = AuxLines;
    w.ImportOpenAux = OpenAux;
  });
  // Appended after the readable text. With issues present, the message is the explanation,
  // "|ISSUES|", the raw records, "|LIST|" and the JSON tree; parseThread cuts it at "|LIST|".
  if (!Issues.empty()) Explain += "|ISSUES|" + Issues + "|LIST|" + BuildBeginIssueTreeJson(Issues);
  int32_t skipped = 0;
  for (const TBeginRowSnap& r : Rows)
    if (r.AuxSkip) ++skipped;
  const size_t slash = AFileName.find_last_of('/');
  beginSheetParseLogLine("期初导入 file=" + (slash == std::string::npos ? AFileName : AFileName.substr(slash + 1)) + " sheet=0" +
          " matched=" + std::to_string(usedAccs) + " new_accounts=" + std::to_string(newCount) +
          " aux_rows=" + std::to_string(AuxLines.size()) + " zero_aux_skipped=" + std::to_string(skipped) +
          " auxNew=" + std::to_string(AuxNew) + " openAuxN=" + std::to_string(OpenAux.size()) + " ndSkip=" +
          DetailList + " auxSkip=" + SkipKeys + " blockN=" + std::to_string(Blocks) + " status=" + Status +
          " useN=" + std::to_string(used) + " useD=" + m2(sumD) + " useC=" + m2(sumC) +
          " paylen=" + std::to_string(Importable.size()));
  Message = Explain;
}

void TBeginParse::Run(const std::string& AFileName) {
  Message.clear();
  Importable.clear();
  Status = "see";
  // Old rows are removed before the file is opened. If ReadHeader fails, the workspace is left
  // empty with status "see", and an earlier sheet's rows are not left for an apply.
  WithBeginImportWorkspace([](TBeginImportWorkspace& w) {
    w.ImportStatus = "see";
    w.ImportRows.clear();
    w.ImportAuxLines.clear();
    w.ImportOpenAux.clear();
  });
  if (!ReadHeader(AFileName)) return;
  ReadRows();
  Decide(AFileName);
}

}  // namespace

// AUse runs while the lock is held, so it should be short and must not call this function again.
void WithBeginImportWorkspace(const std::function<void(TBeginImportWorkspace&)>& AUse) {
  if (TAcBeginDraft* d = AcBeginDraft.load()) {
    std::lock_guard g(d->FGate);
    AUse(d->FImport);
    return;
  }
  std::lock_guard g(g_ownWorkspaceLock);
  AUse(g_ownWorkspace);
}

// Runs one parse and copies its results out. Unless the parse ended in an error, the message is
// preceded by the book's name and start month, if a name was given.
void ParseBeginSheetFile(const std::string& AFileName, const std::string& AShopName, int32_t ABeginYear,
                         int32_t ABeginMonth, const std::vector<TBeginAccSnap>& AAccounts, const std::string& AFlags,
                         std::string& AMessage, std::string& AImportable, std::string& AStatus) {
  TBeginParse p(AAccounts, AFlags);
  p.Run(AFileName);
  AMessage = p.Message;
  AImportable = p.Importable;
  AStatus = p.Status;
  if (AStatus != "error" && !AShopName.empty())
    AMessage = "账套「" + html(AShopName) + "」启用" + std::to_string(ABeginYear) + "年" + std::to_string(ABeginMonth) +
               "月。<br>" + AMessage;
}

// Builds the snapshot from cache rows for callers that have none from a draft. Without the cache
// engine the list is empty.
std::vector<TBeginAccSnap> BeginAccSnapFromCache(int32_t ALimit) {
  std::vector<TBeginAccSnap> out;
  TCashData* engine = g_cashData.load();
  if (!engine) return out;
  const int32_t n = std::min(engine->getCashDataCount(cs_ac_code, true, -1), ALimit);
  engine->forEachLiveRow(cs_ac_code, n, [&](const TCashDataNode&, const TLiveRowField& f) {
    TBeginAccSnap s;
    s.Id = f("id");
    s.Title = f("title");
    s.FullPath = f("title_full");
    // Top-level matching needs a path for each account, so the bare title stands in for an empty
    // one.
    if (s.FullPath.empty()) s.FullPath = s.Title;
    s.Child = TextToInt32Def(TrimBlanks(f("child_count")), 0);
    // An unreadable direction becomes 1, which signedBy treats as a debit account.
    s.Fx = TextToInt32Def(TrimBlanks(f("fx")), 1);
    s.Stopped = f("is_stop") == "1";
    s.Sn = f("client_sn");
    s.Code = f("code");
    s.Dept = f("account_department") == "1";
    s.Person = f("account_person") == "1";
    s.Supplier = f("account_supplier") == "1";
    s.Customer = f("account_customer") == "1";
    s.Fa = f("is_fixed_assets") == "1";
    s.DimId = TextToInt32Def(f("dim_item"), 0);
    // Derived from the kinds above, so it agrees with OpenAuxTypeCount being greater than 0.
    s.Aux = s.Dept || s.Person || s.Supplier || s.Customer || s.Fa || s.DimId > 0;
    out.push_back(std::move(s));
  });
  return out;
}
