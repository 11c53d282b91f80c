// The opening-balance sheet: forwarding to the draft, the edited rows of the legacy path
// with their grid roll-up, the legacy trial balance and save, and the auxiliary packs.
#include "balance/ac_balance.h"

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "cache/code_levels.h"
#include "cache/views/cash_data_views.h"
#include "foundation/wait_pool.h"
#include "net/ajax.h"
#include "net/server_data.h"
#include "page/model/page_hooks.h"
#include "runtime/big_number.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/switches.h"

using json = nlohmann::ordered_json;

TAcBalance* AcBalance = nullptr;

// A second call keeps the existing sheet with its edited rows. FreeAcBalance sets the pointer to
// null, so a later call makes a new one.
void CreateAcBalance() {
  if (!AcBalance) AcBalance = new TAcBalance();
}

void FreeAcBalance() {
  delete AcBalance;
  AcBalance = nullptr;
}

namespace {

constexpr const char* kDraft = "期初草稿";
constexpr const char* kBalance = "期初余额";
constexpr const char* kAuxChannel = "期初辅助";
constexpr const char* kImport = "期初导入";


// Amounts are kept as integers: scaled turns a text into one, plain and grouped turn it back. Both
// directions need the same places, or the amount is read at the wrong scale.
int64_t scaled(std::string_view text, int32_t places) { return TBigNumber::New(text, places)->asInt64(-1); }
std::string plain(int64_t v, int32_t places) { return TBigNumber::New(v, places)->asString(-1); }
std::string grouped(int64_t v, int32_t places) { return TBigNumber::New(v, places)->UseSeparator()->asString(-1); }

// Unreadable text gives 0, which the code below treats as "no serial".
uint64_t serialText(const std::string& text) {
  uint64_t v = 0;
  return TextToUInt64(TrimBlanks(text), v) ? v : 0;
}

// The account row of the cache; id 0 when there is none.
TCashDataNode accountBySn(uint64_t sn) {
  TCashData* engine = g_cashData.load();
  return engine && sn != 0 ? engine->getCashIndexExBySN(cs_ac_code, sn, true) : TCashDataNode{};
}
TCashDataNode accountById(int32_t id) {
  TCashData* engine = g_cashData.load();
  return engine && id > 0 ? engine->getCashIndexExByID(cs_ac_code, id, true) : TCashDataNode{};
}

// Field of a grid row as text, whether the grid holds it as text or number.
std::string rowText(const json& row, const char* key) { return getJsonText(&row, key, ""); }

}  // namespace

// The state of one save, shared by the waiting call and the reply callback, so that a reply
// arriving after the wait has ended still finds it. It holds the signature of what was sent, the
// request body, the success flag and the ticket that wakes the waiter.
struct TAcBalance::TSave {
  TVekHash sg{};
  std::string value;
  std::atomic<bool> flag{false};
  TWaiteTicket ticket;
};

// After a true answer the callers use AcBeginDraft without another null test, so the draft must
// stay alive while they run.
bool TAcBalance::useDraft() { return isM3aEnabled() && AcBeginDraft.load() != nullptr; }

std::string TAcBalance::codeFormat() {
  TCashData* engine = g_cashData.load();
  // The fallback covers both a missing engine and a setting that is present but empty.
  const std::string f = engine ? engine->configValue("ac_book_bm", "42") : std::string();
  return f.empty() ? "42" : f;
}

std::shared_ptr<TPageModelGrid> TAcBalance::sheetGrid() {
  // The grid named "excel" is preferred, then the current one. Both can be missing, so callers
  // test the result for null.
  std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel("", "excel");
  return grid ? grid : pageGridCurExcel();
}

TVekHash TAcBalance::Sgin() {
  // A copy is returned under the lock, because saveSucceeded writes the signature when a reply
  // arrives.
  std::lock_guard g(FSginLock);
  return sgin;
}

void TAcBalance::setServerForTest(TBeginDraftServer server, double waitSeconds) {
  FServer = std::move(server);
  // Marking the server as set keeps balanceAccountAndSave from replacing it with the real calls.
  FServerSet = true;
  FWaitSeconds = waitSeconds;
}

// ---- the sheet ----

void TAcBalance::init() {
  // Edited rows and the signature of the last save are dropped together, so the first save
  // afterwards is not compared with an earlier one. The decimal places are read again here; the
  // stored integers depend on them, so they must not change while rows are held.
  FDataChanged = false;
  FEditData.Initialize();
  {
    std::lock_guard g(FSginLock);
    sgin.init();
  }
  TCashData* engine = g_cashData.load();
  FdecimalPlacesMoney = engine ? engine->configByte("decimal_digits_money", 0) : 0;
  FdecimalPlacesNumber = engine ? engine->configByte("decimal_digits_number", 0) : 0;
  FAuxLoadFailed = false;
  WriteLog(" TAcBalance.init draft-only", kDraft, 2);
}

