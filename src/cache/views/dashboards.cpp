// Home-page dashboards: income, cost and profit of up to six months with the requested month's
// cost breakdown (closed months from the period-end summary, open months from the vouchers'
// entry lines), and one status card per plug-in counted from its data table.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "cache/voucher_keys.h"
#include "net/server_data.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

using nlohmann::ordered_json;

constexpr const char* kDashboardsChannel = "首页图表";
constexpr uint16_t kUnusableFlags = 0x40 | 0x800 | 0x1000 | 0x4000;
constexpr uint64_t kBodyRepeatMs = 3000;
constexpr uint64_t kSummaryRepeatMs = 60000;
constexpr uint64_t kPendingMs = 20000;
constexpr size_t kBodyBatch = 24;
constexpr int32_t kMaxParentSteps = 32;


bool usable(const TCashDataNode& row) { return row.d.base.id > 0 && (row.d.base.flag & kUnusableFlags) == 0; }

// Hands the slot's rows and view to read in place, under the slot's lock; read takes no other
// lock (a voucher body's account look-up does: parse bodies after the hold). The row count.
template <class Read>
size_t readSlotRows(TCashSceneData* slot, Read&& read) {
  if (!slot) return 0;
  std::lock_guard lock(slot->FLock);
  read(static_cast<const std::vector<TCashDataNode>&>(slot->FDataList), slot->view());
  return slot->FDataList.size();
}

// An entry line as the finance chart counts it.
struct TFinanceLine {
  int32_t codeId = 0;
  uint8_t ld = 0;
  int64_t amount = 0;
};

// What a voucher without usable lines keeps of its row: its body to parse after the hold, and
// its header fields for the read of its debit total.
struct TFinanceHeader {
  std::string body, indexMore;
  TExtValueArray clientExt;
};

// An eligible voucher of the finance chart, taken out of its slot: its entry lines when its
// compact body was decoded under the slot's lock, else its body when complete.
struct TFinanceVoucher {
  int32_t id = 0;
  int32_t month = 0;
  uint16_t scene = 0;
  bool complete = false;
  bool decoded = false;     // the body's entry lines are in the chart's line list
  bool decodeFailed = false;
  size_t firstLine = 0, lineCount = 0;
  std::unique_ptr<TFinanceHeader> header;
};

// A number of a row's body text: "key:value" parts split on "|" over the body and its
// index text; keys compare without case; a value wrapped in <d>…</d> is unwrapped.
int64_t bodyNumber(const TCashDataNode& row, std::string_view key) {
  const std::string& body = row.strValue.data_json;
  const std::string& more = row.strValue.index_more;
  const std::string text = body.empty() || more.empty() ? body + more : body + "|" + more;
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find('|', from);
    if (end == std::string::npos) end = text.size();
    const std::string_view part(text.data() + from, end - from);
    const size_t colon = part.find(':');
    if (colon != std::string_view::npos && colon >= 1 && asciiSameText(part.substr(0, colon), key)) {
      std::string_view value = part.substr(colon + 1);
      if (value.size() > 6 && value.substr(0, 3) == "<d>" && value.substr(value.size() - 4) == "</d>")
        value = value.substr(3, value.size() - 7);
      return TextToInt64Def(TrimBlanks(value), 0);
    }
    from = end + 1;
  }
  return 0;
}

struct TFinanceAccount {
  int32_t kind = 0;
  int32_t rootID = 0;
  int32_t codeID = 0;
  int32_t childCount = 0;
  std::string title;
};

struct TExpenseItem {
  int32_t rootID = 0;
  int64_t amount = 0;
  std::string title;
};

// Orders a voucher body request; the closure remembers the book and year it asked for.
struct TDashboardBodyCallback {
  TCashData* engine = nullptr;
  uint16_t bodyYear = 0;
  int32_t bodyShop = 0;
  void operator()(const std::vector<TCashDataNode>& rows, int32_t code, const std::string& message) const {
    WriteLog("chartdiag finance.body.callback shop=" + IntText(bodyShop) + " year=" + IntText(bodyYear) +
                 " active=" + IntText(engine->FShopID.load()) + ":" + IntText(engine->FYear.load()) + " code=" + IntText(code) +
                 " rows=" + IntText(int64_t(rows.size())) + " message=" + utf8Copy(message, 0, 300),
             kDashboardsChannel, 2);
    if (engine->FShopID.load() == bodyShop && engine->FYear.load() == bodyYear)
      cacheCallJavaScript("loadDashboardSnapshot", {});
  }
};

}  // namespace

