// The draft's state, look-ups and loading: accounts and archive items from the cache, money
// rows from the cache's opening-balance scene, auxiliary lines from the server.
#include "balance/begin_draft.h"

#include "cache/cash_engine.h"
#include "cache/code_levels.h"
#include "cache/schema.h"
#include "net/ajax.h"
#include "net/server_data.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "runtime/thread_manager.h"
#include "runtime/time_sn.h"

namespace {

constexpr const char* kBeginDraftDraft = "期初草稿";
constexpr const char* kBeginDraftAuxChannel = "期初辅助";
constexpr const char* kBalanceChannel = "期初余额";

void logDraft(const std::string& text) { WriteLog(text, kBeginDraftDraft, 2); }

// Blanks round the number are dropped first; text that does not parse gives def, so callers choose
// what a missing field means.
int32_t intOr(std::string_view text, int32_t def) { return TextToInt32Def(TrimBlanks(text), def); }

}  // namespace

std::atomic<TAcBeginDraft*> AcBeginDraft{nullptr};

void CreateAcBeginDraft() {
  if (!AcBeginDraft.load()) AcBeginDraft = new TAcBeginDraft;
}

// The pointer is exchanged for null before the object is destroyed, so code that loads
// AcBeginDraft during the destructor already finds null. A second call deletes null, which does
// nothing.
void FreeAcBeginDraft() { delete AcBeginDraft.exchange(nullptr); }

// ---- shared functions ----

std::string BeginDraftJsonEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\r' || c == '\n') out += ' ';
    else out += c;
  }
  return out;
}

// Matches anywhere in the name and in any case, so "Blanace/loadBeginAux" qualifies. The needle
// must stay lower case because the name is lowered first. Load refuses to run when this is false.
bool IsBalanceWorkName(const std::string& work) { return asciiLowerCase(work).find("blanace") != std::string::npos; }

// Uses the full-width blank U+3000, one for each level below the first: level 3 gets two, levels 1
// and under get none.
std::string IndentByLevel(const std::string& text, int32_t level) {
  if (level < 2) return text;
  return repeatText("\u3000", level - 1) + text;
}

// Negative types stand for fixed lists and positive ones for account items. Types -1 and -2 share
// one scene and are told apart by AuxTypeItemTyp. Type 0 and the other negatives, -5 among them,
// have no scene.
TCashSceneStyle AuxTypeScene(int32_t auxType) {
  if (auxType == -1 || auxType == -2) return cs_conf_department;
  if (auxType == -3) return cs_conf_supplier;
  if (auxType == -4) return cs_conf_custom;
  if (auxType > 0) return cs_ac_account_item;
  return cs_none;
}

// Tells apart types that share a scene: within cs_conf_department, -1 gives 0 and -2 gives 2.
int32_t AuxTypeItemTyp(int32_t auxType) {
  if (auxType == -2) return 2;
  if (auxType == -3 || auxType == -4 || auxType > 0) return 1;
  return 0;
}

// An account is not its own descendant. Besides the relation from CodeIsChildOf, the ancestor must
// have a level of at least 1 and lie strictly above the code, so a code whose level cannot be
// placed under it is turned down.
bool IsDescendantCode(const std::string& code, const std::string& ancestor, const std::string& format) {
  if (code.empty() || ancestor.empty() || code == ancestor) return false;
  const int32_t rel = CodeIsChildOf(code, ancestor, format);
  if (rel != 1 && rel != 2) return false;
  const int32_t al = CodeLevel(ancestor, format);
  return al >= 1 && al < CodeLevel(code, format);
}

// ---- life ----

TAcBeginDraft::TAcBeginDraft() : FAnchor(std::make_shared<TAnchor>()) {
  // Server answers hold this shared anchor, not the draft. The anchor outlives the draft as long
  // as an answer is pending, and its pointer tells the answer whether there is still a draft to
  // reach.
  FAnchor->draft = this;
  FServer.ajax = [](const std::string& call, const std::string& data, std::function<void(const std::string&)> success,
                    std::function<void(const std::string&)> error) {
    return ajax(call, data, std::move(success), std::move(error));
  };
  FServer.queryParams = [] { return buildServerQueryParams(); };
  FSaveWatchName = "期初保存检查";
  Clear();
}

