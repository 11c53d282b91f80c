// Pre-save checks, the trial balance, the request texts and the save to the server.
#include <limits>
#include <set>
#include <unordered_map>

#include "balance/begin_draft.h"
#include "balance/begin_text.h"
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "page/model/page_callback.h"
#include "runtime/big_number.h"
#include "runtime/clock.h"
#include "runtime/escaping.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/switches.h"
#include "runtime/thread_manager.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kDraftSaveDraft = "期初草稿";
constexpr const char* kDraftSaveImport = "期初导入";
constexpr const char* kDraftSaveBalanceChannel = "期初余额";
constexpr uint64_t kSaveAnswerMs = 60000;


std::string draftSaveGrouped(int64_t v, int32_t places) { return TBigNumber::New(v, places)->UseSeparator()->asString(-1); }

// A sum that cannot hold its result stays at the nearest end and says so.
int64_t addChecked(int64_t a, int64_t b, bool& overflow) {
  int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  overflow = true;
  // A sum overflows only when both numbers have the same sign, so the sign of b tells which end
  // was passed. The flag is set and never reset, so one flag can cover a whole chain of sums.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t subChecked(int64_t a, int64_t b, bool& overflow) {
  int64_t r = 0;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  overflow = true;
  // Subtracting a negative number can only overflow upwards, hence the test is the reverse of the
  // one for sums.
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

void saveDone(const std::string& msg, const std::string& reply) { callJavaScript("OnBeginSaveDone", {msg, reply}); }

}  // namespace

// What one save needs when its answer comes. It is shared by the pending list and both reply
// handlers, and it holds the signature and info text as they were when sent, so later edits do not
// change what a reply confirms.
struct TAcBeginDraft::TSavePending {
  int32_t auxRows = 0;
  TVekHash sg{};
  std::string info;
  uint64_t sentAt = 0;
  // The value of FStageSerial at this save; if the two are still equal when a late reply comes, no
  // newer save has been staged.
  int64_t stage = 0;
  bool expired = false;  // answered "提交保存失败" already; a reply comes late
};

// The request texts use these characters as separators, so a name holding one would split its
// record. "A&B;C" becomes "A B C".
std::string TAcBeginDraft::CleanText(const std::string& text) {
  std::string out(TrimBlanks(text));
  for (char c : {'|', ';', '&', '=', '^', '#'})
    for (char& ch : out)
      if (ch == c) ch = ' ';
  return out;
}

// The text whose hash tells whether anything changed since FSgin was set. Whatever the save sends
// must show up here, or a change in it would be reported as unchanged. A money row with sn 7 and
// 500 in slot 2 starts "7_0_500_0".
std::string TAcBeginDraft::SignText() {
  std::string out;
  for (size_t i = 0; i < FMoney.size(); ++i) {
    if (i > 0) out += "&";
    out += UIntText(FMoney[i].code_sn);
    for (int64_t v : FMoney[i].data) out += "_" + IntText(v);
  }
  out += "|AUX|" + AuxPack();
  // New accounts, new items and opened kinds are changes the save must send too.
  out += "|ACC|" + BuildAccText() + "|PUB|" + BuildPubText() + "|OPEN|" + BuildOpenText();
  return out;
}