std::string TCashDataViews::getDashboardFinanceJson(uint16_t ayear, uint8_t amonth) {
  const uint64_t started = TickCount64();
  const int32_t shop = FEngine.FShopID.load();
  ordered_json out;
  out["trendState"] = "unavailable";
  out["expenseState"] = "unavailable";
  out["expenseAdjustments"] = 0;
  out["categories"] = ordered_json::array();
  out["income"] = ordered_json::array();
  out["cost"] = ordered_json::array();
  out["profit"] = ordered_json::array();
  out["expenses"] = ordered_json::array();
  WriteLog("chartdiag-20261020-r1 finance.begin cache=" + IntText(shop) + ":" + IntText(FEngine.FYear.load()) +
               " globalShop=" + IntText(currentShop().id) + " requested=" + IntText(ayear) + ":" + IntText(amonth),
           kDashboardsChannel, 2);
  if (ayear < 2000 || amonth < 1 || amonth > 12) {
    WriteLog("chartdiag finance.invalid-period", kDashboardsChannel, 2);
    return out.dump();
  }

  const TCashSlotHandle codeSlot = sceneDataForYearHandle(cs_ac_code, ayear);
  const TCashSlotHandle summarySlot = sceneDataForYearHandle(cs_ac_period_end_summary, ayear);
  const TCashSlotHandle docSlot = sceneDataForYearHandle(cs_ac_document_main, ayear);

  int32_t first = std::max(int32_t(amonth) - 5, 1);
  if (FEngine.ShopWord("begin_year") == ayear) first = std::max<int32_t>(first, FEngine.ShopByte("begin_month"));
  first = std::min<int32_t>(first, amonth);
  const int32_t closed = GetYearLastClosedMonth(ayear);

  std::set<int32_t> pnlHeaders;
  const size_t typeCount = readSlotRows(FEngine.sceneSlot(cs_ac_code_type), [&](const auto& rows, const auto* view) {
    TCashNodeFieldReader typeHeader(view, "header");
    for (const TCashDataNode& row : rows) {
      if (!usable(row) || row.strValue.fetch_text.find("损益") == std::string::npos) continue;
      int32_t header = TextToInt32Def(row.strValue.fetch_client_ext[0], 0);
      if (header <= 0) header = TextToInt32Def(typeHeader.read(row), 0);
      if (header > 0) pnlHeaders.insert(header);
    }
  });

  std::unordered_map<int32_t, TFinanceAccount> accounts;
  const size_t codeCount = readSlotRows(codeSlot.get(), [&](const auto& rows, const auto* view) {
    std::unordered_map<int32_t, const TCashDataNode*> byId;
    std::unordered_set<int32_t> parents;
    for (const TCashDataNode& row : rows) {
      if (!usable(row)) continue;
      byId[row.d.base.id] = &row;
      if (row.d.level.parent_id > 0) parents.insert(row.d.level.parent_id);
    }
    TCashNodeFieldReader codeType(view, "code_type");
    for (const auto& [id, row] : byId) {
      const TCashDataNode* root = row;
      for (int32_t step = 0; step < kMaxParentSteps; ++step) {
        const int32_t parent = root->d.level.parent_id;
        if (parent <= 0) break;
        auto it = byId.find(parent);
        if (it == byId.end()) break;
        root = it->second;
      }
      TFinanceAccount a;
      a.codeID = id;
      a.rootID = root->d.base.id;
      a.childCount = parents.count(id) ? 1 : 0;
      a.title = !root->strValue.fetch_text.empty() ? root->strValue.fetch_text : root->strValue.fetch_client_ext[1];
      int32_t type = TextToInt32Def(row->strValue.fetch_client_ext[0], 0);
      if (type <= 0) type = TextToInt32Def(root->strValue.fetch_client_ext[0], 0);
      if (type <= 0) type = TextToInt32Def(codeType.read(*row), 0);
      if (pnlHeaders.count(type)) {
        int32_t side = TextToInt32Def(root->strValue.fetch_client_ext[2], -1);
        if (side < 0 || side > 2) side = TextToInt32Def(row->strValue.fetch_client_ext[2], 0);
        a.kind = side == 1 ? 1 : side == 2 ? 2 : 3;
      }
      accounts[id] = a;
    }
  });

  int64_t income[13] = {}, cost[13] = {};
  std::map<int32_t, int64_t> expenseByRoot;
  std::map<std::pair<int32_t, int32_t>, int64_t> undecided;  // (month, root) of kind-3 accounts
  int64_t pnlRows = 0;
  auto addAmount = [&](const TFinanceAccount& a, int32_t m, int64_t amount) {
    if (m < 1 || m > 12 || a.kind <= 0) return;
    ++pnlRows;
    if (a.kind == 1) {
      cost[m] += amount;
      if (m == amonth) expenseByRoot[a.rootID] += amount;
    } else if (a.kind == 2) {
      income[m] -= amount;
    } else {
      undecided[{m, a.rootID}] += amount;
    }
  };

  int64_t summaryCoded = 0;
  const int32_t lastSummaryMonth = std::min<int32_t>(closed, amonth);
  const size_t summaryCount = readSlotRows(summarySlot.get(), [&](const auto& rows, const auto* view) {
    TCashNodeFieldReader summaryCode(view, "code_id");
    for (const TCashDataNode& row : rows) {
      if (!usable(row)) continue;
      int32_t codeId = TextToInt32Def(summaryCode.read(row), 0);
      if (codeId <= 0) codeId = int32_t(bodyNumber(row, "code_id"));
      if (codeId <= 0) continue;
      ++summaryCoded;
      auto it = accounts.find(codeId);
      if (it == accounts.end() || it->second.kind <= 0 || it->second.childCount != 0) continue;
      for (int32_t m = first; m <= lastSummaryMonth; ++m) {
        int64_t debit = bodyNumber(row, "ojie_" + IntText(m)), credit = bodyNumber(row, "odai_" + IntText(m));
        if (debit == 0 && credit == 0) {
          debit = bodyNumber(row, "jie_" + IntText(m));
          credit = bodyNumber(row, "dai_" + IntText(m));
        }
        addAmount(it->second, m, debit - credit);
      }
    }
  });

  const bool classificationReady = !accounts.empty() && !pnlHeaders.empty();
  const bool summaryPresent = summaryCount > 0;
  bool needSummary = closed >= first && !summaryPresent;
  bool ready[13] = {};
  for (int32_t m = first; m <= amonth; ++m)
    ready[m] = classificationReady && (m <= closed ? summaryPresent : bool(docSlot));
  if (summaryPresent && summaryCoded == 0 && closed >= first) {
    needSummary = true;
    for (int32_t m = first; m <= lastSummaryMonth; ++m) ready[m] = false;
  }

  int64_t eligible = 0, skippedStatus = 0, skippedTransfer = 0, parsed = 0, parseFailures = 0, missingAccounts = 0;
  std::vector<TFinanceVoucher> vouchers;
  std::vector<TFinanceLine> lineList;  // every voucher's lines, each voucher's in one run
  const TSceneSlotView* docView = nullptr;
  const size_t docCount = readSlotRows(docSlot.get(), [&](const auto& rows, const auto* view) {
    docView = view;
    TCashNodeFieldReader docMonth(view, "month"), docStatus(view, "status"), docType(view, "type");
    vouchers.reserve(rows.size());
    TVoucherNewADoc doc;
    std::string duplicates;
    for (const TCashDataNode& row : rows) {
      if (!usable(row)) continue;
      const int32_t m = TextToInt32Def(docMonth.read(row), 0);
      if (m < first || m > amonth || m <= closed) continue;
      const int32_t status = TextToInt32Def(docStatus.read(row), 0);
      if (status != 2 && status != 4 && status != 5) {
        ++skippedStatus;
        continue;
      }
      // A compact body is decoded once, for the type, the completeness test and the lines. With
      // repeated keys the type is read from the text as before, so that the console's reports
      // come in the same order.
      const std::string& body = row.strValue.data_json;
      const bool canUse = !body.empty() && row.checkDataIsCanUse();
      const bool compact = canUse && body.starts_with("~1|");
      const bool decodeOk = compact && DecodeVoucherNewA(body, doc, duplicates, false);
      if (TextToInt32Def(docType.read(row, decodeOk && duplicates.empty() ? &doc : nullptr), 0) == 1) {
        ++skippedTransfer;
        continue;
      }
      ++eligible;
      TFinanceVoucher& v = vouchers.emplace_back();
      v.id = row.d.base.id;
      v.month = m;
      v.scene = row.sceneIndex;
      if (!canUse) continue;
      auto keepHeader = [&] {
        v.header = std::make_unique<TFinanceHeader>(
            TFinanceHeader{body, row.strValue.index_more, row.strValue.fetch_client_ext});
      };
      // A line naming its account by serial only is looked up after the hold.
      if (compact) {
        if (!decodeOk) {
          v.complete = v.decodeFailed = true;
          continue;
        }
        reportVoucherDuplicateKey(body, duplicates);
        if (voucherDocIncomplete(doc)) continue;
        v.complete = true;
        bool bySerial = false;
        v.firstLine = lineList.size();
        for (const TVoucherNewAEntry& e : doc.entry) {
          const TLinePosting p = voucherLinePosting(e);
          if (p.codeSn) {
            bySerial = true;
            break;
          }
          lineList.push_back({p.codeId, p.ld, p.amount});
        }
        if (!bySerial) {
          v.decoded = true;
          v.lineCount = lineList.size() - v.firstLine;
          if (v.lineCount == 0) keepHeader();
          continue;
        }
        lineList.resize(v.firstLine);
      } else if (voucherBodyIncomplete(body)) {
        continue;
      }
      v.complete = true;
      keepHeader();
    }
  });
  std::vector<int32_t> missingBodies;
  bool expenseMonthMissing = false;
  std::vector<TDocQueryFenluRow> lines;
  TCashNodeFieldReader docDebit(docView, "total_debit_side");
  TCashDataNode header;  // a voucher's header fields, for the rare read of its debit total
  for (TFinanceVoucher& v : vouchers) {
    const int32_t m = v.month;
    if (!v.complete) {
      missingBodies.push_back(v.id);
      ready[m] = false;
      if (m == amonth) expenseMonthMissing = true;
      continue;
    }
    if (!v.decoded) {
      if (v.decodeFailed || !parseDocumentFenluRows(v.header->body, v.id, lines)) {
        ++parseFailures;
        ready[m] = false;
        continue;
      }
      v.firstLine = lineList.size();
      for (const TDocQueryFenluRow& line : lines) lineList.push_back({line.code_id, line.ld, line.amount});
      v.lineCount = lines.size();
    }
    ++parsed;
    if (v.lineCount == 0) {
      header.sceneIndex = v.scene;
      header.strValue.data_json = std::move(v.header->body);
      header.strValue.index_more = std::move(v.header->indexMore);
      header.strValue.fetch_client_ext = std::move(v.header->clientExt);
      if (TextToInt64Def(docDebit.read(header), 0) != 0) ready[m] = false;
    }
    for (size_t i = v.firstLine; i < v.firstLine + v.lineCount; ++i) {
      const TFinanceLine& line = lineList[i];
      if (line.codeId <= 0 || line.amount == 0 || (line.ld != 1 && line.ld != 2)) continue;
      auto it = accounts.find(line.codeId);
      if (it == accounts.end()) {
        ++missingAccounts;
        continue;
      }
      addAmount(it->second, m, line.ld == 2 ? -line.amount : line.amount);
    }
  }
  for (const auto& [key, total] : undecided) {
    const auto [m, root] = key;
    if (total > 0) {
      cost[m] += total;
      if (m == amonth) expenseByRoot[root] += total;
    } else if (total < 0) {
      income[m] -= total;
    }
  }

  bool anyAmount = false, allReady = true;
  for (int32_t m = first; m <= amonth; ++m) {
    out["categories"].push_back(IntText(m) + "月");
    out["income"].push_back(income[m]);
    out["cost"].push_back(cost[m]);
    out["profit"].push_back(income[m] - cost[m]);
    anyAmount = anyAmount || income[m] != 0 || cost[m] != 0;
    allReady = allReady && ready[m];
  }
  if (allReady || anyAmount) out["trendState"] = "ready";
  if (ready[amonth] || income[amonth] != 0 || cost[amonth] != 0) out["expenseState"] = "ready";
  WriteLog("dashboard finance state=" + out["trendState"].get<std::string>() +
               " expense=" + out["expenseState"].get<std::string>() + " month=" + IntText(amonth) + " first=" + IntText(first) +
               " closed=" + IntText(closed) + " summary=" + IntText(int64_t(summaryCount)) +
               " coded=" + IntText(summaryCoded) + " in4=" + IntText(income[4]) + " cost4=" + IntText(cost[4]) +
               " in8=" + IntText(income[8]) + " cost8=" + IntText(cost[8]) + " in9=" + IntText(income[9]) + " cost9=" + IntText(cost[9]),
           kDashboardsChannel, 2);

  if (!missingBodies.empty()) {
    const std::string key = IntText(shop) + ":" + IntText(ayear) + ":" + IntText(amonth);
    bool send = false;
    uint64_t since = 0;
    {
      std::lock_guard lock(FDashboard.lock);
      const uint64_t now = TickCount64();
      if (key != FDashboard.FDashboardFinanceBodyKey || now - FDashboard.FDashboardFinanceBodyTick > kBodyRepeatMs) {
        FDashboard.FDashboardFinanceBodyKey = key;
        FDashboard.FDashboardFinanceBodyTick = now;
        send = true;
      }
      since = now - FDashboard.FDashboardFinanceBodyTick;
    }
    if (send) {
      const std::vector<int32_t> batch(missingBodies.begin(),
                                       missingBodies.begin() + std::min(missingBodies.size(), kBodyBatch));
      TDashboardBodyCallback callback{&FEngine, ayear, shop};
      WriteLog("chartdiag finance.body.request shop=" + IntText(callback.bodyShop) + " year=" + IntText(callback.bodyYear) +
                   " batch=" + IntText(int64_t(batch.size())) + " missing=" + IntText(int64_t(missingBodies.size())),
               kDashboardsChannel, 2);
      FEngine.getSourceData(cs_ac_document_main, batch, callback, ayear, "");
    }
    if (!anyAmount && since < kPendingMs) {
      out["trendState"] = "pending";
      if (expenseMonthMissing) out["expenseState"] = "pending";
    }
  }

  if (needSummary) {
    const std::string key = IntText(shop) + ":" + IntText(ayear);
    bool send = false;
    uint64_t since = 0;
    {
      std::lock_guard lock(FDashboard.lock);
      const uint64_t now = TickCount64();
      if (key != FDashboard.FDashboardFinanceSummaryKey ||
          now - FDashboard.FDashboardFinanceSummaryTick > kSummaryRepeatMs) {
        FDashboard.FDashboardFinanceSummaryKey = key;
        FDashboard.FDashboardFinanceSummaryTick = now;
        send = true;
      }
      since = now - FDashboard.FDashboardFinanceSummaryTick;
    }
    if (send) {
      WriteLog("chartdiag finance.summary.request shop=" + IntText(shop) + " year=" + IntText(ayear), kDashboardsChannel, 2);
      requestPeriodEndSnapshotFullIndex(ayear);
    }
    if (!anyAmount && since < kPendingMs) {
      out["trendState"] = "pending";
      if (amonth <= closed) out["expenseState"] = "pending";
    }
  }

  std::vector<TExpenseItem> items;
  for (const auto& [root, total] : expenseByRoot) {
    if (total < 0) out["expenseAdjustments"] = 1;
    if (total < 1) continue;
    auto it = accounts.find(root);
    const std::string title = it != accounts.end() && !it->second.title.empty() ? it->second.title : "其他成本费用";
    items.push_back({root, total, title});
  }
  std::sort(items.begin(), items.end(), [](const TExpenseItem& a, const TExpenseItem& b) {
    return a.amount != b.amount ? a.amount > b.amount : a.rootID < b.rootID;
  });
  int64_t others = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i < 4)
      out["expenses"].push_back({{"name", items[i].title}, {"value", IntText(items[i].amount)}});
    else
      others += items[i].amount;
  }
  if (others > 0) out["expenses"].push_back({{"name", "其他"}, {"value", IntText(others)}});

  const std::string payload = out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  WriteLog("chartdiag finance.result shop=" + IntText(shop) + " year=" + IntText(ayear) + " month=" + IntText(amonth) +
               " elapsedMs=" + IntText(int64_t(TickCount64() - started)) + " codes=" + IntText(int64_t(codeCount)) +
               " types=" + IntText(int64_t(typeCount)) + " pnlHeaders=" + IntText(int64_t(pnlHeaders.size())) +
               " summary=" + IntText(int64_t(summaryCount)) + " summaryCoded=" + IntText(summaryCoded) +
               " first=" + IntText(first) + " closed=" + IntText(closed) + " documents=" + IntText(int64_t(docCount)) +
               " eligible=" + IntText(eligible) + " skippedStatus=" + IntText(skippedStatus) +
               " skippedTransfer=" + IntText(skippedTransfer) + " parsed=" + IntText(parsed) +
               " parseFailures=" + IntText(parseFailures) + " missingBodies=" + IntText(int64_t(missingBodies.size())) +
               " missingAccounts=" + IntText(missingAccounts) + " pnlRows=" + IntText(pnlRows) +
               " classificationReady=" + boolText(classificationReady) + " needSummary=" + boolText(needSummary) +
               " payload=" + payload,
           kDashboardsChannel, 2);
  return payload;
}