TAcBeginDraft::~TAcBeginDraft() {
  {
    // Taking the anchor's lock waits for an answer that is running through it; answers that come
    // later find null and do nothing. This must precede the teardown below.
    std::lock_guard g(FAnchor->lock);
    FAnchor->draft = nullptr;
  }
  if (FSaveWatchStarted.load())
    if (TVekThreadManager* m = GlobalThreadManager.load()) m->deleteThread(FSaveWatchName);
  std::lock_guard g(FGate);
  Clear();
}

void TAcBeginDraft::setServerForTest(TBeginDraftServer server) {
  std::lock_guard g(FGate);
  FServer = std::move(server);
}

// Load and the destructor call this with FGate already held, so FGate has to be a lock that the
// same thread can take again. FLoadGen is left alone on purpose of use: resetting it could make an
// old answer's number match a new load.
void TAcBeginDraft::Clear() {
  std::lock_guard g(FGate);
  FReady = false;
  FLoading = false;
  FOk = false;
  FCanEdit = 0;
  FAuxLoadFailed = false;
  FMsg.clear();
  FLeft = 0;
  FMissHostMoney = 0;
  FMissHostAux = 0;
  FCodes.clear();
  FMoney.clear();
  FAux.clear();
  FItems.clear();
  FCodeById.clear();
  FCodeBySn.clear();
  FMoneyBySn.clear();
  FSgin.init();
  FMoneyFailed = false;
  ClearFlagCache();
}

void TAcBeginDraft::ClearFlagCache() {
  // Index -1 and a default thread id, which stands for no thread, match no real entry, so the next
  // look-up cannot hit the old value.
  FFlagCacheIndex = -1;
  FFlagCacheValue.clear();
  FFlagCacheThread = std::thread::id();
}

// ---- look-ups ----

int32_t TAcBeginDraft::CodeIndexById(int32_t id) const {
  const auto it = FCodeById.find(id);
  return it == FCodeById.end() || it->second < 0 || size_t(it->second) >= FCodes.size() ? -1 : it->second;
}

int32_t TAcBeginDraft::CodeIndexBySn(uint64_t sn) const {
  const auto it = FCodeBySn.find(sn);
  return it == FCodeBySn.end() || it->second < 0 || size_t(it->second) >= FCodes.size() ? -1 : it->second;
}

int32_t TAcBeginDraft::MoneyIndexBySn(uint64_t sn) const {
  const auto it = FMoneyBySn.find(sn);
  return it == FMoneyBySn.end() || it->second < 0 || size_t(it->second) >= FMoney.size() ? -1 : it->second;
}

// Finds the money row of a serial or appends an empty one, and fills in a missing account id on a
// row it finds. It returns a position because the push_back may move the rows; references into
// FMoney taken earlier do not survive a call that appends.
int32_t TAcBeginDraft::EnsureMoney(int32_t codeId, uint64_t sn) {
  const int32_t i = MoneyIndexBySn(sn);
  if (i >= 0) {
    if (codeId > 0 && FMoney[size_t(i)].code_id < 1) FMoney[size_t(i)].code_id = codeId;
    return i;
  }
  TBeginDraftMoney m;
  m.code_id = codeId;
  m.code_sn = sn;
  FMoney.push_back(m);
  const int32_t at = int32_t(FMoney.size() - 1);
  FMoneyBySn[sn] = at;
  return at;
}

// Needed whenever positions in FCodes or FMoney shift. Zero serials and ids below 1 are not
// indexed, and of two rows with the same key the later one wins.
void TAcBeginDraft::RebuildIndex() {
  FCodeById.clear();
  FCodeBySn.clear();
  FMoneyBySn.clear();
  for (size_t i = 0; i < FCodes.size(); ++i) {
    if (FCodes[i].id > 0) FCodeById[FCodes[i].id] = int32_t(i);
    if (FCodes[i].sn != 0) FCodeBySn[FCodes[i].sn] = int32_t(i);
  }
  for (size_t i = 0; i < FMoney.size(); ++i)
    if (FMoney[i].code_sn != 0) FMoneyBySn[FMoney[i].code_sn] = int32_t(i);
}