// Gives one of two formats. With M3b off it is a flat list of amounts, and the details travel
// separately through BuildAuxText; with M3b on the details are nested under their account's row.
std::string TAcBeginDraft::BuildInfoText() {
  // A money row is sent when one of slots 1 to 8 is not zero; amounts in slots 9 to 12 alone do
  // not count.
  auto counts = [](const TBeginDraftMoney& m) {
    for (int k = 1; k <= 8; ++k)
      if (m.slot(k) != 0) return true;
    return false;
  };
  if (!isM3bEnabled()) {
    std::string out;
    for (const TBeginDraftMoney& m : FMoney) {
      const int32_t ci = CodeIndexBySn(m.code_sn);
      if (!counts(m) || ci < 0) continue;
      const TBeginDraftCode& c = FCodes[size_t(ci)];
      if (!out.empty()) out += ",";
      out += IntText(c.id) + "|" + c.code + "|" + UIntText(c.sn);
      // Zeros are written as empty fields, and slots 9 to 12 are left empty throughout. With only
      // slot 2 at 500, a row reads "5|1001|77||500" followed by ten bars.
      for (int k = 1; k <= 12; ++k) out += "|" + (k <= 8 && m.slot(k) != 0 ? IntText(m.slot(k)) : std::string());
    }
    return out;
  }
  std::vector<TBeginNewARow> rows;
  // Holds positions and not pointers, because rows can move its contents as it grows.
  std::unordered_map<uint64_t, size_t> bySn;
  for (const TBeginDraftMoney& m : FMoney) {
    const int32_t ci = CodeIndexBySn(m.code_sn);
    if (!counts(m) || ci < 0) continue;
    const TBeginDraftCode& c = FCodes[size_t(ci)];
    TBeginNewARow r;
    r.code_id = c.id;
    r.code = c.code;
    r.code_sn = c.sn;
    r.data = m.data;
    rows.push_back(std::move(r));
    bySn[c.sn] = rows.size() - 1;
  }
  for (const TBeginDraftAux& a : FAux) {
    auto it = bySn.find(a.code_sn);
    // Details can exist for an account whose money row was not counted or is missing. It gets a
    // row of its own, or its details would be left out.
    if (it == bySn.end()) {
      const int32_t ci = CodeIndexBySn(a.code_sn);
      if (ci < 0) continue;
      const TBeginDraftCode& c = FCodes[size_t(ci)];
      TBeginNewARow r;
      r.code_id = c.id;
      r.code = c.code;
      r.code_sn = c.sn;
      rows.push_back(std::move(r));
      // Registers the new row so that further details of the same account join it.
      it = bySn.insert_or_assign(a.code_sn, rows.size() - 1).first;
    }
    TBeginNewAAux x;
    x.aux_type = a.aux_type;
    x.item_id = a.item_id;
    // The text travels as a field of the "&"-separated request body: a name holding "&" or "="
    // goes in the placeholder form the server undoes, as the other request texts do.
    const bool structural = a.item_name.find_first_of("&=") != std::string::npos;
    x.item_name = structural ? encodeSpecialChars(a.item_name) : a.item_name;
    x.fa_years = a.fa_years;
    x.fa_code1602_id = a.fa_code1602_id;
    x.fa_expense_id = a.fa_expense_id;
    x.fa_accum = a.fa_accum;
    x.v = a.v;
    rows[it->second].aux.push_back(std::move(x));
  }
  return BeginNewARowsToText(rows);
}

// Writes one record per detail and returns their number in rows, which also decides where a
// separator goes. Details whose first three values are all zero are left out, the same test
// PreSaveCheck uses.
std::string TAcBeginDraft::BuildAuxText(int32_t& rows) {
  rows = 0;
  std::string out;
  for (const TBeginDraftAux& a : FAux) {
    if (a.v[0] == 0 && a.v[1] == 0 && a.v[2] == 0) continue;
    if (rows > 0) out += ";";
    out += IntText(a.code_id) + "|" + UIntText(a.code_sn) + "|" + IntText(a.aux_type) + "|" + IntText(a.item_id);
    for (size_t k = 0; k < 6; ++k) out += "|" + IntText(a.v[k]);
    out += "|0|0|0|" + CleanText(a.item_name);
    // The four extra fields of type -5 stand after the name, so the fields before them keep the
    // same positions for all types.
    if (a.aux_type == -5)
      out += "|" + IntText(a.fa_years) + "|" + IntText(a.fa_code1602_id) + "|" + IntText(a.fa_expense_id) + "|" + IntText(a.fa_accum);
    ++rows;
  }
  return out;
}

// Maps a scene to the number used in the request; 0 means that items of this scene are not sent.
int TAcBeginDraft::PendingItemKind(int32_t scene) {
  switch (scene) {
    case cs_conf_department: return 1;
    case cs_conf_supplier: return 2;
    case cs_conf_custom: return 3;
    case cs_ac_account_item: return 4;
    default: return 0;
  }
}