std::string TAcBalance::getBeginBalanceData() {
  // The draft writes into the grid itself, which is why the returned text is empty. Only the
  // draft's presence counts here, not the switch.
  if (TAcBeginDraft* draft = AcBeginDraft.load()) {
    WriteLog(std::string("compactM3a fillExcel on=") + (isM3aEnabled() ? "1" : "0"), kDraft, 2);
    draft->FillExcelFromDraft();
  }
  return {};
}

std::string TAcBalance::applyBeginBalanceToRowsJson(const std::string& rowsJson) {
  TAcBeginDraft* draft = AcBeginDraft.load();
  // Without a draft the rows go back unchanged.
  if (!draft) return rowsJson;
  std::string out;
  draft->FillRowsJson(rowsJson, out);
  return out;
}

// The parameters are row, column, value, redraw and an optional id. Missing ones read as empty, so
// redraw is on unless it is exactly "0", and an absent or unreadable id becomes 0.
std::string TAcBalance::balanceDataChanged(const std::vector<std::string>& params) {
  const auto param = [&](size_t k) { return k < params.size() ? params[k] : std::string(); };
  const int32_t id = params.size() >= 5 ? TextToInt32Def(TrimBlanks(params[4]), 0) : 0;
  const int32_t arow = TextToInt32Def(TrimBlanks(param(0)), 0);
  const int32_t acol = TextToInt32Def(TrimBlanks(param(1)), 0);
  const std::string value = param(2);
  const bool redraw = param(3) != "0";
  if (useDraft()) {
    TAcBeginDraft* draft = AcBeginDraft.load();
    // The draft decides whether the cell can take the value; the grid is refilled only when it
    // accepts. The edited rows below are not touched on this path.
    if (draft->ApplyCellMoney(id, arow, acol, value)) {
      WriteLog("compactM3a cell id=" + IntText(id) + " row=" + IntText(arow) + " col=" + IntText(acol), kDraft, 2);
      if (redraw) draft->FillExcelFromDraft();
    }
    return {};
  }

  const std::shared_ptr<TPageModelGrid> grid = sheetGrid();
  if (!grid) return {};
  // A column is required, and the row must be named by its position or by its id.
  if (acol <= 0 || (arow <= 0 && id <= 0)) return {};
  const std::string field = grid->getLayuiColFieldByCol(acol);
  // Slots count from 1 over the twelve amounts of a unit, so slot 2 is data[1]. The fields d, e
  // and f take the groups 1 to 4, 5 to 8 and 9 to 12; a column outside this table is ignored.
  static const std::pair<const char*, int> slots[] = {{"d2", 2}, {"d3", 3},  {"d4", 4},  {"e2", 6},  {"e3", 7},
                                                      {"e4", 8}, {"f2", 10}, {"f3", 11}, {"f4", 12}};
  int slot = 0;
  for (const auto& [name, s] : slots)
    if (field == name) slot = s;
  if (slot == 0) return {};
  // The e fields are quantities and use their own decimal places; d and f use those of money.
  const int32_t places = field[0] == 'e' ? FdecimalPlacesNumber : FdecimalPlacesMoney;
  const int64_t v = scaled(value, places);

  json row;
  int32_t dataIndex = -1;
  // A given id is searched in the data list first, so the right row is found even when arow points
  // elsewhere. If it is not found, arow is used instead.
  if (id > 0) {
    const int32_t n = grid->getLayuiDataListCount();
    for (int32_t i = 0; i < n && dataIndex < 0; ++i) {
      json r;
      if (grid->getLayuiJsonFromDataListRow(i, r) && getJsonInt(&r, "id", 0) == id) row = std::move(r), dataIndex = i;
    }
  }
  if (dataIndex < 0) {
    if (id > 0) WriteLog("BalanceDataChanged miss wantId=" + IntText(id) + " arow=" + IntText(arow), kBalance, 2);
    // Header rows cannot be edited, and a missed id without a row ends here.
    if (arow <= 0 || arow <= grid->getLayuiHeaderRowCount()) return {};
    if (!grid->getLayuiJsonFromShowListRow(grid->excelRowIndexToLayuiShowIndex(arow), row) || !row.is_object())
      return {};
  }
  const uint64_t sn = serialText(rowText(row, "client_sn"));
  const int32_t rowId = getJsonInt(&row, "id", 0);
  std::string code = rowText(row, "code");
  const std::string format = codeFormat();
  int32_t level = std::max(1, getJsonInt(&row, "level", 0));
  // A missing level also reads as 1 after the max, so level 1 is worked out again from the code.
  if (level == 1) level = std::max(1, CodeLevel(code, format));
  if (dataIndex < 0) dataIndex = grid->excelRowIndexToLayuiDataIndex(arow);
  // When the shown row has no data index, the data list is searched by serial, or by code together
  // with the same id. If this fails too, the edit is still kept in FEditData and only the grid row
  // stays unwritten.
  if (dataIndex < 0) {
    const int32_t n = grid->getLayuiDataListCount();
    for (int32_t i = 0; i < n && dataIndex < 0; ++i) {
      json r;
      if (!grid->getLayuiJsonFromDataListRow(i, r)) continue;
      if ((sn != 0 && serialText(rowText(r, "client_sn")) == sn) ||
          (!code.empty() && rowText(r, "code") == code && getJsonInt(&r, "id", 0) == rowId))
        dataIndex = i;
    }
  }
  // Without serial, id or code the amount could not be tied to an account.
  if (sn == 0 && rowId <= 0 && code.empty()) return {};

  // The unit: by serial, else by code, else a new one.
  TEditDataUnit unit;
  int32_t at = -1;
  const int32_t count = FEditData.Count();
  if (sn != 0)
    for (int32_t i = 0; i < count && at < 0; ++i) {
      // The search works on a copy, so a changed unit has to be written back with SetItem.
      TEditDataUnit u = FEditData.GetItem(i);
      if (u.code_sn == sn) unit = std::move(u), at = i;
    }
  if (at >= 0) {
    unit.slot(slot) = v;
    if (!code.empty()) unit.code_text = code;
    if (unit.level <= 1) unit.level = level;
    // The deeper of the two levels wins, and the local level and code take over the unit's values,
    // because the roll-up below works with them.
    level = unit.level = std::max(unit.level, level);
    code = unit.code_text;
    FEditData.SetItem(at, unit);
  } else {
    // The code is tried only after the serial found nothing. A unit matched this way may lack its
    // serial or id, so those are filled in from the row.
    if (!code.empty())
      for (int32_t i = 0; i < count && at < 0; ++i) {
        TEditDataUnit u = FEditData.GetItem(i);
        if (u.code_text == code) unit = std::move(u), at = i;
      }
    if (at >= 0) {
      unit.slot(slot) = v;
      if (sn != 0) unit.code_sn = sn;
      if (rowId > 0) unit.code_id = rowId;
      unit.level = std::max(unit.level, level);
      FEditData.SetItem(at, unit);
    } else {
      unit = TEditDataUnit{};
      unit.code_id = rowId;
      unit.code_sn = sn;
      unit.code_text = code;
      unit.level = level;
      TCashDataNode acc = accountBySn(sn);
      // The cached account supplies what the row lacks, found by serial first and by id second;
      // its level, when set, replaces the one worked out above.
      if (acc.d.base.id == 0 && rowId > 0) acc = accountById(rowId);
      if (acc.d.base.id != 0) {
        if (unit.code_id <= 0) unit.code_id = acc.d.base.id;
        if (unit.code_sn == 0) unit.code_sn = acc.d.base.sn;
        if (unit.code_text.empty()) unit.code_text = acc.strValue.level_code;
        if (acc.d.level.level > 0) unit.level = acc.d.level.level;
      }
      // Nothing has been stored yet, so leaving here adds no half-filled unit.
      if (unit.code_sn == 0 && unit.code_text.empty()) return {};
      unit.slot(slot) = v;
      code = unit.code_text;
      level = unit.level;
      // The empty unit is appended first, because updateToLast writes to the last position.
      FEditData.AddEmpty();
      FEditData.updateToLast(unit);
    }
  }

  // The edited row shows its unit; d4, e4 and f4 follow from the row's direction.
  auto writeRow = [this](json& r, const std::array<int64_t, 12>& d) {
    // With 100 in d2 and 30 in d3, d4 becomes 70, or -70 when fx is 2.
    const bool credit = getJsonInt(&r, "fx", 0) == 2;
    const int32_t pm = FdecimalPlacesMoney, pn = FdecimalPlacesNumber;
    r["d2"] = plain(d[1], pm);
    r["d3"] = plain(d[2], pm);
    r["e2"] = plain(d[5], pn);
    r["e3"] = plain(d[6], pn);
    r["f2"] = plain(d[9], pm);
    r["f3"] = plain(d[10], pm);
    r["d4"] = plain(credit ? d[2] - d[1] : d[1] - d[2], pm);
    r["e4"] = plain(credit ? d[6] - d[5] : d[5] - d[6], pn);
    r["f4"] = plain(credit ? d[10] - d[9] : d[9] - d[10], pm);
  };
  writeRow(row, unit.data);
  if (dataIndex >= 0) grid->setLayuiJsonFromDataListRow(dataIndex, row);
  // Without redraw only the edited row is written: its ancestors keep their old sums and the grid
  // is not shown again.
  if (!redraw) return {};

  // A code of the first level has no ancestors to add up.
  if (!code.empty() && (level > 1 || CodeLevel(code, format) > 1)) {
    const int32_t n = grid->getLayuiDataListCount();
    const int32_t units = FEditData.Count();
    for (int32_t i = 0; i < n; ++i) {
      if (i == dataIndex) continue;
      json r;
      if (!grid->getLayuiJsonFromDataListRow(i, r)) continue;
      const std::string c = rowText(r, "code");
      // Only rows that are ancestors of the edited code go on.
      if (!IsDescendantCode(code, c, format)) continue;
      // The sums are built anew from the units at or below the ancestor's code, not by adding a
      // difference, so entering the same value twice does not count it twice. Two units of 500 and
      // 700 give 1200.
      std::array<int64_t, 12> sums{};
      for (int32_t k = 0; k < units; ++k) {
        const TEditDataUnit u = FEditData.GetItem(k);
        if (u.code_text != c && !IsDescendantCode(u.code_text, c, format)) continue;
        for (size_t s = 0; s < 12; ++s) sums[s] += u.data[s];
      }
      // writeRow does not read the first slot of a group, so the sums leave it at zero.
      sums[0] = sums[4] = sums[8] = 0;
      writeRow(r, sums);
      grid->setLayuiJsonFromDataListRow(i, r);
    }
  }
  // The grid is shown once, after the edited row and its ancestors have been written.
  grid->LayuiShowDataListSetToCellInfo(-1, false);
  return {};
}

