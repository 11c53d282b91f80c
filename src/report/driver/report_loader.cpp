/*
 * Gathers from the cache what a report calculation needs: accounts, closed-month amounts,
 * cash-flow items, vouchers, carry documents and the plug-in row. ReportCalcLoadWorkPeriod runs
 * the load and fills one TReportCalcRequest; months the period-end snapshot holds are copied from
 * it, later ones up to the work month are summed from voucher lines. ReportCalcPeriodEndSummary
 * and ReportCalcCollectWorkPeriodDocs tell the caller which data still has to be fetched. The load
 * and the document list both split the months through heldSnapshotMonth and filter vouchers with
 * the same tests, so a change to one side must be made to the other.
 */
#include "report/driver/report_loader.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/scenes.h"
#include "cache/views/cash_data_views.h"
#include "cache/voucher_text.h"
#include "report/driver/cache_rows.h"
#include "report/driver/carry_docs.h"
#include "report/driver/load_texts.h"
#include "report/formula/cents.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "cache/voucher_keys.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "runtime/utf.h"

namespace report_load {

namespace {

void reportLoaderLogLoad(const std::string& text) { WriteLog(text, kLoadChannel, 2); }

// Slot of the cash-flow item id in a compact voucher line.
constexpr size_t kEntryCashItem = 26;

// A value outside the int32 range becomes 0, which callers take as no id. A plain cast would turn
// 4294967297 into 1 and book amounts on account 1.
int32_t fitInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX ? int32_t(v) : 0; }

// Answers 0 without views. The cap of 12 keeps the month loops within 0..12.
uint8_t lastOverMonth(TCashDataViews* views) {
  const uint8_t over = views ? views->GetLastOverMonth() : 0;
  return std::min<uint8_t>(over, 12);
}

// Code id of a snapshot row: its pair, else its packed field, else its client-ext field.
int32_t snapshotId(TCashData& engine, int32_t scene, const TCashDataNode& row, const std::string& packed,
                   std::string_view name) {
  // Only a positive pair is accepted, so a 0 in the pair form still lets the two other sources
  // speak. The result may be 0 or less; callers treat that as a row without an id.
  const int32_t pair = pairInt(packed, name);
  if (pair > 0) return pair;
  const int32_t pack = getPackInt(row.strValue.data_json, name, 0);
  if (pack != 0) return pack;
  return fitInt32(clientExtInt(engine, scene, row, name));
}

// The root of an account: the last row reached walking up the parents. A row met twice
// ends the walk, so a damaged chart with a parent cycle still has a root.
void findRoot(TCashData& engine, const TCashDataNode& row, TAcCodeOverInfo& info) {
  TCashDataNode cur = row;
  std::unordered_set<int32_t> met{row.d.base.id};
  // The starting id is put in the set first. With 5 under 7 and 7 under 5, a walk from 5 moves to
  // 7, meets 5 again and stops with 7 as root.
  while (cur.d.level.parent_id > 0) {
    TCashDataNode parent = engine.getCashIndexExByID(cs_ac_code, cur.d.level.parent_id, true);
    // A parent that cannot be found ends the walk as well, and the highest row reached serves as
    // the root.
    if (parent.d.base.id <= 0 || !met.insert(parent.d.base.id).second) break;
    cur = std::move(parent);
  }
  info.root_code_id = cur.d.base.id;
  // An account that is its own root takes its text from info.base.code, so the caller must have
  // set that field before this call.
  info.root_code_text = cur.d.base.id == row.d.base.id ? info.base.code : cur.strValue.level_code;
}

using TIdIndex = std::unordered_map<int32_t, size_t>;

// The month k of a snapshot amount name ("jie_9", "ODAI_3"); -1 for any other name.
int monthOfAmountName(std::string_view name) {
  // The cut is at the last underscore, so "money_jie" has the tail "jie" and the head "money" and
  // is refused, as is "jie_13" for its month.
  const size_t cut = name.rfind('_');
  if (cut == std::string_view::npos) return -1;
  const std::string head = asciiLowerCase(name.substr(0, cut));
  if (head != "jie" && head != "dai" && head != "ojie" && head != "odai") return -1;
  int32_t k = -1;
  return TextToInt32(name.substr(cut + 1), k) && k >= 0 && k <= 12 ? k : -1;
}

// The last closed month, never the work month or a later one, whose amounts the cached
// period-end snapshot holds. A close or 反结账 reaches the client scene by scene (the work month
// at the answer, then the closed months, the ledgers and the snapshot): until the snapshot of
// the month has arrived, that month is read from its vouchers, not taken as nothing.
uint8_t heldSnapshotMonth(TCashData& engine, uint8_t lastOver, uint8_t workMonth) {
  // With lastOver 5 and work month 4 the cap is 3; with work month 1 it is 0, which leaves just
  // the opening amounts.
  const uint8_t cap = std::min<uint8_t>(lastOver, workMonth >= 1 ? uint8_t(workMonth - 1) : 0);
  const int32_t scene = sceneNamed("ac_period_end_summary");
  // Without the scene there is nothing to measure, so the cap stands and fillPeriodEndSummary
  // reports the missing scene.
  if (cap == 0 || scene < 0) return cap;
  int held = 0;
  for (const TCashDataNode& row : engine.getIndexList(TCashSceneStyle(scene))) {
    if (excludedRow(row) || row.d.base.id <= 0) continue;
    for (std::string_view piece : splitAtChar(packedText(row), '|')) {
      const size_t colon = piece.find(':');
      if (colon == std::string_view::npos) continue;
      const int k = monthOfAmountName(piece.substr(0, colon));
      // Months above the cap are ignored, not lowered to it: with cap 8, names up to jie_6 give 6,
      // and a stray jie_9 does not turn that into 8. The name alone counts, so a month whose
      // amounts are all zero is still held. The -1 of other names never wins against 0.
      if (k <= cap) held = std::max(held, k);
    }
    // No further row can raise the result once the cap is reached.
    if (held == cap) break;
  }
  return uint8_t(held);
}

// Maps account ids to positions, not pointers. The map is valid only while codes keeps its order
// and size, so accounts must not be added or sorted between building and using it.
TIdIndex indexOf(const std::vector<TAcCodeOverInfo>& codes) {
  TIdIndex out;
  for (size_t i = 0; i < codes.size(); ++i) out[codes[i].base.id] = i;  // a later row wins
  return out;
}

// Fills months 0..lastOver from the period-end summary; answers the matches, with the
// message when none matched.
int32_t fillPeriodEndSummary(TCashData& engine, std::vector<TAcCodeOverInfo>& codes, const TIdIndex& byId,
                             uint8_t lastOver, std::string& msg) {
  const int32_t scene = sceneNamed("ac_period_end_summary");
  if (scene < 0) {
    msg = kSummaryNoScene;
    return 0;
  }
  const std::vector<TCashDataNode> list = engine.getIndexList(TCashSceneStyle(scene));
  if (list.empty()) {
    msg = kSummaryNoRows;
    return 0;
  }
  int32_t rows = 0, matches = 0, shells = 0;
  for (const TCashDataNode& row : list) {
    if (excludedRow(row) || row.d.base.id <= 0) continue;
    ++rows;
    const std::string packed = packedText(row);
    const int32_t codeId = snapshotId(engine, scene, row, packed, "code_id");
    // A row without a usable code id is a shell: it is present, but its amounts cannot be placed.
    if (codeId <= 0) {
      ++shells;
      continue;
    }
    const auto it = byId.find(codeId);
    if (it == byId.end()) continue;
    TAcCodeOverInfo& acc = codes[it->second];
    // The lastOver passed in is the month the snapshot really holds, so later months stay
    // untouched for the vouchers. Amounts are assigned, not added: a second row for the same
    // account replaces the first, yet raises matches again.
    for (uint8_t k = 0; k <= lastOver; ++k) {
      const std::string m = IntText(k);
      acc.data[k].jie = pairInt64(packed, "jie_" + m);
      acc.data[k].dai = pairInt64(packed, "dai_" + m);
      acc.data[k].ojie = pairInt64(packed, "ojie_" + m);
      acc.data[k].odai = pairInt64(packed, "odai_" + m);
    }
    acc.exist = true;
    ++matches;
  }
  reportLoaderLogLoad("[E] summary rows=" + IntText(rows) + " match=" + IntText(matches) + " shell=" + IntText(shells) +
          " lastOver=" + IntText(lastOver));
  if (matches == 0) msg = shells == 0 ? kSummaryNoMatch : kSummaryAllShell;
  return matches;
}

// Used when no month is closed. Only month 0 is written; the months after it are summed from
// vouchers on their own.
void fillBeginBalance(TCashData& engine, std::vector<TAcCodeOverInfo>& codes, const TIdIndex& byId) {
  for (const TCashDataNode& row : engine.getIndexList(cs_ac_beginbalance)) {
    if (excludedRow(row)) continue;
    int32_t codeId = fitInt32(clientExtInt(engine, cs_ac_beginbalance, row, "code_id"));
    if (codeId == 0) codeId = getPackInt(row.strValue.data_json, "code_id", 0);
    // A row that names no loaded account is passed over without a message.
    const auto it = byId.find(codeId);
    if (it == byId.end()) continue;
    TAcCodeMonthData& m0 = codes[it->second].data[0];
    // The opening sheet saves, and the server keeps, the value keys d2 and d3 that stand for
    // money_jie and money_dai; a row in either form is the same opening. A row known only from
    // the index (a new year's openings, whose bodies were never fetched) carries them there.
    const std::string data = packedText(row);
    m0.jie = getPackInt64(data, "money_jie", getPackInt64(data, "d2", 0));
    m0.dai = getPackInt64(data, "money_dai", getPackInt64(data, "d3", 0));
    m0.ojie = m0.odai = 0;
  }
}

// Works in two passes: the snapshot rows bring the closed-month amounts, then the item list adds
// the direction, missing codes and items that had no snapshot row.
std::vector<TCashFlowOverInfo> loadCashflows(TCashData& engine, uint8_t lastOver) {
  std::vector<TCashFlowOverInfo> items;
  const int32_t scene = sceneNamed("ac_period_end_cashflow");
  if (scene < 0) return items;
  std::unordered_map<int32_t, size_t> byFlow;
  for (const TCashDataNode& row : engine.getIndexList(TCashSceneStyle(scene))) {
    if (excludedRow(row)) continue;
    const std::string packed = packedText(row);
    const int32_t flowId = snapshotId(engine, scene, row, packed, "flow_id");
    if (flowId <= 0) continue;
    TCashFlowOverInfo& item = items.emplace_back();
    item.flow_id = flowId;
    // The code is tried in the client-ext field, then the pair form, then the packed field; the
    // first that is not empty is kept.
    item.flow_code = clientExt(engine, scene, row, "flow_code");
    if (item.flow_code.empty()) item.flow_code = pairValue(packed, "flow_code");
    if (item.flow_code.empty()) item.flow_code = getPackValue(row.strValue.data_json, "flow_code", "");
    item.exist = true;
    for (uint8_t k = 0; k <= lastOver; ++k) item.data[k] = pairInt64(packed, "m_" + IntText(k));
    byFlow[flowId] = items.size() - 1;
  }
  const int32_t flows = sceneNamed("ac_cashflow");
  if (flows < 0) return items;
  for (const TCashDataNode& row : engine.getIndexList(TCashSceneStyle(flows))) {
    if (excludedRow(row) || row.d.base.id <= 0) continue;
    auto it = byFlow.find(row.d.base.id);
    if (it == byFlow.end()) {
      // An item of level 2 without a snapshot row still gets an entry, because
      // accumulateMonthVouchers adds only to entries that exist. Items of other levels enter only
      // through the snapshot.
      if (row.d.level.level != 2) continue;
      items.emplace_back().flow_id = row.d.base.id;
      it = byFlow.emplace(row.d.base.id, items.size() - 1).first;
    }
    // The reference is taken after the possible emplace_back, since growth of the vector would
    // leave an earlier one dangling.
    TCashFlowOverInfo& item = items[it->second];
    item.fx = uint8_t(getPackInt(row.strValue.data_json, "fx", 0));
    if (item.flow_code.empty())
      item.flow_code = !row.strValue.fetch_user_code.empty() ? row.strValue.fetch_user_code
                                                              : getPackValue(row.strValue.data_json, "user_code", "");
  }
  return items;
}

struct TVoucherCounts {
  // Vouchers whose lines could be read, even if no line was booked.
  int32_t docs = 0;
  // Only lines booked on a loaded account; one that reached just a cash-flow item is not counted.
  int32_t lines = 0;
};

// Adds one month's voucher lines to req.codes and req.cashflows, on top of what is there. Running
// it twice for a month, or for a month the snapshot filled, would double the figures, which is why
// callers start after the held month. Both lists must be loaded first, as a line finds its target
// only among their entries.
TVoucherCounts accumulateMonthVouchers(TCashData& engine, uint16_t year, uint8_t month, bool audited, bool unaudited,
                                      TReportCalcRequest& req) {
  TVoucherCounts counts;
  const TIdIndex byId = indexOf(req.codes);
  for (const TCashDataNode& row : workMonthVoucherRows(engine, year, month)) {
    if (excludedRow(row) || rowFieldInt(row.strValue.data_json, "ht", 0) == 1) continue;
    const int32_t status = voucherStatus(engine, row);
    if (!statusCounts(status, audited, unaudited)) continue;
    // An index row whose body has not been fetched is logged and left out of the sums.
    // ReportCalcCollectWorkMonthDocs lists the ids of such vouchers so the caller can fetch them
    // before loading.
    if (row.strValue.data_json.empty()) {
      reportLoaderLogLoad("[E] skip empty fenlu id=" + IntText(row.d.base.id) + " month=" + IntText(month) + " hu=" + IntText(status));
      continue;
    }
    std::vector<TLoadFenluRow> lines;
    // A body that cannot be decoded drops the whole voucher, so no part of it is booked.
    if (!LoadVoucherEntryLines(engine, row.strValue.data_json, lines)) continue;
    ++counts.docs;
    for (const TLoadFenluRow& line : lines) {
      if (line.amount == 0 || (line.ld != 1 && line.ld != 2)) continue;
      // This stands before the account lookup, so a line on an account that is not loaded still
      // reaches its cash-flow item.
      if (line.cash_item_id > 0)
        for (TCashFlowOverInfo& item : req.cashflows)
          if (item.flow_id == line.cash_item_id) {
            item.data[month] = addCents(item.data[month], line.amount);
            break;
          }
      const auto it = byId.find(line.code_id);
      if (it == byId.end()) continue;
      TAcCodeMonthData& m = req.codes[it->second].data[month];
      // Side 1 goes to jie and side 2 to dai, in cents: lines of 10000 and 2550 on side 1 leave
      // jie at 12550.
      if (line.ld == 1) m.jie = addCents(m.jie, line.amount);
      else m.dai = addCents(m.dai, line.amount);
      m.ojie = m.odai = 0;
      ++counts.lines;
    }
  }
  return counts;
}

// Leaves fun_info and settings as the reset made them when there is no plug-in id or its row is
// not found; the load does not fail for that.
void readPlusFunInfo(TCashData& engine, int32_t plusId, TReportCalcRequest& req) {
  if (plusId <= 0) return;
  const TCashDataNode row = engine.getCashIndexExByID(cs_plus_soft, plusId, true);
  if (row.d.base.id <= 0) return;
  req.fun_info = getPackValue(row.strValue.data_json, "fun_info", "");
  req.settings = clientExt(engine, cs_plus_soft, row, "show");
  // The marker goes in front of the stored settings, so a reader of req.settings must expect it
  // before the row's own text.
  if (getPackInt(row.strValue.data_json, "have_list_function", 0) == 1) req.settings = "[have_list]" + req.settings;
}

}  // namespace

