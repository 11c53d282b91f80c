// What a user types into the demo's voucher page is what the demo server stores, or the page
// refuses it at once with its reason and sends nothing: amounts, the two sides of a line, dates,
// and a typed voucher left by 新增.
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/text_fit.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "cache/cash_engine.h"
#include "cache/voucher_keys.h"
#include "cache/voucher_text.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

const QRgb kRed = qRgb(0xC6, 0x28, 0x28), kBrown = qRgb(0x8D, 0x6E, 0x63);

class DemoVoucherInputTest : public DemoVoucherTest {
 protected:
  TDocumentTHread& worker() { return *g_documentThread.load(); }
  // Lines of the open voucher that hold an amount.
  int32_t linesWithAmount() {
    TDocumentTHread::TDocGuard g(worker());
    int32_t n = 0;
    for (int i = 0; i < worker().FDocumentData.fenLuCount(); ++i)
      if (const PTFenLu l = worker().FDocumentData.fenLuAt(i); l && (l->b.money_64_J || l->b.money_64_D)) ++n;
    return n;
  }
  // The line form's two amounts as a case gives them, on a new voucher: 新增 empties both.
  void typeAmounts(TForm1& form, const std::string& debit, const std::string& credit) {
    ClickElement(form, "b_new");
    ASSERT_TRUE(PumpUntil([] { return DemoInputValue("l_debit").empty() && DemoInputValue("l_credit").empty(); },
                          10000))
        << DemoInputValue("l_debit") << " | " << DemoInputValue("l_credit");
    PumpEvents(300);
    if (!debit.empty()) TypeInto(form, "l_debit", debit);
    if (!credit.empty()) TypeInto(form, "l_credit", credit);
  }
  // Posts to the server that name the memo.
  size_t postsOf(const std::string& memo) {
    size_t n = 0;
    for (const std::string& line : DemoLines("post "))
      if (line.find(memo) != std::string::npos) ++n;
    return n;
  }
  static bool noteHas(const std::string& part) {
    return PumpUntil([&] { return DemoTextOf("d_note").find(part) != std::string::npos; }, 10000);
  }
  // A button of the page's question clicked once it is drawn.
  void answer(TForm1& form, const char* button, QRgb colour) {
    ASSERT_TRUE(WaitUntilDrawn(form, button, colour)) << button << " was never drawn";
    ClickElement(form, button);
  }
  // A cell of the entry grid clicked until its editor stands on it; false (test failed) if never.
  bool editCell(TForm1& form, int row, int col) {
    const std::string cell = "document_table_excel_cell_" + std::to_string(row) + "_" + std::to_string(col);
    PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(cell).ID.empty(); }, 10000);
    for (int click = 0; click < 3; ++click) {
      ClickRegion(form, cell);
      if (HasFatalFailure()) return false;
      if (PumpUntil([&] { return pageOverlayIsShowing() && pageOverlayIsEditingExcelCell(row, col); }, 4000)) {
        PumpEvents(300);  // what the start of the edit queued (its select-all) runs before the keys
        return true;
      }
    }
    ADD_FAILURE() << "the cell editor never stood on row " << row << " column " << col;
    return false;
  }
  // A header field of a stored voucher text in either form, by its cache name ("person_verify")
  // in the compact body, by its key ("hh") in the key text; "" when it has none.
  static std::string storedHeader(const std::string& text, const char* name, const char* key) {
    const size_t at = compactBodyStart(text);
    if (at == std::string::npos) return fieldOf(text, key);
    TVoucherNewADoc doc;
    const int slot = voucherNewAKeySlot(name);
    if (slot < 0 || !parseVoucherNewAText(std::string_view(text).substr(at), doc)) return "?";
    return doc.txt[size_t(slot)].empty() ? std::to_string(doc.num[size_t(slot)]) : doc.txt[size_t(slot)];
  }
  // A stored voucher's lines as (side, amount), read from either form.
  static std::vector<std::pair<int64_t, int64_t>> storedSides(const nlohmann::json& row) {
    std::vector<std::pair<int64_t, int64_t>> out;
    const std::string text = row["text"].get<std::string>();
    if (text.find("~1|") != std::string::npos) {
      const std::vector<std::vector<TStoredLine>> lines = StoredLinesOf({row});
      for (const TStoredLine& l : lines[0]) out.emplace_back(l.side, l.amount);
      return out;
    }
    const size_t at = text.find("fenlu:[");
    const size_t end = text.rfind(']');
    if (at == std::string::npos || end == std::string::npos || end < at) return out;
    const nlohmann::json lines = nlohmann::json::parse(text.substr(at + 6, end - at - 5), nullptr, false);
    if (!lines.is_array()) return out;
    for (const auto& l : lines) out.emplace_back(l.value("jk", 1) == 2 ? 2 : 1, l.value("jj", int64_t{0}));
    return out;
  }
  static std::string slashed(std::string date) {
    for (char& c : date)
      if (c == '-') c = '/';
    return date;
  }
};