std::string TAcBeginDraft::BuildPubText() {
  std::string out;
  std::set<std::string> written;
  for (const TBeginDraftItem& it : FItems) {
    if (!it.pending_new) continue;
    const int kind = PendingItemKind(it.scene);
    if (kind == 0) continue;
    // Two new items with the same kind, typ and trimmed text are sent once, with the ids of the
    // first one.
    if (!written.insert(IntText(kind) + "," + IntText(it.typ) + "," + std::string(TrimBlanks(it.text))).second) continue;
    if (!out.empty()) out += ";";
    out += IntText(kind) + "," + IntText(it.typ) + "," + CleanText(it.text) + "," + IntText(it.id) + "," + IntText(it.parent_id) + "," +
           IntText(it.is_stop);
  }
  return out;
}

// Describes the accounts created in the draft. The fields have no names, so their order is the
// format. Each of the four detail flags is 1 when either the stored setting or the opened kind is
// set.
std::string TAcBeginDraft::BuildAccText() {
  std::string out;
  for (const TBeginDraftCode& c : FCodes) {
    if (!c.pending_new) continue;
    if (!out.empty()) out += ";";
    out += IntText(c.id) + "|" + UIntText(c.sn) + "|" + c.code + "|" + CleanText(c.title) + "|" + IntText(c.parent_id) + "|" +
           IntText(c.level) + "|" + IntText(c.fx) + "|" + IntText(c.code_type) + "|" + IntText(c.paper_type) + "|" + IntText(c.is_stop) +
           "|" + (c.account_department == 1 || c.open_dept ? "1" : "0") + "|" +
           (c.account_person == 1 || c.open_person ? "1" : "0") + "|" +
           (c.account_customer == 1 || c.open_customer ? "1" : "0") + "|" +
           (c.account_supplier == 1 || c.open_supplier ? "1" : "0") + "|" + IntText(c.is_fixed_assets) + "|" +
           IntText(c.is_number_price) + "|" + EffectiveDims(c);
  }
  return out;
}

// Describes the kinds opened on accounts that existed before.
std::string TAcBeginDraft::BuildOpenText() {
  std::string out;
  for (const TBeginDraftCode& c : FCodes) {
    // A new account already carries its opened kinds in BuildAccText, so it is not listed here a
    // second time.
    if (c.pending_new) continue;
    if (!c.open_dept && !c.open_person && !c.open_customer && !c.open_supplier && !c.open_fa &&
        TrimBlanks(c.open_dim).empty())
      continue;
    if (!out.empty()) out += ";";
    out += IntText(c.id) + "|" + UIntText(c.sn) + "|" + (c.open_dept ? "1" : "0") + "|" + (c.open_person ? "1" : "0") + "|" +
           (c.open_customer ? "1" : "0") + "|" + (c.open_supplier ? "1" : "0") + "|" + (c.open_fa ? "1" : "0") + "|" +
           EffectiveDims(c);
  }
  return out;
}

// Stops at the first problem and leaves its text in msg. Save goes by msg and not by the return
// value, so a new check that fails must set it.
bool TAcBeginDraft::PreSaveCheck(std::string& msg) {
  msg.clear();
  for (const TBeginDraftMoney& m : FMoney)
    if (CodeIndexBySn(m.code_sn) < 0) {
      msg = "保存前检查失败：期初金额缺少宿主科目";
      return false;
    }
  for (const TBeginDraftAux& a : FAux) {
    if (a.v[0] == 0 && a.v[1] == 0 && a.v[2] == 0) continue;
    if (CodeIndexBySn(a.code_sn) < 0) {
      msg = "保存前检查失败：辅助明细缺少宿主科目";
      return false;
    }
    // Type -5 may go without an item id; any other type needs one of at least 1.
    if (a.item_id < 1 && a.aux_type != -5) {
      msg = "保存前检查失败：辅助档案ID无效";
      return false;
    }
  }
  for (const TBeginDraftCode& c : FCodes)
    if (c.pending_new && c.parent_id > 0 && CodeIndexById(c.parent_id) < 0) {
      msg = "保存前检查失败：新建科目「" + c.title + "」找不到父级";
      return false;
    }
  return true;
}