void TAcBalance::setMoneyByCodeId(int32_t codeId, double debit, double credit, const std::string& codeText,
                                  uint64_t codeSn) {
  // An import replaces slots 2 and 3 of one account and leaves its other amounts alone. The grid
  // is not written here.
  if (codeId <= 0) return;
  if (useDraft()) {
    AcBeginDraft.load()->ApplyMoneyByCodeId(codeId, debit, credit, codeText, codeSn);
    WriteLog("compactM3a importMoney id=" + IntText(codeId), kDraft, 2);
    return;
  }
  // The doubles pass through a text of four decimals first, so that binary noise such as
  // 0.30000000000000004 is gone before the amount becomes an integer.
  const std::string debitText = FloatToPlacesText(debit, 4, false), creditText = FloatToPlacesText(credit, 4, false);
  const int64_t d2 = scaled(debitText, FdecimalPlacesMoney), d3 = scaled(creditText, FdecimalPlacesMoney);
  const int32_t count = FEditData.Count();
  int32_t at = -1;
  TEditDataUnit unit;
  for (int32_t i = 0; i < count && at < 0; ++i) {
    TEditDataUnit u = FEditData.GetItem(i);
    if (u.code_id == codeId) unit = std::move(u), at = i;
  }
  if (at >= 0) {
    unit.slot(2) = d2;
    unit.slot(3) = d3;
    // The serial is completed here because the save finds the account's type by it; a unit with
    // amounts but no serial would make the save fail.
    if (unit.code_sn == 0) {
      const TCashDataNode acc = accountById(codeId);
      if (acc.d.base.id != 0) {
        unit.code_sn = acc.d.base.sn;
        if (unit.code_text.empty()) unit.code_text = acc.strValue.level_code;
      }
    }
    FEditData.SetItem(at, unit);
  } else {
    TCashDataNode acc = accountById(codeId);
    // The id is tried first and the serial second. When an account is found, its own id is stored,
    // which can differ from codeId.
    if (acc.d.base.id == 0 && codeSn != 0) acc = accountBySn(codeSn);
    unit = TEditDataUnit{};
    if (acc.d.base.id != 0) {
      unit.code_id = acc.d.base.id;
      unit.code_sn = acc.d.base.sn;
      unit.code_text = acc.strValue.level_code.empty() ? codeText : acc.strValue.level_code;
      unit.level = acc.d.level.level;
    } else {
      // An account unknown to the cache is kept only if the caller gave a code or a serial;
      // otherwise the amount is logged as missed and dropped.
      if (TrimBlanks(codeText).empty() && codeSn == 0) {
        WriteLog("begin import money miss id=" + IntText(codeId), kImport, 2);
        return;
      }
      unit.code_id = codeId;
      unit.code_sn = codeSn;
      unit.code_text = codeText;
    }
    unit.slot(2) = d2;
    unit.slot(3) = d3;
    FEditData.AddEmpty();
    FEditData.updateToLast(unit);
  }
  WriteLog("begin import money id=" + IntText(codeId) + " d2=" + LogData(debitText) + " d3=" + LogData(creditText), kImport, 2);
}

