// The post-back queue: local changes waiting to reach the server, sent one per worker tick
// with "cash\clientpostdata" until the server's write-back removes them.
#include "cache/post_queue.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/engine_gate.h"
#include "cache/row_readers.h"
#include "cache/voucher_keys.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/utf.h"

namespace {

// The delivery state of a queued entry, kept in the same flag word as the row's edit bits.
// Enqueueing and retrying strip these three bits, which returns an entry to "not yet sent" while
// its add, edit or delete bits stay.
constexpr uint16_t kEntryBits = cdf_PostSent | cdf_PostReceived | cdf_PostRejected;

std::string sceneNameOf(const TCashDataNode& entry) { return std::string(cashSceneName(entry.sceneIndex)); }


// An earlier entry with no voucher word matches every later one. A document type without a word is
// compared by its id instead: a type of id 7 matches vouchers whose word is "7". A later entry
// with an empty word matches only when the earlier word is empty too.
bool voucherWordMatches(const TCashDataNode& earlier, const TCashDataNode& later) {
  std::string w = postNodeVoucherWord(earlier);
  if (earlier.sceneIndex == cs_ac_document_type && w.empty() && earlier.d.base.id > 0) w = IntText(earlier.d.base.id);
  return w.empty() || w == postNodeVoucherWord(later);
}

uint32_t firstAppendWord(const TCashDataNode& entry) {
  uint32_t v = 0;
  std::memcpy(&v, entry.d.base.append_data, sizeof v);
  return v;
}

// The later entries that in-flight entries hold back, as keys of what such an entry names:
// its serial number, its scene, its scene and year, its scene, year and voucher word. Each key
// is stored under the book of the entry that holds back (kNoBook for none) and under kAnyBook;
// an entry of a book looks under its own book and kNoBook, an entry of no book under kAnyBook.
// It answers as postDataDependsOn over every entry added. Words are views into the entries,
// which stay in place while the queue is walked.
class TInFlightIndex {
 public:
  // The switch below restates postDataDependsOn as keys, so a rule changed in one must be changed
  // in the other, or pickPostNode and postNodeBlocked will disagree about the same pair. Adding an
  // entry twice is harmless, because the keys form a set.
  void add(const TCashDataNode& e) {
    const int64_t book = e.shop_id > 0 ? e.shop_id : kNoBook;
    auto put = [&](TKey key) {
      key.book = book;
      FKeys.insert(key);
      key.book = kAnyBook;
      FKeys.insert(key);
    };
    const int32_t scene = e.sceneIndex;
    auto sceneKey = [&](int32_t s) { put({0, kScene, s, 0, 0, {}}); };
    auto yearKey = [&](int32_t s) { put({0, kYear, s, e.year, 0, {}}); };
    // An empty word is stored as a year key, which a lookup matches whatever word the later
    // voucher has. This is how the index expresses the empty-word case of voucherWordMatches.
    auto wordKey = [&](int32_t s, std::string_view word) {
      if (word.empty()) yearKey(s);
      else put({0, kWord, s, e.year, 0, word});
    };
    if (e.d.base.sn != 0) put({0, kSerial, 0, 0, e.d.base.sn, {}});
    if (isSerialPostScene(scene)) sceneKey(scene);
    std::string_view word = TrimBlanks(e.strValue.fetch_client_ext[1]);
    switch (scene) {
      case cs_user: sceneKey(cs_shop_user); sceneKey(cs_user_soft); break;
      case cs_plus_group: sceneKey(cs_plus_soft); break;
      case cs_plus_soft: sceneKey(cs_user_soft); sceneKey(cs_plus_table_data); break;
      case cs_ac_code_type:
      case cs_ac_huobi:
      case cs_conf_unit:
        for (int32_t s : kCodeDependent) sceneKey(s);
        break;
      case cs_ac_cashflow: sceneKey(cs_ac_code); sceneKey(cs_ac_document_main); break;
      case cs_ac_account_item:
      case cs_conf_department:
      case cs_conf_custom:
      case cs_conf_supplier:
        sceneKey(cs_ac_code); sceneKey(cs_ac_beginbalance); sceneKey(cs_ac_document_main);
        break;
      case cs_ac_code:
        for (int32_t s : kCodeDependent) yearKey(s);
        break;
      case cs_ac_beginbalance: yearKey(cs_ac_beginbalance); break;
      case cs_ac_document_type:
        // The key holds a view, so the text made from the id needs an owner that outlives this
        // call. A deque does not move its elements when it grows at the end; a vector would, and
        // short strings kept inside the string object would leave dangling views.
        if (word.empty() && e.d.base.id > 0) word = FIdWords.emplace_back(IntText(e.d.base.id));
        wordKey(cs_ac_document_main, word);
        break;
      case cs_ac_document_main: wordKey(cs_ac_document_main, word); yearKey(cs_ac_over); break;
      case cs_fa_ledger:
        sceneKey(cs_ac_beginbalance); sceneKey(cs_ac_document_main); sceneKey(cs_fa_ledger_year);
        sceneKey(cs_fa_ledger_mv);
        break;
      default: break;
    }
  }

