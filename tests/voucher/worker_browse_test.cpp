// Browsing the working month's vouchers, the browse bar, and entering and leaving edit mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "cache/views/cash_data_views.h"
#include "voucher/document_read.h"
#include "worker_fixture.h"

namespace {

class WorkerBrowseTest : public VoucherWorkerTest {
 protected:
  void SetUp() override {
    VoucherWorkerTest::SetUp();
    makeWorker();
    worker->FEnable = true;
    {
      TDocumentTHread::TDocGuard g(*worker);
      worker->FDecimalDigitsMoney = 2;
    }
  }
  // Rewrites 503 as a void voucher, with the same values in its row and its body, and makes it the
  // last one viewed for word 1 in May 2024. The change stays for the rest of the test.
  void voidAndRemember503() {
    doc(503, 5, 1, 3, 6, "", compactSample({503, 5, 1, 3, 6, 0, "2024-05-08"}, {{31, 100, 1, "x", {}}}));
    v().setDocumantBuiness(5);
    userValue("lastviewdocument_2024_5_1", "503");
  }
  // The voucher shown before the move, as a read voucher leaves it.
  void shown(int32_t id, int32_t pzz) {
    // Sets the open voucher directly, without a fetch or any page output. Id 0 stands for no saved
    // voucher and gets year 0, but the word is still set, because moves and cancels choose their
    // list by it.
    TDocumentTHread::TDocGuard g(*worker);
    worker->FDocumentData.init();
    worker->FDocumentData.id = id;
    worker->FDocumentData.year = id > 0 ? 2024 : 0;
    worker->FDocumentData.document_pzzid = pzz;
  }
};

// Month 5 of the book: word 1 holds 501, 502, 503 and the carry-over 505 (numbers 1 to 4),
// word 2 the void 504, word 3 the audited 506.
TEST_F(WorkerBrowseTest, MovesAndBrowsingByWord) {
  // One move from a given starting state. A shows of 0 means the move must leave openId as it was;
  // arrange, when set, prepares the remembered voucher.
  struct TCase {
    const char* name;
    int32_t openId, openPzz;
    bool seeVoid;
    std::function<void(TDocumentTHread&)> move;
    int32_t shows;  // the voucher shown afterwards
    std::function<void()> arrange = nullptr;
  };
  // The order matters: the cases calling voidAndRemember503 leave 503 void, so those that expect
  // it as an ordinary voucher, such as next from 502, come before them.
  const TCase cases[] = {
      {"first, none open", 0, 0, false, [](TDocumentTHread& w) { w.DocumentMoveToFirst(); }, 501},
      {"first", 503, 1, false, [](TDocumentTHread& w) { w.DocumentMoveToFirst(); }, 501},
      {"previous", 503, 1, false, [](TDocumentTHread& w) { w.DocumentMoveToPrive(); }, 502},
      {"previous of the first", 501, 1, false, [](TDocumentTHread& w) { w.DocumentMoveToPrive(); }, 501},
      {"previous, none open", 0, 0, false, [](TDocumentTHread& w) { w.DocumentMoveToPrive(); }, 501},
      {"next", 502, 1, false, [](TDocumentTHread& w) { w.DocumentMoveToNext(); }, 503},
      {"next of the last", 505, 1, false, [](TDocumentTHread& w) { w.DocumentMoveToNext(); }, 505},
      {"next, none open", 0, 0, false, [](TDocumentTHread& w) { w.DocumentMoveToNext(); }, 505},
      {"last", 501, 1, false, [](TDocumentTHread& w) { w.DocumentMoveToLast(); }, 505},
      {"void not in the list", 504, 2, false, [](TDocumentTHread& w) { w.DocumentMoveToNext(); }, 504},
      {"void in the list", 0, 2, true, [](TDocumentTHread& w) { w.DocumentMoveToLast(); }, 504},
      {"word, remembered", 0, 0, false, [](TDocumentTHread& w) { w.DocumentBrowseByPzz(1); }, 502,
       [this] { userValue("lastviewdocument_2024_5_1", "502"); }},
      {"word, remembered gone", 0, 0, false, [](TDocumentTHread& w) { w.DocumentBrowseByPzz(1); }, 505,
       [this] { userValue("lastviewdocument_2024_5_1", "999"); }},
      {"word, remembered void", 0, 0, false, [](TDocumentTHread& w) { w.DocumentBrowseByPzz(1); }, 505,
       [this] { voidAndRemember503(); }},
      {"word, remembered void shown", 0, 0, true, [](TDocumentTHread& w) { w.DocumentBrowseByPzz(1); }, 503,
       [this] { voidAndRemember503(); }},
      {"word with only a void voucher", 0, 0, false, [](TDocumentTHread& w) { w.DocumentBrowseByPzz(2); }, 0},
      {"word 0", 0, 0, false, [](TDocumentTHread& w) { w.DocumentBrowseByPzz(0); }, 0},
  };
  for (const TCase& c : cases) {
    userValue("see_void", c.seeVoid ? "1" : "0");
    // Cleared for each case, so that a voucher remembered by one case cannot steer the next. The
    // key is made of year, month and word. Only arrange, called after this, sets it again.
    userValue("lastviewdocument_2024_5_1", "0");
    userValue("lastViewDocumentKey", "0");
    if (c.arrange) c.arrange();
    shown(c.openId, c.openPzz);
    c.move(*worker);
    pump();
    // With 503 void and hidden, word 1 offers 501, 502 and 505, so the remembered 503 gives way to
    // the last one, 505. With void vouchers shown, 503 itself opens.
    EXPECT_EQ(worker->curID(), c.shows == 0 ? c.openId : c.shows) << c.name;
  }
  EXPECT_TRUE(log->has("document_fill|DocumentBrowseByPzz empty pzz=2 month=5"));
  EXPECT_TRUE(log->has("document_fill|DocumentBrowseByPzz skip pzz<=0"));
  // The remembered 999 is not among the month's vouchers, so the last of word 1 is opened instead.
  EXPECT_TRUE(log->has("document_fill|DocumentBrowseByPzz pzz=1 mem=999 open=505"));
}

TEST_F(WorkerBrowseTest, AnEmptyMonthEmptiesThePage) {
  // Month 7 has no vouchers, so the move has nothing to open and must clear what the page shows.
  userValue("cur_month", "7");
  // Drops the page events recorded so far, so that the checks below see those of the move alone.
  take();
  worker->DocumentMoveToLast();
  EXPECT_TRUE(log->has("document_fill|DocumentMoveToLast empty list, clear ui"));
  const std::vector<std::string> page = take();
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.front(), "text d_goods_unit=");
  EXPECT_EQ(page.back(), "call OnDocumentDataBinded(0,0,,)");
  EXPECT_TRUE(log->has("document_fill|notifyDocumentBrowseBar month=7 cnt=0 pzz=0 list= names= json=[]"));
  worker->DocumentMoveToFirst();  // the first move empties it the same way
  EXPECT_EQ(take().back(), "call OnDocumentDataBinded(0,0,,)");
}