void ReportCalcResetRequest(TReportCalcRequest& req) {
  // Assigning a fresh value drops the accounts, amounts and documents of an earlier load, which
  // matters because voucher sums are added to what is there.
  req = TReportCalcRequest{};
  req.use_pre_carry = true;
  req.do_virtual_carry = false;
}

// Statuses 2, 4 and 5 follow the audited switch and 1 the unaudited one. Others, such as 0 and 3,
// do not count even with both switches on.
bool statusCounts(int32_t status, bool includeAudited, bool includeUnaudited) {
  if (status == 2 || status == 4 || status == 5) return includeAudited;
  return status == 1 && includeUnaudited;
}

int32_t voucherStatus(TCashData& engine, const TCashDataNode& row) {
  int32_t status = rowFieldInt(row.strValue.data_json, "hu", 0);
  // A status of 0 or less counts as not given in the row, and the client-ext field decides.
  if (status <= 0) status = fitInt32(clientExtInt(engine, cs_ac_document_main, row, "status"));
  return status;
}

// Filters on the light index rows first and then looks up the full row by id and year, so only
// vouchers of the asked month cost that lookup. Callers still have to apply excludedRow and the
// status test.
std::vector<TCashDataNode> workMonthVoucherRows(TCashData& engine, uint16_t year, uint8_t month) {
  constexpr uint16_t kGone = cdf_ClientDelete | cdf_ClientDeleted | cdf_ServerDropped;
  std::vector<TCashDataNode> out;
  for (const TCashDataNode& index : engine.getIndexList(cs_ac_document_main)) {
    if ((index.d.base.flag & kGone) != 0 || index.d.base.id <= 0) continue;
    int64_t m = clientExtInt(engine, cs_ac_document_main, index, "month");
    // If the client-ext month is outside 1..12, the row's hb field is read: 0 with hb "7" gives
    // month 7. Text that is no number gives 0, which matches no valid month.
    if (m < 1 || m > 12) m = TextToInt64Def(rowFieldText(index.strValue.data_json, "hb", ""), 0);
    if (m != month) continue;
    TCashDataNode full = engine.getCashIndexExByIDYear(cs_ac_document_main, index.d.base.id, year, true);
    // When the full row is not found the index row stands in; its body may be empty, and callers
    // check for that.
    out.push_back(full.d.base.id > 0 ? std::move(full) : index);
  }
  return out;
}