// Each amount the line form is given is either taken whole or refused with its reason before
// anything reaches the voucher; the largest amount the book keeps, typed with its separators, is
// stored and shown whole.
TEST_F(DemoVoucherInputTest, AmountsOfTheLineFormAreTakenWholeOrRefusedWithTheirReason) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  TypeInto(*form, "l_memo", "IN-AMOUNTS");
  TypeInto(*form, "l_code", "1001");
  ASSERT_FALSE(HasFatalFailure());

  struct TCase {
    const char* name;
    const char* debit;
    const char* credit;
    const char* refusal;  // the page's note
  };
  const std::vector<TCase> refused = {
      {"more decimals than the book keeps", "12.349", "", "金额12.349超过两位小数，不能记入"},
      {"typed on behind a kept amount", "100.0090", "", "金额100.0090超过两位小数，不能记入"},
      {"a debit and a credit on one line", "10", "10", "一条分录只记借方或贷方，请清空一方"},
      {"a credit with more decimals", "", "0.001", "金额0.001超过两位小数，不能记入"},
      {"above the largest amount", "1000000000000", "", "金额1000000000000太大：最多十二位整数"},
      // A "," that groups no thousands is not dropped into a figure ten times the one typed.
      {"a comma among the digits", "1000,5", "", "金额1000,5逗号位置不对：只能每三位一组"},
      {"a group of two", "", "1,00", "金额1,00逗号位置不对：只能每三位一组"},
      {"groups of two", "10,00,000", "", "金额10,00,000逗号位置不对：只能每三位一组"},
      {"above the largest amount, grouped", "1,000,000,000,000", "", "金额1,000,000,000,000太大：最多十二位整数"},
  };
  for (const TCase& c : refused) {
    SCOPED_TRACE(c.name);
    typeAmounts(*form, c.debit, c.credit);
    ASSERT_FALSE(HasFatalFailure());
    // A click the busy page swallows is clicked again.
    bool told = false;
    for (int click = 0; click < 3 && !told; ++click) {
      ClickElement(*form, "b_line");
      told = PumpUntil([&] { return DemoTextOf("d_note") == c.refusal; }, 6000);
    }
    EXPECT_TRUE(told) << DemoTextOf("d_note");
    PumpEvents(300);
    EXPECT_EQ(CurPageData("line"), "1");
    EXPECT_EQ(linesWithAmount(), 0) << WorkerVoucherText();
  }
  GrabStep(*form, "refused");

  // The largest amount the book keeps: stored exactly, and shown whole in the totals.
  typeAmounts(*form, "", "");
  ASSERT_FALSE(HasFatalFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterVoucherLines(*form, "IN-LARGEST", {{"1001", "999,999,999,999.99", ""}, {"6001", "", "999999999999.99"}});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil(
      [] {
        return DemoTextOf("d_total_J") == "999,999,999,999.99" && DemoTextOf("d_total_D") == "999,999,999,999.99" &&
               DemoTextOf("d_total_big") == "合计：玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分";
      },
      10000))
      << DemoTextOf("d_total_J") << " | " << DemoTextOf("d_total_D") << " | " << DemoTextOf("d_total_big");
  // Drawn whole: each total's text ends inside its box, short of the edge where a cut one stops.
  for (const char* id : {"d_total_J", "d_total_D", "d_total_big"}) {
    const TDomStyleArea box = g_domTree.getDomInSnapshot(id, true).drawStyle.FShowArea;
    QRect ink;
    EXPECT_TRUE(PumpUntil(
        [&] {
          ink = DemoCellInk(form->workSurface()->surfaceImage(), box);
          return !ink.isEmpty() && ink.right() < int(box.left + box.width) - 4;
        },
        10000))
        << id << " ink " << ink.left() << ".." << ink.right() << " in " << box.left << "+" << box.width;
  }
  GrabStep(*form, "largest");
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows("IN-LARGEST").size() == 1; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  const std::vector<std::vector<TStoredLine>> stored = StoredLinesOf(StoredVoucherRows("IN-LARGEST"));
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored[0].size(), 2u) << DescribeStoredLines(stored[0]);
  for (const TStoredLine& l : stored[0]) EXPECT_EQ(l.amount, 99999999999999) << DescribeStoredLines(stored[0]);
  EXPECT_EQ(stored[0][0].side, 1);
  EXPECT_EQ(stored[0][1].side, 2);
  EXPECT_EQ(postsOf("IN-AMOUNTS"), 0u);
  form.reset();
}