// Sums the leaves per account type in the direction of that type, then compares all debit types
// with all credit types. With 500 on the debit side of a type 1 leaf and 300 and 200 on the credit
// side of types 2 and 3, both sides reach 500. Quantities are compared the same way, and a draft
// without amounts passes.
bool TAcBeginDraft::BalanceCheck(std::string& msg) {
  struct TBa {
    int32_t code_type_id = 0;
    std::string name;
    uint8_t fx = 0;
    int64_t total1 = 0;
    int64_t total2 = 0;
  };
  std::vector<TBa> types;
  TCashData* engine = g_cashData.load();
  auto keyValue = [&](const std::string& findKey, const std::string& findValue, const std::string& key) {
    // Without the engine the lookups give empty text, and the type falls back to a built name and
    // a direction taken from the first digit.
    return engine ? engine->views().getKeyValue(cs_ac_code_type, findKey, findValue, key) : std::string();
  };
  // Finds the type in types or adds it, and returns its position, as a pointer would not survive
  // the growth of the list. The result is -1 when code_type is not set and the code does not start
  // with 1 to 9.
  auto typeIndexOf = [&](const TBeginDraftCode& c) -> int32_t {
    const std::string_view code = TrimBlanks(c.code);
    const char first = code.empty() ? 0 : code[0];
    int32_t id = c.code_type;
    if (id <= 0) id = first >= '0' && first <= '9' ? first - '0' : 0;
    if (id <= 0) return -1;
    for (size_t i = 0; i < types.size(); ++i)
      if (types[i].code_type_id == id) return int32_t(i);
    TBa t;
    t.code_type_id = id;
    t.name = keyValue("id", IntText(id), "text");
    if (t.name.empty()) t.name = keyValue("id", IntText(id), "T");
    std::string fx = keyValue("id", IntText(id), "fx");
    // No direction found by id, so the type is looked up once more by the first character of the
    // code; a name found before is kept.
    if (fx.empty()) {
      const std::string header(1, first);
      if (t.name.empty()) t.name = keyValue("header", header, "text");
      if (t.name.empty()) t.name = keyValue("header", header, "T");
      fx = keyValue("header", header, "fx");
    }
    if (t.name.empty()) t.name = "科目类型" + IntText(id);
    t.fx = uint8_t(TextToInt32Def(TrimBlanks(fx), 0));
    // Last resort for the direction: 1 and 4 are debit, 2 and 3 credit. Another first digit, such
    // as 5, stays 0, and such a type enters neither side.
    if (t.fx == 0) t.fx = first == '1' || first == '4' ? 1 : first == '2' || first == '3' ? 2 : 0;
    types.push_back(t);
    return int32_t(types.size() - 1);
  };
  bool had = false, found = false, overflow = false;
  for (const TBeginDraftMoney& m : FMoney) {
    const int32_t ci = CodeIndexBySn(m.code_sn);
    if (ci < 0) continue;
    const TBeginDraftCode& c = FCodes[size_t(ci)];
    // Amounts on an account with children are left out; only leaves enter the trial balance.
    if (c.code.empty() || c.child_count > 0) continue;
    const int64_t d2 = m.slot(2), d3 = m.slot(3), e2 = m.slot(6), e3 = m.slot(7);
    if (d2 == 0 && d3 == 0 && e2 == 0 && e3 == 0) continue;
    had = true;
    const int32_t ti = typeIndexOf(c);
    if (ti < 0) continue;
    found = true;
    TBa& t = types[size_t(ti)];
    if (t.fx == 1) {
      // A debit type takes debit minus credit, so a leaf with 30 in slot 2 and 100 in slot 3 adds
      // -70. Credit types do the reverse below.
      t.total1 = addChecked(t.total1, subChecked(d2, d3, overflow), overflow);
      t.total2 = addChecked(t.total2, subChecked(e2, e3, overflow), overflow);
    } else if (t.fx == 2) {
      t.total1 = addChecked(t.total1, subChecked(d3, d2, overflow), overflow);
      t.total2 = addChecked(t.total2, subChecked(e3, e2, overflow), overflow);
    }
    WriteLog("balance leaf=" + c.code + " type=" + IntText(t.code_type_id) + " fx=" + IntText(t.fx) + " d2=" + IntText(d2) +
                 " d3=" + IntText(d3),
             kDraftSaveDraft, 2);
  }
  // Amounts exist but none of them could be given a type. Both sides would then be 0 and pass as
  // balanced, so this is refused.
  if (had && !found) {
    msg = "试算平衡失败：没有取到科目类型方向，请重新进入账套后再保存";
    WriteLog(msg, kDraftSaveDraft, 2);
    return false;
  }
  int64_t dj = 0, dd = 0, qj = 0, qd = 0;
  for (const TBa& t : types) {
    if (t.fx == 1) dj = addChecked(dj, t.total1, overflow), qj = addChecked(qj, t.total2, overflow);
    if (t.fx == 2) dd = addChecked(dd, t.total1, overflow), qd = addChecked(qd, t.total2, overflow);
  }
  WriteLog("balance dj=" + IntText(dj) + " dd=" + IntText(dd) + " types=" + IntText(int64_t(types.size())) +
               " had=" + (had ? "1" : "0"),
           kDraftSaveDraft, 2);
  // Totals held at their limit could look equal, so an overflow never passes.
  if (!overflow && dj == dd && qj == qd) {
    msg.clear();
    return true;
  }
  // A difference in money is reported first, type by type; the quantity message comes only when
  // the money agrees and nothing overflowed.
  if (dj != dd || overflow) {
    msg.clear();
    for (const TBa& t : types)
      msg += t.name + "  余额(" + (t.fx == 2 ? "贷方" : "借方") + "):" + draftSaveGrouped(t.total1, FPlacesMoney) + "<br>";
    msg += "<span style=\"color:#F33\">借方合计-贷方合计  差额:" + draftSaveGrouped(subChecked(dj, dd, overflow), FPlacesMoney) +
           "</span><br>请检查并更正后在保存";
    return false;
  }
  msg = "数量借贷不平衡，数量借方合计与数量贷方合计差额:" + draftSaveGrouped(subChecked(qj, qd, overflow), FPlacesNumber);
  return false;
}

