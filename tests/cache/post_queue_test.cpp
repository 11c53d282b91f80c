// The post-back queue: bodies and their hash, the dependency rules, the sending walk, resends,
// replies on another thread, retry and abandon, and the request prefix.
#include "support/test_paths.h"
#include "cache/post_queue.h"

#include <cstdio>
#include <random>
#include <thread>

#include "cache/row_readers.h"
#include "cache/voucher_keys.h"
#include "cache/voucher_text.h"
#include "engine_fixture.h"
#include "runtime/hex_text.h"
#include "runtime/utf.h"
#include "support/temp_dir.h"

namespace {

using TPost = CacheEngineTest;

TCashDataNode entry(TCashSceneStyle scene, int32_t id, uint64_t sn, uint16_t flag) {
  TCashDataNode e;
  e.sceneIndex = scene;
  e.d.base.id = id;
  e.d.base.sn = sn;
  e.d.base.flag = flag;
  return e;
}

TEST_F(TPost, BodiesOfEveryKind) {
  TCashDataNode del = entry(cs_ac_memo, 5, 555, 0x0C44);
  // A body is the scene number, serial number and option, then for adds and edits the client
  // update key, the level-only mark and the packed row. A delete stops after the option, because
  // the serial number is enough to name the row.
  EXPECT_EQ(buildPostBody(del), "33_@_555_@_3");

  TCashDataNode verify = entry(cs_ac_document_main, 5, 555, 0x0424);
  // A first append value of 1 makes this a verification post: id, serial number, is_verify, book
  // and year are written, followed by the data text as it stands.
  verify.d.base.append_data[0] = 1;
  verify.d.base.client_updated_at = 99;
  verify.shop_id = 12;
  verify.year = 2024;
  verify.strValue.data_json = "hu:2|hh:7|hw:好";
  EXPECT_EQ(buildPostBody(verify),
            "63_@_555_@_2_@_99_@_0_@_I5|E555|is_verify:1|shop_id:12|year:2024|hu:2|hh:7|hw:好");

  // 0x04A4 is a level-only edit. The fifth field becomes 1, and level, code and parent go out with
  // the extra text and the data text, while the name is left out although the entry has one.
  TCashDataNode level = entry(cs_ac_code, 7, 70, 0x04A4);
  level.d.base.client_updated_at = 5;
  level.d.level.level = 2;
  level.strValue.level_code = "100101";
  level.d.level.parent_id = 6;
  level.strValue.fetch_text = "not sent";
  level.strValue.index_more = "fa:1";
  level.strValue.data_json = "memo:x";
  EXPECT_EQ(buildPostBody(level), "60_@_70_@_2_@_5_@_1_@_I7|E70|L2|C100101|P6|fa:1|memo:x");

  TCashDataNode add = entry(cs_ac_memo, 1000000001, 9, 0x0414);
  add.d.base.client_updated_at = 3;
  add.strValue.fetch_text = "备注";
  add.strValue.fetch_user_code = "u";
  add.strValue.data_json = "memo:x";
  EXPECT_EQ(buildPostBody(add), "33_@_9_@_1_@_3_@_0_@_I1000000001|E9|Uu|T备注|memo:x");

  TVoucherNewADoc doc;
  InitVoucherNewADoc(doc, false);
  // Two body values to follow through the packing: hb must arrive as 3, while hdc is set to 9 so
  // that its removal shows as 0.
  doc.num[size_t(voucherNewAKeySlot("hb"))] = 3;
  doc.num[size_t(voucherNewAKeySlot("hdc"))] = 9;
  TCashDataNode voucher = entry(cs_ac_document_main, 5, 555, 0x0424);
  voucher.d.base.client_updated_at = 4;
  // The first four values are written in front of the body as month 3, document_pzzid 2,
  // document_no 17 and status 1.
  voucher.strValue.fetch_client_ext = {"3", "2", "17", "1", ""};
  voucher.strValue.data_json = EncodeVoucherNewA(doc, false);
  const std::string body = buildPostBody(voucher);
  const std::string head = "63_@_555_@_2_@_4_@_0_@_I5|E555|month:3|document_pzzid:2|document_no:17|status:1|";
  ASSERT_EQ(body.substr(0, head.size()), head);
  const std::string compact = body.substr(head.size());
  EXPECT_EQ(rowFieldInt(compact, "id", 0), 5);        // the row's id and serial number go into the body
  EXPECT_EQ(rowFieldUInt64(compact, "client_sn", 0), 555u);
  EXPECT_EQ(rowFieldInt(compact, "hdc", 0), 0);       // and the client voucher number goes
  EXPECT_EQ(rowFieldInt(compact, "hb", 0), 3);
}

// The post hash and the text signature agree with tests/peer/cache_hashes.py on random texts.
TEST(PostHash, AgreesWithTheIndependentScript) {
  std::mt19937 rng(20240611);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  std::vector<std::string> texts = {"", "63_@_1_@_3", "𠀀", "I5|T现金"};
  for (int i = 0; i < 300; ++i) {
    std::string t;
    const uint32_t n = pick(0, 60);
    for (uint32_t k = 0; k < n; ++k) {
      // The ranges cover different lengths: in UTF-8 the first takes one byte per character, the
      // second three and the last two four. Those last two also need two units in UTF-16, so a
      // hash that counts other units than the script would differ.
      switch (pick(0, 3)) {
        case 0: utf8Append(t, pick(0x20, 0x7E)); break;
        case 1: utf8Append(t, pick(0x4E00, 0x9FFF)); break;
        case 2: utf8Append(t, pick(0x20000, 0x2A6DF)); break;
        default: utf8Append(t, pick(0x1F600, 0x1F64F)); break;
      }
    }
    texts.push_back(t);
  }
  TTempDir dir;
  std::string input;
  for (const std::string& t : texts) {
    // Hex keeps each text on one line of plain ASCII whatever it contains, and the empty text
    // becomes an empty line, so each output line belongs to the text at the same place.
    input += HexBytes(reinterpret_cast<const unsigned char*>(t.data()), t.size(), false) + '\n';
  }
  WriteWholeFile(dir.file("in.txt"), input);
  const std::string command =
      "python3 " + std::string(QhTestSourceDir()) + "/tests/peer/cache_hashes.py < " + dir.file("in.txt");
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  // pclose gives the script's exit status, so a script that failed half way is caught here and
  // does not show up as odd mismatches further down.
  ASSERT_EQ(pclose(pipe), 0);
  size_t line = 0, negative = 0, pos = 0;
  for (; line < texts.size(); ++line) {
    const size_t end = output.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    const std::string expected = output.substr(pos, end - pos);
    pos = end + 1;
    const int32_t info = postInfoHash(texts[line]);
    negative += info < 0;
    EXPECT_EQ(std::to_string(info) + " " + TCashSceneData::textSignature(texts[line]), expected) << line;
  }
  // The hash is a signed 32-bit number. A wrong sign would go unnoticed if no text gave a negative
  // one, so at least one must.
  EXPECT_GT(negative, 0u);
}

TEST(PostRules, WhichEntryWaitsForWhich) {
  struct TSide {
    TCashSceneStyle scene;
    int32_t shop;
    uint16_t year;
    uint64_t sn;
    std::string word;
    int32_t id;
  };
  // e stands ahead in the queue and l behind it; depends means that l has to wait while e is under
  // way.
  struct TCase {
    TSide e, l;
    bool depends;
  };
  // Between vouchers the word is compared without its outer blanks: " 3 " holds back "3", "3" does
  // not hold back "4", and an empty word holds back "4" as well. A document type is matched by its
  // id: type 3 holds back word 3 of the same book and year, but neither word 4 nor the year 2023.
  const TCase cases[] = {
      {{cs_ac_memo, 1, 0, 5, "", 1}, {cs_ac_memo, 1, 0, 5, "", 1}, true},  // one row edited twice
      {{cs_ac_memo, 1, 0, 5, "", 1}, {cs_ac_memo, 2, 0, 5, "", 1}, false},  // two books never wait
      {{cs_conf_department, 1, 0, 5, "", 1}, {cs_conf_department, 1, 0, 6, "", 2}, true},
      {{cs_ac_memo, 1, 0, 5, "", 1}, {cs_ac_memo, 1, 0, 6, "", 2}, false},
      {{cs_user, 0, 0, 5, "", 1}, {cs_shop_user, 0, 0, 6, "", 2}, true},
      {{cs_user, 0, 0, 5, "", 1}, {cs_plus_soft, 0, 0, 6, "", 2}, false},
      {{cs_plus_group, 0, 0, 5, "", 1}, {cs_plus_soft, 0, 0, 6, "", 2}, true},
      {{cs_plus_soft, 0, 0, 5, "", 1}, {cs_plus_table_data, 3, 2024, 6, "", 2}, true},  // book 0 meets any book
      {{cs_ac_huobi, 3, 0, 5, "", 1}, {cs_fa_ledger_year, 3, 0, 6, "", 2}, true},
      {{cs_ac_huobi, 3, 0, 5, "", 1}, {cs_ac_over, 3, 2024, 6, "", 2}, false},
      {{cs_ac_cashflow, 3, 0, 5, "", 1}, {cs_ac_document_main, 3, 2024, 6, "", 2}, true},
      {{cs_conf_custom, 3, 0, 5, "", 1}, {cs_ac_beginbalance, 3, 2024, 6, "", 2}, true},
      {{cs_ac_code, 3, 2024, 5, "", 1}, {cs_ac_document_main, 3, 2024, 6, "", 2}, true},
      {{cs_ac_code, 3, 2024, 5, "", 1}, {cs_ac_document_main, 3, 2023, 6, "", 2}, false},
      {{cs_ac_beginbalance, 3, 2024, 5, "", 1}, {cs_ac_beginbalance, 3, 2024, 6, "", 2}, true},
      {{cs_ac_document_type, 3, 2024, 5, "", 3}, {cs_ac_document_main, 3, 2024, 6, "3", 9}, true},
      {{cs_ac_document_type, 3, 2024, 5, "", 3}, {cs_ac_document_main, 3, 2024, 6, "4", 9}, false},
      {{cs_ac_document_type, 3, 2024, 5, "", 3}, {cs_ac_document_main, 3, 2023, 6, "3", 9}, false},
      {{cs_ac_document_main, 3, 2024, 5, " 3 ", 1}, {cs_ac_document_main, 3, 2024, 6, "3", 2}, true},
      {{cs_ac_document_main, 3, 2024, 5, "3", 1}, {cs_ac_document_main, 3, 2024, 6, "4", 2}, false},
      {{cs_ac_document_main, 3, 2024, 5, "", 1}, {cs_ac_document_main, 3, 2024, 6, "4", 2}, true},
      {{cs_ac_document_main, 3, 2024, 5, "3", 1}, {cs_ac_over, 3, 2024, 6, "", 2}, true},
      {{cs_fa_ledger, 3, 0, 5, "", 1}, {cs_fa_ledger_mv, 3, 0, 6, "", 2}, true},
      {{cs_ac_memo, 3, 0, 5, "", 1}, {cs_ac_code, 3, 2024, 6, "", 2}, false},
  };
  // The flag is 0 on both sides, so the answer rests on scene, book, year, serial number, id and
  // word, not on how far an entry has been sent.
  auto make = [](const TSide& s) {
    TCashDataNode n = entry(s.scene, s.id, s.sn, 0);
    n.shop_id = s.shop;
    n.year = s.year;
    n.strValue.fetch_client_ext[1] = s.word;
    return n;
  };
  int i = 0;
  for (const TCase& c : cases) {
    const TCashDataNode e = make(c.e), l = make(c.l);
    EXPECT_EQ(postDataDependsOn(&e, &l), c.depends) << "case " << i++;
  }
  const TCashDataNode one = make(cases[0].e);
  EXPECT_FALSE(postDataDependsOn(&one, &one));
  EXPECT_FALSE(postDataDependsOn(nullptr, &one));
}

TEST_F(TPost, ABlockedEntryHoldsBackWhatDependsOnIt) {
  auto queueRow = [&](TCashSceneStyle scene, int32_t id, uint64_t sn, const std::string& word, int32_t shop = 7) {
    TCashDataNode row = entry(scene, id, sn, 0x0424);
    row.shop_id = shop;
    row.year = 2024;
    row.strValue.fetch_client_ext[1] = word;
    engine->addOnePostDataToList(row);
  };
  engine->FShopID = 7;
  // Four entries of book 7 in 2024: document type 3 at the head, voucher 20 with word 3, voucher
  // 21 with word 4, and the close, which waits for vouchers of its year.
  queueRow(cs_ac_document_type, 3, 1, "");
  queueRow(cs_ac_document_main, 20, 2, "3");
  queueRow(cs_ac_document_main, 21, 3, "4");
  queueRow(cs_ac_over, 22, 4, "");
  // The refused head stays queued and is passed over by the sending walk, yet voucher 20 behind it
  // goes on waiting for it.
  engine->FPostToServerData->d.base.flag |= cdf_PostRejected;  // the word was refused
  // Three ticks give further entries the chance to go out, so a single call afterwards shows that
  // the others are held back and not merely late.
  tick();
  tick();
  tick();
  std::vector<std::string> sent;
  // Four characters skip the _@@_, and the next eleven are enough to tell the entry: 63_@_3_@_2_
  // is scene 63, serial number 3, option 2.
  for (const auto& call : server->calls()) sent.push_back(call.data.substr(call.data.find("_@@_") + 4, 11));
  // The voucher of word 4 goes; the close waits for it while it is in flight.
  EXPECT_EQ(sent, std::vector<std::string>{"63_@_3_@_2_"});
  queueRow(cs_ac_document_main, 23, 5, "3", 99);  // another book never waits
  tick();
  ASSERT_EQ(server->count(), 2u);
  EXPECT_NE(server->calls()[1].data.find("63_@_5_@_"), std::string::npos);
  EXPECT_NE(server->calls()[1].data.find("&shop_id=99&"), std::string::npos);

  // The same walk from the head for every entry gives the same answers.
  TSpinLockGuard lock(engine->FPostToServerDataLock);
  for (TCashDataNode* e = engine->FPostToServerData; e; e = e->next) {
    bool blocked = false;
    for (TCashDataNode* f = engine->FPostToServerData; f != e; f = f->next)
      blocked |= postNodeInFlight(*f) && postDataDependsOn(f, e);
    EXPECT_EQ(postNodeBlocked(engine->FPostToServerData, e), blocked);
  }
}

// The one-walk pick against the plain walk, which tests every entry against all before it,
// over random queues: the same entries go out in the same order.
TEST(PostRules, TheOneWalkPickAgreesWithTheNestedWalk) {
  // The plain rule that the fast pick must match. Blocked and refused entries are skipped. One
  // never sent goes at once; one sent without a reply, or received without a write-back, goes
  // again when the resend time is over.
  auto nestedPick = [](TCashDataNode* head, uint64_t now) -> TCashDataNode* {
    for (TCashDataNode* e = head; e; e = e->next) {
      if (postNodeBlocked(head, e) || (e->d.base.flag & cdf_PostRejected)) continue;
      const bool due = now - e->lastPostToServerTick >= kPostResendMs;
      if (!(e->d.base.flag & cdf_PostReceived)) {
        if (!(e->d.base.flag & cdf_PostSent) || due) return e;
      } else if (due) {
        // Both marks are cleared so that the entry counts as queued again, and the caller then
        // marks it as sent. pickPostNode has to change its list in the same way, or the two would
        // drift apart in later steps.
        e->d.base.flag &= uint16_t(~(cdf_PostReceived | cdf_PostSent));
        return e;
      }
    }
    return nullptr;
  };
  const TCashSceneStyle scenes[] = {cs_user,      cs_shop_user,        cs_plus_group,       cs_plus_soft,
                                    cs_user_soft, cs_ac_huobi,         cs_ac_cashflow,      cs_conf_custom,
                                    cs_ac_code,   cs_ac_beginbalance,  cs_ac_document_type, cs_ac_document_main,
                                    cs_ac_over,   cs_fa_ledger,        cs_fa_ledger_mv,     cs_plus_table_data,
                                    cs_ac_memo,   cs_ac_carry_over_dim};
  const uint16_t flags[] = {0x0424, 0x0424, 0x0426, 0x0526, 0x8424, 0x8426};
  std::mt19937 rng(7);
  auto any = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
  for (int round = 0; round < 400; ++round) {
    const size_t n = 1 + any(24);
    std::vector<TCashDataNode> a(n), b;
    for (TCashDataNode& e : a) {
      // Ids, serial numbers, books and years are drawn from small ranges so that entries often
      // depend on one another; with wide ranges most would be free and the two walks would agree
      // without proving much.
      e = entry(scenes[any(std::size(scenes))], int32_t(any(5)), uint64_t(any(8)), flags[any(std::size(flags))]);
      e.shop_id = int32_t(any(3));
      e.year = uint16_t(2023 + any(2));
      e.strValue.fetch_client_ext[1] = std::vector<std::string>{"", "3", "4", " 3"}[any(4)];
      // Seen from 60000, the value 50000 lies exactly 10000 back, which is just enough for a
      // resend, and 1000 lies well beyond that.
      e.lastPostToServerTick = any(2) ? 1000 : 50000;
    }
    // The copy is made before the links are set, so each list's next pointers lead into its own
    // vector and marks made in one list don't show in the other.
    b = a;
    for (size_t i = 0; i + 1 < n; ++i) {
      a[i].next = &a[i + 1];
      b[i].next = &b[i + 1];
    }
    // A picked entry is marked as sent at 60000 and is not due again in this round, so a queue of
    // at most 24 entries runs dry before the 40 steps are over.
    for (int step = 0; step < 40; ++step) {
      TCashDataNode* x = pickPostNode(&a[0], 60000, kPostResendMs);
      TCashDataNode* y = nestedPick(&b[0], 60000);
      ASSERT_EQ(x ? x - &a[0] : -1, y ? y - &b[0] : -1) << "round " << round << " step " << step;
      if (!x) break;
      x->d.base.flag |= cdf_PostSent;
      y->d.base.flag |= cdf_PostSent;
      x->lastPostToServerTick = y->lastPostToServerTick = 60000;
    }
  }
}

TEST_F(TPost, ResendsAfterTenSecondsWithoutReplyOrWriteBack) {
  put(cs_ac_memo, 5, 50, "memo").d.base.flag = 0x0424;
  engine->addOnePostDataToList(engine->getCashIndexExByID(cs_ac_memo, 5, true));
  tick();
  ASSERT_EQ(server->count(), 1u);
  // One millisecond short of the limit, so nothing goes out; the single millisecond added next
  // makes the entry due.
  clock->Advance(9999);
  tick();
  EXPECT_EQ(server->count(), 1u);
  clock->Advance(1);
  tick();
  ASSERT_EQ(server->count(), 2u);
  EXPECT_TRUE(log->has("同步落库观察|resendNoAck sc=33 sn=50"));
  // Calls are counted from 0, so this answers the second one. The join makes sure that the reply
  // has been handled before the flags are read.
  std::thread([&] { server->succeed(1); }).join();
  EXPECT_EQ(queue().at(0).d.base.flag & (cdf_PostSent | cdf_PostReceived), cdf_PostSent | cdf_PostReceived);
  clock->Advance(9999);
  tick();
  EXPECT_EQ(server->count(), 2u);
  clock->Advance(1);
  tick();
  EXPECT_EQ(server->count(), 3u);
  EXPECT_TRUE(log->has("同步落库观察|resendNoUp sc=33 sn=50"));
  EXPECT_EQ(queue().at(0).d.base.flag & (cdf_PostSent | cdf_PostReceived), cdf_PostSent);
}

// An entry of a book no longer open that the server received is not sent again: its write-back
// is dropped while another book is open, so every resend would be another duplicate post. Its
// book opened again, its pending row is queued anew and sent.
TEST_F(TPost, AReceivedEntryOfABookNotOpenIsNotSentAgain) {
  openBook(12, 2024);
  put(cs_ac_memo, 5, 50, "memo").d.base.flag = 0x0424;
  engine->addOnePostDataToList(engine->getCashIndexExByID(cs_ac_memo, 5, true));
  tick();
  ASSERT_EQ(server->count(), 1u);
  std::thread([&] { server->succeed(0); }).join();
  engine->FShopID = 34;
  for (int i = 0; i < 3; ++i) {
    clock->Advance(kPostResendMs);
    tick();
  }
  EXPECT_EQ(server->count(), 1u);
  engine->FShopID = 12;
  // Queueing the row again replaces its entry and takes off the received mark, so it goes out at
  // the next tick without waiting for the resend time.
  engine->addOnePostDataToList(engine->getCashIndexExByID(cs_ac_memo, 5, true));
  tick();
  EXPECT_EQ(server->count(), 2u);

  // One only sent, never heard of, goes again as before.
  engine->FShopID = 34;
  clock->Advance(kPostResendMs);
  tick();
  EXPECT_EQ(server->count(), 3u);
}

TEST_F(TPost, RepliesArriveOnAnotherThread) {
  put(cs_ac_memo, 5, 50, "memo").d.base.flag = 0x0424;
  engine->addOnePostDataToList(engine->getCashIndexExByID(cs_ac_memo, 5, true));
  tick();
  const std::string data = server->calls().at(0).data;
  const std::string body = data.substr(data.find("_@@_") + 4);
  // The hash covers the body behind _@@_ and not the prefix, so the same body gives the same info
  // whichever user or book is named in front.
  EXPECT_EQ(data, "token=&seller_id=0&shop_id=0&user_id=0&month=&year=&info=" + std::to_string(postInfoHash(body)) +
                      "_@@_" + body);
  EXPECT_EQ(server->calls().at(0).name, "cash\\clientpostdata");
  std::thread([&] { server->fail(0, "{\"code\":500,\"msg\":\"busy\"}"); }).join();
  EXPECT_EQ(queue().at(0).d.base.flag & cdf_PostReceived, 0);
  // Replies are logged by their shape at the everyday level.
  EXPECT_TRUE(log->has("同步落库观察|ajaxFail sn=50 <len=25 keys=code,msg>"));
  EXPECT_TRUE(log->has("同步数据流向排查|提交同步数据协议失败 <len=25 keys=code,msg>  sn=50"));
  std::thread([&] { server->succeed(0, "{\"code\":200}"); }).join();
  EXPECT_NE(queue().at(0).d.base.flag & cdf_PostReceived, 0);
  EXPECT_TRUE(log->has("凭证同步队|凭证同步队 serverReceived sn=50 id=5"));
  EXPECT_TRUE(log->has("凭证落库排查|凭证落库排查 ajax200 scene=cs_ac_memo id=5 sn=50 resLen=12 resHead=<len=12 keys=code> "
                       "qLen=1 headScene=cs_ac_memo headId=5 headSn=50 waitUser=0 received=1 sent=1"));
  // A late reply for an entry that left the queue changes nothing.
  {
    TSpinLockGuard lock(engine->FPostToServerDataLock);
    engine->removePostDataBySn(50);
  }
  server->succeed(0);
  EXPECT_TRUE(queue().empty());
  // A reply after the engine is gone does nothing.
  engine.reset();
  std::thread([&] { server->succeed(0); }).join();
}

TEST_F(TPost, NotConnectedNotSentAndDroppedEntries) {
  put(cs_ac_memo, 5, 50, "memo").d.base.flag = 0x0424;
  engine->addOnePostDataToList(engine->getCashIndexExByID(cs_ac_memo, 5, true));
  // Without a connection nothing is handed to the server and the entry is not marked as sent, so
  // no resend wait begins.
  server->connected = false;
  tick();
  EXPECT_EQ(server->count(), 0u);
  EXPECT_EQ(queue().at(0).d.base.flag & cdf_PostSent, 0);
  server->connected = true;
  // Connected, but the call is not taken. The sent mark has to stay off so that the entry goes out
  // at the next tick and does not wait ten seconds for a reply that can't come.
  server->accept = false;
  tick();
  EXPECT_EQ(queue().at(0).d.base.flag & cdf_PostSent, 0);
  EXPECT_TRUE(log->has("同步落库观察|ajaxSkip sn=50"));
  EXPECT_TRUE(log->has("同步数据流向排查|提交同步数据未发出  sn=50"));
  EXPECT_TRUE(log->has("凭证同步队|凭证同步队 ajaxNotSent sn=50"));
  server->accept = true;
  tick();
  EXPECT_EQ(server->count(), 1u);
  EXPECT_TRUE(log->has("同步落库观察|post sc=33 sn=50 opt=2 key=0 head=50"));

  // An entry without id and one without an edit option are dropped.
  TCashDataNode noId = entry(cs_ac_memo, 0, 60, 0x0424);
  TCashDataNode noOption = entry(cs_ac_memo, 6, 61, 0x0400);
  {
    TSpinLockGuard lock(engine->FPostToServerDataLock);
    engine->removePostDataBySn(50);
  }
  engine->addOnePostDataToList(noId);
  engine->addOnePostDataToList(noOption);
  tick();
  tick();
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(log->has("同步落库观察|dropBad sn=60"));
  EXPECT_TRUE(log->has("同步数据流向排查|没有有效数据，直接清理掉这个节点  60"));
  EXPECT_TRUE(log->has("同步落库观察|dropOpt sn=61 opt=0"));
  EXPECT_TRUE(log->has("同步数据流向排查|操作符不在有效范围，这个节点直接清理掉  61  option=0"));
}

TEST_F(TPost, QueueingReplacesAnEntryOfTheSameRowAndSkipsLocalScenes) {
  for (TCashSceneStyle scene : {cs_user_actions, cs_person, cs_ac_docment_draft})
    engine->addOnePostDataToList(entry(scene, 1, 1, 0x0424));
  EXPECT_TRUE(queue().empty());
  TCashDataNode first = entry(cs_ac_memo, 5, 50, 0x0424);
  first.strValue.fetch_text = "first";
  engine->addOnePostDataToList(first);
  {
    TSpinLockGuard lock(engine->FPostToServerDataLock);
    // Marks left by an earlier send and its refusal. The refusal is what the status text reports
    // as waitUser=1.
    engine->FPostToServerData->d.base.flag |= cdf_PostSent | cdf_PostRejected;
    EXPECT_EQ(engine->postQueueStatusText(),
              "qLen=1 headScene=cs_ac_memo headId=5 headSn=50 waitUser=1 received=0 sent=1");
  }
  TCashDataNode second = first;
  second.strValue.fetch_text = "second";
  second.d.base.client_updated_at = 77;
  // The newer entry takes the old one's place at the head and does not go to the end. The refusal
  // goes too, since it was given for the old contents.
  engine->addOnePostDataToList(second);
  engine->addOnePostDataToList(entry(cs_ac_memo, 6, 60, 0x0414));
  ASSERT_EQ(queue().size(), 2u);
  EXPECT_EQ(queue()[0].strValue.fetch_text, "second");
  EXPECT_EQ(queue()[0].d.base.flag, 0x0424);  // back to queued
  EXPECT_TRUE(log->has("同步落库观察|replace sc=33 sn=50 key=77"));
  EXPECT_TRUE(log->has("凭证同步队|凭证同步队 enqueue id=6 sn=60 scene=cs_ac_memo optNew=1 optEdit=0 optDel=0"));
  // qLen=1 is counted before the new entry is linked in; the queue holds two afterwards.
  EXPECT_TRUE(log->has("凭证落库排查|凭证落库排查 enqueue scene=cs_ac_memo id=6 sn=60 qLen=1 headScene=cs_ac_memo"));
  TSpinLockGuard lock(engine->FPostToServerDataLock);
  EXPECT_EQ(engine->postQueueStatusText(),
            "qLen=2 headScene=cs_ac_memo headId=5 headSn=50 waitUser=0 received=0 sent=0 nextScene=cs_ac_memo "
            "nextId=6 nextSn=60");
  engine->removePostDataBySn(50);
  engine->removePostDataBySn(60);
  EXPECT_EQ(engine->postQueueStatusText(), "empty");
}

TEST_F(TPost, RetryAndAbandonOfARefusedEntry) {
  put(cs_ac_memo, 5, 50, "memo").d.base.flag = 0x0424;
  engine->addOnePostDataToList(engine->getCashIndexExByID(cs_ac_memo, 5, true));
  engine->retryCashSync();  // nothing refused: nothing changes
  EXPECT_EQ(queue().at(0).d.base.flag, 0x0424);
  EXPECT_FALSE(slot(cs_ac_memo).FNeedSave);
  EXPECT_FALSE(engine->postRefusedFor(cs_ac_memo, 5));
  engine->FPostToServerData->d.base.flag |= cdf_PostRejected | cdf_PostSent | cdf_PostReceived;
  // Refused: known by its own scene and id only, until retried.
  EXPECT_TRUE(engine->postRefusedFor(cs_ac_memo, 5));
  EXPECT_FALSE(engine->postRefusedFor(cs_ac_memo, 6));
  EXPECT_FALSE(engine->postRefusedFor(cs_ac_document_main, 5));
  // Retry takes off the refused, sent and received marks together. If sent stayed, the entry would
  // have to wait for the resend time before going out.
  engine->retryCashSync();
  EXPECT_EQ(queue().at(0).d.base.flag, 0x0424);
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_memo, 5, true).d.base.flag, 0x0424);
  EXPECT_TRUE(slot(cs_ac_memo).FNeedSave);
  EXPECT_TRUE(log->has("同步数据流向排查|用户选择重试同步  sn=50"));
  EXPECT_FALSE(engine->postRefusedFor(cs_ac_memo, 5));

  // 放弃 of an edit of a row the server holds drops the edit, never the row: it is read from the
  // server again. Only a row the server never stored is hidden.
  engine->FPostToServerData->d.base.flag |= cdf_PostRejected;
  engine->abandonCashSync();
  EXPECT_TRUE(queue().empty());
  const TCashDataNode kept = engine->getCashIndexExByID(cs_ac_memo, 5, true);
  // The marks of the pending edit are gone, so the row is not posted again. It now counts as
  // stale, and the differential request for scene 33 checked below asks the server for its data.
  EXPECT_EQ(kept.d.base.flag, cdf_DataStale | cdf_ServerChanged);
  EXPECT_FALSE(kept.isNeedPostToServer());
  EXPECT_TRUE(log->has("同步数据流向排查|用户选择放弃同步  sn=50"));
  ASSERT_FALSE(server->calls().empty());
  EXPECT_EQ(server->calls().back().name, "Cash\\getDifferentialUpdate");
  EXPECT_NE(server->calls().back().data.find("&data=33,"), std::string::npos) << server->calls().back().data;

  put(cs_ac_memo, 1000000003, 30, "new").d.base.flag = 0x0414;
  engine->addOnePostDataToList(engine->getCashIndexExByID(cs_ac_memo, 1000000003, true));
  engine->FPostToServerData->d.base.flag |= cdf_PostRejected;
  engine->abandonCashSync();
  EXPECT_TRUE(queue().empty());
  // An add with a local id was never stored by the server, so there is no copy to read again and
  // the row is hidden with 0x4004.
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_memo, 1000000003, true).d.base.flag, 0x4004);

  // An entry without serial number stays queued when abandoned.
  engine->addOnePostDataToList(entry(cs_ac_memo, 6, 0, 0x0424));
  engine->FPostToServerData->d.base.flag |= cdf_PostRejected;
  engine->abandonCashSync();
  EXPECT_EQ(queue().size(), 1u);
  EXPECT_TRUE(log->has("凭证落库排查|凭证落库排查 abandonCashSync abort sn<=0 scene=33 缓存NeedPost可能仍在"));
}