// Text the program cannot read as an amount is refused in the line form where it is typed,
// naming it, and stays in its box; nothing reaches the voucher. An amount written with "元" is
// read as the workbook import reads it. A voucher whose lines carry no amount is refused at 保存
// with its reason, before anything is sent.
TEST_F(DemoVoucherInputTest, TextThatIsNoAmountIsRefusedInTheLineFormAndAVoucherWithoutAmountsIsNotSaved) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  TypeInto(*form, "l_memo", "IN-TEXTS");
  TypeInto(*form, "l_code", "1001");
  ASSERT_FALSE(HasFatalFailure());
  const auto typed = [&](const char* id, const std::string& text) {
    // The test keyboard types ASCII only: the rest comes as an input method commits it.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      TypeInto(*form, id, text);
    else
      CommitTyped(*form, id, text);
  };
  const struct {
    const char* box;
    const char* text;
    const char* refusal;
  } cases[] = {
      {"l_debit", "１０００", "金额１０００无法识别：只能写半角数字，可带负号和小数点"},
      {"l_debit", "1e3", "金额1e3无法识别：只能写半角数字，可带负号和小数点"},
      {"l_credit", "--5", "金额--5无法识别：只能写半角数字，可带负号和小数点"},
      {"l_debit", "(100)", "金额(100)无法识别：只能写半角数字，可带负号和小数点"},
      {"l_credit", "100元整", "金额100元整无法识别：只能写半角数字，可带负号和小数点"},
      {"l_debit", "1000,5", "金额1000,5逗号位置不对：只能每三位一组"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    typeAmounts(*form, "", "");
    ASSERT_FALSE(HasFatalFailure());
    typed(c.box, c.text);
    ASSERT_FALSE(HasFatalFailure());
    bool told = false;
    for (int click = 0; click < 3 && !told; ++click) {
      ClickElement(*form, "b_line");
      told = PumpUntil([&] { return DemoTextOf("d_note") == c.refusal; }, 6000);
    }
    EXPECT_TRUE(told) << DemoTextOf("d_note");
    PumpEvents(300);
    EXPECT_EQ(CurPageData("line"), "1");
    EXPECT_EQ(DemoInputValue(c.box), c.text) << "the refused text was not left where it was typed";
    EXPECT_EQ(linesWithAmount(), 0) << WorkerVoucherText();
  }
  GrabStep(*form, "no-amount-texts");
  EXPECT_EQ(postsOf("IN-TEXTS"), 0u);

  // "100元" in both lines: an amount of 100, counted in the totals and stored.
  typeAmounts(*form, "", "");
  ASSERT_FALSE(HasFatalFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  TypeInto(*form, "l_memo", "ZERO");
  int next = std::atoi(CurPageData("line").c_str());
  for (const auto& [code, box] : {std::pair{"1001", "l_debit"}, std::pair{"100202", "l_credit"}}) {
    TypeInto(*form, "l_code", code);
    typed(box, "100元");
    ClickElement(*form, "b_line");
    const int want = next + 1;
    ASSERT_TRUE(PumpUntil([want] { return CurPageData("line") == std::to_string(want); }, 20000))
        << code << " " << DemoTextOf("d_note") << " " << WorkerVoucherText();
    next = want;
  }
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_total_J") == "100.00" && DemoTextOf("d_total_D") == "100.00"; }, 20000))
      << DemoTextOf("d_total_J") << " | " << DemoTextOf("d_total_D") << " " << WorkerVoucherText();
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows("ZERO").size() == 1; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  const std::vector<std::vector<TStoredLine>> stored = StoredLinesOf(StoredVoucherRows("ZERO"));
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored[0].size(), 2u) << DescribeStoredLines(stored[0]);
  for (const TStoredLine& l : stored[0]) EXPECT_EQ(l.amount, 10000) << DescribeStoredLines(stored[0]);

  // Lines of accounts alone: refused at 保存 with the reason, nothing sent or stored.
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterVoucherLines(*form, "IN-NONE", {{"1001", "", ""}, {"6001", "", ""}});
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  EXPECT_TRUE(PumpUntil([] { return CurPageData("saved") == "1"; }, 20000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  EXPECT_EQ(CurPageData("save_msg"), "凭证没有金额：分录的借方、贷方金额都是0，不能保存");
  PumpEvents(1000);
  GrabStep(*form, "no-amounts-refused");
  EXPECT_EQ(postsOf("IN-NONE"), 0u) << "a voucher without amounts reached the server";
  EXPECT_TRUE(StoredVoucherRows("IN-NONE").empty());
  form.reset();
}

// A date that does not exist is refused on the page and nothing is sent; a date the save would
// move is shown with the date it moves to, and the voucher is stored only when the user says so.
TEST_F(DemoVoucherInputTest, DatesAreRefusedWhenImpossibleAndMovedOnlyWhenTheUserSaysSo) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return DemoInputValue("d_date").rfind("2024", 0) == 0; }, 10000));
  const std::string proposed = DemoInputValue("d_date");
  EnterTwoLines(*form, "IN-DATE-A", "1001", "6001", "5.00", 500);
  ASSERT_FALSE(HasFatalFailure());

  for (const char* date : {"2024-13-40", "2024-07-32", "2024-02-30", "2023-02-29", "x"}) {
    SCOPED_TRACE(date);
    TypeInto(*form, "d_date", date);
    ASSERT_FALSE(HasFatalFailure());
    ClickElement(*form, "b_save");
    const std::string refusal = std::string("凭证日期") + date + "不是有效日期，没有保存";
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_note") == refusal; }, 10000)) << DemoTextOf("d_note");
    EXPECT_EQ(CurPageData("saved"), "1");
    EXPECT_NE(DemoDisplayOf("ask_box"), "block");
  }
  PumpEvents(1000);
  EXPECT_EQ(postsOf("IN-DATE-A"), 0u) << "a voucher with an impossible date reached the server";
  EXPECT_TRUE(StoredVoucherRows("IN-DATE-A").empty());
  GrabStep(*form, "impossible-date");

  // The date the page proposed is a real one: stored as it stands.
  TypeInto(*form, "d_date", proposed);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows("IN-DATE-A").size() == 1; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg") << " " << DemoTextOf("d_note");
  EXPECT_NE(StoredVoucherRows("IN-DATE-A")[0].dump().find("|+" + slashed(proposed)), std::string::npos)
      << StoredVoucherRows("IN-DATE-A")[0].dump();

  // A later voucher dated before it: the save names the date it would take, and waits.
  const std::string earlier = "2024-07-01";
  ASSERT_NE(slashed(proposed), slashed(earlier)) << "the page proposed the month's first day";
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterTwoLines(*form, "IN-DATE-B", "1001", "6001", "6.00", 600);
  ASSERT_FALSE(HasFatalFailure());
  TypeInto(*form, "d_date", "2024-13-40");
  ClickElement(*form, "b_save");
  EXPECT_TRUE(noteHas("不是有效日期")) << DemoTextOf("d_note");
  TypeInto(*form, "d_date", earlier);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") == "block"; }, 20000))
      << "the page never asked; saved=" << CurPageData("saved") << " " << DemoTextOf("d_note");
  // The refusal of the impossible date does not stand under the question about the real one.
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_note").find("不是有效日期") == std::string::npos; }, 5000))
      << DemoTextOf("d_note") << " refused=" << CurPageData("refused") << " note=" << CurPageData("note");
  std::string moved = CurPageData("ask_dir");
  if (moved.size() >= 2 && moved.front() == '"') moved = moved.substr(1, moved.size() - 2);
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_ask_1", kDemoGreen));
  EXPECT_NE(slashed(DemoTextOf("ask_text")).find(slashed(earlier)), std::string::npos) << DemoTextOf("ask_text");
  EXPECT_EQ(DemoTextOf("b_ask_1"), "按" + moved + "保存");
  EXPECT_EQ(slashed(moved), slashed(proposed)) << "the date moves after the voucher before it";
  GrabStep(*form, "date-asked");
  // 留下: nothing is stored, and the date stays as typed.
  answer(*form, "b_ask_2", kRed);
  EXPECT_TRUE(noteHas("没有保存")) << DemoTextOf("d_note");
  EXPECT_NE(DemoDisplayOf("ask_box"), "block");
  PumpEvents(1000);
  EXPECT_TRUE(StoredVoucherRows("IN-DATE-B").empty());
  EXPECT_EQ(slashed(DemoInputValue("d_date")), slashed(earlier));
  // Asked again, the moved date is taken: stored with it.
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") == "block"; }, 20000));
  answer(*form, "b_ask_1", kDemoGreen);
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows("IN-DATE-B").size() == 1; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  EXPECT_NE(StoredVoucherRows("IN-DATE-B")[0].dump().find("|+" + slashed(moved)), std::string::npos)
      << StoredVoucherRows("IN-DATE-B")[0].dump();
  EXPECT_TRUE(PumpUntil([&] { return slashed(DemoInputValue("d_date")) == slashed(moved); }, 10000))
      << DemoInputValue("d_date");
  form.reset();
}