// Compares the plain debit and credit totals of the leaves, without regard to type or direction
// and without quantities. It returns "0" when they agree and otherwise a text for the user.
std::string TAcBeginDraft::LeafBalanceText() {
  // The loop tells leaves by child_count, so the counts must be current first.
  RecountChildren();
  int64_t debit = 0, credit = 0;
  bool overflow = false;
  for (const TBeginDraftMoney& m : FMoney) {
    const int32_t ci = CodeIndexBySn(m.code_sn);
    if (ci < 0 || (m.slot(2) == 0 && m.slot(3) == 0)) continue;
    const TBeginDraftCode& c = FCodes[size_t(ci)];
    const std::string fields = c.code + " " + c.title + " d2=" + IntText(m.slot(2)) + " d3=" + IntText(m.slot(3));
    if (c.child_count > 0) {
      WriteLog("跳过草稿上级 " + LogData(fields), kDraftSaveBalanceChannel, 2);
      continue;
    }
    debit = addChecked(debit, m.slot(2), overflow);
    credit = addChecked(credit, m.slot(3), overflow);
    WriteLog("计入草稿末级 " + LogData(fields), kDraftSaveBalanceChannel, 2);
  }
  int64_t diff = subChecked(debit, credit, overflow);
  // The smallest 64-bit number has no positive counterpart, so it becomes the largest one instead
  // of overflowing on negation.
  if (diff < 0) diff = diff == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -diff;
  WriteLog("草稿末级合计 d2=" + IntText(debit) + " d3=" + IntText(credit) + " diff=" + IntText(diff), kDraftSaveBalanceChannel, 2);
  if (diff == 0 && !overflow) return "0";
  return "借方合计:" + draftSaveGrouped(debit, FPlacesMoney) + "<br>贷方合计:" + draftSaveGrouped(credit, FPlacesMoney) +
         "<br>借方合计-贷方合计 差额:" + draftSaveGrouped(diff, FPlacesMoney) + "<br>请检查并更正后再保存";
}

// ---- the save ----