TEST_F(TPost, EntriesOfAnotherBookOrYearNameTheirOwn) {
  g_shop = 12;
  engine->FShopID = 12;
  engine->FYear = 2024;
  auto prefixOf = [&](TCashSceneStyle scene, int32_t shop, uint16_t year) {
    TCashDataNode e = entry(scene, 5, 50, 0x0424);
    e.shop_id = shop;
    e.year = year;
    return engine->postRequestPrefix(e);
  };
  // What an entry of the open book sends, and one of book 0 too. Another book puts its own number
  // into shop_id and leaves the year empty while the year agrees; another year is written out when
  // the scene is kept per year.
  const std::string open = "token=&seller_id=0&shop_id=12&user_id=0&month=&year=";
  EXPECT_EQ(prefixOf(cs_ac_code, 12, 2024), open);
  EXPECT_EQ(prefixOf(cs_conf_custom, 12, 0), open);
  EXPECT_EQ(prefixOf(cs_ac_memo, 0, 0), open);
  EXPECT_EQ(prefixOf(cs_ac_code, 34, 2024), "token=&seller_id=0&shop_id=34&user_id=0&month=&year=");
  EXPECT_EQ(prefixOf(cs_ac_code, 12, 2023), "token=&seller_id=0&shop_id=12&user_id=0&month=&year=2023");
  EXPECT_EQ(prefixOf(cs_conf_custom, 12, 2023), open);  // not a per-year table
}

TEST(PostKey, TheClientUpdateKeyOnlyGrows) {
  TFakeClock clock;
  TCashDataNode row;
  touchClientUpdatedAt(&row);
  const uint64_t first = row.d.base.client_updated_at;
  touchClientUpdatedAt(&row);
  // Two touches at the same clock reading still give rising keys, because a key that has already
  // reached the clock is counted up by one.
  EXPECT_EQ(row.d.base.client_updated_at, first + 1);
  // With the key 500 ahead of the clock the next one is 501 ahead. Falling back to the clock would
  // make the newer edit look older than the one before.
  row.d.base.client_updated_at = clock.Now() + 500;  // a key from a later clock reading
  touchClientUpdatedAt(&row);
  EXPECT_EQ(row.d.base.client_updated_at, clock.Now() + 501);
  // A row marked for deletion keeps its key, in line with the delete body, which carries none.
  row.d.base.flag = cdf_ClientDelete;
  touchClientUpdatedAt(&row);
  EXPECT_EQ(row.d.base.client_updated_at, clock.Now() + 501);
  touchClientUpdatedAt(nullptr);
}

}  // namespace
