// An accountant's quarter in the sample book through the real program against the demo server:
// vouchers typed on the voucher page over July to September (sales to customers, a purchase from
// a supplier, an office cost on a project, the receivables collected, the supplier paid), each
// one audited and each month closed; the cash account stopped halfway; September reopened,
// changed and closed again; then October to December closed into 2025. After each step every
// line of the balance sheet and the income statement, every row of the trial balance and the
// receivables' subledger are the test's own sums over the server's state file, read here on the
// test's own terms in whichever form a voucher is stored.
#include <QTest>

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "runtime/whole_text.h"
#include "report/driver/report_loader.h"
#include "runtime/log.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

constexpr int kChart = 60, kOpenings = 61, kVoucherScene = 63;
constexpr int kAudited = 2, kVoid = 6;

// Codes as the statements name them: a span "1001-1012" takes every code whose first four digits
// lie between; a single code is a prefix ("6" takes every profit-and-loss account).
using TSpans = std::vector<std::pair<std::string, std::string>>;

bool Covers(const TSpans& spans, const std::string& code) {
  for (const auto& [low, high] : spans)
    if (code.size() >= low.size()) {
      const std::string head = code.substr(0, low.size());
      if (head >= low && head <= high) return true;
    }
  return false;
}

TSpans One(const std::string& code) { return {{code, code}}; }

// A statement line: its row, its accounts netted, whether it shows debit less credit, and the
// accounts whose every leaf counts only when its balance stands on the line's side.
struct TStatementLine {
  int row;
  TSpans spans;
  bool debit;
  TSpans sided = {};
};
// A total line: the lines it adds and those it takes off.
struct TTotalLine {
  int row;
  std::vector<int> plus, minus;
};

const std::vector<TStatementLine> kSheetLines = {
    {3, {{"1001", "1012"}}, true},
    {4, One("1101"), true},
    {5, One("1121"), true},
    {6, One("1231"), true, {{"1122", "1122"}, {"2203", "2203"}}},
    {7, {}, true, {{"1123", "1123"}, {"2202", "2202"}}},
    {8, One("1131"), true},
    {9, One("1132"), true},
    {10, One("1221"), true},
    {11, {{"1401", "1421"}, {"1471", "1471"}, {"5001", "5001"}, {"5101", "5101"}}, true},
    {14, {{"1501", "1511"}}, true},
    {15, One("1601"), true},
    {16, One("1602"), false},
    {18, One("1604"), true},
    {19, One("1605"), true},
    {20, One("1606"), true},
    {21, {{"1701", "1702"}}, true},
    {22, One("1801"), true},
    {26, One("2001"), false},
    {27, One("2201"), false},
    {28, {}, false, {{"2202", "2202"}, {"1123", "1123"}}},
    {29, {}, false, {{"2203", "2203"}, {"1122", "1122"}}},
    {30, One("2211"), false},
    {31, One("2221"), false},
    {32, One("2231"), false},
    {33, One("2232"), false},
    {34, One("2241"), false},
    {37, One("2501"), false},
    {38, One("2701"), false},
    {39, One("2401"), false},
    {43, One("4001"), false},
    {44, One("4002"), false},
    {45, One("4101"), false},
    {46, {{"4103", "4103"}, {"4104", "4104"}, {"6", "6"}}, false},
};
const std::vector<TTotalLine> kSheetTotals = {
    {12, {3, 4, 5, 6, 7, 8, 9, 10, 11}, {}}, {17, {15}, {16}},          {23, {14, 17, 18, 19, 20, 21, 22}, {}},
    {24, {12, 23}, {}},                     {35, {26, 27, 28, 29, 30, 31, 32, 33, 34}, {}},
    {40, {37, 38, 39}, {}},                 {41, {35, 40}, {}},         {47, {43, 44, 45, 46}, {}},
    {48, {41, 47}, {}}};
constexpr int kSheetRows = 48, kAssetsRow = 24, kClaimsRow = 48;

const std::vector<TStatementLine> kIncomeLines = {
    {2, {{"6001", "6001"}, {"6051", "6051"}}, false}, {3, {{"6401", "6401"}, {"6402", "6402"}}, true},
    {4, One("6403"), true},  {5, One("6601"), true},  {6, One("6602"), true},  {7, One("6603"), true},
    {8, One("6111"), false}, {10, One("6301"), false}, {11, One("6711"), true}, {13, One("6801"), true}};
const std::vector<TTotalLine> kIncomeTotals = {{9, {2, 8}, {3, 4, 5, 6, 7}}, {12, {9, 10}, {11}}, {14, {12}, {13}}};
constexpr int kNetProfitRow = 14;

// One year of the sample book as the server's state file holds it.
struct TBookYear {
  struct TPosting {
    std::string code;
    int month = 0;
    int64_t debit = 0, credit = 0;
    bool carry = false;  // posted by a month's 结转损益
  };
  std::set<std::string> codes;                                 // the year's chart
  std::map<std::string, std::pair<int64_t, int64_t>> opening;  // code -> debit, credit
  std::vector<TPosting> postings;

  bool leaf(const std::string& code) const {
    const auto next = codes.upper_bound(code);
    return next == codes.end() || next->rfind(code, 0) != 0;
  }
  // Debit less credit of the accounts the spans take over months from..to, month 0 being the
  // opening; the carries to 本年利润 left out when asked.
  int64_t net(const TSpans& spans, int from, int to, bool leaveCarry = false) const {
    int64_t sum = 0;
    if (from == 0)
      for (const auto& [code, dc] : opening)
        if (Covers(spans, code)) sum += dc.first - dc.second;
    for (const TPosting& p : postings)
      if (p.month >= std::max(from, 1) && p.month <= to && !(leaveCarry && p.carry) && Covers(spans, p.code))
        sum += p.debit - p.credit;
    return sum;
  }
  // Gross debit and credit under a code's prefix, over months from..to (0: the opening).
  std::pair<int64_t, int64_t> gross(const std::string& prefix, int from, int to) const {
    std::pair<int64_t, int64_t> sum;
    if (from == 0)
      for (const auto& [code, dc] : opening)
        if (code.rfind(prefix, 0) == 0) sum.first += dc.first, sum.second += dc.second;
    for (const TPosting& p : postings)
      if (p.month >= std::max(from, 1) && p.month <= to && p.code.rfind(prefix, 0) == 0)
        sum.first += p.debit, sum.second += p.credit;
    return sum;
  }
};

