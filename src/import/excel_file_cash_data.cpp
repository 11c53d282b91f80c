/*
 * Turns the rows of a workbook sheet into accounting vouchers and then into one post text. Order
 * matters: documentStyle finds the header row and gives columns their roles, parseDocument uses
 * those roles to group rows into vouchers and check them, and asPostData writes out what both left
 * behind. The steps share document_type, document_info and document_classify, so both should be
 * given the same sheet index. Account-naming conflicts collect in errorInfo until init clears it,
 * while vouchers that fail their check are listed in document_info.badIndex.
 */
#include "import/excel_file_cash_data.h"

#include <algorithm>
#include <array>
#include <map>

#include "cache/code_levels.h"
#include "import/excel_ac_parser.h"
#include "page/model/page_hooks.h"
#include "runtime/big_number.h"
#include "runtime/dates.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/utf.h"
#include "voucher/document_text.h"

namespace {

bool Has(std::string_view AText, std::string_view APart) { return AText.find(APart) != std::string_view::npos; }

bool HasAny(std::string_view AText, std::initializer_list<std::string_view> AParts) {
  for (std::string_view p : AParts)
    if (Has(AText, p)) return true;
  return false;
}

// Searching resumes behind the inserted text, so a replacement that contains AFrom is not replaced
// again. AFrom must not be empty, since an empty match is found at every position and the loop
// would not end.
std::string Replaced(std::string AText, std::string_view AFrom, std::string_view ATo) {
  for (size_t p = AText.find(AFrom); p != std::string::npos; p = AText.find(AFrom, p + ATo.size()))
    AText.replace(p, AFrom.size(), ATo);
  return AText;
}

bool excelFileCashDataIsDigit(char c) { return c >= '0' && c <= '9'; }

// The trimmed text of a cell (0-based); empty past the row list or a short row.
std::string CellAt(const TEFC_Sheel& ASheet, int32_t ARow, int32_t ACol) {
  if (ARow < 0 || ACol < 0 || size_t(ARow) >= ASheet.rowArr.size()) return {};
  const auto& row = ASheet.rowArr[size_t(ARow)];
  if (size_t(ACol) >= row.size()) return {};
  return std::string(TrimBlanks(row[size_t(ACol)].text));
}

// The non-empty trimmed samples of a column in rows 1 to ALastRow.
std::vector<std::string> Samples(const TEFC_Sheel& ASheet, int32_t ACol, int32_t ALastRow) {
  // Row 0 is left out because it usually holds titles. Blank cells are dropped as well, so the
  // percentages in the column tests are taken over filled cells and not over rows.
  std::vector<std::string> out;
  for (int32_t r = 1; r <= ALastRow && size_t(r) < ASheet.rowArr.size(); ++r) {
    const auto& row = ASheet.rowArr[size_t(r)];
    if (ACol < 0 || size_t(ACol) >= row.size()) continue;
    std::string t(TrimBlanks(row[size_t(ACol)].text));
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Integer form of ACount / ASamples >= APercent / 100, with the limit itself included: 3 of 5 at
// 60 percent gives 300 >= 300 and passes. With no samples it is true, so callers test the sample
// count first.
bool AtLeast(size_t ACount, size_t ASamples, size_t APercent) { return ACount * 100 >= APercent * ASamples; }

bool IsWholeNumber(std::string_view AText) {
  int64_t v;
  return TextToInt64(AText, v) && v >= 0;
}

// A workbook's money text: currency signs and thousands separators removed.
std::string WithoutMoneySigns(std::string AText) {
  for (std::string_view sign : {",", "￥", "¥", "$", "€"}) AText = Replaced(AText, sign, "");
  return AText;
}

// Turns the 1-based column of a TColTitle into the 0-based one CellAt takes. Column 0 means the
// role was not found in the sheet, and the result is then empty, just as for a blank cell.
std::string LineText(const TEFC_Sheel& ASheet, int32_t ARow, const TColTitle& ACol) {
  return ACol.col > 0 ? CellAt(ASheet, ARow, ACol.col - 1) : std::string();
}

// Memo and account texts never carry the separators of the post text.
std::string PostSafe(std::string AText) {
  // The separators are swapped for full-width or similar marks instead of being removed, so the
  // text stays readable for the user.
  AText = Replaced(AText, ",", "，");
  AText = Replaced(AText, ";", "；");
  AText = Replaced(AText, "|", "、");
  return Replaced(AText, "\"", "¨");
}

std::string RowHint(int32_t ARow) { return "Excel第 " + std::to_string(ARow) + " 行"; }

std::string Joined(const std::vector<std::string>& AParts, std::string_view ASep) {
  std::string s;
  for (size_t i = 0; i < AParts.size(); ++i) s += (i ? std::string(ASep) : std::string()) + AParts[i];
  return s;
}

// Writes a letter, the length in parentheses and the content. The length counts characters, not
// bytes, and covers the content only: 'b' with "1,1,资产类" gives "b(7)1,1,资产类", and empty content
// gives "b(0)".
std::string Section(char ALetter, const std::string& AContent) {
  return std::string(1, ALetter) + "(" + std::to_string(utf8Length(AContent)) + ")" + AContent;
}

}  // namespace

void TEFC_Excel::init() {
  filename.clear();
  sheels.clear();
  errorInfo.clear();
}

void TEFC_Excel::loadFromExelFile(const std::string&) {}

// Each id is the position in sheels, the same index documentStyle and parseDocument use to pick a
// sheet. Without a file name the list is empty, whatever sheels holds.
std::string TEFC_Excel::toSheelJsonList() const {
  if (filename.empty()) return "[]";
  std::string s = "[";
  for (size_t i = 0; i < sheels.size(); ++i)
    s += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"text\":\"" +
         TExcelACParser::JsonEscapeText(sheels[i].sheelName) + "\"}";
  return s + "]";
}

// Splits an account cell at its first "_" or "-", or by its digits if it has neither. "100201
// 银行存款-工行" gives code 100201, separator "-" and name 工行; the text between the digits and the
// separator is not returned. "1001库存现金" gives code 1001, name 库存现金 and an empty separator. The
// code comes back empty when a text with a separator does not start with a digit, so callers must
// test for that.
void TEFC_Excel::SplitCodeAndName(const std::string& text, std::string& code, std::string& name, std::string& sep) {
  code.clear();
  name.clear();
  sep.clear();
  const size_t p = text.find_first_of("_-");
  if (p != std::string::npos) {
    sep = text.substr(p, 1);
    size_t e = 0;
    while (e < p && excelFileCashDataIsDigit(text[e])) ++e;
    code = text.substr(0, e);
    name = text.substr(p + 1);
  } else {
    size_t i = 0;
    while (i < text.size() && !excelFileCashDataIsDigit(text[i])) name += text[i++];
    while (i < text.size() && excelFileCashDataIsDigit(text[i])) code += text[i++];
    name += text.substr(i);
  }
  name = std::string(TrimBlanks(name));
  // A code repeated in front of the name is cut off, so "1001-1001现金" yields the name 现金. The
  // trims around this step remove blanks that the cut uncovers.
  if (!code.empty() && name.rfind(code, 0) == 0) name.erase(0, code.size());
  name = std::string(TrimBlanks(name));
  if (!name.empty() && (name[0] == ' ' || name[0] == '-' || name[0] == '_')) name.erase(0, 1);
  name = std::string(TrimBlanks(name));
}

// Passes if 60 percent of the samples read as numbers once signs and thousands separators are
// gone, or if 30 percent carry a currency sign. Fewer than three samples are too few to judge, a
// rule the other column tests share. Plain whole numbers pass too, so the order in which
// documentStyle tries the tests decides where such a column goes.
bool TEFC_Excel::IsMoneyColumn(const TEFC_Sheel& sheet, int32_t col) {
  const std::vector<std::string> samples = Samples(sheet, col, 20);
  if (samples.size() <= 2) return false;
  size_t numeric = 0, currency = 0;
  for (const std::string& s : samples) {
    if (HasAny(s, {"￥", "¥", "$", "€"})) ++currency;
    const std::string bare = WithoutMoneySigns(s);
    double v;
    // -999999 is the reader's "not a number" mark, so that text never counts.
    if (TextToFloat(bare, v) && v != -999999) ++numeric;
  }
  return AtLeast(numeric, samples.size(), 60) || AtLeast(currency, samples.size(), 30);
}

bool TEFC_Excel::IsDateColumn(const TEFC_Sheel& sheet, int32_t col) {
  const std::vector<std::string> samples = Samples(sheet, col, 20);
  if (samples.size() <= 2) return false;
  size_t dates = 0;
  for (const std::string& s : samples) {
    // A separator or a date character is required besides a successful read, so a bare run of
    // digits is not counted as a date.
    std::string out;
    // The date reader takes years from 1900 on, all after 30 December 1899.
    if (HasAny(s, {"/", "-", "年", "月", "日"}) && formatDateText(s, out, 1)) ++dates;
  }
  return AtLeast(dates, samples.size(), 60);
}

// Accepts whole numbers and also numbers with a prefix or suffix, by testing the pieces before the
// first dash and between the first and second. "记-12" counts because of its second piece.
// "2024-01-05" counts as well, through 2024, which is why documentStyle tries IsDateColumn before
// this one.
bool TEFC_Excel::IsNumberColumn(const TEFC_Sheel& sheet, int32_t col) {
  const std::vector<std::string> samples = Samples(sheet, col, 20);
  if (samples.size() <= 2) return false;
  size_t hits = 0;
  for (const std::string& s : samples) {
    bool ok = s == "0" || IsWholeNumber(s);
    if (!ok && Has(s, "-")) {
      const size_t d = s.find('-');
      const size_t d2 = s.find('-', d + 1);
      ok = IsWholeNumber(std::string_view(s).substr(0, d)) ||
           IsWholeNumber(std::string_view(s).substr(d + 1, d2 == std::string::npos ? std::string::npos : d2 - d - 1));
    }
    if (ok) ++hits;
  }
  return AtLeast(hits, samples.size(), 60);
}

// Needs a Chinese character in 70 percent of the samples, or more than two characters in 80
// percent. Length is counted in characters, so a two-character Chinese word is not taken as long
// because of its bytes.
bool TEFC_Excel::IsTextColumn(const TEFC_Sheel& sheet, int32_t col) {
  const std::vector<std::string> samples = Samples(sheet, col, 20);
  if (samples.size() <= 2) return false;
  size_t chinese = 0, longer = 0;
  for (const std::string& s : samples) {
    size_t pos = 0;
    char32_t cp;
    bool han = false;
    while (!han && utf8Next(s, pos, cp)) han = cp >= 0x4E00 && cp <= 0x9FA5;
    if (han) ++chinese;
    if (utf8Length(s) > 2) ++longer;
  }
  return AtLeast(chinese, samples.size(), 70) || AtLeast(longer, samples.size(), 80);
}

bool TEFC_Excel::IsCodeColumn(const TEFC_Sheel& sheet, int32_t col) {
  const std::vector<std::string> samples = Samples(sheet, col, 30);
  if (samples.size() <= 2) return false;
  size_t hits = 0;
  for (const std::string& s : samples) {
    // Only the first run of digits is looked at, and it must have at least three: "1001 现金" is a
    // hit, "A12B345" is not, because its first run is 12.
    size_t i = 0;
    while (i < s.size() && !excelFileCashDataIsDigit(s[i])) ++i;
    size_t n = 0;
    while (i + n < s.size() && excelFileCashDataIsDigit(s[i + n])) ++n;
    if (n > 2) ++hits;
  }
  return AtLeast(hits, samples.size(), 50);
}

// Finds the header row, gives each column a role and, for a usable sheet, cross-checks the account
// names. A bad index or an empty sheet leaves document_type as its init sets it.
void TEFC_Excel::documentStyle(int32_t sheet) {
  document_type.init();
  if (sheet < 0 || size_t(sheet) >= sheels.size()) return;
  const TEFC_Sheel& S = sheels[size_t(sheet)];
  if (S.rows <= 0 || S.rowArr.empty()) return;

  static const std::initializer_list<std::string_view> kMoney = {"金额", "借方", "贷方", "支出", "收入", "¥", "￥", "$"};
  static const std::initializer_list<std::string_view> kDate = {"日期", "时间", "年", "月", "日"};
  static const std::initializer_list<std::string_view> kNumber = {"编号", "序号", "凭证号", "单据号"};
  static const std::initializer_list<std::string_view> kMemo = {"摘要", "说明", "备注", "内容", "事项"};

  // The first of the top five rows with two keyword hits becomes the header; if none qualifies,
  // row 0 is used. Hits count keywords, not cells, so a single cell "借方金额" scores two through 金额
  // and 借方, and "日期" scores two through 日期 and 日.
  int32_t header = 0;
  for (int32_t r = 0; r <= 4 && r < S.rows && size_t(r) < S.rowArr.size(); ++r) {
    std::string joined;
    for (int32_t c = 0; c <= 20 && c < S.cols && size_t(c) < S.rowArr[size_t(r)].size(); ++c)
      joined += " " + CellAt(S, r, c);
    int hits = 0;
    for (const auto* list : {&kMoney, &kDate, &kMemo})
      for (std::string_view k : *list) hits += Has(joined, k) ? 1 : 0;
    if (hits >= 2) {
      header = r;
      break;
    }
  }
  TDoucmentCheckResult& T = document_type;
  // This is the 0-based index of the first data row, whereas the column numbers stored below are
  // 1-based so that 0 can mean "not found".
  T.beginRow = header + 1;

  enum TRole { rNone, rMemo, rCode, rDebit, rCredit, rDate, rNumber };
  const auto& headerCells = S.rowArr[size_t(header)];
  for (int32_t c = 0; c <= 50 && c < S.cols; ++c) {
    if (size_t(c) >= headerCells.size()) continue;
    const std::string title(TrimBlanks(headerCells[size_t(c)].text));
    // Titles are tried before cell contents, and the first match wins, so a title holding both 说明
    // and 科目 becomes a memo. A title with only 金额 names no side and falls through to
    // IsMoneyColumn, where the first such column fills the debit slot and the next the credit
    // slot, if those are still free.
    TRole role = rNone;
    if (HasAny(title, kMemo)) role = rMemo;
    else if (HasAny(title, {"科目", "编码", "代码"})) role = rCode;
    else if (Has(title, "借方") || (Has(title, "借") && Has(title, "金额"))) role = rDebit;
    else if (Has(title, "贷方") || (Has(title, "贷") && Has(title, "金额"))) role = rCredit;
    else if (HasAny(title, kDate)) role = rDate;
    else if (HasAny(title, kNumber)) role = rNumber;
    else if (IsMoneyColumn(S, c)) role = T.colMoneyJie.col == 0 ? rDebit : T.colMoneyDai.col == 0 ? rCredit : rDebit;
    else if (IsDateColumn(S, c)) role = rDate;
    else if (IsNumberColumn(S, c)) role = rNumber;
    else if (IsTextColumn(S, c)) role = rMemo;
    else if (IsCodeColumn(S, c)) role = rCode;
    TColTitle* slot = role == rMemo     ? &T.colMemo
                      : role == rCode   ? &T.colCode
                      : role == rDebit  ? &T.colMoneyJie
                      : role == rCredit ? &T.colMoneyDai
                      : role == rDate   ? &T.colData
                      : role == rNumber ? &T.colSN
                                        : nullptr;
    // The leftmost column keeps a role. A later column with the same role goes to colOther, along
    // with those that have no role, so a filled slot is never overwritten.
    if (slot && slot->col == 0) *slot = {c + 1, title};
    else T.colOther.push_back({c + 1, title});
  }
  // Style 2 needs an account column and at least one money column. With style 0 the name checks
  // below are skipped and parseDocument produces no vouchers.
  T.style = T.colCode.col > 0 && (T.colMoneyJie.col > 0 || T.colMoneyDai.col > 0) ? 2 : 0;

  if (T.style == 2) {
    std::map<std::string, std::string> names;
    std::vector<std::pair<std::string, std::string>> rests;  // in the order first seen
    int dashes = 0, underscores = 0;
    for (int32_t r = T.beginRow; r < S.rows && size_t(r) < S.rowArr.size(); ++r) {
      if (size_t(T.colCode.col) > S.rowArr[size_t(r)].size()) continue;
      const std::string cell = CellAt(S, r, T.colCode.col - 1);
      if (cell.empty()) continue;
      std::string code, name, sep;
      SplitCodeAndName(cell, code, name, sep);
      if (code.empty()) continue;
      if (sep == "-") ++dashes;
      if (sep == "_") ++underscores;
      auto it = names.find(code);
      if (it != names.end()) {
        if (it->second != name)
          errorInfo.push_back("A科目" + code + "存在科目名称不一致的问题，请检查 Excel表格[" + it->second + "]与[" +
                              name + "]不一致");
        // A code seen before is only compared with its first name, which stays the reference; its
        // path is not collected a second time.
        continue;
      }
      names.emplace(code, name);
      // With a separator present, the code is the run of digits at the start of the cell, so
      // cutting off its length leaves the name path. "100201 银行存款-工行" leaves "银行存款-工行".
      if (!sep.empty()) rests.emplace_back(code, utf8LowerCase(TrimBlanks(cell.substr(code.size()))));
    }
    // One separator is chosen for the whole sheet, the more frequent one, and a tie goes to the
    // dash. The blank is chosen only if neither was seen, and then rests is empty too.
    const std::string nameSep = underscores > dashes ? "_" : dashes > 0 ? "-" : " ";
    if (Has(T.code_format, "?")) {
      errorInfo.push_back("没有解析出科目编码格式");
      return;
    }
    for (const auto& [code, rest] : rests) {
      std::vector<std::string> parts;
      for (size_t from = 0;;) {
        const size_t p = rest.find(nameSep, from);
        parts.push_back(rest.substr(from, p == std::string::npos ? std::string::npos : p - from));
        if (p == std::string::npos) break;
        from = p + nameSep.size();
      }
      const int32_t levels = CodeLevel(code, T.code_format);
      // A name path needs as many parts as the code has levels, since part L is read as the name
      // of level L. This check also keeps parts[L - 1] within range in the loop that follows.
      if (int32_t(parts.size()) != levels) {
        errorInfo.push_back("[" + code + ":" + rest + "]不符合会计科目编码规则，请检查");
        continue;
      }
      // Each level's prefix of the code is matched with its part of the path. If the lengths for
      // two levels are 4 and 6, "100201" with "银行存款-工行" ties 1002 to 银行存款 and 100201 to 工行. An
      // unknown prefix is added, so parent accounts without a row of their own are compared across
      // their children.
      for (int32_t L = 1; L <= levels; ++L) {
        const int32_t n = CodeLevelLength(L, T.code_format);
        const std::string prefix = code.substr(0, size_t(std::max(0, n)));
        const std::string& part = parts[size_t(L - 1)];
        auto it = names.find(prefix);
        if (it == names.end()) names.emplace(prefix, part);
        else if (it->second != part)
          errorInfo.push_back("B科目" + prefix + "存在科目名称不一致的问题，请检查 Excel表格[" + it->second + "]与[" +
                              part + "]不一致");
      }
    }
  }
  // The accounts this step classifies are not collected anywhere yet.
  DetermineCodeOrientationsFromArray({});
}

// Works out one orientation per leading code digit: every account is scored against the word lists
// and put in a category, then the categories counted under a digit decide its side and title. An
// empty account list leaves ac_code_type empty.
void TEFC_Excel::DetermineCodeOrientationsFromArray(const std::vector<TEFC_Account>& accounts) {
  document_type.ac_code_type.clear();
  WriteLog("分录涉及到的科目", "excel分录", 2);
  WriteLog("提取分析的科目", "excel分录", 2);

  struct TWeighted {
    const char* word;
    int weight;
  };
  // The order of these values is the row order of kLists and kSides, and it also settles ties
  // below, so all three must be changed together.
  enum { cAsset, cLiability, cEquity, cCost, cIncome, cExpense, cUnknown, cCount };
  static const std::vector<TWeighted> kLists[6] = {
      {{"银行存款", 10}, {"库存现金", 10}, {"应收账款", 8}, {"预付账款", 8}, {"固定资产", 10}, {"无形资产", 8},
       {"在建工程", 8}, {"原材料", 6}, {"库存商品", 6}, {"投资", 4}, {"应收", 4}, {"存货", 4}, {"现金", 5}},
      {{"短期借款", 10}, {"长期借款", 10}, {"应付", 8}, {"预收", 8}, {"应交税费", 8}, {"应付职工薪酬", 8},
       {"应付利息", 6}, {"应付", 4}, {"预收", 4}},
      {{"实收资本", 10}, {"资本公积", 10}, {"盈余公积", 10}, {"本年利润", 10}, {"利润分配", 10},
       {"未分配利润", 10}, {"资本", 6}, {"盈余", 6}, {"利润", 4}},
      {{"生产成本", 10}, {"制造费用", 10}, {"劳务成本", 8}, {"研发支出", 8}, {"工程施工", 8}, {"成本", 5}},
      {{"主营业务收入", 10}, {"其他业务收入", 10}, {"投资收益", 8}, {"营业外收入", 8}, {"收入", 5}, {"收益", 4}},
      {{"主营业务成本", 10}, {"销售费用", 10}, {"管理费用", 10}, {"财务费用", 10}, {"营业外支出", 8},
       {"税金及附加", 8}, {"费用", 5}, {"折旧", 4}, {"摊销", 4}},
  };
  std::map<int, std::array<int, cCount>> perDigit;
  for (const TEFC_Account& a : accounts) {
    if (a.code.empty() || a.code[0] < '1' || a.code[0] > '9' || a.name.empty()) continue;
    const std::string name = utf8LowerCase(TrimBlanks(a.name));
    int score[6] = {};
    for (int k = 0; k < 6; ++k)
      for (const TWeighted& w : kLists[k])
        if (Has(w.word, name)) score[k] += w.weight;
    int category = cUnknown;
    // A category is taken if its score is strictly above that of every later one, and the first
    // that qualifies wins. With asset 8 and income 8 the asset fails on the tie and income is
    // chosen. Expense has nothing after it, so it gets its own test, which also keeps accounts
    // without any score unknown.
    for (int k = cAsset; k <= cIncome && category == cUnknown; ++k) {
      bool above = true;
      for (int later = k + 1; later < 6; ++later) above = above && score[k] > score[later];
      if (above) category = k;
    }
    if (category == cUnknown && score[cExpense] > 0) category = cExpense;
    // try_emplace value-initialises a new array, so all counts of a digit start at zero.
    perDigit.try_emplace(a.code[0] - '0').first->second[size_t(category)] += 1;
  }
  struct TSide {
    uint8_t side;
    const char* title;
  };
  // Side 1 goes with assets, costs and expenses, side 2 with liabilities, equity and income.
  // Income and expenses share a title and differ only in side.
  static const TSide kSides[6] = {{1, "资产类"}, {2, "负债类"}, {2, "所有者权益类"},
                                  {1, "成本类"}, {2, "损益类"}, {1, "损益类"}};
  for (const auto& [digit, counts] : perDigit) {
    int total = 0;
    for (int c : counts) total += c;
    // A third of the accounts is enough, and the first category in enum order to reach it wins,
    // not the largest. With 7 accounts the threshold is 2, so 2 assets and 5 liabilities make the
    // digit an asset digit.
    const int threshold = std::max(1, total / 3);
    TCodeOrientation o;
    o.codeHeader = uint8_t(digit);
    bool found = false;
    for (int k = 0; k < 6 && !found; ++k)
      if (counts[size_t(k)] > 0 && counts[size_t(k)] >= threshold) {
        o.Orientation = kSides[k].side;
        o.title = kSides[k].title;
        found = true;
      }
    if (!found && counts[cUnknown] > 0) {
      o.Orientation = 0;
      o.title = "表外科目";
      found = true;
    }
    // Reached only if no account under the digit is unknown and the known ones are spread so
    // thinly that none reaches a third, such as one in each of the six categories: total 6,
    // threshold 2. The digit itself then helps to decide, and a digit that matches no case gets no
    // entry.
    if (!found) {
      auto set = [&](uint8_t side, const char* title) {
        o.Orientation = side;
        o.title = title;
        found = true;
      };
      if (digit == 1 && counts[cAsset] > 0) set(1, "资产类");
      else if (digit == 1 && counts[cEquity] > 0 && total >= 2) set(2, "所有者权益类");
      else if (digit == 2 && counts[cLiability] > 0) set(2, "负债类");
      else if (digit == 5 && counts[cCost] > 0) set(1, "成本类");
      else if (digit == 5 && counts[cExpense] > 0) set(1, "损益类(费用)");
      else if (digit == 6) set(2, "损益类(收入)");
      else if (digit == 7) set(1, "损益类(费用)");
    }
    if (found) document_type.ac_code_type.push_back(o);
  }
  // perDigit is ordered by digit, so the list is sorted already.
}

// Returns the first problem found, or an empty text if the voucher passes. The totals are written
// to doc only on success. document_type.year must already be final, because a voucher from another
// year is refused first.
std::string TEFC_Excel::CheckVoucher(TDocumentData& doc) const {
  const std::string head = "[" + doc.hint;
  if (doc.year != document_type.year) return head + "]不在一个会计年度";
  const int32_t lines = doc.fenLuCount();
  if (lines < 2) return head + "]凭证没有分录, 你必须保证分录条数至少2条";
  int64_t debit = 0, credit = 0;
  bool anyValid = false;
  for (int32_t i = 0; i < lines; ++i) {
    const TFenLu* line = doc.fenLuAt(i);
    if (!line) continue;
    const std::string n = std::to_string(i + 1);
    if (utf8Length(line->memo) < 2) return "[" + line->hint + "]第" + n + "条分录摘要字数不足2个字";
    // A line with neither a code nor an amount adds nothing to the sums and does not make the
    // voucher valid, yet its memo has already been checked above.
    if (line->b.code_sn != 0 || line->b.money_64_J != 0 || line->b.money_64_D != 0) {
      anyValid = true;
      debit += line->b.money_64_J;
      credit += line->b.money_64_D;
      if (line->b.money_64_J > 0 && line->b.money_64_D > 0) return "[" + line->hint + "]第" + n + "条分录借贷方都有金额";
    }
  }
  if (!anyValid) return head + "]没有有效的分录（科目或金额为空）";
  if (debit != credit)
    return head + "]借贷不平衡（借方：" + std::to_string(debit) + "，贷方：" + std::to_string(credit) + "）";
  doc.total_debit_side = debit;
  doc.total_credit_side = credit;
  return {};
}

// Rebuilds document_info from the sheet in four steps: group rows into vouchers, classify their
// numbers and dates, settle the accounting year, then check each voucher. Earlier results are
// cleared first, so a sheet that cannot be parsed ends with an empty list.
void TEFC_Excel::parseDocument(int32_t sheet) {
  TExcelDocumentInfo& I = document_info;
  I.count = 0;
  I.documentlist.clear();
  I.badIndex.clear();
  if (sheet < 0 || size_t(sheet) >= sheels.size() || document_type.style != 2) return;
  const TEFC_Sheel& S = sheels[size_t(sheet)];
  const TDoucmentCheckResult& T = document_type;

  std::vector<TRawVoucherInfo> raw;
  std::string lastKey;
  bool any = false;
  TDocumentData* doc = nullptr;
  for (int32_t r = T.beginRow; r < S.rows && size_t(r) < S.rowArr.size(); ++r) {
    const std::string memo = PostSafe(LineText(S, r, T.colMemo));
    const std::string account = PostSafe(LineText(S, r, T.colCode));
    const std::string debit = LineText(S, r, T.colMoneyJie);
    const std::string credit = LineText(S, r, T.colMoneyDai);
    const std::string date = LineText(S, r, T.colData);
    const std::string number = LineText(S, r, T.colSN);
    // A row with just a memo, date or number is skipped before its key is compared, so it neither
    // starts a voucher nor splits one.
    if (account.empty() && debit.empty() && credit.empty()) continue;
    const std::string key = date + "|" + number;
    // Only neighbouring rows with the same date and number texts form one voucher. If a key
    // returns after a different one, it starts a new voucher.
    if (!any || key != lastKey) {
      any = true;
      lastKey = key;
      auto fresh = std::make_unique<TDocumentData>();
      fresh->init();
      // The id equals the position in documentlist. The classifier's results are matched back to
      // their vouchers through it, so the list must not be reordered before that is done.
      fresh->id = int32_t(I.documentlist.size());
      fresh->hint = RowHint(r);
      raw.push_back({fresh->id, number, date, r});
      // The raw pointer stays valid after the move and when the vector grows, because the voucher
      // lives on the heap and only its unique_ptr is moved.
      doc = fresh.get();
      I.documentlist.push_back(std::move(fresh));
    }
    TFenLu* line = doc->addFenLu();
    line->hint = RowHint(r);
    line->memo = memo;
    line->code_title = account;
    if (!debit.empty()) line->b.money_64_J = parseScaled(debit, 2, false);
    if (!credit.empty()) line->b.money_64_D = parseScaled(credit, 2, false);
    line->b.flag = true;
  }

  document_classify = TDocumentCodeProcessor::ProcessAll(raw);
  for (size_t i = 0; i < document_classify.DocTypes.size(); ++i) document_classify.DocTypes[i].id = int32_t(i);
  std::vector<TYearCount> years;
  for (const TProcessedVoucherInfo& e : document_classify.ProcessedInfos) {
    if (e.ID < 0 || size_t(e.ID) >= I.documentlist.size()) continue;
    TDocumentData& d = *I.documentlist[size_t(e.ID)];
    d.document_pzzid = document_classify.getPzzID(e.Header);
    d.document_no = e.MainNumber;
    if (!e.HasValidDate) {
      d.time_write.clear();
      // A voucher without a valid date keeps the year its init gave it and has no say in choosing
      // the accounting year.
      continue;
    }
    d.time_write = e.FormattedDate;
    // Year and month are cut out by position, as in "2024-03-15": characters 0 to 3 give 2024 and
    // characters 5 and 6 give 3. A text too short to hold a month gives month 0.
    d.year = uint16_t(TextToInt32Def(std::string_view(e.FormattedDate).substr(0, 4), 0));
    d.month = uint8_t(e.FormattedDate.size() >= 7 ? TextToInt32Def(std::string_view(e.FormattedDate).substr(5, 2), 0) : 0);
    auto it = std::find_if(years.begin(), years.end(), [&](const TYearCount& y) { return y.year == d.year; });
    if (it == years.end()) years.push_back({d.year, d.month, d.month, 1});
    else {
      ++it->count;
      it->minMonth = std::min(it->minMonth, d.month);
      it->maxMonth = std::max(it->maxMonth, d.month);
    }
  }
  // The current year with months 1 to 12 is the fallback if no voucher has a valid date.
  document_type.year = uint16_t(DecodeDateTime(NowDateTime()).year);
  document_type.minmonth = 1;
  document_type.maxMonth = 12;
  const TYearCount* best = nullptr;
  for (const TYearCount& y : years)
    if (!best || y.count > best->count) best = &y;
  if (best) {
    document_type.year = best->year;
    document_type.minmonth = best->minMonth;
    document_type.maxMonth = best->maxMonth;
  }
  // The checks come last since they compare each voucher's year with the one just chosen. Failed
  // vouchers stay in documentlist; badIndex only records their position and message.
  I.count = int32_t(I.documentlist.size());
  for (int32_t i = 0; i < I.count; ++i) {
    std::string msg = CheckVoucher(*I.documentlist[size_t(i)]);
    if (!msg.empty()) I.badIndex.push_back({i, std::move(msg)});
  }
  // The page is told only after all results are in place, so its handler can read them. Without a
  // current page or without that function, nothing is called.
  if (const std::shared_ptr<TPageModelPage> page = pageHostCurHtml())
    if (PTFunction f = page->getOneFunction("OnExcelImportDocumentDone")) page->callJavaScriptFunction(f, {});
}

// Writes the year and month range followed by sections a to d, with a always empty. Section b
// holds the digit orientations, c the voucher types and d the vouchers. Each voucher has its own
// character count in front, so a reader can cut it out by length even if it contains commas.
// Vouchers listed in badIndex are written as well.
std::string TEFC_Excel::asPostData() const {
  const TDoucmentCheckResult& T = document_type;
  std::vector<std::string> b, c, d;
  for (const TCodeOrientation& o : T.ac_code_type)
    b.push_back(std::to_string(o.codeHeader) + "," + std::to_string(o.Orientation) + "," + o.title);
  for (const TDocType& t : document_classify.DocTypes) c.push_back(t.Header + "," + t.Name);
  for (const auto& doc : document_info.documentlist) {
    const std::string text = documentLetterText(*doc);
    d.push_back("(" + std::to_string(utf8Length(text)) + ")" + text);
  }
  return "y:" + std::to_string(T.year) + ",mi:" + std::to_string(T.minmonth) + ",ma:" + std::to_string(T.maxMonth) +
         "," + Section('a', "") + Section('b', Joined(b, ";")) + Section('c', Joined(c, ";")) +
         Section('d', Joined(d, ","));
}

// Holds the account messages of documentStyle only; the voucher messages of parseDocument are in
// badIndex.
std::string TEFC_Excel::asErrorMsg() const { return Joined(errorInfo, "<br>"); }