TEST_F(WorkerBrowseTest, ReadingAVoucherTellsTheBrowseBar) {
  worker->DocumentBrowseByPzz(3);
  pump();
  ASSERT_EQ(worker->curID(), 506);
  const std::vector<std::string> calls = take("call OnDocumentDataBinded");
  // Three words are in use in the month and 506 belongs to word 3, so the count and the current
  // word are both 3. The ids and then the names of the words follow. Word 2 is listed although its
  // one voucher is void.
  EXPECT_EQ(calls, std::vector<std::string>{"call OnDocumentDataBinded(3,3,1,2,3,记,收,付)"});
}

TEST_F(WorkerBrowseTest, NothingMovesWhileEditing) {
  shown(502, 1);
  worker->DocumentAutoIntoEditModel();
  EXPECT_TRUE(worker->getEditModelStatus());
  // Entering edit mode records the open voucher's id, which a later cancel uses to reopen it.
  EXPECT_EQ(worker->documentIDBeforEdit(), 502);
  EXPECT_EQ(take("grid"), std::vector<std::string>{"grid canEdit 1"});
  EXPECT_TRUE(log->has("document_fill|DocumentAutoIntoEditModel id=502 beforeEditId=502"));
  // The four moves and the browsing by word must each give up in edit mode; otherwise a fetched
  // voucher would replace the one being edited.
  for (auto move : {&TDocumentTHread::DocumentMoveToFirst, &TDocumentTHread::DocumentMoveToPrive,
                    &TDocumentTHread::DocumentMoveToNext, &TDocumentTHread::DocumentMoveToLast})
    (worker.get()->*move)();
  worker->DocumentBrowseByPzz(1);
  pump();
  EXPECT_EQ(worker->curID(), 502);
  // Nothing at all reached the page: a refused move neither clears nor redraws it.
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(log->has("document_fill|DocumentBrowseByPzz skip edit pzz=1"));
}