// A question about a voucher's date belongs to that voucher and the save it was asked for. A
// date in a closed month gets no date offered in that month: the page says the month is closed,
// as the server would. Re-dated, the voucher's question goes at once, and the save of the new
// date stores it with that date and nothing else; left for a new voucher, it goes too.
TEST_F(DemoVoucherInputTest, TheDateQuestionBelongsToItsVoucherAndItsSave) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return DemoInputValue("d_date").rfind("2024-07-", 0) == 0; }, 10000))
      << DemoInputValue("d_date");
  const std::string proposed = DemoInputValue("d_date");
  ASSERT_NE(slashed(proposed), "2024/07/01") << "the page proposed the month's first day";
  const auto asked = [] { return DemoDisplayOf("ask_box") == "block"; };

  // June is closed: no date in it is offered, the refusal is the server's.
  EnterTwoLines(*form, "IN-ASK-A", "1001", "6001", "7.00", 700);
  ASSERT_FALSE(HasFatalFailure());
  TypeInto(*form, "d_date", "2024-06-01");
  ClickElement(*form, "b_save");
  EXPECT_TRUE(noteHas("2024年6月已结账，凭证不能再保存或修改")) << DemoTextOf("d_note");
  EXPECT_EQ(CurPageData("saved"), "1");
  EXPECT_FALSE(asked()) << DemoTextOf("ask_text") << " | " << DemoTextOf("b_ask_1");
  GrabStep(*form, "closed-month");
  TypeInto(*form, "d_date", proposed);
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows("IN-ASK-A").size() == 1; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg") << " " << DemoTextOf("d_note");
  EXPECT_EQ(postsOf("IN-ASK-A"), 1u);

  // The voucher's number is what later vouchers' dates are held to.
  ASSERT_TRUE(PumpUntil([] { return DemoInputValue("d_sn_2").find("未编号") == std::string::npos; }, 30000))
      << DemoInputValue("d_sn_2");
  // A July date before that voucher: asked about, for a voucher that has lines typed.
  const auto askAbout = [&](const std::string& memo, int64_t cents) {
    StartNewVoucher(*form);
    ASSERT_FALSE(HasFatalFailure());
    EnterTwoLines(*form, memo, "1001", "6001", money(cents), cents);
    ASSERT_FALSE(HasFatalFailure());
    TypeInto(*form, "d_date", "2024-07-01");
    ClickElement(*form, "b_save");
    ASSERT_TRUE(PumpUntil(asked, 20000)) << "the page never asked; saved=" << CurPageData("saved") << " "
                                         << CurPageData("save_msg") << " " << DemoTextOf("d_note");
    ASSERT_TRUE(WaitUntilDrawn(*form, "b_ask_1", kDemoGreen));
    EXPECT_EQ(slashed(DemoTextOf("b_ask_1")), "按" + slashed(proposed) + "保存");
    // Each line of the question fits the box whole, so that no date is cut where it wraps, and
    // the lines fit above the buttons.
    const std::string question = DemoTextOf("ask_text");
    const TDom box = g_domTree.getDomInSnapshot("ask_text", true);
    int lines = 0;
    for (size_t from = 0, to = 0; from <= question.size(); from = to + 4, ++lines) {
      to = std::min(question.find("<br>", from), question.size());
      const std::string line = question.substr(from, to - from);
      float w = 0, h = 0;
      EXPECT_EQ(fitTextToWidth(line, box.drawStyle.FFont.size, box.drawStyle.FFont.bold, box.drawStyle.FShowArea.width,
                               w, h),
                line)
          << "cut at " << box.drawStyle.FShowArea.width << " px";
    }
    EXPECT_NE(question.find("2024-07-01"), std::string::npos) << question;
    EXPECT_LE(lines * 26, box.drawStyle.FShowArea.height) << question;
  };

  // Left for a new voucher: the date question goes; dropped, nothing is stored.
  askAbout("IN-ASK-B", 800);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_new");
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("ask_text").find("新增前") != std::string::npos; }, 10000))
      << DemoTextOf("ask_text");
  answer(*form, "b_ask_2", kRed);  // 不保存
  EXPECT_TRUE(PumpUntil([&] { return !asked(); }, 10000)) << DemoTextOf("ask_text");

  // Re-dated: the question goes at once, and the save stores the new date and nothing else.
  askAbout("IN-ASK-C", 900);
  ASSERT_FALSE(HasFatalFailure());
  TypeInto(*form, "d_date", proposed);
  EXPECT_TRUE(PumpUntil([&] { return !asked(); }, 5000)) << "the question stayed after the voucher was re-dated";
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows("IN-ASK-C").size() == 1; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  EXPECT_FALSE(PumpUntil([&] { return asked() || postsOf("IN-ASK-C") > 1; }, 2000)) << DemoTextOf("ask_text");
  EXPECT_NE(StoredVoucherRows("IN-ASK-C")[0].dump().find("|+" + slashed(proposed)), std::string::npos)
      << StoredVoucherRows("IN-ASK-C")[0].dump();
  EXPECT_EQ(postsOf("IN-ASK-B"), 0u);
  EXPECT_TRUE(StoredVoucherRows("IN-ASK-B").empty());
  GrabStep(*form, "re-dated");
  form.reset();
}