// Reads an amount as cents. A decimal point decides the unit: "1,234.50" becomes 123450, while
// "123450" without a point is taken as cents already. So "100" is 100 cents and "100.00" is 10000.
// Text that is no number gives 0.
int64_t fenluAmountCents(std::string text) {
  replaceAllText(text, ",", "");
  text = std::string(TrimBlanks(text));
  if (text.find('.') != std::string::npos) return decimalHundredthsHalfEven(text);
  return TextToInt64Def(text, 0);
}

// Reads both voucher forms into the same rows: the compact one by slot number, the other from the
// JSON list after "|fenlu:". False means the text could not be decoded; a voucher without lines is
// true with empty rows. Rows are cleared first, so a caller may reuse its vector.
bool LoadVoucherEntryLines(TCashData& engine, const std::string& text, std::vector<TLoadFenluRow>& rows) {
  rows.clear();
  // Serial 0 means no serial and gives id 0, which matches no account.
  auto bySn = [&](uint64_t sn) { return sn > 0 ? engine.ClientSN2Id(cs_ac_code, sn) : 0; };
  if (IsVoucherNewAText(text)) {
    TVoucherNewADoc doc;
    std::string duplicates;
    if (!DecodeVoucherNewA(text, doc, duplicates, false)) return false;
    for (const TVoucherNewAEntry& e : doc.entry) {
      TLoadFenluRow& r = rows.emplace_back();
      r.code_id = fitInt32(e.num[17]);
      // The serial is asked only when the line has no account id, as for an account the line knows
      // just by its client serial.
      if (r.code_id < 1 && e.num[35] > 0) r.code_id = bySn(uint64_t(e.num[35]));
      // Checked before the cast, since 257 would wrap to 1 and pass for a valid side. The 0 put in
      // its place is skipped when amounts are booked.
      r.ld = e.num[25] >= 0 && e.num[25] <= 255 ? uint8_t(e.num[25]) : 0;
      r.amount = e.num[9];
      r.cash_item_id = fitInt32(e.num[kEntryCashItem]);
    }
    return true;
  }
  const size_t at = text.find("|fenlu:");
  if (at == std::string::npos) return true;
  nlohmann::ordered_json parsed;
  // The 7 is the length of "|fenlu:", so the text handed on starts right after the colon.
  if (!readFenluLines(text.substr(at + 7), parsed)) return false;
  for (const nlohmann::ordered_json& item : parsed) {
    if (!item.is_object()) continue;
    TLoadFenluRow& r = rows.emplace_back();
    r.code_id = getJsonInt(&item, "jg", 0);
    if (r.code_id < 1) {
      uint64_t sn = 0;
      const auto jx = item.find("jx");
      if (jx != item.end() && jx->is_string()) {
        if (!TextToUInt64(TrimBlanks(jx->get<std::string>()), sn)) sn = 0;
      } else if (jx != item.end() && jx->is_number_integer()) {
        // A negative serial is raised to 0 before the cast; cast directly, -1 would become a huge
        // unsigned serial and be looked up.
        sn = jx->is_number_unsigned() ? jx->get<uint64_t>() : uint64_t(std::max<int64_t>(jx->get<int64_t>(), 0));
      }
      r.code_id = bySn(sn);
    }
    // Clamping serves the same end as the range check above: 257 becomes 255, which is neither
    // side, instead of wrapping to 1.
    r.ld = uint8_t(std::clamp(getJsonInt(&item, "jk", 0), 0, 255));
    r.cash_item_id = getJsonInt(&item, "jl", 0);
    const auto jj = item.find("jj");
    // A JSON number is turned back into text so that it follows the same rule on the decimal
    // point: 12.5 gives 1250 cents, and 1250 stays 1250.
    if (jj != item.end()) r.amount = fenluAmountCents(jj->is_string() ? jj->get<std::string>() : jj->dump());
  }
  return true;
}