// Counts direct children only. It relies on FCodeById, so RebuildIndex must have run; looking
// parents up by id lets a child stand before its parent in the list.
void TAcBeginDraft::RecountChildren() {
  for (TBeginDraftCode& c : FCodes) c.child_count = 0;
  for (const TBeginDraftCode& c : FCodes) {
    const int32_t p = c.parent_id > 0 ? CodeIndexById(c.parent_id) : -1;
    if (p >= 0) ++FCodes[size_t(p)].child_count;
  }
}

// Hands out ids above those of cached rows, since loading raises FNextTempId past any larger id.
// From the starting value 1000000000 the first id is 1000000001; a cached id of 1000000007 makes
// it 1000000008.
int32_t TAcBeginDraft::NextTempId() {
  int64_t next = FNextTempId + 1;
  if (next < 1000000000) next = 1000000001;
  // Temporary ids live in 32 bits: past the top there is none left to give.
  if (next > INT32_MAX) next = INT32_MAX;
  FNextTempId = next;
  return int32_t(next);
}

// Zero means "no serial" in the indexes and in LoadMoney, so a zero from the time source is
// replaced by the tick count.
uint64_t TAcBeginDraft::NewSn() {
  const int64_t sn = getTimeSn(true);
  return sn != 0 ? uint64_t(sn) : TickCount64();
}

std::string TAcBeginDraft::CodeFormat() {
  TCashData* engine = g_cashData.load();
  const std::string f = engine ? engine->configValue("ac_book_bm", "") : std::string();
  return f.empty() ? "42" : f;
}

// Asks for the field under its own name first, then under the packet's name for it. The second
// query is skipped when both names are the same, and without a cache the result is empty.
std::string TAcBeginDraft::CacheField(TCashSceneStyle scene, int32_t id, const std::string& key) {
  TCashData* engine = g_cashData.load();
  if (!engine) return {};
  std::string v = engine->views().getKeyValue(scene, "id", IntText(id), key);
  if (!v.empty()) return v;
  const std::string packet = g_database.fieldPacketKey(scene, key);
  if (!packet.empty() && packet != asciiLowerCase(key)) v = engine->views().getKeyValue(scene, "id", IntText(id), packet);
  return v;
}

// A zero and a missing value count alike: a 0 under the long key still leads to a try with the
// short one, and 0 is returned when neither yields a number.
int32_t TAcBeginDraft::CacheFieldInt(int32_t id, const std::string& longKey, const std::string& shortKey) {
  int32_t v = intOr(CacheField(cs_ac_code, id, longKey), 0);
  if (v == 0) v = intOr(CacheField(cs_ac_code, id, shortKey), 0);
  return v;
}

// Climbs the parents to the top account and returns the first character of its code: for "100201"
// at level 2 under "1002" at level 1 that is '1'. If a parent is not in the draft, the account
// reached so far answers.
char TAcBeginDraft::CodeClassChar(int32_t index) const {
  int32_t at = index;
  // The step limit ends the climb when parent ids form a loop; the result is then 0, as for a bad
  // index or an empty code.
  for (int step = 0; step < 16; ++step) {
    if (at < 0 || size_t(at) >= FCodes.size()) return 0;
    const TBeginDraftCode& c = FCodes[size_t(at)];
    const std::string_view code = TrimBlanks(c.code);
    const char own = code.empty() ? 0 : code[0];
    if (c.parent_id <= 0 || c.level <= 1) return own;
    const int32_t p = CodeIndexById(c.parent_id);
    if (p < 0) return own;
    at = p;
  }
  return 0;
}