  // Tests at most four keys under at most two books, however many entries are in flight. The word
  // key can be asked for in any scene: add stores one for vouchers alone, and never with an empty
  // word, so other lookups of it simply miss.
  bool blocks(const TCashDataNode& l) const {
    if (FKeys.empty()) return false;
    const int32_t scene = l.sceneIndex;
    const TKey keys[] = {{0, kSerial, 0, 0, l.d.base.sn, {}},
                         {0, kScene, scene, 0, 0, {}},
                         {0, kYear, scene, l.year, 0, {}},
                         {0, kWord, scene, l.year, 0, TrimBlanks(l.strValue.fetch_client_ext[1])}};
    auto under = [&](int64_t book) {
      for (TKey key : keys) {
        if (key.kind == kSerial && key.sn == 0) continue;
        key.book = book;
        if (FKeys.count(key)) return true;
      }
      return false;
    };
    // A later entry of book 5 is held by entries of book 5 and by those of no book, not by those
    // of book 6. A later entry of no book can be held by an entry of any book.
    return l.shop_id > 0 ? under(l.shop_id) || under(kNoBook) : under(kAnyBook);
  }

 private:
  // Negative, so neither can equal a real book: add and blocks use shop_id as a key only when it
  // is above 0.
  static constexpr int64_t kNoBook = -1, kAnyBook = -2;
  enum TKind : uint8_t { kSerial, kScene, kYear, kWord };
  // The kind says which fields count; the others must be left zero or empty, since the defaulted
  // comparison looks at all of them. A year key carrying a stray word would not be found.
  struct TKey {
    int64_t book;
    TKind kind;
    int32_t scene;
    uint16_t year;
    uint64_t sn;
    std::string_view word;
    bool operator==(const TKey&) const = default;
  };
  struct THash {
    size_t operator()(const TKey& k) const {
      size_t h = std::hash<std::string_view>()(k.word);
      for (uint64_t v : {uint64_t(k.book), uint64_t(k.kind), uint64_t(uint32_t(k.scene)), uint64_t(k.year), k.sn})
        h = (h ^ v) * 0x100000001B3ull + (h >> 29);
      return h;
    }
  };
  // Must list the same scenes as isCodeDependentScene, which answers the same question for
  // postDataDependsOn.
  static constexpr int32_t kCodeDependent[] = {cs_ac_code, cs_ac_beginbalance, cs_ac_document_main,
                                               cs_ac_carry_over_dim, cs_fa_ledger_year};
  std::unordered_set<TKey, THash> FKeys;
  std::deque<std::string> FIdWords;  // words made from ids, kept in place for the views
};

}  // namespace

// ---- the rules --------------------------------------------------------------------------------

bool isSerialPostScene(int32_t scene) {
  // Entries of these scenes go one after another within a book: while one is in flight, later ones
  // of the same scene wait, whatever their year or row.
  switch (scene) {
    case cs_ac_cashflow:
    case cs_ac_account_item:
    case cs_conf_department:
    case cs_conf_custom:
    case cs_conf_supplier:
    case cs_ac_carry_over_dim:
    case cs_plus_table_data: return true;
    default: return false;
  }
}

bool isCodeDependentScene(int32_t scene) {
  switch (scene) {
    case cs_ac_code:
    case cs_ac_beginbalance:
    case cs_ac_document_main:
    case cs_ac_carry_over_dim:
    case cs_fa_ledger_year: return true;
    default: return false;
  }
}

// A refused entry counts as in flight too, so what depends on it stays in the queue until the user
// retries or abandons it.
bool postNodeInFlight(const TCashDataNode& entry) { return entry.d.base.flag & kEntryBits; }

std::string postNodeVoucherWord(const TCashDataNode& entry) {
  return std::string(TrimBlanks(entry.strValue.fetch_client_ext[1]));
}

// True when l, queued after e, has to wait while e is in flight. The relation has a direction: an
// in-flight cs_user entry holds back a later cs_shop_user entry, while the reverse pair is free.
// Callers check that e is in flight; this function looks at scene, book, year, serial number and
// voucher word.
bool postDataDependsOn(const TCashDataNode* e, const TCashDataNode* l) {
  if (!e || !l || e == l) return false;
  // Two entries of different books are independent, even with equal serial numbers. A shop_id of 0
  // or less belongs to no book, and such an entry is compared with entries of every book.
  if (e->shop_id > 0 && l->shop_id > 0 && e->shop_id != l->shop_id) return false;
  if (e->d.base.sn != 0 && e->d.base.sn == l->d.base.sn) return true;
  const int32_t es = e->sceneIndex, ls = l->sceneIndex;
  if (es == ls && isSerialPostScene(es)) return true;
  const bool sameYear = e->year == l->year;
  switch (es) {
    case cs_user: return ls == cs_shop_user || ls == cs_user_soft;
    case cs_plus_group: return ls == cs_plus_soft;
    case cs_plus_soft: return ls == cs_user_soft || ls == cs_plus_table_data;
    case cs_ac_code_type:
    case cs_ac_huobi:
    case cs_conf_unit: return isCodeDependentScene(ls);
    case cs_ac_cashflow: return ls == cs_ac_code || ls == cs_ac_document_main;
    case cs_ac_account_item:
    case cs_conf_department:
    case cs_conf_custom:
    case cs_conf_supplier: return ls == cs_ac_code || ls == cs_ac_beginbalance || ls == cs_ac_document_main;
    // Codes hold back rows of their own year, unlike the code types, currencies and units above,
    // which hold back the same scenes in any year.
    case cs_ac_code: return isCodeDependentScene(ls) && sameYear;
    case cs_ac_beginbalance: return ls == cs_ac_beginbalance && sameYear;
    case cs_ac_document_type: return ls == cs_ac_document_main && sameYear && voucherWordMatches(*e, *l);
    case cs_ac_document_main:
      // An in-flight 2024 voucher of word "A" holds back later 2024 vouchers of word "A" and a
      // later 2024 cs_ac_over entry, but not a 2024 voucher of word "B" or anything of 2025. The
      // cs_ac_over test ignores the word.
      return sameYear && ((ls == cs_ac_document_main && voucherWordMatches(*e, *l)) || ls == cs_ac_over);
    case cs_fa_ledger:
      return ls == cs_ac_beginbalance || ls == cs_ac_document_main || ls == cs_fa_ledger_year || ls == cs_fa_ledger_mv;
    default: return false;
  }
}

