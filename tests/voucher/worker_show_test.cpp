// Opening and showing vouchers: the page's first voucher, the cache's answer, what the page
// is told, its totals and its status label.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "cache/views/cash_data_views.h"
#include "worker_fixture.h"

namespace {

// Drives a voucher worker against a recorded page and checks the exact messages, log lines and
// queued requests it produces. A test usually opens a voucher with openPage, discards what that
// drew with take(), performs one action and compares the next take(). Worker data touched directly
// is changed under a TDocGuard, whose scope closes before the test calls run() or pump() to
// process what was queued. The two loops over opening cases build a fresh worker for each case,
// since an open voucher would influence the next one.
class WorkerShowTest : public VoucherWorkerTest {
 protected:
  // The base fixture has to be set up first, because makeWorker() builds on it. Each test
  // therefore starts with a worker that this class has not yet asked to open anything.
  void SetUp() override {
    VoucherWorkerTest::SetUp();
    makeWorker();
  }
  // Collects the log lines that report an actual attempt to open, such as openByFirstId or
  // openByLastSee. Lines starting with openDefault are left out, so an empty result still allows
  // the default-opening step to have been logged.
  std::vector<std::string> opened() {
    std::vector<std::string> out;
    // rfind with position 0 can only match at the start of the line, so both conditions are prefix
    // tests.
    for (const std::string& l : lines("凭证打开审核"))
      if (l.rfind("凭证打开审核 open", 0) == 0 && l.rfind("凭证打开审核 openDefault", 0) != 0) out.push_back(l);
    return out;
  }
  // Redraws from the voucher data the worker already holds, without opening by id. That makes it
  // the way to see the effect of lines a test has written into FDocumentData itself.
  void showAgain() {
    TDocumentTHread::TDocGuard g(*worker);
    worker->showDocument();
  }
  // Replaces all lines of the open voucher with (debit, credit) pairs in hundredths, so 10000 is
  // shown as 100.00. It only changes the data: nothing is recalculated or drawn until the test
  // asks for it.
  void setLines(std::initializer_list<std::pair<int64_t, int64_t>> amounts) {
    TDocumentTHread::TDocGuard g(*worker);
    worker->FDocumentData.clearFenLu();
    for (const auto& [debit, credit] : amounts) {
      PTFenLu l = worker->FDocumentData.addFenLu();
      l->b.money_64_J = debit;
      l->b.money_64_D = credit;
    }
  }
};

// Pins the order as well as the content of a full redraw, so moving one step inside showDocument()
// fails here even if the page would end up looking the same.
TEST_F(WorkerShowTest, ShowDocumentPostsThePartsSequence) {
  openPage(501);
  ASSERT_EQ(worker->curID(), 501);
  take();
  showAgain();
  // No run() comes before this take(), so these messages are posted by showDocument() itself.
  // Voucher line n sits in grid row n+1: the two filled lines are rows 2 and 3, and the empty ones
  // fill rows 4 to 8 with blank text. All six status labels are hidden before label 1 is shown,
  // which leaves no label behind from an earlier status.
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "text d_sign_approve=核准：",
                        "text d_sign_reconcile=复核：",
                        "text d_sign_record=记账：",
                        "text d_sign_cashier=出纳：",
                        "text d_sign_enter=制单：张会计",
                        "input d_sn_1=1",
                        "js 123(ac_document_type,d_sn_1,1)",
                        "post d_sn_1 repaint",
                        "post sn_box repaint",
                        "input d_sn_2=0001",
                        "input d_date=2024-05-06",
                        "input d_tick_count=",
                        "grid rows 8",  // two filled lines and five empty ones
                        "grid clear 2,1,12,4",
                        "grid cell 2,1=销售货款",
                        "grid cell 2,2=25",
                        "grid cell 2,3=12,345.00",
                        "grid cell 2,4=",
                        "grid cell 3,1=销售货款",
                        "grid cell 3,2=29",
                        "grid cell 3,3=",
                        "grid cell 3,4=12,345.00",
                        "grid cell 4,1=",
                        "grid cell 4,2=",
                        "grid cell 4,3=",
                        "grid cell 4,4=",
                        "grid cell 5,1=",
                        "grid cell 5,2=",
                        "grid cell 5,3=",
                        "grid cell 5,4=",
                        "grid cell 6,1=",
                        "grid cell 6,2=",
                        "grid cell 6,3=",
                        "grid cell 6,4=",
                        "grid cell 7,1=",
                        "grid cell 7,2=",
                        "grid cell 7,3=",
                        "grid cell 7,4=",
                        "grid cell 8,1=",
                        "grid cell 8,2=",
                        "grid cell 8,3=",
                        "grid cell 8,4=",
                        "style d_lable_1 display=none",
                        "style d_lable_2 display=none",
                        "style d_lable_3 display=none",
                        "style d_lable_4 display=none",
                        "style d_lable_5 display=none",
                        "style d_lable_6 display=none",
                        "style d_lable_1 display=block",
                        "call syncVerifyButton(1)",
                        "grid select 1,2,4,2 highlightFenLuByIndex",
                    }));
  worker->run();  // the totals follow one batch late, after the panel of the first line
  std::vector<std::string> totals = take();
  // Keeps only the total texts and the repaint that ends them, in their original order. The same
  // batch may carry other messages, which are not this check's concern.
  totals.erase(std::remove_if(totals.begin(), totals.end(),
                              [](const std::string& e) {
                                return e.rfind("text d_total", 0) != 0 && e != "post doucment_body repaint";
                              }),
               totals.end());
  EXPECT_EQ(totals, (std::vector<std::string>{"text d_total_big=合计：壹万贰仟叁佰肆拾伍元整",
                                              "text d_total_J=12,345.00", "text d_total_D=12,345.00",
                                              "post doucment_body repaint"}));
}