// 新增 over a typed voucher asks first: 留下 keeps it, 不保存 drops it unsent, 保存 stores it
// and then starts the new one.
TEST_F(DemoVoucherInputTest, NewAsksBeforeATypedVoucherIsDropped) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterTwoLines(*form, "IN-NEW-1", "1001", "6001", "7.00", 700);
  ASSERT_FALSE(HasFatalFailure());
  const auto asked = [] {
    return DemoDisplayOf("ask_box") == "block" && DemoTextOf("ask_text").find("新增前") != std::string::npos;
  };
  const auto holds = [this](int64_t cents) {
    TDocumentTHread::TDocGuard g(worker());
    return worker().FDocumentData.id == 0 && worker().FDocumentData.total_debit_side == cents;
  };

  ClickElement(*form, "b_new");
  ASSERT_TRUE(PumpUntil(asked, 10000)) << DemoTextOf("ask_text");
  GrabStep(*form, "new-asked");
  answer(*form, "b_ask_3", kBrown);  // 留下
  PumpEvents(1000);
  EXPECT_NE(DemoDisplayOf("ask_box"), "block");
  EXPECT_TRUE(holds(700)) << WorkerVoucherText();

  ClickElement(*form, "b_new");
  ASSERT_TRUE(PumpUntil(asked, 10000)) << DemoTextOf("ask_text");
  answer(*form, "b_ask_2", kRed);  // 不保存
  EXPECT_TRUE(PumpUntil([&] { return holds(0) && linesWithAmount() == 0; }, 20000)) << WorkerVoucherText();
  PumpEvents(500);
  EXPECT_EQ(postsOf("IN-NEW-1"), 0u);

  EnterTwoLines(*form, "IN-NEW-2", "1001", "6001", "8.00", 800);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_new");
  ASSERT_TRUE(PumpUntil(asked, 10000)) << DemoTextOf("ask_text");
  answer(*form, "b_ask_1", kDemoGreen);  // 保存
  EXPECT_TRUE(PumpUntil([&] { return StoredVoucherRows("IN-NEW-2").size() == 1; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  EXPECT_TRUE(PumpUntil([&] { return holds(0) && DemoInputValue("d_sn_2") == "[未编号]"; }, 20000))
      << WorkerVoucherText();
  EXPECT_TRUE(StoredVoucherRows("IN-NEW-1").empty());
  form.reset();
}

// The account picker under the line fields lists the accounts before anything is typed, and
// those whose name holds what is typed, into its own name box or into 科目编码, once it is typed:
// a word an input method commits narrows it as typed keys do, though no key reaches the box.
// A leaf picked goes into the line and, by 记入分录, into the grid; an account with sub-accounts
// is refused where it is picked, with the reason the line gives.
TEST_F(DemoVoucherInputTest, TheAccountPickerFindsAccountsByNameAndTakesOnlyALeaf) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  const auto rowOf = [&](const char* code) { return "l_acc_inputlistitem_" + std::to_string(accountId(code)); };
  const auto listed = [&](const char* code) { return !g_htmlVcls->getHtmlVcl(rowOf(code)).ID.empty(); };
  const auto openList = [&](const char* code) {
    for (int click = 0; click < 3; ++click) {
      ClickElement(*form, "l_acc");
      if (PumpUntil([&] { return listed(code); }, 8000)) return true;
    }
    return false;
  };
  EXPECT_TRUE(openList("1001")) << "the picker opened without 1001";
  GrabStep(*form, "picker-all");
  ClickElement(*form, "l_memo");  // the list closes
  PumpEvents(500);

  // The word committed by an input method with no key after it, as under X11.
  const auto commitWord = [&](const char* box, const std::string& word) {
    QWidget* focused = nullptr;
    OpenEditOn(*form, box, focused);
    if (focused == nullptr) return;
    QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(focused, Qt::Key_Delete);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromStdString(word));
    QApplication::sendEvent(focused, &commit);
    ExpectInputHolds(box, word);
  };
  const struct {
    const char* box;
    const char* word;
    std::vector<const char*> in, out;
  } cases[] = {
      {"l_acc_name", "银行", {"1002"}, {"1001", "1122", "6602"}},
      {"l_acc_name", "费用", {"6601", "6602", "6603"}, {"1001", "1002", "1122"}},
      {"l_code", "原材", {"1403"}, {"1001", "1002"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.box) + " " + c.word);
    const std::string listsBefore = CurPageData("acc_lists");
    commitWord(c.box, c.word);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpUntil([&] { return CurPageData("acc_lists") != listsBefore; }, 20000))
        << "the account list was never narrowed; query=" << CurPageData("acc_query");
    ClickElement(*form, "l_memo");
    PumpEvents(300);
    ASSERT_TRUE(openList(c.in[0])) << "the picker never listed " << c.in[0] << "; query=" << CurPageData("acc_query");
    for (const char* code : c.in) EXPECT_TRUE(listed(code)) << code << " is not listed";
    for (const char* code : c.out) EXPECT_FALSE(listed(code)) << code << " is listed";
    GrabStep(*form, std::string("picker-") + c.word);
    if (&c != &cases[1]) {
      ClickElement(*form, "l_memo");
      PumpEvents(300);
      continue;
    }
    // Under 费用: 6602 has sub-accounts and is refused; 6603 is a leaf and is taken.
    const std::string codeBefore = DemoInputValue("l_code");
    ClickRegion(*form, rowOf("6602"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_note") == "6602 管理费用 有下级科目，请选末级科目"; }, 10000))
        << DemoTextOf("d_note");
    EXPECT_EQ(DemoInputValue("l_code"), codeBefore);
    ASSERT_TRUE(openList("6603"));
    ClickRegion(*form, rowOf("6603"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(PumpUntil([] { return DemoInputValue("l_code") == "6603"; }, 20000)) << DemoInputValue("l_code");
    EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_note").empty(); }, 5000)) << DemoTextOf("d_note");
    TypeInto(*form, "l_debit", "12");
    ClickElement(*form, "b_line");
    const std::shared_ptr<TExcel> grid = ExcelManager()->getExcel("", "document_table");
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return grid->getCellValue(2, 2).find("6603") != std::string::npos; }, 10000))
        << "grid account: " << grid->getCellValue(2, 2) << " note: " << DemoTextOf("d_note");
    // The worker takes the line after the grid shows it.
    EXPECT_TRUE(PumpUntil([&] { return linesWithAmount() == 1; }, 10000)) << WorkerVoucherText();
  }
  form.reset();
}