// Pairwise form of the test that pickPostNode makes through its index. The walk stops at entry
// itself, so entries behind it have no say; for an entry that is not in the list the whole list
// counts as earlier.
bool postNodeBlocked(const TCashDataNode* head, const TCashDataNode* entry) {
  for (const TCashDataNode* e = head; e && e != entry; e = e->next)
    if (postNodeInFlight(*e) && postDataDependsOn(e, entry)) return true;
  return false;
}

// Returns the first entry in queue order that may be posted now, or null when all are refused,
// held back or still waiting for the server. It may change flags but does not stamp the send time,
// which postNewDataToServer does. The caller must hold the post lock for as long as it uses the
// returned pointer.
TCashDataNode* pickPostNode(TCashDataNode* head, uint64_t now, uint64_t timeout, int32_t openBook) {
  // Only entries in flight hold later ones back: the walk indexes those met so far, so each
  // later entry is tested in constant time, not against every earlier entry.
  TInFlightIndex inFlight;
  for (TCashDataNode* e = head; e; e = e->next) {
    const uint16_t flag = e->d.base.flag;
    if (!(flag & cdf_PostRejected) && !inFlight.blocks(*e)) {
      // With a timeout of 30000, an entry posted at tick 100000 becomes due at 130000. An unsent
      // entry does not wait for this: it is returned below without looking at due.
      const bool due = now - e->lastPostToServerTick >= timeout;
      if (!(flag & cdf_PostReceived)) {
        if (!(flag & cdf_PostSent)) return e;
        if (due) {
          logSyncObservation("resendNoAck sc=" + IntText(e->sceneIndex) + " sn=" + UIntText(e->d.base.sn));
          return e;
        }
      } else if (due && !(openBook > 0 && e->shop_id > 0 && e->shop_id != openBook)) {
        // Both bits are cleared so that the entry starts a fresh round. If Received stayed set, a
        // resend would be taken for acknowledged before its own reply came.
        e->d.base.flag &= uint16_t(~(cdf_PostReceived | cdf_PostSent));
        logSyncObservation("resendNoUp sc=" + IntText(e->sceneIndex) + " sn=" + UIntText(e->d.base.sn));
        return e;
      }
    }
    // Reached by entries that were not picked. Refused ones are indexed as well, although they
    // were skipped above, so that their dependants behind them keep waiting.
    if (flag & kEntryBits) inFlight.add(*e);
  }
  return nullptr;
}

bool postEntryIsVerification(const TCashDataNode& entry) { return firstAppendWord(entry) == 1; }

// Fields are joined with "_@_": scene, serial number, option, then the edit key, a 0 or 1 marker
// and the row text. Option 3 ends after the option, so scene 12 with serial number 345 gives
// "12_@_345_@_3". The marker is 1 for an index-only edit and 0 otherwise.
std::string buildPostBody(const TCashDataNode& entry) {
  const uint8_t option = entry.isClientEditOption();
  const std::string head = IntText(entry.sceneIndex) + "_@_" + UIntText(entry.d.base.sn) + "_@_";
  if (option == 3) return head + "3";
  const std::string keyed = head + IntText(option) + "_@_" + UIntText(entry.d.base.client_updated_at);
  // A verification edit sends the voucher's identity and three fields taken from its data instead
  // of the whole voucher text. Other options of a voucher marked this way still go through the
  // general path below.
  if (option == 2 && entry.sceneIndex == cs_ac_document_main && postEntryIsVerification(entry)) {
    const std::string& data = entry.strValue.data_json;
    return keyed + "_@_0_@_" + "I" + IntText(entry.d.base.id) + "|E" + UIntText(entry.d.base.sn) + "|is_verify:1" +
           "|shop_id:" + IntText(entry.shop_id) + "|year:" + IntText(entry.year) + "|hu:" + rowPackOrFieldText(data, "hu") +
           "|hh:" + rowPackOrFieldText(data, "hh") + "|hw:" + rowPackOrFieldText(data, "hw");
  }
  if (entry.d.base.flag & cdf_IndexOnlyEdit) return keyed + "_@_1_@_" + entry.asData(cdt_formatstring, true);
  std::string text = entry.asData(cdt_formatstring, false);
  // The voucher text receives the id and serial number of the entry itself, so that the body and
  // its leading fields name the same row.
  if (entry.sceneIndex == cs_ac_document_main) text = voucherBodySetIds(text, entry.d.base.id, entry.d.base.sn);
  return keyed + "_@_0_@_" + text;
}