// Replaces the account's own figures with the totals of its auxiliary lines; nothing is added to
// the old ones. Lines with v[1] of 300 and 200 leave 500 in slot 2, whatever stood there.
void TAcBeginDraft::SumAuxToHost(uint64_t sn) {
  const int32_t ci = CodeIndexBySn(sn);
  const std::string label = ci >= 0 ? FCodes[size_t(ci)].code + " " + FCodes[size_t(ci)].title : UIntText(sn);
  int64_t s2 = 0, s3 = 0, s5 = 0, s6 = 0;
  int32_t lines = 0;
  for (const TBeginDraftAux& a : FAux) {
    if (a.code_sn != sn) continue;
    ++lines;
    s2 += a.v[1];
    s3 += a.v[2];
    s5 += a.v[4];
    s6 += a.v[5];
    WriteLog("aux line " + label + " name=" + LogData(a.item_name) + " d2=" + LogAmount(a.v[1]) + " d3=" + LogAmount(a.v[2]),
             kBalanceChannel, 2);
  }
  TBeginDraftMoney& m = FMoney[size_t(EnsureMoney(0, sn))];
  WriteLog("aux sum " + label + " lines=" + IntText(lines) + " old2=" + IntText(m.slot(2)) + " old3=" + IntText(m.slot(3)) +
               " new2=" + IntText(s2) + " new3=" + IntText(s3),
           kBalanceChannel, 2);
  // A line keeps three values per group and a money row four, so the positions differ: v[1] and
  // v[2] go to slots 2 and 3, v[4] and v[5] to slots 6 and 7. Slots 1, 4, 5 and 8 keep their
  // values.
  m.slot(2) = s2;
  m.slot(3) = s3;
  m.slot(6) = s5;
  m.slot(7) = s6;
  for (int k = 9; k <= 12; ++k) m.slot(k) = 0;
}

// Accounts without auxiliary lines are not visited, so their money rows keep the loaded figures.
void TAcBeginDraft::SumAllAuxHosts() {
  // Lines grouped by serial once, in the order of first appearance.
  std::vector<uint64_t> order;
  std::unordered_map<uint64_t, bool> seen;
  for (const TBeginDraftAux& a : FAux)
    if (seen.emplace(a.code_sn, true).second) order.push_back(a.code_sn);
  for (uint64_t sn : order) SumAuxToHost(sn);
}

// ---- loading ----

void TAcBeginDraft::Load() {
  const std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  const std::string work = page ? page->GetworkName() : std::string();
  TCashData* engine = g_cashData.load();
  int32_t gen = 0;
  TBeginDraftServer server;
  {
    std::lock_guard g(FGate);
    if (!IsBalanceWorkName(work)) {
      logDraft("draft load skip work=" + work + " host=" + FHostWork);
      return;
    }
    // Each load gets its own number and its answers carry it. An answer from an earlier load no
    // longer matches and is dropped, so it neither mixes in old rows nor lowers FLeft.
    gen = ++FLoadGen;
    Clear();
    FLoading = true;
    FOk = true;
    FHostWork = work;
    logDraft("draft host work=" + FHostWork);
    FPlacesMoney = engine ? engine->configByte("decimal_digits_money", 0) : 0;
    FPlacesNumber = engine ? engine->configByte("decimal_digits_number", 0) : 0;
    // Editing is allowed only while the working year and month equal the beginning ones; without a
    // cache it is off.
    FCanEdit = engine && engine->ShopWord("work_year") == engine->ShopWord("begin_year") &&
                       engine->ShopByte("work_month") == engine->ShopByte("begin_month")
                   ? 1
                   : 0;
    LoadCodes();
    // Kept so that SelfCheck can tell whether the account list changed size between now and the
    // last answer.
    FExpectedCodes = int32_t(FCodes.size());
    LoadItems();
    // One for the money rows and one for the auxiliary lines. It must be set before either request
    // goes out, as an answer lowers it.
    FLeft = 2;
    server = FServer;
  }
  const std::shared_ptr<TAnchor> anchor = FAnchor;
  // Every answer reaches the draft through the anchor, so none touches a draft that is gone.
  auto viaAnchor = [anchor](const std::function<void(TAcBeginDraft&)>& run) {
    std::lock_guard g(anchor->lock);
    if (anchor->draft) run(*anchor->draft);
  };
  // The gate is free from here on, so an answer can take it. Without a cache the money part is
  // reported as failed with code -1, which still counts as an answer and lets the load end.
  if (engine)
    engine->getSourceData(
        cs_ac_beginbalance, {},
        [viaAnchor, gen](const std::vector<TCashDataNode>& rows, int32_t code, const std::string& msg) {
          viaAnchor([&](TAcBeginDraft& d) { d.MoneyAnswer(gen, rows, code, msg); });
        },
        engine->FYear.load(), "");
  else
    MoneyAnswer(gen, {}, -1, "no cache");
  const bool sent =
      server.ajax && server.ajax(
                         "Blanace/loadBeginAux", server.queryParams ? server.queryParams() : std::string(),
                         [viaAnchor, gen](const std::string& text) {
                           viaAnchor([&](TAcBeginDraft& d) { d.AuxAnswer(gen, text); });
                         },
                         [viaAnchor, gen](const std::string& text) {
                           viaAnchor([&](TAcBeginDraft& d) { d.AuxFailure(gen, text); });
                         });
  // A request that was not sent is counted here in place of its answer; otherwise FLeft would stay
  // above zero and the page would not hear that loading ended.
  if (!sent) {
    TLoadEvents events;
    {
      std::lock_guard g(FGate);
      // The gate was free in the meantime, so another load may have begun; its state must not be
      // marked as failed.
      if (FLoadGen != gen) return;
      FAuxLoadFailed = true;
      FOk = false;
      FMsg = "辅助明细请求未能发出";
      logDraft(FMsg);
      CountAnswer(events);
    }
    RaiseLoadEvents(events);
  }
}