// ---- the legacy trial balance and save ----

std::string TAcBalance::moneySignText() {
  // Each unit gives its serial and twelve amounts joined by "_", and units are joined by "&":
  // serial 7 with 1000 in slot 2 starts "7_0_1000_0". The order of the units is part of the text,
  // so the same amounts entered in another order give another signature.
  std::string out;
  const int32_t n = FEditData.Count();
  for (int32_t i = 0; i < n; ++i) {
    const TEditDataUnit u = FEditData.GetItem(i);
    if (i > 0) out += "&";
    out += UIntText(u.code_sn);
    for (int64_t v : u.data) out += "_" + IntText(v);
  }
  return out;
}

std::string TAcBalance::balanceAccountAndSave(const std::string& auxPack) {
  if (useDraft()) {
    WriteLog("compactM3a save via draft", kDraft, 2);
    AcBeginDraft.load()->Save();
    return {};
  }
  // The pack "@" is sent on as "&aux=@", while an empty pack adds no aux part to the request.
  const bool noAux = auxPack == "@";
  const std::string aux = noAux ? std::string() : auxPack;
  auto save = std::make_shared<TSave>();
  save->sg.hash(moneySignText() + (aux.empty() ? std::string() : "|AUX|" + aux));
  // The comparison is with the last successful save. As everywhere in this method, an empty result
  // means success and any text is a message to show.
  if (save->sg.compare(Sgin())) return "签名相同，没有修改数据，不需要提交";

  // The server and both cache writers take "&info=" as the whole set: every balance of the
  // draft goes with the edited rows, not only the rows edited since init.
  std::vector<TEditDataUnit> units;
  const int32_t edited = FEditData.Count();
  for (int32_t i = 0; i < edited; ++i) units.push_back(FEditData.GetItem(i));
  {
    TAcBeginDraft* draft = AcBeginDraft.load();
    // Even this path needs a ready draft, because the balances that were not edited come from it.
    if (!draft || !draft->IsReady()) return "期初草稿未就绪";
    // The gate protects the draft's lists while they are copied. The block ends before anything is
    // sent, so the lock is not held during the wait.
    std::lock_guard g(draft->FGate);
    for (const TBeginDraftMoney& m : draft->FMoney) {
      const int32_t ci = draft->CodeIndexBySn(m.code_sn);
      const int32_t id = ci >= 0 ? draft->FCodes[size_t(ci)].id : m.code_id;
      // Edited units win over the draft. Only the first units are compared, those taken from
      // FEditData, and not the ones appended by this loop.
      const bool have = std::any_of(units.begin(), units.begin() + edited, [&](const TEditDataUnit& u) {
        return u.code_sn == m.code_sn || (id > 0 && u.code_id == id);
      });
      if (have) continue;
      TEditDataUnit u;
      u.code_id = id;
      u.code_sn = m.code_sn;
      u.code_text = ci >= 0 ? draft->FCodes[size_t(ci)].code : std::string();
      u.level = ci >= 0 ? draft->FCodes[size_t(ci)].level : 0;
      u.data = m.data;
      units.push_back(std::move(u));
    }
  }

  // The totals of one account type: money, quantity and foreign currency. A code_type_fx of 1
  // stands for the debit side and 2 for the credit side.
  struct TBa {
    int32_t code_type_id = 0;
    std::string code_type_name;
    uint8_t code_type_fx = 0;
    int64_t total1 = 0, total2 = 0, total3 = 0;
  };
  std::vector<TBa> ba;
  TCashData* engine = g_cashData.load();
  // Finds the type's entry or adds it on first use, and gives -1 when the account or its type is
  // not in the cache. It returns an index because the vector may move when it grows.
  auto typeIndexOfSn = [&](uint64_t sn) -> int32_t {
    const TCashDataNode acc = accountBySn(sn);
    if (acc.d.base.id == 0) return -1;
    const int32_t typeId = TextToInt32Def(TrimBlanks(acc.strValue.fetch_client_ext[0]), 0);
    for (size_t i = 0; i < ba.size(); ++i)
      if (ba[i].code_type_id == typeId) return int32_t(i);
    const TCashDataNode type = engine ? engine->getCashIndexExByID(cs_ac_code_type, typeId, true) : TCashDataNode{};
    if (type.d.base.id == 0) return -1;
    TBa t;
    t.code_type_id = typeId;
    t.code_type_name = type.strValue.fetch_text;
    // Clamping comes before the narrowing: 257 becomes 255, where a bare cast would make it 1.
    t.code_type_fx = uint8_t(std::clamp(TextToInt32Def(TrimBlanks(type.strValue.fetch_client_ext[1]), 0), 0, 255));
    ba.push_back(t);
    return int32_t(ba.size() - 1);
  };

  std::string rows;
  for (const TEditDataUnit& u : units) {
    std::string fields;
    bool counts = false;
    // A zero is written as an empty field, so the twelve bars keep every amount in place: 1000 in
    // slot 2 alone starts "||1000|". A unit with nothing but zeros is left out.
    for (int64_t v : u.data) {
      fields += "|";
      if (v != 0) fields += IntText(v), counts = true;
    }
    if (!counts) continue;
    const int32_t ti = typeIndexOfSn(u.code_sn);
    // An amount left out of the sums and the text would be lost while the save reports success.
    if (ti < 0) {
      WriteLog("balance type miss sn=" + UIntText(u.code_sn) + " code=" + u.code_text, kBalance, 2);
      return "试算平衡失败：没有取到科目类型方向，请重新进入账套后再保存";
    }
    TBa& t = ba[size_t(ti)];
    WriteLog("index= " + IntText(ti) + "  code_id=" + IntText(u.code_id) + "   ba[" + IntText(ti) +
                 "].code_type_fx=" + IntText(t.code_type_fx) + "   增加前:" + LogAmount(t.total1) + "/" + LogAmount(t.total2) + "/" +
                 LogAmount(t.total3) + "  值=" + LogData(fields),
             kBalance, 2);
    // A type adds its own side minus the other: debit 1000 and credit 200 add 800 to a debit type
    // and -800 to a credit type. A type with another direction enters no total, but its row is
    // still sent.
    if (t.code_type_fx == 1) {
      WriteLog("in code 1", kBalance, 2);
      t.total1 += u.slot(2) - u.slot(3);
      t.total2 += u.slot(6) - u.slot(7);
      t.total3 += u.slot(10) - u.slot(11);
    } else if (t.code_type_fx == 2) {
      WriteLog("in code 2", kBalance, 2);
      t.total1 += u.slot(3) - u.slot(2);
      t.total2 += u.slot(7) - u.slot(6);
      t.total3 += u.slot(11) - u.slot(10);
    }
    WriteLog("增加后:" + LogAmount(t.total1) + "/" + LogAmount(t.total2) + "/" + LogAmount(t.total3), kBalance, 2);
    if (!rows.empty()) rows += ",";
    rows += IntText(u.code_id) + "|" + u.code_text + "|" + UIntText(u.code_sn) + fields;
  }
  WriteLog("获取到的表格里的数据 " + LogData(rows), kBalance, 2);
  int64_t dj = 0, dd = 0, qj = 0, qd = 0, fj = 0, fd = 0;
  for (size_t i = 0; i < ba.size(); ++i) {
    const TBa& t = ba[i];
    WriteLog("ba[" + IntText(int64_t(i)) + "] " + IntText(t.code_type_id) + "/" + t.code_type_name + "/" + IntText(t.code_type_fx) +
                 "/" + LogAmount(t.total1) + "/" + LogAmount(t.total2) + "/" + LogAmount(t.total3) + "/",
             kBalance, 2);
    // The books balance when the debit types together equal the credit types, checked separately
    // for money, quantity and foreign currency.
    if (t.code_type_fx == 1) dj += t.total1, qj += t.total2, fj += t.total3;
    else if (t.code_type_fx == 2) dd += t.total1, qd += t.total2, fd += t.total3;
  }
  // The checks run in this order and the first difference ends the save before anything is sent.
  // The money message lists each type's total as HTML.
  if (dj != dd) {
    std::string msg;
    for (const TBa& t : ba)
      msg += t.code_type_name + "  余额(" + (t.code_type_fx == 2 ? "贷方" : "借方") +
             "):" + grouped(t.total1, FdecimalPlacesMoney) + "<br>";
    return msg + "<span style=\"color:#F33\">借方合计-贷方合计  差额:" + grouped(dj - dd, FdecimalPlacesMoney) +
           "</span><br>请检查并更正后在保存";
  }
  if (qj != qd)
    return "数量借贷不平衡，数量借方合计与数量贷方合计差额:" + grouped(qj - qd, FdecimalPlacesNumber) +
           "<br>请检查并更正后在保存";
  if (fj != fd) return "外币借贷不平衡，请检查并更正后在保存";

  // Send and wait.
  if (!FServerSet) {
    FServer.ajax = [](const std::string& call, const std::string& data, std::function<void(const std::string&)> ok,
                      std::function<void(const std::string&)> err) {
      return ajax(call, data, std::move(ok), std::move(err));
    };
    FServer.queryParams = [] { return buildServerQueryParams(); };
    FServerSet = true;
  }
  const PWaite waiter = WaitePoolAcquire(FWaitSeconds);
  // The ticket goes into the shared state before the request leaves, because the reply may arrive
  // before the ajax call returns.
  if (waiter) save->ticket = waiter->Ticket();
  save->flag = false;
  std::string body = FServer.queryParams ? FServer.queryParams() : std::string();
  if (noAux) body += "&aux=@";
  body += "&info=" + rows;
  if (!aux.empty()) {
    int32_t n = 0;
    const std::string lines = normalizeAuxPack(aux, n);
    WriteLog("aux save rows=" + IntText(n), kAuxChannel, 2);
    if (!lines.empty()) body += "&aux=" + lines;
  }
  save->value = body;
  WriteLog("提交给服务器的数据  value=" + LogData(body), kBalance, 2);
  // No error callback is passed, so a failed call does not set the flag: the wait runs out and the
  // failure text is returned.
  const bool sent =
      FServer.ajax &&
      FServer.ajax("Blanace/saveBlanace", body, [this, save](const std::string& r) { saveSucceeded(save, r); }, nullptr);
  if (!sent) {
    // Nothing was sent and no reply can come, so the waiter goes back to the pool without a wait.
    if (waiter) WaitePoolRelease(waiter);
    return "提交保存失败";
  }
  if (waiter) waiter->WaitFor();
  return save->flag.load() ? std::string() : "提交保存失败";
}