// For each UTF-16 unit the 32-bit value is rotated left by 5 and xored with the unit. "ab" gives
// 97, then 3104 xor 98 = 3138. An empty body gives 0, a character outside the basic plane counts
// as two units, and the signed result can be negative in the request.
int32_t postInfoHash(std::string_view body) {
  uint32_t h = 0;
  for (char16_t u : utf8ToUtf16(body)) h = ((h << 5) | (h >> 27)) ^ uint32_t(u);
  return int32_t(h);
}

// Each edit gets a larger key than the one before, even within one clock tick or after the tick
// count restarted: at tick 5000 a key of 4000 becomes 5000, a key of 5000 becomes 5001 and a key
// of 9000 becomes 9001. A row marked as deleted keeps its key.
void touchClientUpdatedAt(TCashDataNode* row) {
  if (!row || (row->d.base.flag & cdf_ClientDelete)) return;
  uint64_t now = TickCount64();
  if (now == 0) now = 1;
  uint64_t& key = row->d.base.client_updated_at;
  key = now > key ? now : key + 1;
}

void logSyncObservation(const std::string& text) {
  if (LogLevel.load() >= 2) WriteLog(text, "同步落库观察", 2);
}

// ---- the queue of the engine ----------------------------------------------------------------------

TCashDataNode* TCashData::takePostNode() {
  // Takes no lock itself; addOnePostDataToList calls it with the post lock held. init is needed
  // because a pooled node still carries the row it last held: returnPostNode clears nothing but
  // the link.
  TCashDataNode* node;
  if (FPool_CashDataNode.empty()) {
    node = new TCashDataNode;
  } else {
    node = FPool_CashDataNode.back();
    FPool_CashDataNode.pop_back();
  }
  node->init();
  return node;
}

// The node must already be unlinked. It goes back to the pool rather than being freed, so its
// address can soon stand for another entry; onPostReply allows for that.
void TCashData::returnPostNode(TCashDataNode* node) {
  if (!node) return;
  node->next = nullptr;
  FPool_CashDataNode.push_back(node);
}

// Needs the post lock held by the caller; dequeuePostDataBySn is the form that takes the lock
// itself. Removes the first match and invalidates pointers to that entry. Serial number 0 means
// "none" and matches nothing.
bool TCashData::removePostDataBySn(uint64_t sn) {
  if (sn == 0) return false;
  TCashDataNode* prev = nullptr;
  for (TCashDataNode* e = FPostToServerData; e; prev = e, e = e->next) {
    if (e->d.base.sn != sn) continue;
    if (prev) prev->next = e->next;
    else FPostToServerData = e->next;
    // Without this the next append would link its node behind a pooled one and be lost to the
    // queue. Removing the sole entry leaves both head and tail null.
    if (FPostToServerDataLast == e) FPostToServerDataLast = prev;
    returnPostNode(e);
    return true;
  }
  return false;
}

void TCashData::dequeuePostDataBySn(uint64_t sn) {
  if (sn == 0) {
    WriteLog("凭证落库排查 tryDequeue skip sn=0", "凭证落库排查", 2);
    return;
  }
  TSpinLockGuard post(FPostToServerDataLock);
  if (!post.Held()) return;
  WriteLog("凭证同步队 修复后路径 dequeueBySn sn=" + UIntText(sn), "凭证同步队", 2);
  logSyncObservation((removePostDataBySn(sn) ? "up sn=" : "upMiss sn=") + UIntText(sn));
}

// Walks the live list without locking, so callers hold the post lock. Counting is linear in the
// queue's length.
std::string TCashData::postQueueStatusText() {
  const TCashDataNode* head = FPostToServerData;
  if (!head) return "empty";
  size_t n = 0;
  for (const TCashDataNode* e = head; e; e = e->next) ++n;
  const uint16_t f = head->d.base.flag;
  std::string text = "qLen=" + std::to_string(n) + " headScene=" + sceneNameOf(*head) + " headId=" + IntText(head->d.base.id) +
                     " headSn=" + UIntText(head->d.base.sn) + " waitUser=" + ((f & cdf_PostRejected) ? "1" : "0") +
                     " received=" + ((f & cdf_PostReceived) ? "1" : "0") + " sent=" + ((f & cdf_PostSent) ? "1" : "0");
  if (const TCashDataNode* second = head->next)
    text += " nextScene=" + sceneNameOf(*second) + " nextId=" + IntText(second->d.base.id) +
            " nextSn=" + UIntText(second->d.base.sn);
  return text;
}