namespace {

struct TCardKind {
  const char* code;
  const char* table;
  const char* label;
  const char* dateField;
  const char* voucherField;
  const char* unit;
  const char* pendingLabel;
  const char* detail;
};

const TCardKind kCards[] = {
    {"fa_ledger", "plus_fa_ledger", "资产卡片", "", "", " 张", "", ""},
    {"fa_depr", "plus_fa_depr", "本期折旧记录", "ym", "dno", " 条", "待生成折旧凭证", ""},
    {"fa_dispose", "plus_fa_dispose", "本期处置记录", "ym", "dno", " 条", "待生成处置凭证", ""},
    {"fa_count", "plus_fa_count", "本期盘点单", "ym", "", " 张", "", ""},
    {"fa_label", "plus_fa_label", "已建资产标签", "", "", " 条", "", ""},
    {"psi_buy", "plus_psi_buy", "本年采购单", "", "vno", " 张", "采购单待生成凭证", ""},
    {"psi_sale", "plus_psi_sale", "本年销售单", "", "vno", " 张", "销售单待生成凭证", ""},
    {"psi_wh", "plus_psi_stock", "库存明细", "", "", " 条", "", "按仓库与商品组合统计"},
    {"ar_pay", "plus_ysf_bill", "本期收付款", "bday", "dno", " 笔", "收付款待生成凭证", ""},
    {"ar_clear", "plus_ysf_match", "本期核销", "cday", "", " 笔", "", ""},
};

bool endsWithNoCase(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && asciiSameText(std::string_view(text).substr(text.size() - tail.size()), tail);
}

int64_t usableRows(TCashSceneData* slot) {
  if (!slot) return 0;
  std::lock_guard lock(slot->FLock);
  return std::count_if(slot->FDataList.begin(), slot->FDataList.end(), usable);
}

// The date value names the year and month: "/" read as "-", at least two parts.
bool dateInMonth(std::string value, uint16_t year, uint8_t month) {
  std::replace(value.begin(), value.end(), '/', '-');
  const size_t dash = value.find('-');
  if (dash == std::string::npos) return false;
  const size_t next = value.find('-', dash + 1);
  const std::string_view y = std::string_view(value).substr(0, dash);
  const std::string_view m = std::string_view(value).substr(dash + 1, next == std::string::npos ? std::string::npos : next - dash - 1);
  return TextToInt32Def(TrimBlanks(y), -1) == year && TextToInt32Def(TrimBlanks(m), -1) == month;
}

}  // namespace