// Starts from an audited voucher so that there are signatures to wipe. Signature and total
// captions stay and lose only the part after the colon, while inputs become empty. Some controls,
// d_cash_item_id for one, are cleared or hidden more than once; the comparison is exact, so the
// repeats count too.
TEST_F(WorkerShowTest, ClearShowPostsThePartsSequence) {
  openPage(506);  // audited by person 8
  take();
  {
    TDocumentTHread::TDocGuard g(*worker);
    worker->clearShow();
  }
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "text d_goods_unit=",
                        "style d_goods_unit display=none",
                        "text d_sign_approve=核准：",
                        "text d_sign_reconcile=复核：",
                        "text d_sign_record=记账：",
                        "text d_sign_cashier=出纳：",
                        "text d_sign_enter=制单：",
                        "text d_total_big=合计：",
                        "text d_total_J=",
                        "text d_total_D=",
                        "post doucment_body repaint",
                        "input d_sn_1=",
                        "js 123(ac_document_type,d_sn_1,3)",
                        "post d_sn_1 repaint",
                        "post sn_box repaint",
                        "input d_sn_2=",
                        "input d_date=",
                        "input d_tick_count=",
                        "input d_tick_no=",
                        "input d_tick_time=",
                        "input d_goods_price=",
                        "style d_goods_price display=none",
                        "input d_goods_num=",
                        "style d_goods_num display=none",
                        "input d_department=",
                        "style d_department display=none",
                        "input d_person=",
                        "style d_person display=none",
                        "input d_supplier=",
                        "style d_supplier display=none",
                        "input d_coustomer=",
                        "style d_coustomer display=none",
                        "input d_cash_item_id=",
                        "style d_cash_item_id display=none",
                        "input d_tick_no=",
                        "input d_tick_time=",
                        "style d_cash_item_id display=none",
                        "style d_depreciation_years display=none",
                        "style d_asset_name display=none",
                        "style d_fa_ledger display=none",
                        "style d_department display=none",
                        "style d_person display=none",
                        "style d_supplier display=none",
                        "style d_coustomer display=none",
                        "style d_number display=none",
                        "style d_goods_price display=none",
                        "style d_goods_num display=none",
                        "style d_goods_unit display=none",
                        "style d_dim_7 display=none",
                        "style d_lable_1 display=none",
                        "style d_lable_2 display=none",
                        "style d_lable_3 display=none",
                        "style d_lable_4 display=none",
                        "style d_lable_5 display=none",
                        "style d_lable_6 display=none",
                        "grid clearIcons",
                        "grid clearTable 11",
                    }));
}