// Called with FGate held, once per answer. fetch_sub returns the value before the subtraction: the
// first answer sees 2, leaving 1, and returns; the second sees 1, leaving 0, and completes the
// load. The event texts are copied here, while the state cannot change.
void TAcBeginDraft::CountAnswer(TLoadEvents& events) {
  if (FLeft.fetch_sub(1) - 1 > 0) return;
  SelfCheck(FExpectedCodes);
  FinishLoad();
  events.complete = true;
  events.inited = {FCanEdit.load() ? "1" : "0", AuxPack()};
  events.ready = {FOk.load() ? "1" : "0", FMsg};
}

// Called after FGate is released, so the page's script is not run with the gate held. For the
// first of the two answers events.complete is still false and nothing is raised.
void TAcBeginDraft::RaiseLoadEvents(const TLoadEvents& events) {
  if (!events.complete) return;
  callJavaScript("OnBalanceInited", events.inited);
  callJavaScript("OnBeginDraftReady", events.ready);
}

void TAcBeginDraft::MoneyAnswer(int32_t gen, const std::vector<TCashDataNode>& rows, int32_t code,
                                const std::string& msg) {
  TLoadEvents events;
  {
    std::lock_guard g(FGate);
    if (FLoadGen != gen) {
      logDraft("money load skip stale gen=" + IntText(gen) + " now=" + IntText(FLoadGen));
      return;
    }
    if (code != 0) {
      FOk = false;
      // Remembered apart from FOk because SelfCheck sets FOk again when the rows agree; this flag
      // keeps it from hiding the failure.
      FMoneyFailed = true;
      FMsg = "期初金额加载失败 " + msg;
      logDraft(FMsg);
    } else {
      LoadMoney(rows);
    }
    CountAnswer(events);
  }
  RaiseLoadEvents(events);
}

void TAcBeginDraft::AuxAnswer(int32_t gen, const std::string& text) {
  TLoadEvents events;
  {
    std::lock_guard g(FGate);
    if (FLoadGen != gen) {
      logDraft("aux load skip stale gen=" + IntText(gen) + " now=" + IntText(FLoadGen));
      return;
    }
    FAuxLoadFailed = false;
    LoadAuxLines(text);
    CountAnswer(events);
  }
  RaiseLoadEvents(events);
}

void TAcBeginDraft::AuxFailure(int32_t gen, const std::string& text) {
  TLoadEvents events;
  {
    std::lock_guard g(FGate);
    if (FLoadGen != gen) return;
    FAuxLoadFailed = true;
    FOk = false;
    FMsg = "辅助明细加载失败";
    logDraft("aux ajax fail " + LogData(text));
    CountAnswer(events);
  }
  RaiseLoadEvents(events);
}