std::string TCashDataViews::getDashboardPluginJson(const std::string& pluginCode, const std::string& pluginPath,
                                                   int32_t plusID, uint16_t ayear, uint8_t amonth) {
  ordered_json card;
  card["label"] = "应用状态";
  card["value"] = "—";
  card["detail"] = "点击进入应用查看业务信息";
  card["state"] = "ready";
  card["pendingCount"] = 0;
  card["pendingLabel"] = "";
  auto dump = [&card] { return card.dump(-1, ' ', false, ordered_json::error_handler_t::replace); };

  if (pluginCode == "ar_age" || pluginCode == "ar_due" || pluginCode == "ar_stmt") {
    const int64_t c = usableRows(FEngine.sceneSlot(cs_conf_custom));
    const int64_t s = usableRows(FEngine.sceneSlot(cs_conf_supplier));
    const char* tail = pluginCode == "ar_age" ? "，进入查看账龄" : pluginCode == "ar_due" ? "，进入查看到期预警" : "，进入往来对账";
    card["label"] = "已建档客户与供应商";
    card["value"] = IntText(c + s) + " 家";
    card["detail"] = "客户 " + IntText(c) + " 家 · 供应商 " + IntText(s) + " 家" + tail;
    return dump();
  }
  const bool report = endsWithNoCase(pluginPath, ".wqf");
  const TCardKind* kind = nullptr;
  for (const TCardKind& k : kCards)
    if (pluginCode == k.code) kind = &k;
  if (!kind && !report) return dump();

  std::string label = kind ? kind->label : "";
  std::string unit = kind ? kind->unit : " 条";
  std::string detail = kind ? kind->detail : "";
  const std::string dateField = kind && !report ? kind->dateField : "";
  const std::string voucherField = kind && !report ? kind->voucherField : "";
  if (kind && *kind->pendingLabel) card["pendingLabel"] = kind->pendingLabel;
  TCashSlotHandle slot;
  if (report) {
    slot = sceneDataForYearHandle(cs_plus_table_data, ayear);
    label = "本年已存报表";
    unit = " 份";
    detail = "点击打开本应用报表";
  } else {
    TCashSceneStyle scene = cs_none;
    std::string water;
    slot = FEngine.plusBranchForTable(kind->table, scene, water);
  }
  card["label"] = label;
  card["value"] = "—";
  card["detail"] = "进入应用查看业务数据";
  card["state"] = "unavailable";
  if (!voucherField.empty()) card["pendingCount"] = -1;
  if (!slot) return dump();
  int64_t total = 0, pending = 0, inUse = 0, disposed = 0;
  const bool faLedger = pluginCode == "fa_ledger";
  bool current = false;
  {
    std::lock_guard lock(slot->FLock);
    current = (slot->FYear == 0 || slot->FYear == ayear) && (!slot->FDataList.empty() || slot->FUpdateKey != 0);
    const TSceneSlotView* view = slot->view();
    auto field = [view](const TCashDataNode& row, std::string_view key) { return getCashNodeFieldValue(view, row, key); };
    for (const TCashDataNode& row : slot->FDataList) {
      if (!current) break;
      if (!usable(row)) continue;
      if (report && TextToInt32Def(field(row, "plus_id"), 0) != plusID) continue;
      if (!dateField.empty() && !dateInMonth(field(row, dateField), ayear, amonth)) continue;
      ++total;
      if (!voucherField.empty()) {
        const std::string value = field(row, voucherField);
        const std::string_view v = TrimBlanks(value);
        if (v.empty() || v == "0") ++pending;
      }
      if (faLedger) {
        const std::string sta = field(row, "sta");
        const std::string_view t = TrimBlanks(sta);
        int32_t n = 0;
        if (t.empty() || TextToInt32(t, n)) {
          if (n == 0 || n == 1) ++inUse;
        }
        if (sta == "4") ++disposed;
      }
    }
  }
  if (!current) return dump();
  if (faLedger)
    detail = "在用 " + IntText(inUse) + " 张 · 已处置 " + IntText(disposed) + " 张";
  else if (!voucherField.empty())
    detail = "未关联凭证 " + IntText(pending) + unit;
  if (detail.empty()) detail = dateField.empty() ? "账套已保存业务记录" : "按当前工作期间统计";
  card["value"] = IntText(total) + unit;
  card["detail"] = detail;
  card["state"] = "ready";
  if (!voucherField.empty()) card["pendingCount"] = pending;
  return dump();
}