std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string piece; std::getline(in, piece, '|');) out.push_back(piece);
  return out;
}

// The first piece with the prefix, without it; "" when none.
std::string PieceOf(const std::vector<std::string>& pieces, const std::string& prefix) {
  for (const std::string& p : pieces)
    if (p.rfind(prefix, 0) == 0) return p.substr(prefix.size());
  return {};
}

int64_t Number(const std::string& text) {
  if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return 0;
  return std::stoll(text);
}

// "11,300.00" as cents; an empty amount is none.
int64_t MoneyCents(std::string text) {
  std::erase(text, ',');
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return Number(text);
  const std::string fraction = (text.substr(dot + 1) + "00").substr(0, 2);
  const int64_t whole = Number(text.substr(0, dot));
  const bool negative = !text.empty() && text[0] == '-';
  return whole * 100 + (negative ? -Number(fraction) : Number(fraction));
}

// A stored voucher's status: the compact head's "H" or the keyed "hu:".
int StatusOf(const std::string& text) {
  const size_t compact = text.find("~1|");
  if (compact == std::string::npos) return int(Number(fieldOf("|" + text, "hu:")));
  const std::string head = text.substr(compact, text.find("|>", compact) - compact);
  return int(Number(PieceOf(Pieces(head), "H")));
}