void TAcBeginDraft::LoadCodes() {
  const uint64_t start = TickCount64();
  TCashData* engine = g_cashData.load();
  const std::vector<TCashDataNode> rows = engine ? engine->getIndexList(cs_ac_code) : std::vector<TCashDataNode>();
  FCodes.clear();
  // Reset here and raised again by the ids of accounts and then items, so LoadItems has to run
  // after LoadCodes.
  FNextTempId = 1000000000;
  for (const TCashDataNode& row : rows) {
    TBeginDraftCode c;
    c.id = row.d.base.id;
    c.sn = row.d.base.sn;
    c.is_stop = row.d.base.is_stop;
    c.level = row.d.level.level;
    c.parent_id = row.d.level.parent_id;
    c.code = row.strValue.level_code;
    c.title = row.strValue.fetch_text;
    // An account without a readable fx gets 1, whereas the other fields fall back to 0.
    c.fx = intOr(CacheField(cs_ac_code, c.id, "fx"), 1);
    c.code_type = intOr(CacheField(cs_ac_code, c.id, "code_type"), 0);
    c.account_department = CacheFieldInt(c.id, "account_department", "ad");
    c.account_person = CacheFieldInt(c.id, "account_person", "ap");
    c.account_customer = CacheFieldInt(c.id, "account_customer", "au");
    c.account_supplier = CacheFieldInt(c.id, "account_supplier", "su");
    c.is_fixed_assets = CacheFieldInt(c.id, "is_fixed_assets", "fa");
    c.paper_type = CacheFieldInt(c.id, "paper_type", "pt");
    c.is_number_price = CacheFieldInt(c.id, "is_number_price", "np");
    c.dim_item = std::string(TrimBlanks(CacheField(cs_ac_code, c.id, "dim_item")));
    if (c.id > FNextTempId) FNextTempId = c.id;
    if (c.account_department == 1 || c.account_person == 1 || c.account_customer == 1 || c.account_supplier == 1 ||
        c.is_fixed_assets == 1 || (!c.dim_item.empty() && c.dim_item != "0"))
      logDraft("code aux " + c.code + " id=" + IntText(c.id) + " ad=" + IntText(c.account_department) +
               " ap=" + IntText(c.account_person) + " au=" + IntText(c.account_customer) + " su=" + IntText(c.account_supplier) +
               " fa=" + IntText(c.is_fixed_assets) + " dim=" + c.dim_item);
    FCodes.push_back(std::move(c));
  }
  // The order matters: RecountChildren finds parents through the index built here.
  RebuildIndex();
  RecountChildren();
  logDraft("codes n=" + IntText(int64_t(FCodes.size())) + " ms=" + IntText(int64_t(TickCount64() - start)));
}

void TAcBeginDraft::LoadItems() {
  const uint64_t start = TickCount64();
  TCashData* engine = g_cashData.load();
  FItems.clear();
  for (TCashSceneStyle scene : {cs_conf_department, cs_conf_supplier, cs_conf_custom, cs_ac_account_item}) {
    const std::vector<TCashDataNode> rows = engine ? engine->getIndexList(scene) : std::vector<TCashDataNode>();
    for (const TCashDataNode& row : rows) {
      TBeginDraftItem it;
      it.scene = scene;
      it.id = row.d.base.id;
      it.is_stop = row.d.base.is_stop;
      it.parent_id = row.d.level.parent_id;
      it.level = row.d.level.level;
      it.typ = intOr(CacheField(scene, it.id, "type"), 0);
      it.text = row.strValue.fetch_text;
      it.code = row.strValue.level_code;
      if (it.id > FNextTempId) FNextTempId = it.id;
      FItems.push_back(std::move(it));
    }
    logDraft("items scene=" + IntText(int(scene)) + " add=" + IntText(int64_t(rows.size())));
  }
  logDraft("items total=" + IntText(int64_t(FItems.size())) + " ms=" + IntText(int64_t(TickCount64() - start)));
}