void TAcBeginDraft::Save() {
  // Runs in this order: check, sign and build the texts under FGate, stage the values in the
  // cache, register the save as pending, then send. The result reaches the page through saveDone
  // from here, from a reply handler or from the timeout check.
  auto save = std::make_shared<TSavePending>();
  std::string msg, body, aux, pub, acc, open;
  bool unchanged = false;
  size_t moneyRows = 0, auxLines = 0;
  TBeginDraftServer server;
  {
    // One hold of the lock covers the checks, the signature and the request texts, so all of them
    // describe the same state of the draft.
    std::lock_guard g(FGate);
    server = FServer;
    if (!IsReady()) msg = "期初草稿未就绪";
    // Each step runs only while msg is empty. PreSaveCheck goes first because BalanceCheck skips
    // money that has no account.
    if (msg.empty()) PreSaveCheck(msg);
    if (msg.empty()) BalanceCheck(msg);
    if (msg.empty()) {
      const bool noAux = FAux.empty();
      save->sg.hash(SignText());
      if (save->sg.compare(FSgin)) {
        unchanged = true;
      } else {
        save->info = BuildInfoText();
        aux = BuildAuxText(save->auxRows);
        pub = BuildPubText();
        acc = BuildAccText();
        open = BuildOpenText();
        body = (server.queryParams ? server.queryParams() : std::string()) + "&info=" + save->info;
        // "@" tells that the draft holds no details at all. With M3b on, existing details are
        // already inside info, so no aux field is added; with it off they go as a list unless
        // BuildAuxText left them all out.
        if (noAux) body += "&aux=@";
        else if (!isM3bEnabled() && !aux.empty()) body += "&aux=" + aux;
        if (!pub.empty()) body += "&pub=" + pub;
        if (!acc.empty()) body += "&acc=" + acc;
        if (!open.empty()) body += "&open=" + open;
        moneyRows = FMoney.size();
        auxLines = FAux.size();
      }
    }
  }
  if (!msg.empty()) {
    WriteLog("期初导入 save_status=fail " + msg, kDraftSaveImport, 2);
    saveDone(msg, "");
    return;
  }
  if (unchanged) {
    WriteLog("期初导入 save_status=unchanged", kDraftSaveImport, 2);
    saveDone("", "签名相同，没有修改数据，不需要提交");
    return;
  }
  WriteLog("compactM3a saveLocal money=" + IntText(int64_t(moneyRows)) + " aux=" + IntText(int64_t(auxLines)) +
               " on=" + (isM3aEnabled() ? "1" : "0") + " m3b=" + (isM3bEnabled() ? "1" : "0"),
           kDraftSaveDraft, 2);
  WriteLog("save pub=" + LogData(pub) + " acc=" + LogData(acc) + " open=" + LogData(open) + " auxn=" + IntText(save->auxRows), kDraftSaveDraft, 2);
  // Staged before the request leaves, so that a quick reply finds the values its server ids belong
  // to. SaveFailed and the timeout check discard the stage again.
  if (TCashDataViews* views = g_cashDataViews.load()) views->stageAcBeginBalance(save->info);
  WriteLog("stage cache info=" + LogData(save->info) + " aux=" + LogData(aux), kDraftSaveBalanceChannel, 2);
  {
    // Registered before sending, so that a reply can remove the entry and the watch can see it
    // expire.
    std::lock_guard g(FGate);
    save->sentAt = TickCount64();
    save->stage = ++FStageSerial;
    FPendingSaves.push_back(save);
  }
  StartSaveWatch();
  // The handlers hold the anchor and not the draft itself. If the draft is gone when the reply
  // comes, anchor->draft is null and the reply is dropped.
  const std::shared_ptr<TAnchor> anchor = FAnchor;
  auto viaAnchor = [anchor](const std::function<void(TAcBeginDraft&)>& run) {
    std::lock_guard g(anchor->lock);
    if (anchor->draft) run(*anchor->draft);
  };
  // An unset ajax function counts as not sent, the same as a call that returns false.
  const bool sent = server.ajax && server.ajax(
                                       "Blanace/saveBlanace", body,
                                       [viaAnchor, save](const std::string& r) {
                                         viaAnchor([&](TAcBeginDraft& d) { d.SaveSucceeded(save, r); });
                                       },
                                       [viaAnchor, save](const std::string& m) {
                                         viaAnchor([&](TAcBeginDraft& d) { d.SaveFailed(save, m); });
                                       });
  // A call that never left has no answer to wait for: it failed.
  if (!sent) SaveFailed(save, "提交保存失败");
}