void TCashData::addOnePostDataToList(const TCashDataNode& row) {
  const int32_t scene = row.sceneIndex;
  if (scene == cs_user_actions || scene == cs_person || scene == cs_ac_docment_draft) return;
  WriteLog("进入TCashData.addOnePostDataToList", "数据保存", 2);
  if (!row.isNeedPostToServer()) return;
  TSpinLockGuard post(FPostToServerDataLock);
  if (!post.Held()) return;
  const uint64_t sn = row.d.base.sn;
  // A row already queued under the same serial number is replaced in place, so the queue holds the
  // latest content once and the entry keeps its turn. Rows with serial number 0 are not merged but
  // appended.
  TCashDataNode* same = FPostToServerData;
  while (same && same->d.base.sn != sn) same = same->next;
  if (same && sn != 0) {
    // The row assignment overwrites the link as well, so it is saved and restored; otherwise the
    // rest of the queue would be cut off.
    TCashDataNode* next = same->next;
    *same = row;
    same->next = next;
    same->lastPostToServerTick = 0;
    // Clearing the delivery bits makes the new content count as unsent, even if the older content
    // was already posted, acknowledged or refused.
    same->d.base.flag &= uint16_t(~kEntryBits);
    logSyncObservation("replace sc=" + IntText(scene) + " sn=" + UIntText(sn) + " key=" + UIntText(row.d.base.client_updated_at));
    return;
  }
  // Taken before the new node is linked, so the log line below shows the queue as the row found
  // it.
  const std::string status = postQueueStatusText();
  TCashDataNode* node = takePostNode();
  *node = row;
  node->next = nullptr;
  node->lastPostToServerTick = 0;
  node->d.base.flag &= uint16_t(~kEntryBits);
  const std::string name = sceneNameOf(row), id = IntText(row.d.base.id), sns = UIntText(sn);
  const uint16_t f = row.d.base.flag;
  WriteLog("加入提交同步队列 " + name + "  id=" + id + "  sn=" + sns + "  data=" + LogData(row.strValue.data_json),
           "同步数据流向排查", 2);
  WriteLog("凭证同步队 enqueue id=" + id + " sn=" + sns + " scene=" + name + " optNew=" + ((f & cdf_ClientAdd) ? "1" : "0") +
               " optEdit=" + ((f & cdf_ClientEdit) ? "1" : "0") + " optDel=" + ((f & cdf_ClientDelete) ? "1" : "0"),
           "凭证同步队", 2);
  WriteLog("凭证落库排查 enqueue scene=" + name + " id=" + id + " sn=" + sns + " " + status, "凭证落库排查", 2);
  if (!FPostToServerData) FPostToServerData = node;
  else FPostToServerDataLast->next = node;
  FPostToServerDataLast = node;
}

// The request must name the entry's own book and year, since the user may have switched since the
// edit. With 2025 open, a 2024 entry of a slot of table type 3 is sent with year=2024; for other
// slots the year parameter is left as it was.
std::string TCashData::postRequestPrefix(const TCashDataNode& entry) {
  std::string prefix = cacheServerQueryParams();
  if (entry.shop_id > 0) prefix = replaceQueryValue(prefix, "shop_id", IntText(entry.shop_id));
  const TCashSceneData* own = sceneSlot(entry.sceneIndex);
  if (own && own->FTableType == 3 && entry.year > 0 && entry.year != FYear.load())
    prefix = replaceQueryValue(prefix, "year", IntText(entry.year));
  return prefix;
}

// One call posts at most one entry. The entry stays queued after sending: a good reply marks it
// received, and the write-back removes it through dequeuePostDataBySn. If saveUnpostedEdits
// reports false, nothing is posted in this call.
void TCashData::postNewDataToServer() {
  if (!cacheIsClientConnected()) return;
  if (!saveUnpostedEdits()) return;
  TSpinLockGuard post(FPostToServerDataLock);
  if (!post.Held() || !FPostToServerData) return;
  TCashDataNode* e = pickPostNode(FPostToServerData, TickCount64(), kPostResendMs, FShopID.load());
  if (!e) return;
  const uint64_t sn = e->d.base.sn;
  const std::string sns = UIntText(sn);
  // An entry without a positive id, or below without an edit option, cannot be posted and is taken
  // out of the queue. That uses up this call; the next entry gets its turn on the next one.
  if (e->d.base.id <= 0) {
    logSyncObservation("dropBad sn=" + sns);
    WriteLog("没有有效数据，直接清理掉这个节点  " + sns, "同步数据流向排查", 2);
    removePostDataBySn(sn);
    return;
  }
  const uint8_t option = e->isClientEditOption();
  if (option == 0) {
    logSyncObservation("dropOpt sn=" + sns + " opt=0");
    WriteLog("操作符不在有效范围，这个节点直接清理掉  " + sns + "  option=0", "同步数据流向排查", 2);
    removePostDataBySn(sn);
    return;
  }
  const std::string name = sceneNameOf(*e), id = IntText(e->d.base.id);
  logSyncObservation("post sc=" + IntText(e->sceneIndex) + " sn=" + sns + " opt=" + IntText(option) +
                     " key=" + UIntText(e->d.base.client_updated_at) + " head=" + UIntText(FPostToServerData->d.base.sn));
  WriteLog("队列里的数据同步到服务器 " + name + "  id=" + id + "  sn=" + sns, "同步数据流向排查", 2);
  WriteLog("凭证落库排查 postSend scene=" + name + " id=" + id + " sn=" + sns + " option=" + IntText(option) + " " +
               postQueueStatusText(),
           "凭证落库排查", 2);
  const std::string body = buildPostBody(*e);
  e->d.base.flag |= cdf_PostSent;
  e->lastPostToServerTick = TickCount64();
  const std::string data = postRequestPrefix(*e) + "&info=" + IntText(postInfoHash(body)) + "_@@_" + body;
  WriteLog("提交同步数据 " + LogData(data), "同步数据流向排查", 2);
  // The reply can come after the engine has gone, so the callbacks hold the gate weakly and do
  // nothing once it has expired. They carry the node's address and serial number just to recognise
  // the entry again; onPostReply does not read through the address before finding it in the queue.
  std::weak_ptr<TEngineGate> gate = FGate;
  auto reply = [gate, e, sn](bool success) {
    return [gate, e, sn, success](const std::string& text) {
      if (auto g = gate.lock()) g->run([&](TCashData& engine) { engine.onPostReply(e, sn, text, success); });
    };
  };
  if (!cacheAjax("cash\\clientpostdata", data, reply(true), reply(false), false)) {
    // Nothing left the client, so the Sent bit is taken back and the entry can be picked again on
    // the next call instead of waiting for the resend time.
    e->d.base.flag &= uint16_t(~cdf_PostSent);
    logSyncObservation("ajaxSkip sn=" + sns);
    WriteLog("提交同步数据未发出  sn=" + sns, "同步数据流向排查", 2);
    WriteLog("凭证同步队 ajaxNotSent sn=" + sns, "凭证同步队", 2);
  }
}