// 复制 from the voucher list's menu on a closed month's verified voucher: the copy is dated in
// the work month, nothing is sent until it is saved, and, its amounts typed and saved, it is
// stored as a new voucher nobody has verified.
TEST_F(DemoVoucherInputTest, AListRowsCopyOfAClosedMonthsVoucherIsANewVoucherOfTheWorkMonth) {
  const TSampleBook book = ReadSampleBook();
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  ClickElement(*form, "b_back");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 10000)) << DemoCurPageName();
  ASSERT_TRUE(WaitUntilDrawn(*form, "m_vlist", kDemoGreen));
  ClickElement(*form, "m_vlist");
  std::shared_ptr<TExcel> grid = WaitForPageGrid("vlist.html", "vouchers");
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("rows").empty() && CurPageData("rows") != "0"; }, 30000));
  const int source = std::atoi(grid->getLayuiFieldValueFromShowListRow(0, "id", "").c_str());
  const int month = std::atoi(grid->getLayuiFieldValueFromShowListRow(0, "month", "").c_str());
  ASSERT_GT(source, 0);
  ASSERT_NE(month, book.workMonth) << "the list's first voucher is not of a closed month";
  const size_t posts = DemoLines("post ").size();

  // The row's menu, 复制 (its second item).
  const int row = grid->getLayuiHeaderRowCount() + 1;
  const std::string item = "vouchers_rightpopmenulistitem_2_1";
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    ASSERT_TRUE(PumpUntil([&] {
      return !DemoCellInk(form->workSurface()->surfaceImage(), DemoCellBox(*grid, "vouchers", row, 2)).isEmpty();
    }, 20000));
    const TDomStyleArea box = DemoCellBox(*grid, "vouchers", row, 2);
    const QPoint centre(int(box.left + box.width / 2), int(box.top + box.height / 2));
    QTest::mouseMove(form->workSurface(), centre);
    PumpEvents(100);
    QTest::mouseClick(form->workSurface(), Qt::RightButton, Qt::NoModifier, centre);
    shown = PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(item).ID.empty(); }, 6000);
  }
  ASSERT_TRUE(shown) << "the row's menu never showed 复制";
  grid.reset();
  ClickRegion(*form, item);

  char workMonth[8];
  std::snprintf(workMonth, sizeof workMonth, "/%02d/", book.workMonth);
  const auto inWorkMonth = [&](std::string date) {
    for (char& c : date)
      if (c == '-') c = '/';
    return date.find(workMonth) == 4;
  };
  std::string date;
  int copyMonth = 0, copyOf = 0, id = -1;
  const bool copied = PumpUntil(
      [&] {
        TDocumentTHread::TDocGuard g(worker());
        const TDocumentData& d = worker().FDocumentData;
        date = d.time_write;
        copyMonth = d.month;
        copyOf = d.document_copy_id;
        id = d.id;
        return DemoCurPageName() == "document.html" && id == 0 && copyOf == source;
      },
      20000);
  ASSERT_TRUE(copied) << DemoCurPageName() << " " << WorkerVoucherText();
  EXPECT_EQ(copyMonth, book.workMonth) << date;
  EXPECT_TRUE(inWorkMonth(date)) << date;
  EXPECT_TRUE(PumpUntil([&] { return inWorkMonth(DemoInputValue("d_date")); }, 10000)) << DemoInputValue("d_date");
  EXPECT_TRUE(noteHas("已复制分录")) << DemoTextOf("d_note");
  GrabStep(*form, "copied");
  PumpEvents(500);
  EXPECT_EQ(DemoLines("post ").size(), posts) << "the unsaved copy reached the server";

  // 保存 at once: the copy shows no amounts and holds none, and is refused as a voucher without
  // amounts, not numbered and stored as one.
  {
    std::shared_ptr<TExcel> shown = ExcelManager()->getExcel("", "document_table");
    ASSERT_NE(shown, nullptr);
    const int first = shown->getLayuiHeaderRowCount() + 1;
    for (int r = first; r < first + 2; ++r)
      for (int c : {3, 4}) EXPECT_EQ(shown->getCellValue(r, c), "") << "row " << r << " column " << c;
  }
  ClickElement(*form, "b_save");
  EXPECT_TRUE(PumpUntil([] { return CurPageData("saved") == "1"; }, 20000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  EXPECT_EQ(CurPageData("save_msg"), "凭证没有金额：分录的借方、贷方金额都是0，不能保存");
  PumpEvents(1000);
  EXPECT_EQ(DemoLines("post ").size(), posts) << "a copy without amounts reached the server";

  // The source as the server keeps it: verified, its lines' sides and amounts.
  nlohmann::json sourceRow;
  std::string memo;
  {
    TDocumentTHread::TDocGuard g(worker());
    if (const PTFenLu first = worker().FDocumentData.fenLuAt(0)) memo = first->memo;
  }
  ASSERT_FALSE(memo.empty()) << WorkerVoucherText();
  for (const nlohmann::json& row : StoredVoucherRows(memo))
    if (row["id"] == source) sourceRow = row;
  ASSERT_FALSE(sourceRow.is_null()) << "voucher " << source << " is not stored with the memo " << memo;
  ASSERT_EQ(storedHeader(sourceRow["text"].get<std::string>(), "status", "hu"), "2")
      << "the source is not verified: " << sourceRow["text"].get<std::string>();
  const std::vector<std::pair<int64_t, int64_t>> sides = storedSides(sourceRow);
  ASSERT_GE(sides.size(), 2u) << sourceRow["text"].get<std::string>();

  // Its amounts typed into the copy's cells, each left with a click, and saved.
  std::shared_ptr<TExcel> entry = ExcelManager()->getExcel("", "document_table");
  ASSERT_NE(entry, nullptr);
  const int header = entry->getLayuiHeaderRowCount();
  for (size_t i = 0; i < sides.size(); ++i) {
    ASSERT_TRUE(editCell(*form, header + 1 + int(i), sides[i].first == 1 ? 3 : 4));
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(money(sides[i].second)));
  }
  ASSERT_TRUE(editCell(*form, header + 1 + int(sides.size()), 1));
  std::vector<int64_t> idsBefore;
  for (const nlohmann::json& row : StoredVoucherRows(memo)) idsBefore.push_back(row["id"].get<int64_t>());
  ClickElement(*form, "b_save");
  nlohmann::json copyRow;
  const bool stored = PumpUntil(
      [&] {
        for (const nlohmann::json& row : StoredVoucherRows(memo))
          if (std::find(idsBefore.begin(), idsBefore.end(), row["id"].get<int64_t>()) == idsBefore.end()) copyRow = row;
        return !copyRow.is_null();
      },
      30000);
  ASSERT_TRUE(stored) << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg") << " "
                      << DemoTextOf("d_note") << " " << WorkerVoucherText();
  const std::string copyText = copyRow["text"].get<std::string>();
  GrabStep(*form, "copy-saved");
  EXPECT_NE(storedHeader(copyText, "status", "hu"), "2") << copyText;
  const struct {
    const char* name;
    const char* key;
  } marks[] = {{"person_verify", "hh"}, {"time_verify", "hi"},    {"isverifyed", "jx"},    {"person_cashier", "hj"},
               {"time_cashier", "hk"},  {"person_account", "hm"}, {"time_account", "hn"}, {"status_cashier", "hs"}};
  for (const auto& m : marks) {
    const std::string v = storedHeader(copyText, m.name, m.key);
    EXPECT_TRUE(v.empty() || v == "0") << "the copy carries its source's " << m.name << " " << v << ": " << copyText;
  }
  EXPECT_EQ(storedHeader(copyText, "person_write", "hg"), std::to_string(g_user.load())) << copyText;
  EXPECT_EQ(storedSides(copyRow), sides) << copyText;
  form.reset();
}