// Rebuilds the money rows from the cache's answer. Rows without a serial are passed over; rows
// whose serial has no account are counted in FMissHostMoney, which later fails SelfCheck. Two rows
// with one serial share a money row, and the later one overwrites it.
void TAcBeginDraft::LoadMoney(const std::vector<TCashDataNode>& rows) {
  const uint64_t start = TickCount64();
  FMoney.clear();
  FMoneyBySn.clear();
  FMissHostMoney = 0;
  for (const TCashDataNode& row : rows) {
    // The serial in the extension field takes precedence over the row's own. The account is found
    // by serial alone; the id read below serves only the log.
    uint64_t sn = uint64_t(strToInt64Ex(TrimBlanks(row.strValue.fetch_client_ext[1]), 0));
    if (sn == 0) sn = row.d.base.sn;
    if (sn == 0) continue;
    int32_t id = intOr(row.strValue.fetch_client_ext[0], 0);
    if (id <= 0) id = row.d.base.id;
    const int32_t ci = CodeIndexBySn(sn);
    if (ci < 0) {
      ++FMissHostMoney;
      logDraft("money miss host sn=" + UIntText(sn) + " id=" + IntText(id));
      continue;
    }
    std::string data = row.strValue.data_json;
    // Long key names are rewritten to the short ones, so the single loop below reads both forms:
    // "money_jie" becomes "d2", "num_jie" becomes "e2".
    if (data.find("money_") != std::string::npos) {
      asciiReplaceAllIgnoreCase(data, "money_begin", "d1");
      asciiReplaceAllIgnoreCase(data, "money_jie", "d2");
      asciiReplaceAllIgnoreCase(data, "money_dai", "d3");
      asciiReplaceAllIgnoreCase(data, "money_yu", "d4");
    }
    if (data.find("num_") != std::string::npos) {
      asciiReplaceAllIgnoreCase(data, "num_begin", "e1");
      asciiReplaceAllIgnoreCase(data, "num_jie", "e2");
      asciiReplaceAllIgnoreCase(data, "num_dai", "e3");
      asciiReplaceAllIgnoreCase(data, "num_yu", "e4");
    }
    const int32_t mi = EnsureMoney(FCodes[size_t(ci)].id, FCodes[size_t(ci)].sn);
    if (mi < 0) {
      ++FMissHostMoney;
      logDraft("money slot miss sn=" + UIntText(sn));
      continue;
    }
    TBeginDraftMoney& m = FMoney[size_t(mi)];
    static const char* const keys[] = {"d1", "d2", "d3", "d4", "e1", "e2", "e3", "e4"};
    for (int k = 0; k < 8; ++k) m.data[size_t(k)] = getPackInt64(data, keys[k], 0);
    for (int k = 9; k <= 12; ++k) m.slot(k) = 0;
  }
  logDraft("money n=" + IntText(int64_t(FMoney.size())) + " src=" + IntText(int64_t(rows.size())) +
           " ms=" + IntText(int64_t(TickCount64() - start)));
}