void TAcBalance::saveSucceeded(const std::shared_ptr<TSave>& save, const std::string& reply) {
  // The flag is set before the event; otherwise the woken save could still read false and report a
  // failure.
  save->flag = true;
  save->ticket.SetEvent();
  WriteLog("服务器处理完成，准备处理本地内存 value=" + LogData(save->value) + "    res=" + LogData(reply), kBalance, 2);
  if (TCashDataViews* views = g_cashDataViews.load()) views->saveAcBalance(save->value, reply);
  std::lock_guard g(FSginLock);
  // The signature is stored only after a success, so a save that failed can be submitted again
  // without a change.
  sgin = save->sg;
}

// ---- auxiliary packs ----

namespace {
// Of the nine amounts in a pack line, 3 to 5 are quantities and the others money.
int32_t placesOfSlot(size_t k, int32_t money, int32_t number) { return k >= 3 && k <= 5 ? number : money; }
}  // namespace

// Turns a page pack, with items parted by "#", fields by "^" and decimal amounts, into lines
// parted by ";" with "|" between fields and scaled integers. n receives the number of lines kept.
std::string TAcBalance::normalizeAuxPack(const std::string& pack, int32_t& n) {
  n = 0;
  std::string out;
  for (const std::string& item : splitAtChar(pack, '#')) {
    if (item.empty()) continue;
    const std::vector<std::string> f = splitAtChar(item, '^');
    // An item needs thirteen fields: four that name it and nine amounts at positions 4 to 12.
    // Shorter ones are skipped.
    if (f.size() <= 12) continue;
    std::array<int64_t, 9> v{};
    for (size_t k = 0; k < 9; ++k)
      v[k] = scaled(f[4 + k], placesOfSlot(k, FdecimalPlacesMoney, FdecimalPlacesNumber));
    // The last three amounts are sent as zero whatever the page holds.
    v[6] = v[7] = v[8] = 0;
    std::string line = f[0] + "|" + f[1] + "|" + f[2] + "|" + f[3];
    for (int64_t x : v) line += "|" + IntText(x);
    std::string name = f.size() > 13 ? std::string(TrimBlanks(f[13])) : std::string();
    // These characters separate fields, lines and request parameters, so inside a name they would
    // break the request apart.
    for (char& c : name)
      if (c == '|' || c == ';' || c == '&' || c == '=') c = ' ';
    if (!name.empty()) line += "|" + name;
    if (TextToInt32Def(TrimBlanks(f[2]), 0) == -5) {
      // Four more fields follow the name here, so an empty name still needs its bar to keep them
      // in position: with 60 in field 14 and nothing after it, the line ends "||60|0|0|0".
      if (name.empty()) line += "|";
      const auto field = [&](size_t k) {
        const std::string t = k < f.size() ? std::string(TrimBlanks(f[k])) : std::string();
        return std::max(0, TextToInt32Def(t.empty() ? "0" : t, 0));
      };
      const int64_t accum = f.size() > 17 ? std::max<int64_t>(0, scaled(TrimBlanks(f[17]), FdecimalPlacesMoney)) : 0;
      line += "|" + IntText(field(14)) + "|" + IntText(field(15)) + "|" + IntText(field(16)) + "|" + IntText(accum);
    }
    out += (n ? ";" : "") + line;
    ++n;
  }
  return out;
}