std::vector<TAcCodeOverInfo> LoadAcCodes(TCashData& engine) {
  std::vector<TAcCodeOverInfo> codes;
  for (const TCashDataNode& row : engine.getIndexList(cs_ac_code)) {
    // A stopped account takes no new lines, but its amounts stay in every statement.
    if (goneRow(row) || row.d.base.id <= 0) continue;
    TAcCodeOverInfo& a = codes.emplace_back();
    a.base.id = row.d.base.id;
    a.base.sn = row.d.base.sn;
    a.base.code = row.strValue.level_code;
    a.base.title = row.strValue.fetch_text;
    if (a.base.title.empty()) a.base.title = clientExt(engine, cs_ac_code, row, "title_full");
    // A value of 0 is taken as not stated, and the packed field is tried next.
    int64_t fx = clientExtInt(engine, cs_ac_code, row, "fx");
    if (fx == 0) fx = getPackInt(row.strValue.data_json, "fx", 0);
    a.fx = uint8_t(fx);
    a.parent_id = row.d.level.parent_id;
    a.level = row.d.level.level;
    a.have_child = row.d.level.child_count > 0;
    // Must come after base.code is set, because findRoot copies it for an account without a
    // parent.
    findRoot(engine, row, a);
  }
  return codes;
}

// Fills req for one work month and answers whether a report can be computed from it; on false, err
// holds the reason. The order matters: accounts and cash-flow items come first, snapshot amounts
// are assigned to them, and only then are voucher amounts added. With the order turned round, the
// assignment would wipe out what the vouchers had added. A refusal at the end leaves the loaded
// data in req, so callers must go by the result.
bool ReportCalcLoadWorkPeriod(TCashData* engine, TCashDataViews* views, uint16_t workYear, uint8_t workMonth,
                              uint8_t monthId, bool includeAudited, bool includeUnaudited, TReportCalcRequest& req,
                              std::string& err, int32_t plusId) {
  // Reset before the checks, so an early refusal leaves no amounts of a previous calculation in
  // req.
  report_load::ReportCalcResetRequest(req);
  req.year = workYear;
  req.work_month = workMonth;
  req.month_id = monthId;
  err.clear();
  if (!engine) return err = "Cash is nil", false;
  if (workYear < 2000) return err = kErrYear, false;
  if (workMonth < 1 || workMonth > 12) return err = kErrMonth, false;
  const uint8_t lastOver = lastOverMonth(views);
  req.codes = LoadAcCodes(*engine);
  if (req.codes.empty()) return err = kErrNoCodes, false;
  const TIdIndex byId = indexOf(req.codes);
  const uint8_t held = lastOver > 0 ? heldSnapshotMonth(*engine, lastOver, workMonth) : 0;
  // With work month 9, lastOver 8 and a snapshot that reaches month 6, this is 7: months 7 and 8
  // are summed below, then month 9.
  req.first_voucher_month = uint8_t(held + 1);
  int32_t matches = 0;
  std::string summaryMsg;
  if (lastOver > 0) {
    // Passes held, not lastOver; otherwise the months still missing from the snapshot would be
    // written as if it covered them.
    matches = fillPeriodEndSummary(*engine, req.codes, byId, held, summaryMsg);
    if (matches == 0) reportLoaderLogLoad("[E] summary fill warn lastOver=" + IntText(lastOver) + " " + summaryMsg);
  } else {
    // With no closed month held is 0, so for work month 3 the opening fills month 0 and months 1
    // to 3 come from vouchers.
    fillBeginBalance(*engine, req.codes, byId);
    reportLoaderLogLoad("[E] lastOver=0 beginbalance fallback year=" + IntText(workYear) + " workMonth=" + IntText(workMonth));
  }
  req.cashflows = loadCashflows(*engine, held);
  // A month after the snapshot's last and before the work month (a close the client has not
  // taken in whole yet) counts with its vouchers, as the work month does: left out, its figures
  // would be 0.00.
  if (held + 1 < workMonth) {
    TVoucherCounts between;
    for (uint8_t m = uint8_t(held + 1); m < workMonth; ++m) {
      const TVoucherCounts c = accumulateMonthVouchers(*engine, workYear, m, includeAudited, includeUnaudited, req);
      between.docs += c.docs;
      between.lines += c.lines;
    }
    reportLoaderLogLoad("[E] months " + IntText(held + 1) + "-" + IntText(workMonth - 1) + " from vouchers lastOver=" +
                        IntText(lastOver) + " held=" + IntText(held) + " docs=" + IntText(between.docs) +
                        " fenlu=" + IntText(between.lines));
  }
  const TVoucherCounts counts =
      accumulateMonthVouchers(*engine, workYear, workMonth, includeAudited, includeUnaudited, req);
  LoadCarryDocs(*engine, req.codes, req.carry_docs);
  readPlusFunInfo(*engine, plusId, req);
  reportLoaderLogLoad("[E] ok year=" + IntText(workYear) + " workMonth=" + IntText(workMonth) + " monthId=" + IntText(monthId) +
          " lastOver=" + IntText(lastOver) + " codes=" + IntText(int64_t(req.codes.size())) +
          " cf=" + IntText(int64_t(req.cashflows.size())) + " carry=" + IntText(int64_t(req.carry_docs.size())) +
          " docs=" + IntText(counts.docs) + " fenlu=" + IntText(counts.lines) + " audited=" + IntText(includeAudited) +
          " unaudited=" + IntText(includeUnaudited) + " plusId=" + IntText(plusId) +
          " funLen=" + IntText(int64_t(utf8Length(req.fun_info))));
  // With closed months, one matched summary row or one readable voucher of the work month is
  // enough. Without closed months an empty ledger is a valid result, so a new year can be reported
  // before its first voucher.
  if (lastOver == 0 || matches > 0 || counts.docs > 0 || counts.lines > 0) return true;
  err = summaryMsg.empty() ? std::string(kErrSummaryEmpty) : summaryMsg;
  return false;
}

