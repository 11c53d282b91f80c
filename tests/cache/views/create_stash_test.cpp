/*
 * Follows the stash that holds a newly created book's index while another book is still open.
 * Noting the book queues a command that sets up the stash, and index packets for that shop and
 * year then fill it instead of the open book's slots. Entering the book copies the stash into the
 * real slots, reports whether the account and voucher indexes were complete, and frees it.
 * Entering or noting a different book frees it unused.
 */
#include <filesystem>

#include "book_fixture.h"

namespace {

class CreateStash : public ViewsTest {
 protected:
  static constexpr int32_t kNewShop = 5678;
  void SetUp() override {
    ViewsTest::SetUp();
    buildBook();
    tick();  // the settings row's own commands
    log->Clear();
  }
  // A page of an index answer of the new book.
  void packet(int32_t scene, int32_t page, int32_t pages, const std::string& rows, uint64_t key = 7,
              int32_t shop = kNewShop) {
    // The header reads page|pages|key|shop|year|scene, so a single page of the new book's accounts
    // starts with "(index)(1|1|7|5678|2024|60)" and the rows follow directly.
    engine->LiteSyncCashData("(index)(" + std::to_string(page) + "|" + std::to_string(pages) + "|" +
                             std::to_string(key) + "|" + std::to_string(shop) + "|2024|" + std::to_string(scene) + ")" +
                             rows);
  }
  size_t rowsOf(TCashSceneData& s) {
    std::lock_guard lock(s.FLock);
    return s.FDataList.size();
  }
  void enter(int32_t shop) {
    engine->setShopAndYear(shop, kYear);
    // The tick runs what the switch has queued, so the checks that follow see its effects.
    tick();
  }
};

TEST_F(CreateStash, NotingANewBookQueuesItsStart) {
  v().noteNewBookCreated(kNewShop, 3000);
  v().noteNewBookCreated(0, 2024);
  v().noteNewBookCreated(kNewShop, 1999);
  // Year 3000, shop 0 and year 1999 are each refused before a command is queued.
  EXPECT_TRUE(engine->queuedCommandValues().empty());
  v().noteNewBookCreated(kNewShop, 2024);
  ASSERT_EQ(engine->queuedCommandValues().size(), 1u);
  tick();
  EXPECT_TRUE(log->has("差量分级|create core ready shop=5678 year=2024 index continues in background"));
  EXPECT_EQ(v().FCreateStash.FCreateStashShop, kNewShop);
}

TEST_F(CreateStash, PacketsOfTheNewBookFillTheStashWhileAnotherBookIsOpen) {
  // Without a stash the packet is dropped.
  packet(cs_ac_code, 1, 1, "I1|E9001|L1|C1001|P0|T新现金|code_type:1");
  EXPECT_TRUE(log->has("报表跨年|差量丢弃 账套不一致 packetShop=5678 local=1234"));
  v().runNewBookCreatedInLink(kNewShop, kYear);
  // The open book's row count before the packet; finding it unchanged afterwards shows that the
  // new accounts went to the stash and not into this slot.
  const size_t ownCodes = rowsOf(slot(cs_ac_code));
  packet(cs_ac_code, 1, 1, "I1|E9001|L1|C1001|P0|T新现金|code_type:1;I2|E9002|L1|C1002|P0|T新银行|code_type:1");
  TCashSceneData* codes = v().overlaySlotForPacket(kNewShop, kYear, cs_ac_code);
  ASSERT_NE(codes, nullptr);
  EXPECT_TRUE(v().isCreateStashSlot(codes));
  EXPECT_FALSE(v().isCreateStashSlot(&slot(cs_ac_code)));
  EXPECT_EQ(rowsOf(*codes), 2u);
  EXPECT_EQ(codes->FShop_id, kNewShop);
  EXPECT_EQ(rowsOf(slot(cs_ac_code)), ownCodes);
  EXPECT_TRUE(v().FCreateStash.FCreateStashGot[0]);
  EXPECT_TRUE(log->has("差量分级|create index got scene=60 n=2 key=7"));
  // Scenes outside the five, and another year, get no slot.
  log->Clear();
  packet(cs_ac_subledger, 1, 1, "I1|E9101|ac_code_id:1");
  EXPECT_TRUE(log->has("报表跨年|差量丢弃 账套不一致 packetShop=5678 local=1234"));
  EXPECT_EQ(v().createStashSlotFor(kNewShop, 2023, cs_ac_code), nullptr);
  EXPECT_EQ(v().createStashSlotFor(kNewShop, kYear, cs_ac_subledger), nullptr);
  // A second note for the same book keeps the stash.
  v().runNewBookCreatedInLink(kNewShop, kYear);
  EXPECT_EQ(v().overlaySlotForPacket(kNewShop, kYear, cs_ac_code), codes);
  EXPECT_EQ(rowsOf(*codes), 2u);
  // Another book frees it.
  v().runNewBookCreatedInLink(9999, kYear);
  // Index 0 is the slot the account packet filled. Its rows and its got mark must both go, or book
  // 9999 would start with the accounts of shop 5678.
  EXPECT_FALSE(v().FCreateStash.FCreateStashScene[0].Inited);
  EXPECT_FALSE(v().FCreateStash.FCreateStashGot[0]);
  EXPECT_EQ(v().FCreateStash.FCreateStashShop, 9999);
}

TEST_F(CreateStash, EnteringTheBookBeforeItsVoucherIndexCompleted) {
  v().runNewBookCreatedInLink(kNewShop, kYear);
  packet(cs_ac_code, 1, 1, "I1|E9001|L1|C1001|P0|T新现金|code_type:1");
  packet(cs_ac_document_main, 1, 2, "I901|E9901|month:5|document_pzzid:1|document_no:1|status:1", 33);
  // Cleared by hand, so the true value checked below must come from entering the book with a
  // complete account index.
  engine->FAcCodeIndexSynced = false;
  enter(kNewShop);
  EXPECT_TRUE(log->has("差量分级|create stash applied shop=5678 year=2024 codeComplete=1 documentComplete=0"));
  EXPECT_EQ(engine->FShopID.load(), kNewShop);
  EXPECT_EQ(rowsOf(slot(cs_ac_document_main)), 1u);  // the partial index is copied
  EXPECT_EQ(slot(cs_ac_document_main).FShop_id, kNewShop);
  EXPECT_NE(slot(cs_ac_document_main).getCachIndex(901, true), nullptr);
  EXPECT_EQ(rowsOf(slot(cs_ac_code)), 1u);
  EXPECT_TRUE(engine->FAcCodeIndexSynced.load());
  // Page 1 of 2 has arrived: row 901 can be used at once, but the year must not count as covered
  // while page 2 is outstanding.
  EXPECT_FALSE(v().docCoverYearComplete(kYear));
  EXPECT_EQ(v().FCreateStash.FCreateStashShop, 0);
  EXPECT_FALSE(v().FCreateStash.FCreateStashScene[3].Inited);
}

TEST_F(CreateStash, EnteringTheBookAfterItsVoucherIndexCompleted) {
  v().runNewBookCreatedInLink(kNewShop, kYear);
  packet(cs_ac_document_main, 1, 2, "I901|E9901|month:5|document_pzzid:1|document_no:1|status:1", 33);
  // This page has the same key 33 and ends the set of two. The voucher index is complete although
  // no account packet came, hence codeComplete=0 below.
  packet(cs_ac_document_main, 2, 2, "I902|E9902|month:6|document_pzzid:1|document_no:2|status:1", 33);
  enter(kNewShop);
  EXPECT_TRUE(log->has("差量分级|create stash applied shop=5678 year=2024 codeComplete=0 documentComplete=1"));
  EXPECT_TRUE(v().docCoverYearComplete(kYear));
  EXPECT_EQ(v().docCoverRecord(0).snapshot_key, 33u);
  EXPECT_EQ(v().docCoverRecord(0).row_count, 2);
  EXPECT_EQ(slot(cs_ac_document_main).FUpdateKey, 33u);
}

TEST_F(CreateStash, EnteringAnotherBookFreesTheStash) {
  v().runNewBookCreatedInLink(kNewShop, kYear);
  packet(cs_ac_code, 1, 1, "I1|E9001|L1|C1001|P0|T新现金|code_type:1");
  enter(4321);
  EXPECT_EQ(v().FCreateStash.FCreateStashShop, 0);
  EXPECT_FALSE(v().FCreateStash.FCreateStashScene[0].Inited);
  EXPECT_FALSE(log->has("create stash applied"));
  // The stashed account must not leak into book 4321, whose own account slot stays empty.
  EXPECT_EQ(rowsOf(slot(cs_ac_code)), 0u);
}

}  // namespace