// A reply in time applies the server ids, records the signature and tells the page. A late one may
// still update cache and signature but does not call the page, which has already been told of a
// failure.
void TAcBeginDraft::SaveSucceeded(const std::shared_ptr<TSavePending>& save, const std::string& reply) {
  bool late = false, restage = false;
  {
    std::lock_guard g(FGate);
    late = save->expired;
    if (late) {
      // If save 3 timed out and save 4 has been staged since, the serial is 4 and the late reply
      // to 3 is only logged. Staging its old values would overwrite those of save 4.
      restage = save->stage == FStageSerial;
    } else {
      std::erase(FPendingSaves, save);
    }
  }
  TCashDataViews* views = g_cashDataViews.load();
  if (late) {
    WriteLog("save late ok res=" + LogData(reply, 200) + " restage=" + (restage ? "1" : "0"), kDraftSaveDraft, 2);
    if (!restage) return;
    if (views) {
      // The timeout discarded this stage, so it must be put back before the server ids can be
      // applied to it.
      views->stageAcBeginBalance(save->info);
      views->applyAcBeginBalanceServerIds(reply);
    }
    std::lock_guard g(FGate);
    FSgin.assigned(save->sg);
    return;
  }
  if (views) views->applyAcBeginBalanceServerIds(reply);
  {
    std::lock_guard g(FGate);
    // Takes the signature from the time of sending, so edits made while waiting still count as
    // changes at the next save.
    FSgin.assigned(save->sg);
  }
  WriteLog("save ok res=" + LogData(reply, 200), kDraftSaveDraft, 2);
  WriteLog("期初导入 save_status=ok aux_rows=" + IntText(save->auxRows), kDraftSaveImport, 2);
  saveDone("", reply);
}

void TAcBeginDraft::SaveFailed(const std::shared_ptr<TSavePending>& save, const std::string& msg) {
  {
    std::lock_guard g(FGate);
    // The timeout has already discarded the stage and reported the failure; doing it again could
    // throw away the stage of a newer save.
    if (save->expired) {
      WriteLog("save late fail " + msg, kDraftSaveDraft, 2);
      return;
    }
    std::erase(FPendingSaves, save);
  }
  // The server never took what was staged: the cache goes back to what it held.
  if (TCashDataViews* views = g_cashDataViews.load()) views->discardAcBeginBalanceStage();
  WriteLog("save fail " + msg, kDraftSaveDraft, 2);
  WriteLog("期初导入 save_status=fail " + msg, kDraftSaveImport, 2);
  saveDone(msg, "");
}

// Marks and removes expired saves under FGate and does the rest after releasing it. A reply
// handled first has already taken its save off the list, so it cannot expire as well.
void TAcBeginDraft::CheckSaveTimeouts() {
  std::vector<std::shared_ptr<TSavePending>> expired;
  {
    std::lock_guard g(FGate);
    const uint64_t now = TickCount64();
    for (const std::shared_ptr<TSavePending>& s : FPendingSaves)
      if (now >= s->sentAt && now - s->sentAt >= kSaveAnswerMs) {
        s->expired = true;
        expired.push_back(s);
      }
    std::erase_if(FPendingSaves, [](const std::shared_ptr<TSavePending>& s) { return s->expired; });
  }
  for (size_t i = 0; i < expired.size(); ++i) {
    if (TCashDataViews* views = g_cashDataViews.load()) views->discardAcBeginBalanceStage();
    WriteLog("save timeout 提交保存失败", kDraftSaveDraft, 2);
    WriteLog("期初导入 save_status=fail 提交保存失败", kDraftSaveImport, 2);
    saveDone("提交保存失败", "");
  }
}

void TAcBeginDraft::StartSaveWatch() {
  // The exchange lets just one caller start the watch, even when two saves come at once.
  if (FSaveWatchStarted.exchange(true)) return;
  TVekThreadManager* manager = GlobalThreadManager.load();
  if (!manager) {
    // Reset so that a later save tries again once a thread manager exists.
    FSaveWatchStarted = false;
    return;
  }
  // The watch holds the anchor too: it does not keep the draft alive and does nothing once
  // anchor->draft is null.
  const std::shared_ptr<TAnchor> anchor = FAnchor;
  manager->Thread(
      [anchor] {
        std::lock_guard g(anchor->lock);
        if (anchor->draft) anchor->draft->CheckSaveTimeouts();
      },
      FSaveWatchName, 1000);
}