void TCashData::onPostReply(TCashDataNode* node, uint64_t sn, const std::string& reply, bool success) {
  TSpinLockGuard post(FPostToServerDataLock);
  if (!post.Held()) return;
  const std::string sns = UIntText(sn);
  // A failed request leaves the entry as it is, with Sent still set. pickPostNode then sends it
  // again once the resend time has passed, which keeps a broken connection from being retried on
  // every tick.
  if (!success) {
    logSyncObservation("ajaxFail sn=" + sns + " " + LogData(reply, 40));
    WriteLog("提交同步数据协议失败 " + LogData(reply) + "  sn=" + sns, "同步数据流向排查", 2);
    WriteLog("凭证落库排查 ajaxError sn=" + sns + " res=" + LogData(reply, 160) + " " + postQueueStatusText(),
             "凭证落库排查", 2);
    return;
  }
  TCashDataNode* e = FPostToServerData;
  while (e && e != node) e = e->next;
  // The address alone is not enough, because a pooled node may meanwhile hold another row; the
  // serial number must agree too. A reply to an entry that has been refused changes nothing.
  if (!e || e->d.base.sn != sn || (e->d.base.flag & cdf_PostRejected)) return;
  e->d.base.flag |= cdf_PostReceived;
  const std::string name = sceneNameOf(*e), id = IntText(e->d.base.id);
  logSyncObservation("ajax200 sn=" + sns);
  WriteLog("服务器已经接收" + name + "  id=" + id + "  sn=" + sns, "同步数据流向排查", 2);
  WriteLog("凭证同步队 serverReceived sn=" + sns + " id=" + id, "凭证同步队", 2);
  WriteLog("凭证落库排查 ajax200 scene=" + name + " id=" + id + " sn=" + sns + " resLen=" +
               std::to_string(utf8Length(reply)) + " resHead=" + LogData(reply, 80) + " " + postQueueStatusText(),
           "凭证落库排查", 2);
}

// Replaces the whole flag word rather than adding bits. It takes the slot lock, which comes before
// the post lock, so callers must have released the post lock first.
void TCashData::setSlotRowFlagsBySn(int32_t scene, uint64_t sn, uint16_t flags) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return;
  std::lock_guard lock(slot->FLock);
  if (TCashDataNode* row = slot->getCachIndexBySn(sn, false)) row->d.base.flag = flags;
  slot->markChanged();
}

// The caller holds the post lock. Retry and abandon both act on this entry, so several refusals
// are settled one at a time in queue order.
TCashDataNode* TCashData::firstRefusedEntry() {
  TCashDataNode* e = FPostToServerData;
  while (e && !(e->d.base.flag & cdf_PostRejected)) e = e->next;
  return e;
}

bool TCashData::postRefusedFor(int32_t scene, int32_t id) {
  if (id == 0) return false;
  TSpinLockGuard post(FPostToServerDataLock);
  if (!post.Held()) return false;
  for (const TCashDataNode* e = FPostToServerData; e; e = e->next)
    if (e->sceneIndex == scene && e->d.base.id == id && (e->d.base.flag & cdf_PostRejected)) return true;
  return false;
}

// Needs the post lock held, because the last line reads the queue through postQueueStatusText.
void TCashData::logUserChoice(const char* observation, const char* choice, const char* operation, uint64_t sn) {
  const std::string sns = UIntText(sn);
  logSyncObservation(std::string(observation) + " sn=" + sns);
  WriteLog(std::string("用户选择") + choice + "同步  sn=" + sns, "同步数据流向排查", 2);
  WriteLog(std::string("凭证同步队 修复后路径 ") + operation + " sn=" + sns, "凭证同步队", 2);
  WriteLog(std::string("凭证落库排查 ") + operation + " sn=" + sns + " " + postQueueStatusText(), "凭证落库排查", 2);
}