TEST_F(WorkerBrowseTest, CancellingAnEditReopensTheVoucherShownBefore) {
  userValue("lastviewdocument_2024_5_1", "502");
  shown(0, 0);
  worker->DocumentBrowseByPzz(1);
  pump();
  ASSERT_EQ(worker->curID(), 502);
  // Records 502 as the voucher to return to. The shown() call below changes only the open
  // document, so that record stays.
  worker->DocumentAutoIntoEditModel();
  shown(0, 1);  // a new voucher of word 1 is being written
  take();
  worker->UpdateStatusUI();  // waiting when the edit is cancelled: dropped
  worker->documentCancelEdit();
  pump();
  EXPECT_FALSE(worker->getEditModelStatus());
  EXPECT_EQ(worker->curID(), 502);  // its stored body holds no "I": the reopened voucher keeps its id
  const std::vector<std::string> page = take();
  // The shared edit box is emptied and loses the focus and the picker closes before the reopened
  // voucher is drawn, so no input from the cancelled edit stays over it.
  EXPECT_EQ(page[0], "edit text=");
  EXPECT_EQ(page[1], "edit loseFocus");
  EXPECT_EQ(page[2], "picker hide");
  EXPECT_NE(std::find(page.begin(), page.end(), "grid canEdit 0"), page.end());
  const std::vector<std::string> fill = lines("document_fill");
  // A count of zero shows that the waiting update was removed from the queue, not merely run
  // without effect.
  EXPECT_EQ(std::count(fill.begin(), fill.end(), "[DocumentThread] run cmd=dcs_UpdateStatusUI"), 0);
  EXPECT_TRUE(log->has("document_fill|[DocumentThread] CMD_CancelEditDocument reopenId=502 pzz=1"));
  EXPECT_TRUE(log->has("document_edit|[EditWatch] [memoWatch] resetShareEditControls before edit=<len=5> enable=True"));
}

TEST_F(WorkerBrowseTest, CancellingWithNothingBeforeOpensTheWordsLastVoucher) {
  shown(0, 3);
  // Edit mode is set directly, with no voucher open before it, so the cancel has no id to return
  // to and takes the last voucher of word 3.
  worker->setEditModelStatus(true);
  worker->documentCancelEdit();
  pump();
  EXPECT_EQ(worker->curID(), 506);
  EXPECT_TRUE(log->has("document_fill|[DocumentThread] CMD_CancelEditDocument no beforeId fallback last pzz=3"));

  {  // the voucher shown before is gone by now
    TDocumentTHread::TDocGuard g(*worker);
    // No voucher has id 999. The cancel looks for it, misses, and falls back to the last voucher
    // of word 1, which is 505.
    worker->FDocumentIDBeforEdit = 999;
    worker->FDocumentData.document_pzzid = 1;
  }
  worker->setEditModelStatus(true);
  worker->documentCancelEdit();
  pump();
  EXPECT_EQ(worker->curID(), 505);
  EXPECT_TRUE(log->has("document_fill|[DocumentThread] CMD_CancelEditDocument miss id=999 fallback last pzz=1"));
}