// "本月还没有凭证" goes once it is no longer true: when a voucher is started, and it does not
// come back with the save.
TEST_F(DemoVoucherInputTest, TheEmptyMonthsNoteGoesOnceItIsNoLongerTrue) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  // The work month starts without vouchers; the page stands on a new one.
  ASSERT_TRUE(PumpUntil([&] { return worker().getEditModelStatus() && DemoInputValue("d_sn_2") == "[未编号]"; }, 20000))
      << WorkerVoucherText();
  ClickElement(*form, "b_first");
  ASSERT_TRUE(noteHas("本月还没有凭证")) << DemoTextOf("d_note");
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_note").empty(); }, 10000)) << DemoTextOf("d_note");
  EnterTwoLines(*form, "IN-NOTE-1", "1001", "6001", "4.00", 400);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows("IN-NOTE-1").size() == 1; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  PumpEvents(500);
  EXPECT_EQ(DemoTextOf("d_note"), "");
  form.reset();
}

// The page says how the book numbers its vouchers: per month, as the sample book does, or
// through the year, as a book built from a workbook numbered so does.
TEST_F(DemoVoucherInputTest, ThePageSaysHowTheBookNumbersItsVouchers) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  struct TBook {
    const char* name;
    const char* setting;  // the book's numbering row, sent before signing in ("" for none)
    const char* shown;
  };
  const std::vector<TBook> books = {
      {"per month", "", "按月编号（每月从1开始重新编号）"},
      {"through the year", "row 30 1 0 I903|E903|key:voucher_number_period|value:year", "按年编号（全年连续编号）"},
  };
  for (const TBook& b : books) {
    SCOPED_TRACE(b.name);
    if (*b.setting) DemoCommand(b.setting);
    std::unique_ptr<TForm1> form = OpenSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    EnterSampleBook(*form);
    ASSERT_FALSE(HasFatalFailure());
    OpenVoucherPage(*form);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_numbering") == b.shown; }, 10000)) << DemoTextOf("d_numbering");
    ExpectShown(*form, b.name, {"d_numbering", "d_sn_2"});
    // Drawn: the text's ink stands inside its box.
    const TDomStyleArea box = g_domTree.getDomInSnapshot("d_numbering", true).drawStyle.FShowArea;
    EXPECT_TRUE(PumpUntil(
        [&] {
          const QRect ink = DemoCellInk(form->workSurface()->surfaceImage(), box);
          return !ink.isEmpty() && ink.right() < int(box.left + box.width);
        },
        10000))
        << "the numbering text was never drawn";
    GrabStep(*form, b.name);
    if (!*b.setting) QuitProgramAndDemo(form);
    if (!*b.setting) ASSERT_TRUE(StartDemo()) << "the demo server did not start again";
  }
}

// A refusal lasts as long as it holds: once the user corrects the field the page's note goes,
// and the error toast does not outstay it (it once stayed thirty seconds).
TEST_F(DemoVoucherInputTest, ARefusalGoesOnceTheUserCorrectsTheField) {
  const std::string refusal = "一条分录只记借方或贷方，请清空一方";
  const auto toastShown = [&] {
    for (const TToast& t : g_html.load()->getToastArray()) {
      std::string text;
      for (const std::string& line : t.texxts) text += line;
      if (t.classify == 2 && text == refusal) return true;
    }
    return false;
  };
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  TypeInto(*form, "l_memo", "IN-CORRECTED");
  TypeInto(*form, "l_code", "1001");
  typeAmounts(*form, "10", "10");
  ASSERT_FALSE(HasFatalFailure());
  bool told = false;
  for (int click = 0; click < 3 && !told; ++click) {
    ClickElement(*form, "b_line");
    told = PumpUntil([&] { return DemoTextOf("d_note") == refusal; }, 6000);
  }
  ASSERT_TRUE(told) << DemoTextOf("d_note");
  EXPECT_TRUE(toastShown());

  QWidget* focused = nullptr;
  OpenEditOn(*form, "l_credit", focused);
  ASSERT_NE(focused, nullptr);
  QTest::keyClick(focused, Qt::Key_End);
  QTest::keyClick(focused, Qt::Key_Backspace);
  QTest::keyClick(focused, Qt::Key_Backspace);
  ExpectInputHolds("l_credit", "");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_note").empty(); }, 10000)) << DemoTextOf("d_note");
  EXPECT_TRUE(PumpUntil([&] { return !toastShown(); }, 10000)) << "the toast outstayed its cause";
  ClickElement(*form, "b_line");
  EXPECT_TRUE(PumpUntil([&] { return linesWithAmount() == 1; }, 10000)) << WorkerVoucherText();
  EXPECT_EQ(DemoTextOf("d_note"), "");
  form.reset();
}