namespace {

// abandonCashSync treats ids from here up, and those of 0 or less, as rows the server never
// stored: 1000000005 is local, 42 is a server row.
constexpr int32_t kLocalIdFloor = 1000000000;

// The server version an entry's edit was made on: a voucher's body names it, other rows keep it.
uint64_t entryBaseKey(const TCashDataNode& e) {
  if (e.sceneIndex == cs_ac_document_main)
    if (const uint64_t key = voucherBodyUpdatedAt(e.strValue.data_json); key != 0) return key;
  return e.d.base.server_updated_at;
}

// The row, or the entry, made on another version: what it posts is then based on that one.
void rebaseOnVersion(TCashDataNode& row, int32_t scene, uint64_t key) {
  row.d.base.server_updated_at = key;
  if (scene == cs_ac_document_main && voucherBodyUpdatedAt(row.strValue.data_json) != 0) {
    // The flag word is put back after setData, so the row keeps its pending edit whatever setData
    // does to the flags. A voucher body that names no version is left as it is.
    const uint16_t flags = row.d.base.flag;
    row.setData(voucherBodySetUpdatedAt(row.strValue.data_json, key));
    row.d.base.flag = flags;
  }
}

}  // namespace

// Builds a copy showing the server's content, for comparison with the user's edit; the cached row
// is not changed. An empty node is returned when no version is held or the row is not found. The
// version lock is released before the row is looked up.
TCashDataNode TCashData::refusedRowServerVersion(int32_t scene, int32_t id) {
  TServerVersion held;
  {
    std::lock_guard lock(FServerVersionLock);
    auto it = FServerVersions.find({scene, id});
    if (it == FServerVersions.end()) return {};
    held = it->second;
  }
  TCashDataNode row = getCashIndexExByID(TCashSceneStyle(scene), id, true);
  if (row.d.base.id <= 0) return {};
  row.next = nullptr;
  row.setData(held.item);
  row.d.base.server_updated_at = held.key;
  return row;
}

void TCashData::askServerVersion(int32_t scene, int32_t id) {
  const std::string key = registerServerFetch(nullptr, {}, scene == cs_ac_document_main, scene, {id});
  const std::string data =
      cacheServerQueryParams() + "&key=" + key + "&scene=" + IntText(scene) + "&ids=" + IntText(id);
  WriteLog("凭证落库排查 askServerVersion scene=" + IntText(scene) + " id=" + IntText(id), "凭证落库排查", 2);
  // The fetch is registered before the request goes out, so a reply finds it in place. If the
  // request was not sent no reply will come, and the registration is removed again.
  if (!cacheAjax("cash\\getSourceData", data, nullptr, nullptr, true)) {
    std::lock_guard lock(FGetServerCallBackLock);
    const int32_t k = TextToInt32Def(key, 0);
    std::erase_if(FGetServerCallBack, [k](const TGetServerCashDataCallBack& f) { return f.key == k; });
  }
}

// Slot lock held; takes the post lock after it, as the write-back does.
bool TCashData::holdServerVersionOfRefusedEdit(int32_t scene, const TCashDataNode& row, const std::string& item,
                                               uint64_t key) {
  // True means a refused edit of this row is still queued, so the server's content must not
  // replace the user's; false means no such entry was found or the post lock was not obtained. The
  // base is copied under the lock because the entry may leave the queue afterwards.
  uint64_t base = 0;
  {
    TSpinLockGuard post(FPostToServerDataLock);
    if (!post.Held()) return false;
    const TCashDataNode* e = FPostToServerData;
    while (e && !(e->sceneIndex == scene && e->d.base.sn == row.d.base.sn && (e->d.base.flag & cdf_PostRejected)))
      e = e->next;
    if (!e) return false;
    base = entryBaseKey(*e);
  }
  // With a base of 100, an item of key 100 is no news and is not held, though the answer is still
  // true. An item of key 101 is held, replacing any held earlier for the row.
  if (key <= base) return true;
  {
    std::lock_guard lock(FServerVersionLock);
    FServerVersions[{scene, row.d.base.id}] = TServerVersion{key, item};
  }
  WriteLog("凭证落库排查 serverVersion held scene=" + IntText(scene) + " id=" + IntText(row.d.base.id) +
               " key=" + UIntText(key) + " base=" + UIntText(base),
           "凭证落库排查", 2);
  // Just noted here, as the slot lock is still held; the hook runs later from
  // announceChangedVouchers.
  if (scene == cs_ac_document_main) noteVoucherChanged(row.d.base.id, false);
  return true;
}

void TCashData::noteVoucherChanged(int32_t id, bool byChoice) {
  if (id <= 0) return;
  std::lock_guard lock(FServerVersionLock);
  FChangedVouchers.emplace_back(id, byChoice);
}

void TCashData::announceChangedVouchers() {
  // The list is swapped out under the lock and the hooks run after it is released, so a hook may
  // itself lead to noteVoucherChanged without blocking on this lock. Changes are announced in the
  // order noted, without merging repeats; with no hook set they are dropped.
  std::vector<std::pair<int32_t, bool>> changed;
  {
    std::lock_guard lock(FServerVersionLock);
    changed.swap(FChangedVouchers);
  }
  if (changed.empty()) return;
  const TCacheVoucherHooks voucher = cacheVoucherHooks();
  if (!voucher.voucherRowChanged) return;
  for (const auto& [id, byChoice] : changed) voucher.voucherRowChanged(id, byChoice);
}