// A voucher asked to be opened while the worker is already running a cancel (a refused voucher
// opened from its notice on a busy machine) opens: the cancel drops the waiting edits only.
TEST_F(WorkerBrowseTest, AVoucherAskedForWhileACancelRunsOpens) {
  shown(0, 3);
  worker->setEditModelStatus(true);
  worker->documentCancelEdit();
  std::atomic<bool> asked{false};
  // The opening is asked the moment the worker takes up the cancel, before it runs it.
  SetLogSinkForTest([this, &asked](std::string_view text, std::string_view, uint8_t) {
    // The exchange marks the request as made before making it, so log lines written by the opening
    // itself cannot trigger a second one.
    if (text.find("run cmd=dcs_CancelEditDocument") != std::string_view::npos && !asked.exchange(true))
      worker->documentHtmlInit(502);
  });
  pump();
  pump();
  // The sink holds a reference to the local flag, so it is removed before the flag goes out of
  // scope, and before the ASSERT that could leave the test early.
  SetLogSinkForTest(nullptr);
  ASSERT_TRUE(asked.load());
  EXPECT_FALSE(worker->getEditModelStatus());
  // Without the request the cancel would end on 506, the last voucher of word 3; 502 shows that
  // the opening survived the cancel.
  EXPECT_EQ(worker->curID(), 502);
}

// "下一张" and at once "新增": wherever the fetched voucher's answer falls, it never replaces the
// voucher being typed, neither on the page nor in its draft.
TEST_F(WorkerBrowseTest, ALateAnswerNeverReplacesTheVoucherBeingTyped) {
  // The three places where the answer for 502 can fall: before the new voucher is requested, while
  // that request waits in the worker's queue, and after the worker has carried it out.
  enum TWhen { kBeforeTheNewIsAsked, kBeforeTheNewRuns, kAfterTheNewRan };
  for (const TWhen when : {kBeforeTheNewIsAsked, kBeforeTheNewRuns, kAfterTheNewRan}) {
    SCOPED_TRACE(int(when));
    // Each round begins outside edit mode with 501 open, since the round before ends while a new
    // voucher is being typed.
    worker->setEditModelStatus(false);
    shown(501, 1);
    take();
    worker->DocumentMoveToNext();  // asks the cache for 502
    if (when == kBeforeTheNewIsAsked) engine->runCommand();
    ASSERT_EQ(worker->createNewDocument(""), "");
    if (when == kBeforeTheNewRuns) engine->runCommand();
    // Runs the worker alone, without pump(), so that in the last case the engine's answer is still
    // outstanding when the new voucher is created.
    worker->run();
    if (when == kAfterTheNewRan) engine->runCommand();
    pump();
    ASSERT_TRUE(worker->getEditModelStatus());
    EXPECT_EQ(worker->curID(), 0);
    const std::vector<std::string> page = take();
    // An answer that came before the new voucher was asked for is not stale: 502 may be shown and
    // its grid locked, so these checks apply to the other two cases only.
    if (when != kBeforeTheNewIsAsked) {
      // The stale answer leaves the new voucher's grid editable.
      EXPECT_EQ(std::find(page.begin(), page.end(), "grid canEdit 0"), page.end());
      const std::vector<std::string> open = lines("凭证打开审核");
      EXPECT_TRUE(std::any_of(open.begin(), open.end(),
                              [](const std::string& l) { return l.rfind("凭证打开审核 open stale dropped", 0) == 0; }));
      // Removes the dropped-answer line, so that the next round has to produce its own.
      log->Clear();
    }

    worker->editFenLu("memo", "正在录入");
    pump();
    // Moves the clock on and runs the worker once more, so that a delayed writing of the draft has
    // its turn before the draft is read.
    clock->Advance(600);
    worker->run();
    TDocumentData draft;
    loadDocumentFromKeyText(draft, g_cashDataViews.load()->getDocumentDraft());
    EXPECT_EQ(draft.id, 0);
    ASSERT_GE(draft.fenLuCount(), 1);
    EXPECT_EQ(draft.fenLuAt(0)->memo, "正在录入");
    // The typed memo alone is not proof enough: no entry of the fetched voucher may have been
    // mixed into the draft either.
    for (int32_t i = 0; i < draft.fenLuCount(); ++i) EXPECT_NE(draft.fenLuAt(i)->memo, "购入商品");
  }
}

}  // namespace