// One verifier fills both the approve and the reconcile signature, while the record signature
// stays blank because auditing does not supply it.
TEST_F(WorkerShowTest, SignaturesNameTheVerifierTwice) {
  openPage(506);
  const std::vector<std::string> shown = take("text d_sign");
  EXPECT_NE(std::find(shown.begin(), shown.end(), "text d_sign_approve=核准：李出纳"), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "text d_sign_reconcile=复核：李出纳"), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "text d_sign_record=记账："), shown.end());
}

// Covers the totals texts and the difference between the two sides, including sums that do not fit
// in 64 bits.
TEST_F(WorkerShowTest, Totals) {
  openPage(502);
  take();
  const struct {
    const char* name;
    // Brace-initializing the cases array keeps the storage behind each list alive as long as the
    // array. Moving these rows into a std::vector, or giving the struct a constructor, would leave
    // the lists pointing at dead storage.
    std::initializer_list<std::pair<int64_t, int64_t>> lines;
    std::vector<std::string> page;
  } cases[] = {
      {"balanced", {{10000, 0}, {0, 10000}},
       {"text d_total_big=合计：壹佰元整", "text d_total_J=100.00", "text d_total_D=100.00"}},
      {"unbalanced", {{10000, 0}, {0, 9000}},
       {"text d_total_big=合计：<span style=\"color:#F33\">借贷方不平衡</span>", "text d_total_J=100.00",
        "text d_total_D=90.00"}},
      {"zero", {{0, 0}}, {"text d_total_big=合计：", "text d_total_J=", "text d_total_D="}},
      {"overflow", {{std::numeric_limits<int64_t>::max(), 0}, {1, 0}, {0, 1}},
       {"text d_total_big=合计：<span style=\"color:#F33\">借贷方不平衡</span>", "text d_total_J=",
        "text d_total_D="}},
  };
  // In the overflow row the debits add up to the int64 maximum plus 1. Both sums are then blank,
  // even the credit of 1 that would fit, and the voucher is reported as unbalanced. A zero
  // voucher, in contrast, gets empty texts and no warning.
  for (const auto& c : cases) {
    setLines(c.lines);
    worker->accountTotalMoney(false);
    worker->run();
    std::vector<std::string> page = take();
    // Stops the test before back() and pop_back(), which are undefined on an empty vector.
    ASSERT_FALSE(page.empty()) << c.name;
    EXPECT_EQ(page.back(), "post doucment_body repaint") << c.name;
    // With the closing repaint removed, exactly the three total texts must remain.
    page.pop_back();
    EXPECT_EQ(page, c.page) << c.name;
  }
  // Both outputs start as 1, so the zeros expected below show that the call overwrote them. The
  // voucher measured is the one left by the last row of cases, so the overflow row has to stay
  // last.
  uint64_t amount = 1;
  uint8_t side = 1;
  worker->getUnbalanceMoney(amount, side);  // the overflowing voucher
  EXPECT_EQ(amount, 0u);
  EXPECT_EQ(side, 0);
  // Debit 300 against credit 500 leaves 200 with side 2, the credit side being larger.
  setLines({{300, 0}, {0, 500}});
  worker->getUnbalanceMoney(amount, side);
  EXPECT_EQ(amount, 200u);
  EXPECT_EQ(side, 2);
  // The widest possible gap: (2^63 - 1) - (-2^63) = 2^64 - 1, which fits only in an unsigned
  // result. Subtracting as int64_t would overflow. Side 1 means the debit is larger.
  setLines({{std::numeric_limits<int64_t>::max(), 0}, {0, std::numeric_limits<int64_t>::min()}});
  worker->getUnbalanceMoney(amount, side);
  EXPECT_EQ(amount, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(side, 1);

  worker->FEnable = false;  // switched off: the totals stay as shown
  worker->accountTotalMoney(true);
  EXPECT_TRUE(take().empty());
}

// Takes values from inside the labelled range 1 to 6, its upper end, and one step beyond either
// end.
TEST_F(WorkerShowTest, StatusLabelFollowsTheStatus) {
  openPage(506);
  for (int32_t status : {0, 3, 6, 7}) {
    {
      TDocumentTHread::TDocGuard g(*worker);
      worker->FDocumentData.status = status;
    }
    take();
    worker->UpdateStatusUI();
    worker->run();
    const std::vector<std::string> page = take();
    // Six messages hide the labels and one calls syncVerifyButton, which makes 7; a status from 1
    // to 6 adds the message showing its label, which makes 8. For status 3, page[6] shows
    // d_lable_3 and page[7] is the call. The assertion also keeps page[6] within bounds.
    ASSERT_EQ(page.size(), status >= 1 && status <= 6 ? 8u : 7u) << status;
    // The button call receives the raw status even for 0 and 7, which have no label.
    EXPECT_EQ(page.back(), "call syncVerifyButton(" + std::to_string(status) + ")");
    if (status >= 1 && status <= 6) {
      EXPECT_EQ(page[6], "style d_lable_" + std::to_string(status) + " display=block");
    }
  }
}

// Index i selects row i + 2, held between rows 2 and 12: 3 gives row 5, -1 would give row 1 and is
// raised to 2, 40 would give 42 and is lowered to 12. The select message writes column before row,
// the reverse of the grid cell messages.
TEST_F(WorkerShowTest, HighlightStaysInsideTheDataRows) {
  const struct {
    int32_t index;
    const char* select;
  } cases[] = {{-1, "grid select 1,2,4,2 highlightFenLuByIndex"},
               {0, "grid select 1,2,4,2 highlightFenLuByIndex"},
               {3, "grid select 1,5,4,5 highlightFenLuByIndex"},
               {40, "grid select 1,12,4,12 highlightFenLuByIndex"}};
  for (const auto& c : cases) {
    {
      TDocumentTHread::TDocGuard g(*worker);
      worker->highlightFenLuByIndex(c.index);
    }
    EXPECT_EQ(take(), std::vector<std::string>{c.select}) << c.index;
  }
}

// ---- the page's first voucher ----

TEST_F(WorkerShowTest, AutoNewWithADraftOpensNothing) {
  // With autonew and a stored draft, neither the requested id 501 nor the last viewed 502 is
  // opened. The last viewed id is kept as the voucher from before the edit.
  v().saveDocumentDraft("shop_id:1234|year:2024|ha:2024|hb:5|hc:1|hf:|hg:7|fenlu:[{\"jh\":\"未完\"}]}");
  userValue("lastViewDocumentKey", "502");
  urlParams["autonew"] = "1";
  openPage(501);
  EXPECT_EQ(worker->curID(), 0);
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(worker->documentIDBeforEdit(), 502);
  EXPECT_TRUE(log->has("document_fill|[DocumentThread] CMD_DocumentHtmlInit autonew beforeEditId=502 draft=True"));
}

TEST_F(WorkerShowTest, FirstVoucherOfThePagesYear) {
  // The ids exist only in the 2023 slot, so a request that named another year could not find them.
  TCashSlotHandle other = v().ensureViewYearSlotOfScene(2023, cs_ac_document_main);
  ASSERT_TRUE(other);
  monthVouchers(*other, 2023);  // ids 301 .. 309 in 2023 only
  urlParams["year"] = "2023";
  worker->documentHtmlInit(301);
  worker->run();
  EXPECT_TRUE(log->has("凭证打开审核|凭证打开审核 openByFirstId id=301 year=2023 cacheHu="));
  const std::vector<TCommandValue> queued = engine->queuedCommandValues();
  // The queued request carries the id in field 1 and the year in field 2. The test ends at this
  // request and does not wait for the voucher to be shown.
  const auto fetch = std::find_if(queued.begin(), queued.end(), [](const TCommandValue& v) { return v[1] == "301"; });
  ASSERT_NE(fetch, queued.end());
  EXPECT_EQ((*fetch)[2], "2023");  // asked from that year's cache
}

// The order of preference is the requested id, then the last seen voucher if it belongs to the
// current month, then one from browsing that month. In the third case 401 is from 2024-4 while the
// page is on 2024-5, so 505 opens instead.
TEST_F(WorkerShowTest, FallbacksOfTheFirstVoucher) {
  const struct {
    const char* name;
    int32_t firstId;
    const char* lastSee;
    const char* line;  // on 凭证打开审核 or the worker's log
    int32_t shown;
  } cases[] = {
      {"first id", 503, "502", "凭证打开审核 openByFirstId id=503 year=0 cacheHu=", 503},
      {"last seen", 999, "502", "凭证打开审核 openByLastSee id=502 cacheHu=1", 502},
      {"last seen of another month", 0, "401",
       "[DocumentThread] documentHtmlInit lastSee skip id=401 lastYM=2024-4 curYM=2024-5", 505},
      {"nothing seen", 0, "0", "DocumentBrowseByPzz pzz=1 mem=0 open=505", 505},
  };
  for (const auto& c : cases) {
    // The old worker is destroyed before its successor is made. Clearing the log afterwards keeps
    // an earlier case's lines from satisfying this one.
    worker.reset();
    makeWorker();
    log->Clear();
    userValue("lastViewDocumentKey", c.lastSee);
    userValue("lastviewdocument_2024_5_1", "0");  // what the case before remembered
    openPage(c.firstId);
    EXPECT_TRUE(log->has(c.line)) << c.name;
    EXPECT_EQ(worker->curID(), c.shown) << c.name;
  }
}

// Each row breaks one condition on top of the same baseline, and the log must name that condition
// as the reason for skipping.
TEST_F(WorkerShowTest, TryShowWhenCacheReadySkips) {
  const struct {
    const char* name;
    // The lambdas reach worker through the fixture when they are called, so they act on the worker
    // made in that turn of the loop, not on the one that existed when the table was built.
    std::function<void()> arrange;
    const char* line;
  } cases[] = {
      {"off", [&] { worker->FEnable = false; }, "tryShowWhenCacheReady skip Enable=false"},
      {"editing", [&] { worker->setEditModelStatus(true); }, "tryShowWhenCacheReady skip editing"},
      {"other page", [&] { page->fileName = "home.html"; }, "tryShowWhenCacheReady skip not document page"},
      {"no page", [&] { hasPage = false; }, "tryShowWhenCacheReady skip not document page"},
      {"shown", [&] { openPage(506); }, "tryShowWhenCacheReady skip already id=506"},
      {"autonew", [&] { urlParams["autonew"] = "1"; }, "tryShowWhenCacheReady skip autonew"},
  };
  for (const auto& c : cases) {
    worker.reset();
    makeWorker();
    worker->FEnable = true;
    page->fileName = "document.html";
    hasPage = true;
    urlParams.clear();
    // Runs after the baseline is restored, which would otherwise undo it. The log is cleared next
    // because the "shown" case opens a voucher here, and its lines must not count in the checks
    // below.
    c.arrange();
    log->Clear();
    {
      TDocumentTHread::TDocGuard g(*worker);
      // Calls the command handler directly, so the skip is logged without any run().
      worker->CMD_TryShowWhenCacheReady(501);
    }
    EXPECT_TRUE(log->has("document_fill|[DocumentThread] " + std::string(c.line))) << c.name;
    EXPECT_FALSE(log->has("openDefaultDocument")) << c.name;
  }
  // The positive counterpart: the last case left autonew in urlParams, so the baseline is rebuilt
  // before going through the public call and the queue.
  worker.reset();
  makeWorker();
  worker->FEnable = true;
  page->fileName = "Document.html";  // compared in lower case
  hasPage = true;
  urlParams.clear();
  worker->tryShowWhenCacheReady(501);
  pump();
  EXPECT_TRUE(log->has("凭证打开审核|凭证打开审核 cacheReady firstId=501"));
  EXPECT_EQ(worker->curID(), 501);
}

// The cache hands out what it holds of an index-only slot, a damaged body included.
TEST_F(WorkerShowTest, ADamagedRowIsNotOpened) {
  openPage(506);
  {
    TCashSceneData& s = slot(cs_ac_document_main);
    // The slot is altered under its own lock, which is released at the end of this block, before
    // the worker is asked to show the row.
    std::lock_guard lock(s.FLock);
    s.getCachIndex(502, false)->strValue.data_json += "|damaged";  // no longer its hash
    s.FOnlyIndexData = true;
  }
  take();
  {
    TDocumentTHread::TDocGuard g(*worker);
    worker->showOneDocument(502, 0);
  }
  pump();
  EXPECT_TRUE(log->has("凭证打开审核|凭证打开审核 open skip empty id=502 json_len="));
  EXPECT_EQ(worker->curID(), 506);
  EXPECT_TRUE(take().empty());  // the page stays as it was
}

// Asking for the id already open must queue no request. The check looks at the whole queue, so it
// also relies on openPage having left nothing waiting.
TEST_F(WorkerShowTest, ShowingTheOpenVoucherAgainDoesNothing) {
  openPage(506);
  take();
  {
    TDocumentTHread::TDocGuard g(*worker);
    worker->showOneDocument(506, 0);
  }
  EXPECT_TRUE(engine->queuedCommandTypes().empty());
}

TEST_F(WorkerShowTest, BookSwitchForgetsTheVoucherAndEmptiesThePage) {
  // Without a year parameter a first voucher is opened with year=0, as the fallback cases log, and
  // the closing check for 0 would then prove less.
  urlParams["year"] = "2024";
  openPage(506);
  take();
  worker->resetForShopSwitch();
  worker->FEnable = true;  // its command waits for processing
  worker->run();
  EXPECT_EQ(worker->curID(), 0);
  EXPECT_EQ(worker->documentIDBeforEdit(), 0);
  // Processing the reset switches the worker off again, although the test had just enabled it.
  EXPECT_FALSE(worker->FEnable.load());
  const std::vector<std::string> fill = lines("document_fill");
  EXPECT_NE(std::find(fill.begin(), fill.end(), "resetForShopSwitch clear voucher ui"), fill.end());
  const std::vector<std::string> page = take();
  ASSERT_FALSE(page.empty());
  // This is the final message of the clearShow() sequence, so it stands for the clearing having
  // run to its end.
  EXPECT_EQ(page.back(), "grid clearTable 11");
  {
    TDocumentTHread::TDocGuard g(*worker);
    EXPECT_EQ(worker->FOpenDocumentYear, 0);
  }
}

// The account cell shows an account through the grid's list of leaf accounts in use: one out of
// that list, stopped or with sub-accounts, shows by its code and name, not as a bare id.
TEST_F(WorkerShowTest, AnAccountOutOfTheListShowsByItsCodeAndName) {
  openPage(501);
  {
    TDocumentTHread::TDocGuard g(*worker);
    worker->FDocumentData.clearFenLu();
    // The three ids land in rows 2, 3 and 4. Account 21 is in the grid's list, so its cell carries
    // the bare id. Account 22 has code 1002, the parent of 100202, and shows as text.
    for (int32_t id : {21, 24, 22}) {
      PTFenLu l = worker->FDocumentData.addFenLu();
      l->memo = "摘要";
      l->b.code_sn = engine->Id2ClientSn(cs_ac_code, id);
      l->b.money_64_J = 100;
    }
  }
  take();
  showAgain();
  const std::vector<std::string> shown = take("grid cell ");
  // Code and name are separated by a full-width space, and an ordinary space in these strings
  // would not match.
  for (const char* cell : {"grid cell 2,2=21", "grid cell 3,2=100202　建设银行", "grid cell 4,2=1002　银行存款"})
    EXPECT_NE(std::find(shown.begin(), shown.end(), cell), shown.end()) << cell;
}

}  // namespace