// The sample book's year: its chart, its openings and every live voucher that is not void, in
// whichever of its forms it is stored (the compact body with the month in its head or behind
// "month:", or keyed fields with the lines in "fenlu:[…]").
TBookYear ReadBookYear(const nlohmann::json& state, int year) {
  TBookYear book;
  std::map<int64_t, std::string> codeOfId, codeOfSn;
  const auto rows = [&](int scene) {
    std::vector<const nlohmann::json*> out;
    for (const auto& t : state["tables"])
      if (t[0] == scene && t[1] == kDemoBook && t[2] == year)
        for (const auto& row : t[3])
          if (!row["deleted"].get<bool>()) out.push_back(&row);
    return out;
  };
  for (const nlohmann::json* row : rows(kChart)) {
    const std::string code = fieldOf("|" + (*row)["text"].get<std::string>(), "C");
    codeOfId[(*row)["id"].get<int64_t>()] = code;
    codeOfSn[(*row)["sn"].get<int64_t>()] = code;
    book.codes.insert(code);
  }
  for (const nlohmann::json* row : rows(kOpenings)) {
    const std::string text = "|" + (*row)["text"].get<std::string>();
    auto& dc = book.opening[codeOfId[Number(fieldOf(text, "code_id:"))]];
    dc.first += Number(fieldOf(text, "d2:"));
    dc.second += Number(fieldOf(text, "d3:"));
  }
  for (const nlohmann::json* row : rows(kVoucherScene)) {
    const std::string text = (*row)["text"];
    if (StatusOf(text) == kVoid) continue;
    const size_t compact = text.find("~1|");
    const std::vector<std::string> outer = Pieces(text.substr(0, compact));
    std::string month = PieceOf(outer, "month:");
    bool carry = text.find("结转损益") != std::string::npos;
    const auto add = [&](const std::string& code, int64_t amount, bool debit) {
      if (code.empty()) ADD_FAILURE() << "a line names no account of the chart: " << text;
      book.postings.push_back({code, int(Number(month)), debit ? amount : 0, debit ? 0 : amount, carry});
    };
    if (compact != std::string::npos) {
      const std::string body = text.substr(compact);
      const std::vector<std::string> head = Pieces(body.substr(0, body.find("|>")));
      if (month.empty()) month = PieceOf(head, "M");
      carry = carry || PieceOf(head, "Q") == "1";
      if (Number(month) < 1 || Number(month) > 12) {
        ADD_FAILURE() << "no month in " << text;
        continue;
      }
      for (size_t at = body.find("|>"); at != std::string::npos;) {
        const size_t next = body.find("|>", at + 2);
        const std::vector<std::string> line =
            Pieces(body.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
        const std::string id = PieceOf(line, "R");
        const std::string code = !id.empty() ? codeOfId[Number(id)] : codeOfSn[Number(PieceOf(line, "9"))];
        // A credit line says "Z" (or "Z2"); a debit line says nothing or "Z1".
        const auto z = std::find_if(line.begin(), line.end(), [](const std::string& p) { return p.rfind("Z", 0) == 0; });
        add(code, Number(PieceOf(line, "J")), z == line.end() || (*z != "Z" && *z != "Z2"));
        at = next;
      }
      continue;
    }
    if (month.empty()) month = fieldOf("|" + text, "hb:");
    carry = carry || fieldOf("|" + text, "ht:") == "1";
    const size_t fenlu = text.find("fenlu:[");
    if (fenlu == std::string::npos || Number(month) < 1) {
      ADD_FAILURE() << "no voucher read in " << text;
      continue;
    }
    const nlohmann::json lines = nlohmann::json::parse(text.substr(fenlu + 6, text.rfind(']') - fenlu - 5), nullptr, false);
    for (const auto& line : lines)
      add(codeOfSn[line["jx"].get<int64_t>()], line["jj"].get<int64_t>(), line.value("jk", 1) == 1);
  }
  return book;
}

// One voucher line typed on the page: the account, one side, and the items its boxes ask for
// (the box's id, the item's kind as the server stores it, the item's id).
struct TItem {
  std::string box;
  int kind;
  int id;
};
struct TTypedLine {
  std::string code, debit, credit;
  std::vector<TItem> items;
};

constexpr int kMingyuan = 201, kHaichuan = 202;  // customers
constexpr int kHengfeng = 301;                   // a goods supplier
constexpr int kOffice = 101, kShopFitting = 52;  // 行政部, 华东门店装修

class DemoQuarterTest : public DemoVoucherReportTest {
 protected:
  void SetUp() override {
    DemoVoucherReportTest::SetUp();
    // What the statements' loader read, for a failure message.
    SetLogSinkForTest([this](std::string_view text, std::string_view channel, uint8_t) {
      const bool period = channel == "报表期间";
      if (channel != report_load::kLoadChannel && !period) return;
      std::lock_guard hold(loadsLock_);
      loads_.emplace_back(std::string(channel.substr(0, 6)) + " " + std::string(text.substr(0, 400)));
      if (loads_.size() > 40) loads_.erase(loads_.begin());
    });
  }
  void TearDown() override {
    SetLogSinkForTest(nullptr);
    DemoVoucherReportTest::TearDown();
  }

  std::string recentLoads() {
    std::lock_guard hold(loadsLock_);
    std::string out;
    for (const std::string& line : loads_) out += "\n  " + line;
    return out;
  }
  std::mutex loadsLock_;
  std::vector<std::string> loads_;

  nlohmann::json state() {
    return ReadDemoState(WorkspaceDir() + "demo/book.db");
  }

  // Back on the home page from wherever the road is; a click the page swallowed is made again.
  void backHome(TForm1& form) {
    for (int click = 0; click < 3 && DemoCurPageName() != "home.html"; ++click) {
      const std::string back = DemoCurPageName() == "document.html" ? "b_back" : "backbtn";
      WaitUntilDrawn(form, back, kDemoGreen, 10000);
      ClickElement(form, back);
      PumpUntil([] { return DemoCurPageName() == "home.html"; }, 10000);
    }
    ASSERT_EQ(DemoCurPageName(), "home.html");
  }

  void openPage(TForm1& form, const std::string& tile, const std::string& page, const std::string& drawn) {
    if (DemoCurPageName() == page) return;
    backHome(form);
    ASSERT_FALSE(HasFatalFailure());
    OpenFromHome(form, tile, [&] { return DemoCurPageName() == page; }, drawn);
  }

  // A drop-down box's list opened and its item clicked.
  void pickFromList(TForm1& form, const std::string& box, int item) {
    const std::string row = box + "_inputlistitem_" + std::to_string(item);
    ClickElement(form, box);
    if (!PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 8000)) {
      ClickElement(form, box);  // a click while the page was busy
      ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 12000))
          << box << "'s list never showed item " << item;
    }
    ClickRegion(form, row);
  }

  // The stored voucher with the memo; null while there is none.
  nlohmann::json storedVoucher(const std::string& memo) {
    const std::vector<nlohmann::json> rows = StoredVoucherRows(memo);
    return rows.empty() ? nlohmann::json() : rows[0];
  }

  // A new voucher typed on the voucher page, dated in the work month, saved, then audited: each
  // line's account and amount, then the items its boxes ask for.
  void typeAndAudit(TForm1& form, const std::string& memo, const std::string& month,
                    const std::vector<TTypedLine>& lines) {
    SCOPED_TRACE(memo);
    openPage(form, "m_voucher", "document.html", "b_save");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpUntil([] { return CurPageData("loaded") == "1"; }, 20000));
    StartNewVoucher(form);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpUntil([&] { return DemoInputValue("d_date").rfind(month, 0) == 0; }, 20000))
        << DemoInputValue("d_date");
    TypeInto(form, "l_memo", memo);
    int next = std::atoi(CurPageData("line").c_str());
    for (const TTypedLine& l : lines) {
      TypeVoucherLine(form, l.code, l.debit, l.credit, next);
      ASSERT_FALSE(HasFatalFailure());
      for (const TItem& item : l.items) {
        ASSERT_TRUE(PumpUntil([&] { return DemoDisplayOf(item.box) == "block"; }, 20000)) << item.box << " never shown";
        ASSERT_TRUE(WaitUntilDrawn(form, item.box, qRgb(0xC8, 0xCF, 0xCA))) << item.box << " was never drawn";
        pickFromList(form, item.box, item.id);
        ASSERT_FALSE(HasFatalFailure());
        // The page holds the picked item as the box's chosen id.
        ASSERT_TRUE(PumpUntil(
            [&] {
              return TrimmedText(g_domTree.getDomInSnapshot(item.box, true).base.FInputValueComboboxListItemIDs) ==
                     std::to_string(item.id);
            },
            20000))
            << item.box << " shows \"" << DemoInputValue(item.box) << "\", ids \""
            << g_domTree.getDomInSnapshot(item.box, true).base.FInputValueComboboxListItemIDs << "\"";
      }
    }
    TDocumentTHread* worker = g_documentThread.load();
    const int count = int(lines.size());
    ASSERT_TRUE(PumpUntil(
        [&] {
          TDocumentTHread::TDocGuard g(*worker);
          return worker->FDocumentData.fenLuCount() >= count &&
                 worker->FDocumentData.total_debit_side == worker->FDocumentData.total_credit_side;
        },
        20000))
        << WorkerVoucherText();
    const auto openId = [worker] {
      TDocumentTHread::TDocGuard g(*worker);
      return worker->FDocumentData.id;
    };
    ClickElement(form, "b_save");
    ASSERT_TRUE(PumpUntil(
        [&] {
          const std::string sn = DemoInputValue("d_sn_2");
          return openId() > 0 && !sn.empty() && sn.find_first_not_of("0123456789") == std::string::npos;
        },
        30000))
        << CurPageData("save_msg") << " " << WorkerVoucherText();
    ASSERT_TRUE(PumpUntil([&] { return !storedVoucher(memo).is_null(); }, 20000)) << "never stored";
    ASSERT_TRUE(WaitUntilDrawn(form, "b_verify", kDemoGreen));
    ClickElement(form, "b_verify");
    ASSERT_TRUE(PumpUntil([&] { return StatusOf(storedVoucher(memo)["text"]) == kAudited; }, 20000))
        << "never audited: " << storedVoucher(memo)["text"];
    // Each item the page took is stored on the voucher.
    const std::string text = storedVoucher(memo)["text"];
    for (const TTypedLine& l : lines)
      for (const TItem& item : l.items)
        EXPECT_NE(text.find(";" + std::to_string(item.kind) + "." + std::to_string(item.id)), std::string::npos)
            << l.code << " lost its item " << item.id << ": " << text;
  }

  static bool onOverPage() { return DemoCurPageName().find("over.html") != std::string::npos; }

  // The month closed on the month-end page, its depreciation made first where it is missing.
  void closeMonth(TForm1& form, int month) {
    SCOPED_TRACE("closing " + std::to_string(month));
    if (!onOverPage()) {
      backHome(form);
      ASSERT_FALSE(HasFatalFailure());
      OpenFromHome(form, "m_over", onOverPage, "b_close");
      ASSERT_FALSE(HasFatalFailure());
    }
    const std::string period = "2024-" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "-01";
    const std::string gap = std::to_string(month) + "月未计提折旧";
    ASSERT_TRUE(PumpUntil(
        [&] {
          return DemoInputValue("datechoose") == period && CurPageData("gap_loaded") == "1" &&
                 (CurPageData("gap_text").find(gap) != std::string::npos ||
                  DemoTextOf("checks_ok") == "凭证已全部审核，借贷平衡");
        },
        20000))
        << DemoInputValue("datechoose") << " " << CurPageData("gap_text") << " " << DemoTextOf("blockers");
    if (CurPageData("gap_text").find(gap) != std::string::npos) {
      const std::string deps = CurPageData("deps");
      ClickElement(form, "b_dep");
      ASSERT_TRUE(PumpUntil([&] { return CurPageData("deps") != deps && CurPageData("gap_loaded") == "1"; }, 20000))
          << DemoTextOf("status");
      ASSERT_TRUE(PumpUntil([] { return CurPageData("gap_text") == ""; }, 20000)) << DemoTextOf("gap_state");
    }
    ClickElement(form, "b_close");
    EXPECT_NE(AnswerAlert(form, true).find("确定结账 2024年" + std::to_string(month) + "月吗"), std::string::npos);
    const std::string closedTo =
        month == 12 ? std::string("2025年尚未结账") : "已结账至 2024年" + std::to_string(month) + "月";
    ASSERT_TRUE(PumpUntil([&] { return DemoTextOf("closed_to") == closedTo; }, 60000))
        << DemoTextOf("status") << " refused=" << CurPageData("refused");
    if (month < 12) expectTheProgramIn(month + 1, month);
  }

  // The program has taken in the close or 反结账: its work month and its last closed month.
  void expectTheProgramIn(int workMonth, int lastClosed) {
    TCashData* cache = g_cashData.load();
    EXPECT_TRUE(PumpUntil(
        [&] {
          return cache->ShopByte("work_month") == workMonth &&
                 g_cashDataViews.load()->GetLastOverMonth() == lastClosed;
        },
        30000))
        << "work month " << int(cache->ShopByte("work_month")) << ", closed to "
        << int(g_cashDataViews.load()->GetLastOverMonth());
  }

  void reopenMonth(TForm1& form, int month) {
    if (!onOverPage()) {
      backHome(form);
      ASSERT_FALSE(HasFatalFailure());
      OpenFromHome(form, "m_over", onOverPage, "b_close");
      ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(PumpUntil([] { return CurPageData("gap_loaded") == "1"; }, 20000));
    ClickElement(form, "b_reopen");
    EXPECT_NE(AnswerAlert(form, true).find("确定反结账 2024年" + std::to_string(month) + "月吗"), std::string::npos);
    ASSERT_TRUE(PumpUntil([&] { return DemoTextOf("closed_to") == "已结账至 2024年" + std::to_string(month - 1) + "月"; },
                          30000))
        << DemoTextOf("status");
    expectTheProgramIn(month, month - 1);
  }

  // The account stopped on the chart page, as stored by the server.
  void stopAccount(TForm1& form, const std::string& code) {
    openPage(form, "m_accounts", "accounts.html", "backbtn");
    ASSERT_FALSE(HasFatalFailure());
    std::shared_ptr<TExcel> grid = WaitForPageGrid("accounts.html", "accounts");
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(PumpUntil([] { return !CurPageData("count").empty() && CurPageData("count") != "0"; }, 30000));
    const int id = accountId(code);
    for (int click = 0; click < 3 && CurPageData("sel_id") != std::to_string(id); ++click) {
      std::vector<int> shown;
      ASSERT_TRUE(PumpUntil([&] { return !(shown = shownWith(*grid, "code", code)).empty(); }, 20000)) << code;
      const int row = grid->getLayuiHeaderRowCount() + shown[0] + 1;
      const std::string cell = grid->excelDomID() + "_excel_cell_" + std::to_string(row) + "_2";
      ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(cell).ID.empty(); }, 20000)) << cell;
      ClickRegion(form, cell);
      PumpUntil([&] { return CurPageData("sel_id") == std::to_string(id); }, 5000);
    }
    ASSERT_EQ(CurPageData("sel_id"), std::to_string(id));
    ClickElement(form, "b_stop");
    ASSERT_TRUE(PumpUntil(
        [&] {
          const nlohmann::json s = state();
          for (const auto& t : s["tables"])
            if (t[0] == kChart && t[1] == kDemoBook && t[2] == 2024)
              for (const auto& r : t[3])
                if (r["id"] == id && !r["deleted"].get<bool>()) return fieldOf("|" + r["text"].get<std::string>(), "S") == "1";
          return false;
        },
        20000))
        << CurPageData("message");
  }

  // A cell as whole cents once the grid holds a number there and draws what it holds: a cell
  // drawn before the last calculation's results landed still shows the one before.
  static int64_t cents(TExcel& grid, int row, int col) {
    std::string text;
    const bool drawn = PumpUntil(
        [&] {
          text = grid.getCellSnapshotText(row, col);
          return !text.empty() && text.find_first_not_of("-0123456789") == std::string::npos &&
                 text == grid.getCellUser(row, col).FValue;
        },
        20000);
    EXPECT_TRUE(drawn) << "row " << row << " col " << col << " draws \"" << text << "\", holds \""
                       << grid.getCellUser(row, col).FValue << "\"";
    return Number(text);
  }

  // A statement page showing the year and month, once calculated.
  std::shared_ptr<TExcel> showStatement(TForm1& form, const std::string& tile, const std::string& page, int year,
                                        int month) {
    openPage(form, tile, page, "querybtn");
    if (HasFatalFailure()) return nullptr;
    std::shared_ptr<TExcel> grid = WaitForPageGrid(page, "report");
    if (!grid || !PumpUntil(StatementCalculatedOnThisVisit, 30000)) {
      ADD_FAILURE() << page << " never calculated";
      return nullptr;
    }
    const std::string y = std::to_string(year), m = std::to_string(month);
    const auto showing = [&] {
      return CurPageData("year") == y && CurPageData("shown_month") == m && CurPageData("waiting_year") == "0";
    };
    // The page opens on the work month; the period is asked for all the same (the page may have
    // opened before the program took in a close). A 查询 that the page swallowed while it drew
    // (its month not taken) is clicked again.
    {
      const std::string before = CurPageData("done");
      if (DemoInputValue("year") != y) TypeIntoFilled(form, "year", y);
      TypeIntoFilled(form, "month", m);
      if (HasFatalFailure()) return nullptr;
      const auto done = [&] { return CurPageData("done") != before && showing(); };
      ClickElement(form, "querybtn");
      bool shown = PumpUntil(done, 8000);
      for (int again = 0; again < 2 && !shown && CurPageData("month") != m; ++again) {
        ClickElement(form, "querybtn");
        shown = PumpUntil(done, 8000);
      }
      if (!shown && !PumpUntil(done, 40000)) {
        ADD_FAILURE() << page << " never showed " << year << "-" << month << ": " << DemoTextOf("status");
        return nullptr;
      }
    }
    return ExcelManager()->getExcel(page, "report");
  }

  // Every line of a statement column against the sums, the totals from the lines; returns the
  // column as shown, row by row.
  std::map<int, int64_t> expectColumn(TExcel& grid, int col, const std::vector<TStatementLine>& lines,
                                      const std::vector<TTotalLine>& totals,
                                      const std::function<int64_t(const TSpans&)>& debitNet,
                                      const std::vector<std::string>& leaves = {}) {
    std::map<int, int64_t> expected, shown;
    for (const TStatementLine& l : lines) {
      const int sign = l.debit ? 1 : -1;
      expected[l.row] = sign * debitNet(l.spans);
      for (const std::string& code : leaves)
        if (Covers(l.sided, code)) expected[l.row] += std::max<int64_t>(sign * debitNet(One(code)), 0);
    }
    for (const TTotalLine& t : totals) {
      int64_t sum = 0;
      for (int r : t.plus) sum += expected[r];
      for (int r : t.minus) sum -= expected[r];
      expected[t.row] = sum;
    }
    for (const auto& [row, value] : expected) {
      shown[row] = cents(grid, row, col);
      EXPECT_EQ(shown[row], value) << grid.getCellSnapshotText(row, 1) << " (row " << row << ", col " << col << ")"
                                   << (shown[row] == value ? "" : recentLoads());
    }
    return shown;
  }

  // The balance sheet of the month: each line's end (期末) and the year's start (年初); no account
  // is left off a line or counted twice. Returns the 期末 column.
  std::map<int, int64_t> expectBalanceSheet(TForm1& form, const TBookYear& book, int year, int month) {
    SCOPED_TRACE("balance sheet " + std::to_string(year) + "-" + std::to_string(month));
    std::shared_ptr<TExcel> sheet = showStatement(form, "m_balance", "balance_sheet.html", year, month);
    if (!sheet) return {};
    std::vector<std::string> leaves;
    for (const std::string& code : book.codes)
      if (book.leaf(code)) leaves.push_back(code);
    const std::map<int, int64_t> end = expectColumn(
        *sheet, 2, kSheetLines, kSheetTotals, [&](const TSpans& s) { return book.net(s, 0, month); }, leaves);
    expectColumn(*sheet, 3, kSheetLines, kSheetTotals, [&](const TSpans& s) { return book.net(s, 0, 0); }, leaves);
    // A receivable or payable on the other side of its class is shown on both sides.
    int64_t across = 0;
    for (const std::string& code : leaves) {
      const int64_t net = book.net(One(code), 0, month);
      if (Covers({{"1122", "1123"}}, code)) across += std::max<int64_t>(-net, 0);
      if (Covers({{"2202", "2203"}}, code)) across += std::max<int64_t>(net, 0);
    }
    EXPECT_EQ(cents(*sheet, kAssetsRow, 2), book.net({{"1", "1"}, {"5", "5"}}, 0, month) + across);
    EXPECT_EQ(cents(*sheet, kClaimsRow, 2), -book.net({{"2", "2"}, {"4", "4"}, {"6", "6"}}, 0, month) + across);
    GrabStep(form, "balance-" + std::to_string(year) + "-" + std::to_string(month));
    return end;
  }

  // The income statement: each line what its accounts made or cost in the month (本月) and the
  // year to it (本年累计), the carries to 本年利润 left out.
  void expectIncome(TForm1& form, const TBookYear& book, int year, int month) {
    SCOPED_TRACE("income statement " + std::to_string(year) + "-" + std::to_string(month));
    std::shared_ptr<TExcel> income = showStatement(form, "m_income", "income.html", year, month);
    if (!income) return;
    if (year == g_cashData.load()->FYear.load()) {
      // The close's figures may still be on their way (the statement reads the month from its
      // vouchers meanwhile); they arrive whole.
      std::pair<std::map<int64_t, std::set<std::string>>, std::map<int64_t, std::set<std::string>>> copies;
      PumpUntil([&] { return (copies = snapshots(year)).first == copies.second; }, 30000);
      EXPECT_EQ(copies.second, copies.first) << "the client's copy of the closed months' figures";
    }
    expectColumn(*income, 2, kIncomeLines, kIncomeTotals,
                 [&](const TSpans& s) { return book.net(s, month, month, true); });
    expectColumn(*income, 3, kIncomeLines, kIncomeTotals, [&](const TSpans& s) { return book.net(s, 1, month, true); });
    // The year's profit is what 本年利润, 利润分配 and the profit not yet carried gained.
    EXPECT_EQ(cents(*income, kNetProfitRow, 3), -book.net({{"4103", "4104"}, {"6", "6"}}, 1, month));
    GrabStep(form, "income-" + std::to_string(year) + "-" + std::to_string(month));
  }

  // The income statement as a user finds it right after a step, before asking for any month: on
  // the work month, each line what the state file makes of it. A page that drew a month before
  // the program had taken in its figures shows the rows it read, not the month.
  void expectIncomeAsOpened(TForm1& form, int workMonth) {
    SCOPED_TRACE("income statement as opened on " + std::to_string(workMonth));
    if (DemoCurPageName() == "income.html") backHome(form);
    ASSERT_FALSE(HasFatalFailure());
    openPage(form, "m_income", "income.html", "querybtn");
    ASSERT_FALSE(HasFatalFailure());
    std::shared_ptr<TExcel> income = WaitForPageGrid("income.html", "report");
    ASSERT_NE(income, nullptr);
    ASSERT_TRUE(PumpUntil(StatementCalculatedOnThisVisit, 60000)) << DemoTextOf("status");
    const std::string shown = CurPageData("shown_month");
    EXPECT_EQ(shown, std::to_string(workMonth)) << "the month the statement opened on";
    const int month = int(Number(shown));
    const TBookYear book = ReadBookYear(state(), 2024);
    expectColumn(*income, 2, kIncomeLines, kIncomeTotals,
                 [&](const TSpans& s) { return book.net(s, month, month, true); });
    expectColumn(*income, 3, kIncomeLines, kIncomeTotals, [&](const TSpans& s) { return book.net(s, 1, month, true); });
    GrabStep(form, "income-opened-" + shown);
  }

  // The trial balance of the month: every first-level account with an amount (the sum of its
  // sub-accounts), each balance on its own side, and the total.
  void expectTrialBalance(TForm1& form, const TBookYear& book, int month) {
    SCOPED_TRACE("trial balance " + std::to_string(month));
    openPage(form, "m_trial", "trial.html", "querybtn");
    ASSERT_FALSE(HasFatalFailure());
    std::shared_ptr<TExcel> trial = WaitForPageGrid("trial.html", "trial");
    ASSERT_NE(trial, nullptr);
    ASSERT_TRUE(PumpUntil([] { return !CurPageData("rows").empty() && CurPageData("rows") != "0"; }, 30000));
    const size_t asked = DemoLines("trial ").size();
    const std::string m = std::to_string(month);
    TypeIntoFilled(form, "month_from", m);
    TypeIntoFilled(form, "month_to", m);
    ClickElement(form, "querybtn");
    using TSix = std::vector<std::string>;
    const auto six = [&](const std::string& prefix) {
      const auto [bd, bc] = book.gross(prefix, 0, month - 1);
      const auto [pd, pc] = book.gross(prefix, month, month);
      const int64_t before = bd - bc, after = before + pd - pc;
      return TSix{money(std::max<int64_t>(before, 0)), money(std::max<int64_t>(-before, 0)), money(pd), money(pc),
                  money(std::max<int64_t>(after, 0)),  money(std::max<int64_t>(-after, 0))};
    };
    const std::vector<std::string> fields = {"begin_jie", "begin_dai", "jie", "dai", "end_jie", "end_dai"};
    std::set<std::string> listed, moved;
    std::vector<int64_t> total(6, 0);
    for (const std::string& code : book.codes) {
      const auto [bd, bc] = book.gross(code, 0, month - 1);
      const auto [pd, pc] = book.gross(code, month, month);
      // The grid lists the first-level accounts, their sub-accounts folded under them.
      if (code.size() != 4) continue;
      if (bd || bc || pd || pc) moved.insert(code);
      const int64_t before = bd - bc, after = before + pd - pc;
      const int64_t values[] = {std::max<int64_t>(before, 0), std::max<int64_t>(-before, 0), pd, pc,
                                std::max<int64_t>(after, 0), std::max<int64_t>(-after, 0)};
      for (size_t i = 0; i < 6; ++i) total[i] += values[i];
    }
    TSix wantTotal;
    for (int64_t v : total) wantTotal.push_back(money(v));
    // The answer to 查询 lays the grid out anew: the page's grid is asked for again until its
    // total row is the month's.
    const auto totalRow = [&] {
      TSix got;
      trial = ExcelManager()->getExcel("trial.html", "trial");
      for (int row = 0; trial && row < trial->getLayuiDataListCount(); ++row)
        if (trial->getLayuiFieldValueFromDataListRow(row, "code").empty())
          for (const std::string& f : fields) got.push_back(trial->getLayuiFieldValueFromDataListRow(row, f));
      return got;
    };
    EXPECT_TRUE(PumpUntil(
        [&] {
          const std::vector<std::string> lines = DemoLines("trial ");
          return lines.size() > asked && lines.back().find("months=" + m + "-" + m + " ") != std::string::npos &&
                 totalRow() == wantTotal;
        },
        30000))
        << "the total of " << m << ": " << testing::PrintToString(totalRow()) << " wanted "
        << testing::PrintToString(wantTotal);
    ASSERT_NE(trial, nullptr);
    for (int row = 0; row < trial->getLayuiDataListCount(); ++row) {
      const std::string code = trial->getLayuiFieldValueFromDataListRow(row, "code");
      TSix want;
      want = code.empty() ? wantTotal : six(code);
      listed.insert(code);
      TSix got;
      for (const std::string& f : fields) got.push_back(trial->getLayuiFieldValueFromDataListRow(row, f));
      EXPECT_EQ(got, want) << (code.empty() ? "合计" : code);
    }
    listed.erase("");
    EXPECT_EQ(listed, moved) << "the first-level accounts with amounts";
    GrabStep(form, "trial-" + m);
  }

  // The server writes the ledger rows anew at a close or 反结账 and sends them on: a ledger shown
  // before the client holds them all would mix two versions. Waits until the client's rows are
  // the state file's.
  void waitForLedgerRows(int year) {
    constexpr int kSubledger = 66;
    constexpr uint16_t kGone = 0x800 | 0x1000 | 0x4000;
    std::map<int64_t, std::string> stored, held;
    const bool same = PumpUntil(
        [&] {
          stored.clear();
          held.clear();
          const nlohmann::json s = state();
          for (const auto& t : s["tables"])
            if (t[0] == kSubledger && t[1] == kDemoBook && t[2] == year)
              for (const auto& r : t[3])
                if (!r["deleted"].get<bool>()) {
                  const std::string text = "|" + r["text"].get<std::string>();
                  stored[r["id"].get<int64_t>()] = fieldOf(text, "ac_code_id:") + "," + fieldOf(text, "jie:") + "," +
                                                   fieldOf(text, "dai:") + "," + fieldOf(text, "month:");
                }
          TCashData* engine = g_cashData.load();
          if (!engine || engine->FYear.load() != year) return false;
          for (const TCashDataNode& row : engine->getIndexList(cs_ac_subledger))
            if ((row.d.base.flag & kGone) == 0) {
              const auto& ext = row.strValue.fetch_client_ext;
              held[row.d.base.id] = ext[0] + "," + ext[1] + "," + ext[2] + "," + ext[3];
            }
          return !stored.empty() && stored == held;
        },
        30000);
    EXPECT_TRUE(same) << "the client holds " << held.size() << " subledger rows, the server " << stored.size();
  }

  // The closed months' figures the server keeps for the statements, as the client holds them:
  // each account's amounts by month, (id -> "key:value" pieces).
  std::pair<std::map<int64_t, std::set<std::string>>, std::map<int64_t, std::set<std::string>>> snapshots(int year) {
    constexpr int kSummary = 70;
    std::map<int64_t, std::set<std::string>> stored, held;
    const auto amounts = [](const std::string& text) {
      std::set<std::string> out;
      for (const std::string& p : Pieces(text))
        if (p.find("jie_") != std::string::npos || p.find("dai_") != std::string::npos) out.insert(p);
      return out;
    };
    const nlohmann::json s = state();
    for (const auto& t : s["tables"])
      if (t[0] == kSummary && t[1] == kDemoBook && t[2] == year)
        for (const auto& r : t[3])
          if (!r["deleted"].get<bool>()) stored[r["id"].get<int64_t>()] = amounts(r["text"]);
    if (TCashData* engine = g_cashData.load())
      for (const TCashDataNode& row : engine->getIndexList(TCashSceneStyle(kSummary)))
        if ((row.d.base.flag & (0x800 | 0x1000 | 0x4000)) == 0)
          held[row.d.base.id] = amounts(row.strValue.data_json + "|" + row.strValue.index_more);
    return {stored, held};
  }

  // The receivables' subledger of the month: the balance brought in, each of the month's lines
  // with the running balance, the month's and the year's totals.
  void expectSubledger(TForm1& form, const TBookYear& book, int year, int month) {
    const std::string code = "1122";
    SCOPED_TRACE("subledger " + code + " " + std::to_string(year) + "-" + std::to_string(month));
    waitForLedgerRows(year);
    openPage(form, "m_subledger", "subledger.html", "showbtn");
    ASSERT_FALSE(HasFatalFailure());
    std::shared_ptr<TExcel> ledger = WaitForPageGrid("subledger.html", "ledger");
    ASSERT_NE(ledger, nullptr);
    // The page has shown its first account (its title written) before the user types another.
    ASSERT_TRUE(PumpUntil([] { return Number(CurPageData("shown")) >= 1 && !DemoTextOf("code_title").empty(); }, 30000))
        << CurPageData("rows") << " " << DemoTextOf("status");
    const int64_t shown = Number(CurPageData("shown"));
    TypeInto(form, "code", code);
    TypeInto(form, "month", std::to_string(month));
    ClickElement(form, "showbtn");
    const int id = accountId(code);
    ASSERT_TRUE(PumpUntil([&] { return Number(CurPageData("shown")) > shown && CurPageData("code_id") == std::to_string(id); },
                          30000))
        << "rows=" << CurPageData("rows") << " code_id=" << CurPageData("code_id");
    // The page's grid of this visit, asked for again: the one found first may be the last visit's.
    // The month shows at least the balance brought in.
    ASSERT_TRUE(PumpUntil(
        [&] {
          ledger = ExcelManager()->getExcel("subledger.html", "ledger");
          return ledger && ledger->getLayuiDataListCount() > 0;
        },
        20000))
        << "the subledger shows no line: " << DemoTextOf("status");
    std::vector<std::pair<int64_t, int64_t>> want, got;
    for (const TBookYear::TPosting& p : book.postings)
      if (p.month == month && p.code == code) want.emplace_back(p.debit, p.credit);
    const int64_t opening = book.net(One(code), 0, month - 1);
    const auto [monthDebit, monthCredit] = book.gross(code, month, month);
    const auto [yearDebit, yearCredit] = book.gross(code, 1, month);
    const int64_t end = opening + monthDebit - monthCredit;
    int64_t balance = INT64_MIN;
    bool monthTotal = false, yearTotal = false;
    std::string rowsText;
    const int rows = ledger->getLayuiDataListCount();
    for (int row = 0; row < rows; ++row) {
      const auto field = [&](const char* name) { return ledger->getLayuiFieldValueFromDataListRow(row, name); };
      rowsText += "\n" + field("month") + "-" + field("day") + " " + field("document_no") + " " + field("memo") +
                  " style " + field("style") + " " + field("jie") + "/" + field("dai") + " " + field("yue");
    }
    for (int row = 0; row < rows; ++row) {
      const auto field = [&](const char* name) { return ledger->getLayuiFieldValueFromDataListRow(row, name); };
      // The page writes its amounts in the money form; the balance stays in cents.
      const int64_t style = Number(field("style")), jie = MoneyCents(field("jie")), dai = MoneyCents(field("dai")),
                    yue = Number(field("yue"));
      if (row == 0) {
        EXPECT_EQ(style, 1) << "the first line is not the balance brought in";
        EXPECT_EQ(yue, opening) << "the balance brought in" << rowsText;
      } else if (style == 6) {
        got.emplace_back(jie, dai);
        EXPECT_EQ(yue, balance + jie - dai) << "the running balance of line " << row << rowsText;
      } else if (style == 4) {
        monthTotal = true;
        EXPECT_EQ(std::make_pair(jie, dai), std::make_pair(monthDebit, monthCredit)) << "本月合计" << rowsText;
        EXPECT_EQ(yue, end) << "本月合计";
      } else if (style == 5) {
        yearTotal = true;
        EXPECT_EQ(std::make_pair(jie, dai), std::make_pair(yearDebit, yearCredit)) << "本年累计" << rowsText;
        EXPECT_EQ(yue, end) << "本年累计";
      }
      balance = yue;
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << "the month's lines" << rowsText;
    if (!want.empty()) {
      EXPECT_TRUE(monthTotal && yearTotal) << rowsText;
    }
    EXPECT_EQ(balance, end) << rowsText;
    GrabStep(form, "subledger-" + std::to_string(year) + "-" + std::to_string(month));
  }

  // Every figure of the work year's month against the state file.
  void expectTheMonth(TForm1& form, int month) {
    const TBookYear book = ReadBookYear(state(), 2024);
    ASSERT_FALSE(HasFatalFailure());
    expectIncome(form, book, 2024, month);
    expectBalanceSheet(form, book, 2024, month);
    expectTrialBalance(form, book, month);
    ASSERT_FALSE(HasFatalFailure());
    expectSubledger(form, book, 2024, month);
  }
};