// Lines end in ";" and fields are split by "|". Field 1 is the account's serial, 2 the type, 3 the
// item, 4 to 12 the nine values, 13 the name, 14 to 17 the extra fields of type -5.
void TAcBeginDraft::LoadAuxLines(const std::string& text) {
  const uint64_t start = TickCount64();
  FAux.clear();
  FMissHostAux = 0;
  if (text.empty()) {
    logDraft("aux n=0 empty");
    return;
  }
  for (const std::string& line : splitAtChar(text, ';')) {
    if (line.empty()) continue;
    const std::vector<std::string> f = splitAtChar(line, '|');
    // Thirteen fields reach index 12, the last of the nine values. Shorter lines are dropped
    // without being counted; the fields after that are optional and read as zero or empty.
    if (f.size() < 13) continue;
    auto i32 = [&](size_t k) { return k < f.size() ? intOr(f[k], 0) : 0; };
    auto i64 = [&](size_t k) { return k < f.size() ? TextToInt64Def(TrimBlanks(f[k]), 0) : 0; };
    TBeginDraftAux a;
    const uint64_t sn = uint64_t(strToInt64Ex(TrimBlanks(f[1]), 0));
    a.aux_type = i32(2);
    a.item_id = i32(3);
    for (size_t k = 0; k < 9; ++k) a.v[k] = i64(4 + k);
    if (f.size() > 13) a.item_name = std::string(TrimBlanks(f[13]));
    a.fa_years = i32(14);
    a.fa_code1602_id = i32(15);
    a.fa_expense_id = i32(16);
    a.fa_accum = i64(17);
    if (a.fa_accum < 0) a.fa_accum = 0;
    // These four fields belong to type -5 alone; for other types whatever the line carries is
    // cleared.
    if (a.aux_type != -5) a.fa_years = a.fa_code1602_id = a.fa_expense_id = 0, a.fa_accum = 0;
    a.v[6] = a.v[7] = a.v[8] = 0;
    const int32_t ci = CodeIndexBySn(sn);
    if (ci < 0) {
      ++FMissHostAux;
      logDraft("aux miss host sn=" + UIntText(sn) + " type=" + IntText(a.aux_type));
      continue;
    }
    // Id and serial come from the draft's own account, so line and account agree even if the
    // line's first field says otherwise.
    a.code_id = FCodes[size_t(ci)].id;
    a.code_sn = FCodes[size_t(ci)].sn;
    if (a.aux_type == -5)
      WriteLog("aux line name=" + LogData(a.item_name) + " years=" + IntText(a.fa_years) + " code1602=" + IntText(a.fa_code1602_id) +
                   " expense=" + IntText(a.fa_expense_id) + " accum=" + IntText(a.fa_accum),
               kBeginDraftAuxChannel, 2);
    FAux.push_back(std::move(a));
  }
  logDraft("aux n=" + IntText(int64_t(FAux.size())) + " ms=" + IntText(int64_t(TickCount64() - start)));
}

void TAcBeginDraft::SelfCheck(int32_t expected) {
  if (int32_t(FCodes.size()) != expected) {
    FOk = false;
    FMsg = "科目草稿条数与缓存不一致 草稿=" + IntText(int64_t(FCodes.size())) + " 缓存=" + IntText(expected);
    logDraft(FMsg);
    return;
  }
  // Starts from the rows dropped during loading, since those are no longer in the lists; the loops
  // add rows that were kept but whose account cannot be found.
  int32_t money = FMissHostMoney, aux = FMissHostAux;
  for (const TBeginDraftMoney& m : FMoney)
    if (CodeIndexBySn(m.code_sn) < 0) {
      ++money;
      logDraft("money no host sn=" + UIntText(m.code_sn));
    }
  for (const TBeginDraftAux& a : FAux)
    if (CodeIndexBySn(a.code_sn) < 0) {
      ++aux;
      logDraft("aux no host sn=" + UIntText(a.code_sn));
    }
  if (money > 0 || aux > 0) {
    FOk = false;
    FMsg = "草稿自检失败 金额无宿主=" + IntText(money) + " 辅助无宿主=" + IntText(aux);
    logDraft(FMsg);
    return;
  }
  logDraft("selfcheck ok codes=" + IntText(int64_t(FCodes.size())) + " money=" + IntText(int64_t(FMoney.size())) +
           " aux=" + IntText(int64_t(FAux.size())) + " items=" + IntText(int64_t(FItems.size())));
  // Success clears an earlier message and failure, except a money failure. A failed auxiliary
  // request is also cleared here, and FinishLoad puts it back, so it must run afterwards.
  if (!FMoneyFailed) {
    FOk = true;
    FMsg.clear();
  }
}

void TAcBeginDraft::FinishLoad() {
  FLoading = false;
  if (FAuxLoadFailed) {
    FOk = false;
    if (FMsg.empty()) FMsg = "辅助明细加载失败";
  }
  // The sums change money rows, so they come before the sign text is hashed; hashing first would
  // leave the sign describing the rows as they were before the sums.
  SumAllAuxHosts();
  FSgin.hash(SignText());
  StorePickLists();
  // Taken from FOk only after the failure check above, so a load with a failed part ends with
  // FLoading off but is not marked ready.
  FReady = FOk.load();
  ClearFlagCache();
  logDraft(std::string("load done ok=") + (FOk ? "1" : "0") + " msg=" + FMsg);
}