// 重试 of an edit whose row the server holds in a newer version that the user has been shown:
// the edit is posted on top of that version, so the server takes it as the user's answer to the
// other change. Without a newer version held, the same post is sent again.
void TCashData::retryCashSync() {
  // Works in two steps because the slot lock must not be taken inside the post lock: the entry is
  // changed first and its values copied out, then the cached row is brought into line.
  int32_t scene = 0, id = 0;
  uint64_t sn = 0, newer = 0;
  uint16_t flags = 0;
  {
    TSpinLockGuard post(FPostToServerDataLock);
    TCashDataNode* e = post.Held() ? firstRefusedEntry() : nullptr;
    if (!e) return;
    e->d.base.flag &= uint16_t(~kEntryBits);
    e->lastPostToServerTick = 0;
    scene = e->sceneIndex;
    id = e->d.base.id;
    sn = e->d.base.sn;
    flags = e->d.base.flag;
    {
      // Here the version lock is taken inside the post lock, so code holding the version lock must
      // not go on to take the post lock.
      std::lock_guard lock(FServerVersionLock);
      auto it = FServerVersions.find({scene, id});
      if (it != FServerVersions.end()) {
        if (it->second.key > entryBaseKey(*e)) newer = it->second.key;
        // The held version is used up by the retry whether or not it is newer. If the edit is
        // refused again, a version has to be held anew.
        FServerVersions.erase(it);
      }
    }
    if (newer != 0) rebaseOnVersion(*e, scene, newer);
    logUserChoice("retry", "重试", "retryCashSync", sn);
  }
  if (sn == 0) {
    WriteLog("凭证落库排查 retryCashSync abort sn<=0 scene=" + IntText(scene), "凭证落库排查", 2);
    return;
  }
  if (newer != 0) {
    WriteLog("凭证落库排查 retryCashSync onNewer sn=" + UIntText(sn) + " key=" + UIntText(newer), "凭证落库排查", 2);
    // The cached row is rebased like the entry; otherwise the next edit of the row would again be
    // posted on the old version.
    if (TCashSceneData* slot = sceneSlot(scene)) {
      std::lock_guard lock(slot->FLock);
      if (TCashDataNode* row = slot->getCachIndexBySn(sn, false)) rebaseOnVersion(*row, scene, newer);
    }
  }
  setSlotRowFlagsBySn(scene, sn, flags);
  if (scene == cs_ac_document_main) {
    noteVoucherChanged(id, true);
    announceChangedVouchers();
  }
}

// 放弃 gives up the user's change, never the server's row: a row the server never stored is
// hidden (abandoned), an edit or deletion of a stored row makes way for the server's version,
// taken from the one held since the refusal or fetched again when the row is next read.
void TCashData::abandonCashSync() {
  // The entry leaves the queue first, so the edit can no longer be posted while the row is being
  // restored. Scene, id and serial number are copied out before that, because the node goes back
  // to the pool.
  int32_t scene = 0, id = 0;
  uint64_t sn = 0;
  {
    TSpinLockGuard post(FPostToServerDataLock);
    TCashDataNode* e = post.Held() ? firstRefusedEntry() : nullptr;
    if (!e) return;
    scene = e->sceneIndex;
    id = e->d.base.id;
    sn = e->d.base.sn;
    logUserChoice("abandon", "放弃", "abandonCashSync", sn);
    removePostDataBySn(sn);
  }
  if (sn == 0) {
    WriteLog("凭证落库排查 abandonCashSync abort sn<=0 scene=" + IntText(scene) + " 缓存NeedPost可能仍在", "凭证落库排查",
             2);
    return;
  }
  TServerVersion held;
  {
    std::lock_guard lock(FServerVersionLock);
    auto it = FServerVersions.find({scene, id});
    if (it != FServerVersions.end()) {
      held = std::move(it->second);
      FServerVersions.erase(it);
    }
  }
  if (id <= 0 || id >= kLocalIdFloor) {
    setSlotRowFlagsBySn(scene, sn, cdf_PostAbandoned | cdf_ClientChanged);
    return;
  }
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return;
  int32_t shop = 0, year = 0;
  uint64_t since = 0;
  {
    std::lock_guard lock(slot->FLock);
    TCashDataNode* row = slot->getCachIndexBySn(sn, false);
    if (!row) return;
    row->fetchingTick = 0;
    if (!held.item.empty()) {
      row->setData(held.item);
      row->d.base.server_updated_at = held.key;
      row->d.base.flag = cdf_DataPresent | cdf_ServerChanged;
    } else {
      // Without a held version the edited content is still in the row, so it is marked stale
      // rather than present.
      row->d.base.flag = cdf_DataStale | cdf_ServerChanged;
    }
    // The row's index fields may hold the edit as well: the server's are asked for again.
    const uint64_t key = row->d.base.server_updated_at;
    // One below the row's version, so that this version lies after the starting point: key 500
    // asks from 499. The test for 0 keeps the unsigned value from wrapping to a huge one.
    since = key > 0 ? key - 1 : 0;
    shop = slot->FShop_id;
    year = slot->FYear;
    slot->clearBuiness();
    slot->markChanged();
  }
  // Sent after the slot lock is released, with the slot's book and year copied under it, so the
  // request matches the slot the row was found in.
  requestSceneDiffSince(shop, year, scene, since);
  WriteLog("凭证落库排查 abandonCashSync keepServer scene=" + IntText(scene) + " id=" + IntText(id) +
               " held=" + (held.item.empty() ? "0" : "1"),
           "凭证落库排查", 2);
  if (scene == cs_ac_document_main) {
    views().docQueryForgetDocument(id);
    noteVoucherChanged(id, true);
    announceChangedVouchers();
  }
}