// The reverse of normalizeAuxPack, returning the pack in the page's form. On the way it adds up
// the amounts of each account and puts the sums into FEditData.
std::string TAcBalance::buildAuxPackAndOverlay(const std::string& lines) {
  struct TAuxSum {
    int32_t code_id = 0;
    uint64_t code_sn = 0;
    std::array<int64_t, 9> v{};
  };
  std::vector<TAuxSum> sums;
  std::string out;
  int32_t items = 0;
  for (const std::string& line : splitAtChar(lines, ';')) {
    if (line.empty()) continue;
    const std::vector<std::string> f = splitAtChar(line, '|');
    if (f.size() <= 12) continue;
    const int32_t codeId = TextToInt32Def(TrimBlanks(f[0]), 0);
    const uint64_t sn = serialText(f[1]);
    // A line without a valid id and serial enters neither the pack nor the sums.
    if (codeId <= 0 || sn == 0) continue;
    std::array<int64_t, 9> v{};
    for (size_t k = 0; k < 9; ++k) v[k] = TextToInt64Def(TrimBlanks(f[4 + k]), 0);
    out += "#" + f[0] + "^" + f[1] + "^" + f[2] + "^" + f[3];
    for (size_t k = 0; k < 9; ++k) out += "^" + plain(v[k], placesOfSlot(k, FdecimalPlacesMoney, FdecimalPlacesNumber));
    if (f.size() > 13) out += "^" + f[13];
    if (TextToInt32Def(TrimBlanks(f[2]), 0) == -5 && f.size() > 14) {
      out += "^" + f[14];
      out += "^" + (f.size() > 15 ? f[15] : std::string("0"));
      out += "^" + (f.size() > 16 ? f[16] : std::string("0"));
      out += "^" + (f.size() > 17 ? plain(TextToInt64Def(TrimBlanks(f[17]), 0), FdecimalPlacesMoney) : std::string("0"));
    }
    ++items;
    // The pointer is used only within this pass, since a later push_back may move the sums.
    TAuxSum* s = nullptr;
    for (TAuxSum& x : sums)
      if (x.code_sn == sn) s = &x;
    if (!s) {
      sums.push_back({codeId, sn, {}});
      s = &sums.back();
    }
    for (size_t k = 0; k < 9; ++k) s->v[k] += v[k];
  }
  // Pairs of unit slot and index among the nine amounts. The first amount of each group, at 0, 3
  // and 6, has no slot here and is not carried over.
  static const std::pair<int, size_t> overlay[] = {{2, 1}, {3, 2}, {6, 4}, {7, 5}, {10, 7}, {11, 8}};
  for (const TAuxSum& s : sums) {
    const int32_t count = FEditData.Count();
    int32_t at = -1;
    TEditDataUnit unit;
    for (int32_t i = 0; i < count && at < 0; ++i) {
      TEditDataUnit u = FEditData.GetItem(i);
      if (u.code_sn == s.code_sn) unit = std::move(u), at = i;
    }
    if (at < 0) {
      const TCashDataNode acc = accountBySn(s.code_sn);
      // An account missing from the cache gets no unit, though its lines stay in the returned
      // pack.
      if (acc.d.base.id == 0) continue;
      unit = FEditData.AddEmpty();
      unit.code_id = s.code_id;
      unit.code_sn = s.code_sn;
      unit.code_text = acc.strValue.level_code;
      unit.level = acc.d.level.level;
      for (const auto& [slot, k] : overlay) unit.slot(slot) = s.v[k];
      FEditData.updateToLast(unit);
      WriteLog("aux load fix sn=" + UIntText(s.code_sn), kAuxChannel, 2);
      continue;
    }
    bool changed = false;
    for (const auto& [slot, k] : overlay)
      if (unit.slot(slot) != s.v[k]) unit.slot(slot) = s.v[k], changed = true;
    if (changed) {
      FEditData.SetItem(at, unit);
      WriteLog("aux load fix sn=" + UIntText(s.code_sn), kAuxChannel, 2);
    }
  }
  WriteLog("aux load n=" + IntText(items), kAuxChannel, 2);
  return out;
}

std::string TAcBalance::overlayPageAuxPack(const std::string& pagePack) {
  if (useDraft()) {
    const std::string result = AcBeginDraft.load()->ApplyPageAuxPack(pagePack);
    WriteLog("compactM3a overlay packlen=" + IntText(int64_t(result.size())), kImport, 2);
    return result;
  }
  int32_t n = 0;
  // The page pack is normalized and then built again, so the result has cleaned names and zeros in
  // the last three amounts. n counts the normalized lines, including those the second step skips.
  const std::string lines = normalizeAuxPack(pagePack, n);
  const std::string result = buildAuxPackAndOverlay(lines);
  WriteLog("begin import overlay aux rows=" + IntText(n) + " packlen=" + IntText(int64_t(result.size())), kImport, 2);
  return result;
}