// True asks for the period-end snapshot to be fetched in full: when the summary has no rows, or
// when every row of the summary or of the cash-flow scene lacks its id. With no closed month there
// is no snapshot to wait for, so the answer is false.
bool ReportCalcPeriodEndSummary(TCashData* engine, TCashDataViews* views) {
  if (!engine) return false;
  const uint8_t lastOver = lastOverMonth(views);
  const int32_t summary = sceneNamed("ac_period_end_summary");
  if (lastOver == 0 || summary < 0) return false;
  // Uses snapshotId as the load does, so a row counted here as a shell is one the load could not
  // place either.
  auto count = [&](int32_t scene, std::string_view idName, int32_t& shells) {
    int32_t rows = 0;
    shells = 0;
    for (const TCashDataNode& row : engine->getIndexList(TCashSceneStyle(scene))) {
      if (excludedRow(row) || row.d.base.id <= 0) continue;
      ++rows;
      if (snapshotId(*engine, scene, row, packedText(row), idName) <= 0) ++shells;
    }
    return rows;
  };
  const std::string head = "[E] snapshot needFull lastOver=" + IntText(lastOver);
  int32_t shells = 0;
  const int32_t rows = count(summary, "code_id", shells);
  if (rows == 0) return reportLoaderLogLoad(head + " summary rows=0"), true;
  // One row with an id is enough to pass: 4 shells among 5 rows do not ask for a fetch.
  if (shells == rows) return reportLoaderLogLoad(head + " summary rows=" + IntText(rows) + " allShell=1"), true;
  const int32_t flows = sceneNamed("ac_period_end_cashflow");
  if (flows < 0) return false;
  const int32_t flowRows = count(flows, "flow_id", shells);
  // Missing cash-flow rows are no reason to fetch, unlike missing summary rows; only rows that are
  // all shells are.
  if (flowRows > 0 && shells == flowRows)
    return reportLoaderLogLoad(head + " cashflow rows=" + IntText(flowRows) + " allShell=1"), true;
  return false;
}

