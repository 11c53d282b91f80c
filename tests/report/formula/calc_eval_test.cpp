/*
 * Checks how a report table is evaluated: ReportCalcEval takes indexed formulas, hands the report
 * calls in them to a callback and joins the answers into one result text. Most tests go through
 * evalTable, which answers the calls from the fixture ledger and can record each call text, so a
 * test sees both what was asked and what came back. List tables give a TFunctionListData text
 * instead, and the last tests call the list helpers directly, with no ledger behind them.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ledger_fixture.h"
#include "report/formula/calc_eval.h"
#include "report/formula/formula_scan.h"
#include "report/formula/snap_eval.h"
#include "runtime/utf.h"

namespace {
const std::string kPieceSep(kCellFormulaSeparator);

// The separator is added only once out holds text, so an empty first piece leaves no trace: "" and
// "a" give "a".
std::string join(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += (out.empty() ? "" : kPieceSep) + p;
  return out;
}

// Evaluates a table on the fixture ledger; calls gets every text the callback saw.
TReportCalcResult evalTable(const std::string& funInfo, uint8_t monthId, std::vector<std::string>* calls = nullptr) {
  TReportCalcRequest request = ledgerfixture::request(5, monthId);
  request.fun_info = funInfo;
  TReportCalcSnapCtx ctx;
  BuildReportSnapCtx(ctx, request);
  TReportCalcResult result;
  // The callback reads ctx by reference, so the snapshot is built before the evaluation and freed
  // only after it returns.
  ReportCalcEval(result, request, [&](const std::string& call) {
    if (calls) calls->push_back(call);
    return EvalReportFunction(ctx, call);
  });
  FreeReportSnapCtx(ctx);
  return result;
}
}  // namespace

TEST(ReportCalcEval, CellResults) {
  // Neither cell holds a report call, so there is nothing to return, and that still counts as
  // success.
  const TReportCalcResult none = evalTable("1:100+2" + kPieceSep + "2:text", 5);
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.data, "");
  EXPECT_TRUE(none.carry_ok);
  EXPECT_TRUE(evalTable("", 5).ok);

  // The result holds the value of each call, not of the whole formula: cell 6 gives 2024 and its
  // "*2" is not applied. Index 3 appears twice in the table and gives two entries, in table order.
  const TReportCalcResult r = evalTable(join({"3:$借方发生额(1001)", "4:$借方发生额(1001,13)+$净发生额(1122)",
                                              "5:$纳税人识别号()", "6:$工作年度()*2", "7:$公司全名称()",
                                              "8:$未知(1)", "3:$贷方发生额(1001)"}),
                                        5);
  EXPECT_TRUE(r.ok);
  // "0" and empty values are left out; an empty taxpayer id is kept as "index:".
  EXPECT_EQ(r.data, join({"3:700", "5:", "6:2024", "3:100"}));
}

// Month ids 21 and 32 stand for ranges here, 1-3 and 1-12. The range is added to 借方发生额 and
// replaces the 5 in 现金流量, while the year and cumulative calls keep their text. For month 4 the
// texts pass through unchanged. One formula with four calls gives four entries under the same
// index.
TEST(ReportCalcEval, PeriodRangeOutsideMonthlyReports) {
  const std::string table = "3:$借方发生额(1001)+$工作年度()+$现金流量(01,5)+$累计借方发生额(1001)";
  std::vector<std::string> calls;
  evalTable(table, 4, &calls);
  EXPECT_EQ(calls, (std::vector<std::string>{"$借方发生额(1001)", "$工作年度()", "$现金流量(01,5)", "$累计借方发生额(1001)"}));
  calls.clear();
  const TReportCalcResult q = evalTable(table, 21, &calls);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"$借方发生额(1001,1-3)", "$工作年度()", "$现金流量(01,1-3)", "$累计借方发生额(1001)"}));
  EXPECT_EQ(q.data, join({"3:800", "3:2024", "3:36", "3:1500"}));
  calls.clear();
  evalTable(table, 32, &calls);
  EXPECT_EQ(calls.front(), "$借方发生额(1001,1-12)");
}

// The 列表 call names the source and the sort field, and its lc and lr give the list's column and
// row. Cells with 列表取数 become columns of the list, filled once per account. 工作年度 belongs to no
// row, so its text and value go to the withoutmap pair. Column 4, with 列表列值, is not among the
// returned columns.
TEST(ReportCalcEval, ListOverAccounts) {
  const std::string table = join({"1:[lc=1,lr=3]$列表(cs_ac_code, code)", "2:[lc=2,lr=3]$借方发生额（$列表取数(code)）",
                                  "3:[lc=3,lr=3]$列表取数(title)", "4:[lc=4,lr=3]$列表列值(2)",
                                  "9:$工作年度()", "10:$列表合计()"});
  std::vector<std::string> calls;
  const TReportCalcResult r = evalTable(table, 5, &calls);
  ASSERT_TRUE(r.ok) << r.carry_msg;
  TFunctionListData list;
  list.parse(r.data);
  EXPECT_EQ(list.listfunction, "$列表(cs_ac_code, code)");
  EXPECT_EQ(list.listCol, 1);
  EXPECT_EQ(list.listRow, 3);
  EXPECT_EQ(list.colIndex, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(list.withoutmapFuntion, std::vector<std::string>{"$工作年度()"});
  EXPECT_EQ(list.withoutmapResult, std::vector<std::string>{"2024"});

  // Every account, parents included, ordered by code; titles need no callback.
  std::vector<std::string> codes;
  for (const auto& row : list.rowData) codes.push_back(row.listData);
  EXPECT_EQ(codes, (std::vector<std::string>{"1001", "1002", "100201", "100202", "1122", "112201", "112202", "1221",
                                             "2202", "2202000001", "2202000002", "3103", "5602", "560201", "560202",
                                             "6001"}));
  // With 16 accounts this is 18 calls: the debit column needs one for each account, which leaves
  // two for the whole table.
  EXPECT_EQ(calls.size(), 2u + list.rowData.size());
  // mapData runs parallel to colIndex: column 1 is the code, column 2 the debit amount, column 3
  // the title.
  EXPECT_EQ(list.rowData[0], (TFunctionListRow{1, 900000000001ULL, "1001", {"1001", "700", "库存现金"}}));
  EXPECT_EQ(list.rowData[1], (TFunctionListRow{2, 900000000002ULL, "1002", {"1002", "1020", "银行存款"}}));
  // A zero stays in a list row, where dropping it would shift the later columns; in an ordinary
  // cell "0" is left out.
  EXPECT_EQ(list.rowData[15].mapData, (std::vector<std::string>{"6001", "0", "主营业务收入"}));

  calls.clear();
  const TReportCalcResult q = evalTable(table, 21, &calls);
  list.parse(q.data);
  EXPECT_EQ(list.rowData[0].mapData[1], "800");
  // The account code is filled in before the range is added, so the callback sees both in one
  // call.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "$借方发生额(1002,1-3)"), calls.end());
}

TEST(ReportCalcEval, TemplateAndSourceErrors) {
  const std::string anchor = "1:[lc=2,lr=7]$列表(CS_AC_CODE, code)";
  struct TCase {
    std::string funInfo;
    uint8_t monthId;
    std::string message;  // empty: ok
  };
  // Without a position, cs_ac_code is refused as a source, while ac_code, quoted or not, is told
  // that the position is missing. With lc and lr present, CS_AC_CODE works in capitals, and
  // cs_voucher is named in the message without its cs_ prefix. A 列表取数 cell needs a column number
  // too: an empty lc counts as none.
  const std::vector<TCase> cases = {
      {anchor, 5, ""},
      {anchor + kPieceSep + "3:[lc=4,lr=7]$列表列值(2)" + kPieceSep + "4:[lc=0]$列表列值(2)+1", 5, ""},
      {"1:$列表(cs_ac_code, code)", 5, "本地报表暂不支持列表数据源：cs_ac_code"},
      {"1:$列表(\"AC_CODE\", code)", 5, "报表模板缺少列表行列位置，请重新保存报表模板"},
      {"1:$列表(ac_code, code)", 5, "报表模板缺少列表行列位置，请重新保存报表模板"},
      {"1:[lc=2]$列表(ac_code, code)", 5, "报表模板缺少列表行列位置，请重新保存报表模板"},
      {"1:[lc=2,lr=7]$列表(cs_voucher, code)", 5, "本地报表暂不支持列表数据源：voucher"},
      {anchor + kPieceSep + "5:$列表取数(code)", 5, "报表模板缺少列表列号，请重新保存报表模板"},
      {anchor + kPieceSep + "5:[lc=,lr=7]$列表取数(code)", 5, "报表模板缺少列表列号，请重新保存报表模板"},
      {anchor, 0, "非法 month_id"},
      {anchor, 13, "非法 month_id"},
      {anchor, 255, "非法 month_id"},
  };
  for (const auto& c : cases) {
    const TReportCalcResult r = evalTable(c.funInfo, c.monthId);
    // The message also decides the expected outcome, so a successful case must leave carry_msg
    // empty.
    EXPECT_EQ(r.ok, c.message.empty()) << c.funInfo;
    EXPECT_EQ(r.carry_msg, c.message) << c.funInfo;
    if (!r.ok) {
      EXPECT_EQ(r.data, "") << c.funInfo;
    }
  }
}

TEST(ReportCalcEval, CallbackFailures) {
  TReportCalcRequest request = ledgerfixture::request();
  request.fun_info = "1:$借方发生额(1001)";
  request.do_virtual_carry = true;
  TReportCalcResult r;
  // One result object serves every call below. The stale text shows that a failure clears old
  // data, and the final success shows that an earlier error message does not linger.
  r.data = "stale";
  ReportCalcEval(r, request, nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.carry_ok);
  EXPECT_EQ(r.data, "");
  EXPECT_EQ(r.carry_msg, "ReportCalcEval 需要 EvalFun 回调（快照内建引擎尚未迁入）");

  ReportCalcEval(r, request, [](const std::string&) -> std::string { throw std::runtime_error("账簿已关闭"); });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.carry_msg, "账簿已关闭");
  // A thrown value that is no std::exception has no what(), so only a non-empty message is
  // required.
  ReportCalcEval(r, request, [](const std::string&) -> std::string { throw 42; });
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.carry_msg.empty());
  ReportCalcEval(r, request, [](const std::string&) { return std::string("5"); });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.carry_msg, "");
  EXPECT_EQ(r.data, "1:5");
}

TEST(ReportCalcEval, ListFetchCallsAndFields) {
  TAcCodeOverInfo account = ledgerfixture::account(7, "100201", "工商银行", 2, 2, false);
  account.base.sn = 18446744073709551615ULL;
  // The getter holds the account by reference, so the changes to its code further down are seen by
  // later calls.
  const TReportRowFieldGetter getter = [&](std::string_view name) { return AcCodeListField(account, name); };
  std::vector<std::string> seen;
  const TReportEvalFunc eval = [&](const std::string& text) {
    seen.push_back(text);
    return "v";
  };
  // Only the first argument names the field; whatever follows either kind of comma is ignored. A
  // call whose brackets do not close stays as text, yet the scan goes on and still replaces a
  // complete call after it. An unknown field gives an empty text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"$列表取数( code , x)", "100201"},
      {"$列表取数(title，x)+$树列表取数(id)", "工商银行+7"},
      {"x$列表取数((code)", "x$列表取数((code)"},
      {"x$列表取数((code)+$树列表取数(fx)", "x$列表取数((code)+2"},
      {"$列表取数(unknown)", ""},
  };
  for (const auto& [formula, value] : cases) EXPECT_EQ(ReplaceListFetchCalls(formula, getter, 5, 5, 5, eval), value) << formula;
  // A value holding a fetch call is not fetched again.
  account.base.code = "$列表取数(title)";
  EXPECT_EQ(ReplaceListFetchCalls("[$列表取数(code)]", getter, 5, 5, 5, eval), "[$列表取数(title)]");
  // So far the formulas held nothing but fetch calls, which the getter answers without the
  // callback.
  EXPECT_TRUE(seen.empty());

  account.base.code = "100201";
  // The inner fetch is replaced first and the outer call then goes to the callback. The numbers
  // are first month, last month and month id: 5, 5, 5 adds no range, while 4, 4, 22 gives "4-4"
  // even though it covers one month.
  EXPECT_EQ(ReplaceListFetchCalls("$借方发生额($列表取数(code))", getter, 5, 5, 5, eval), "v");
  EXPECT_EQ(ReplaceListFetchCalls("$借方发生额($列表取数(code))", getter, 1, 3, 21, eval), "v");
  EXPECT_EQ(ReplaceListFetchCalls("$借方发生额($列表取数(code))", getter, 4, 4, 22, eval), "v");
  EXPECT_EQ(seen, (std::vector<std::string>{"$借方发生额(100201)", "$借方发生额(100201,1-3)", "$借方发生额(100201,4-4)"}));

  // Field names are trimmed and matched without regard to case. sn is the largest unsigned 64-bit
  // number, which a signed conversion would print as -1.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {" CODE ", "100201"}, {"Title", "工商银行"}, {"name", "工商银行"}, {"id", "7"},
      {"sn", "18446744073709551615"}, {"fx", "2"}, {"memo", ""}, {"", ""},
  };
  for (const auto& [name, value] : fields) EXPECT_EQ(AcCodeListField(account, name), value) << name;
}

namespace {
// Each id is the key's position from 1, so the returned ids show how the rows were moved. The keys
// are the titles, which the list is sorted by.
std::vector<int32_t> listOrder(const std::vector<std::string>& keys) {
  std::vector<TAcCodeOverInfo> codes;
  for (std::size_t i = 0; i < keys.size(); ++i)
    codes.push_back(ledgerfixture::account(int32_t(i + 1), "c" + std::to_string(i), keys[i], 1, 0, false));
  TFunctionListData list;
  ReportCalcFillAcCodeList(list, codes, {}, "title", 5, 5, 5, [](const std::string&) { return std::string(); });
  std::vector<int32_t> ids;
  for (const auto& row : list.rowData) ids.push_back(row.id);
  return ids;
}

// The literal exchange sort on UTF-16 keys.
std::vector<int32_t> exchangeOrder(const std::vector<std::string>& keys) {
  std::vector<std::pair<std::u16string, int32_t>> rows;
  for (std::size_t i = 0; i < keys.size(); ++i) rows.emplace_back(utf8ToUtf16(keys[i]), int32_t(i + 1));
  // Equal keys can change places, so a stable sort is no substitute. For b, b, a the first pass
  // swaps rows 1 and 3, giving 3, 2, 1, where a stable sort gives 3, 1, 2. Writing i + 1 < size()
  // also keeps an empty list from wrapping below zero.
  for (std::size_t i = 0; i + 1 < rows.size(); ++i)
    for (std::size_t j = i + 1; j < rows.size(); ++j)
      if (rows[j].first < rows[i].first) std::swap(rows[i], rows[j]);
  std::vector<int32_t> ids;
  for (const auto& r : rows) ids.push_back(r.second);
  return ids;
}
}  // namespace

TEST(ReportCalcEval, ListRowOrder) {
  // UTF-16 order: a character outside the BMP (surrogates) sorts before U+FF5A.
  EXPECT_EQ(listOrder({"ｚ", "😀", "b", "B", ""}), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  std::mt19937 rng(3);
  // Up to 12 keys drawn from 7 texts make duplicates frequent, which tests the order of ties. The
  // fixed seed repeats the same rounds on each run.
  const std::vector<std::string> pool = {"a", "b", "应收", "ｚ", "😀", "", "a1"};
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> keys(std::size_t(std::uniform_int_distribution<int>(0, 12)(rng)));
    for (auto& k : keys) k = pool[std::size_t(std::uniform_int_distribution<int>(0, int(pool.size()) - 1)(rng))];
    ASSERT_EQ(listOrder(keys), exchangeOrder(keys)) << round;
  }
}