// The quarter, step by step; after each, the figures of the month it ends in.
TEST_F(DemoQuarterTest, AQuartersVouchersTypedInTheClientAreWhatEveryStatementAndLedgerShowsThroughTheYearEnd) {
  ASSERT_TRUE(StartDemo());
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  TForm1& f = *form;

  struct TStep {
    const char* name;
    std::function<void()> act;
    int month;        // the month whose figures are checked after it
    int opensOn = 0;  // the work month the income statement opens on right after it (0: not looked at)
  };
  const std::vector<TStep> steps = {
      {"july",
       [&] {
         // A sale on credit and its cost, and an office cost on a project.
         typeAndAudit(f, "Q-JUL-SALE", "2024-07-",
                      {{"1122", "11300.00", "", {{"d_coustomer", -4, kMingyuan}}},
                       {"6001", "", "10000.00", {}},
                       {"22210102", "", "1300.00", {}}});
         if (HasFatalFailure()) return;
         typeAndAudit(f, "Q-JUL-COST", "2024-07-", {{"6401", "6000.00", "", {}}, {"1405", "", "6000.00", {}}});
         if (HasFatalFailure()) return;
         typeAndAudit(f, "Q-JUL-OFFICE", "2024-07-",
                      {{"660201", "230.00", "", {{"d_department", -1, kOffice}, {"d_dim_51", 51, kShopFitting}}},
                       {"1001", "", "230.00", {}}});
         if (HasFatalFailure()) return;
         closeMonth(f, 7);
       },
       7},
      {"august",
       [&] {
         // Goods bought on credit with their input tax; the cash account stopped: its history stays.
         typeAndAudit(f, "Q-AUG-BUY", "2024-08-",
                      {{"1405", "20000.00", "", {}},
                       {"22210101", "2600.00", "", {}},
                       {"2202", "", "22600.00", {{"d_supplier", -3, kHengfeng}}}});
         if (HasFatalFailure()) return;
         stopAccount(f, "1001");
         if (HasFatalFailure()) return;
         closeMonth(f, 8);
       },
       8},
      {"september",
       [&] {
         typeAndAudit(f, "Q-SEP-SALE", "2024-09-",
                      {{"1122", "5650.00", "", {{"d_coustomer", -4, kHaichuan}}},
                       {"6001", "", "5000.00", {}},
                       {"22210102", "", "650.00", {}}});
         if (HasFatalFailure()) return;
         typeAndAudit(f, "Q-SEP-RECEIPT", "2024-09-",
                      {{"1002010101", "11300.00", "", {}}, {"1122", "", "11300.00", {{"d_coustomer", -4, kMingyuan}}}});
         if (HasFatalFailure()) return;
         closeMonth(f, 9);
       },
       9},
      {"september-reopened", [&] { reopenMonth(f, 9); }, 9},
      {"september-changed-and-closed",
       [&] {
         typeAndAudit(f, "Q-SEP-PAY", "2024-09-",
                      {{"2202", "22600.00", "", {{"d_supplier", -3, kHengfeng}}}, {"1002010101", "", "22600.00", {}}});
         if (HasFatalFailure()) return;
         // The close's rows reach the program slowly, a scene at a time: the statement below is
         // opened once the month shows closed, before the closed months' snapshot is in.
         DemoCommand("pushdelay 2500");
         closeMonth(f, 9);
       },
       9, 10},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    ASSERT_FALSE(HasFatalFailure());
    GrabStep(f, step.name);
    if (step.opensOn > 0) {
      expectIncomeAsOpened(f, step.opensOn);
      DemoCommand("pushdelay 0");
    }
    ASSERT_FALSE(HasFatalFailure());
    expectTheMonth(f, step.month);
    ASSERT_FALSE(HasFatalFailure());
  }

  // October to December closed: the year end carries the year's profit to 利润分配 and opens 2025.
  for (int month = 10; month <= 12; ++month) {
    closeMonth(f, month);
    ASSERT_FALSE(HasFatalFailure());
  }
  TCashData* cache = g_cashData.load();
  ASSERT_TRUE(PumpUntil([&] { return cache->FYear.load() == 2025; }, 30000)) << cache->FYear.load();
  const nlohmann::json closed = state();
  const TBookYear year2024 = ReadBookYear(closed, 2024), year2025 = ReadBookYear(closed, 2025);
  ASSERT_FALSE(year2025.codes.empty()) << "the year end made no 2025 chart";
  SCOPED_TRACE("year end");
  // January 2025 as the program opens it after the year end; then December as the past year,
  // whose end is January's start, line by line.
  expectBalanceSheet(f, year2025, 2025, 1);
  expectIncome(f, year2024, 2024, 12);
  const std::map<int, int64_t> december = expectBalanceSheet(f, year2024, 2024, 12);
  {
    std::shared_ptr<TExcel> sheet = showStatement(f, "m_balance", "balance_sheet.html", 2025, 1);
    ASSERT_NE(sheet, nullptr);
    for (const auto& [row, value] : december)
      EXPECT_EQ(cents(*sheet, row, 3), value) << sheet->getCellSnapshotText(row, 1) << " (row " << row << ")";
  }
  expectTrialBalance(f, year2025, 1);
  expectSubledger(f, year2025, 2025, 1);
  form.reset();
}

}  // namespace