// Lists the vouchers that would count but have no body yet, from firstMonth to month. An empty
// answer means there is nothing to fetch, or that month is outside 1..12.
std::vector<int32_t> ReportCalcCollectWorkMonthDocs(TCashData& engine, uint8_t month, bool includeAudited,
                                                    bool includeUnaudited, uint8_t firstMonth) {
  std::vector<int32_t> ids;
  if (month < 1 || month > 12) return ids;
  const uint16_t year = engine.ShopWord("work_year");
  // The check above keeps month at 1 or more, as clamp needs a lower bound not above the upper.
  // First month 7 with month 9 visits 7, 8 and 9; 0 starts at 1, and a first month past the end
  // visits only month.
  for (uint8_t m = std::clamp<uint8_t>(firstMonth, 1, month); m <= month; ++m)
    for (const TCashDataNode& row : workMonthVoucherRows(engine, year, m)) {
      // These tests must stay equal to those in accumulateMonthVouchers, or bodies would be
      // fetched in vain or missed in the sums.
      if (excludedRow(row) || rowFieldInt(row.strValue.data_json, "ht", 0) == 1) continue;
      if (!statusCounts(voucherStatus(engine, row), includeAudited, includeUnaudited)) continue;
      if (row.strValue.data_json.empty()) ids.push_back(row.d.base.id);
    }
  reportLoaderLogLoad("[E] docsNeedBody month=" + IntText(month) + " n=" + IntText(int64_t(ids.size())));
  return ids;
}

std::vector<int32_t> ReportCalcCollectWorkPeriodDocs(TCashData& engine, TCashDataViews* views, uint8_t month,
                                                     bool includeAudited, bool includeUnaudited) {
  const uint8_t lastOver = lastOverMonth(views);
  // Finds the held month as the load does, so the list covers the months it will sum: with 6 held
  // and month 9, vouchers of 7 to 9. A month out of range goes on with 0 and gets an empty list.
  const uint8_t held = lastOver > 0 && month >= 1 && month <= 12 ? heldSnapshotMonth(engine, lastOver, month) : 0;
  return ReportCalcCollectWorkMonthDocs(engine, month, includeAudited, includeUnaudited, uint8_t(held + 1));
}

}  // namespace report_load