// A customer picked on a line is stored with that line and no other: on the first line, whose
// panel still shows when the next line without customers is typed, and then, the same customer
// again, on the last line, where the save reads the panel back first.
TEST_F(DemoVoucherInputTest, ACustomerPickedIsStoredWithItsLineAndNoOther) {
  constexpr int64_t kCustomer = 202;  // the sample book's 宁波海川电子
  const struct {
    const char* memo;
    std::vector<TDemoLine> lines;
    size_t customerLine;
  } cases[] = {
      {"IN-CUST-FIRST", {{"1122", "6800.00", ""}, {"6001", "", "6800.00"}}, 0},
      {"IN-CUST-LAST", {{"1001", "6800.00", ""}, {"1122", "", "6800.00"}}, 1},
  };
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  TDocumentTHread* w = &worker();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.memo);
    StartNewVoucher(*form);
    ASSERT_FALSE(HasFatalFailure());
    TypeInto(*form, "l_memo", c.memo);
    int next = std::atoi(CurPageData("line").c_str());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      TypeVoucherLine(*form, c.lines[i].code, c.lines[i].debit, c.lines[i].credit, next);
      ASSERT_FALSE(HasFatalFailure());
      if (i != c.customerLine) continue;
      const std::string item = "d_coustomer_inputlistitem_" + std::to_string(kCustomer);
      ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("d_coustomer") == "block"; }, 20000)) << "no customer box";
      bool listed = false;
      for (int click = 0; click < 3 && !listed; ++click) {
        ClickElement(*form, "d_coustomer");
        listed = PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(item).ID.empty(); }, 8000);
      }
      ASSERT_TRUE(listed) << "the customer list never offered " << kCustomer;
      ClickRegion(*form, item);
      ASSERT_TRUE(PumpUntil(
          [w, i] {
            TDocumentTHread::TDocGuard g(*w);
            const PTFenLu line = w->FDocumentData.fenLuAt(int(i));
            return line && line->b.coustomer == kCustomer;
          },
          20000))
          << "the line never took the customer: " << WorkerVoucherText();
    }
    ASSERT_TRUE(PumpUntil(
        [w, &c] {
          TDocumentTHread::TDocGuard g(*w);
          return w->FDocumentData.fenLuCount() >= int(c.lines.size()) &&
                 w->FDocumentData.total_debit_side == w->FDocumentData.total_credit_side;
        },
        20000))
        << WorkerVoucherText();
    // Saved at once, while the page may still be drawing the pick.
    ClickElement(*form, "b_save");
    ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(c.memo).size() == 1; }, 30000))
        << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg") << " " << WorkerVoucherText();
    const std::vector<nlohmann::json> rows = StoredVoucherRows(c.memo);
    const std::string text = rows[0]["text"].get<std::string>();
    const size_t at = compactBodyStart(text);
    TVoucherNewADoc doc;
    ASSERT_TRUE(at != std::string::npos && parseVoucherNewAText(std::string_view(text).substr(at), doc)) << text;
    ASSERT_EQ(doc.entry.size(), c.lines.size()) << text;
    for (size_t i = 0; i < doc.entry.size(); ++i) {
      std::vector<int64_t> customers;
      for (const TVoucherNewAAux& a : doc.entry[i].aux)
        if (a.kind == -4) customers.push_back(a.item);
      EXPECT_EQ(customers, i == c.customerLine ? std::vector<int64_t>{kCustomer} : std::vector<int64_t>{})
          << "line " << i << " (" << c.lines[i].code << "): " << text;
    }
  }
  form.reset();
}


// An account that is stopped, or that has sub-accounts, is refused by 记入分录 with its reason,
// before anything reaches the voucher; not taken and then refused at 保存.
TEST_F(DemoVoucherInputTest, AnAccountStoppedOrWithSubAccountsIsRefusedWhereItIsEntered) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  // 1001 stopped on the server before the program signs in.
  const int cash = accountId("1001");
  std::string stopped;
  {
    const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
    for (const auto& t : state["tables"])
      if (t[0] == 60 && SampleBookTable(t))
        for (const auto& row : t[3])
          if (row["id"] == cash) {
            std::stringstream fields(row["text"].get<std::string>());
            for (std::string f; std::getline(fields, f, '|');)
              if (!(f.size() >= 2 && f[0] == 'S' && f.find_first_not_of("0123456789", 1) == std::string::npos))
                stopped += f + "|";
            stopped += "S1";
            DemoCommand("row 60 " + std::to_string(t[1].get<int>()) + " " + std::to_string(t[2].get<int>()) + " " + stopped);
          }
  }
  ASSERT_FALSE(stopped.empty()) << "1001 is not in the book";
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  OpenVoucherPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  TypeInto(*form, "l_memo", "IN-ACCOUNTS");
  const struct {
    const char* code;
    const char* refusal;
  } refused[] = {
      {"1002", "1002 银行存款 有下级科目，请选末级科目"},
      {"1001", "1001 库存现金 科目已停用"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.code);
    typeAmounts(*form, "10", "");
    TypeInto(*form, "l_code", c.code);
    ASSERT_FALSE(HasFatalFailure());
    bool told = false;
    for (int click = 0; click < 3 && !told; ++click) {
      ClickElement(*form, "b_line");
      told = PumpUntil([&] { return DemoTextOf("d_note") == c.refusal; }, 6000);
    }
    EXPECT_TRUE(told) << DemoTextOf("d_note");
    PumpEvents(300);
    EXPECT_EQ(CurPageData("line"), "1");
    EXPECT_EQ(linesWithAmount(), 0) << WorkerVoucherText();
    GrabStep(*form, c.code);
  }
  // A leaf in use is taken.
  typeAmounts(*form, "10", "");
  TypeInto(*form, "l_code", "1002010101");
  ClickElement(*form, "b_line");
  EXPECT_TRUE(PumpUntil([&] { return linesWithAmount() == 1; }, 10000)) << DemoTextOf("d_note") << WorkerVoucherText();
  form.reset();
}

}  // namespace
