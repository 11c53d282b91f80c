// Editing the open voucher: header and entry-line fields, quantity and price echoes, the
// trailing empty lines, adding, deleting and moving lines, and the autosaved draft.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "runtime/clock.h"
#include "voucher/document_read.h"
#include "worker_fixture.h"

namespace {

class WorkerEditTest : public VoucherWorkerTest {
 protected:
  // A new voucher in edit mode on the page, six empty lines, the first current.
  void SetUp() override {
    VoucherWorkerTest::SetUp();
    makeWorker();
    openPage(0);
    worker->setEditModelStatus(true);
    {
      TDocumentTHread::TDocGuard g(*worker);
      worker->FDocumentData.init();
      worker->fitFenLuRows(pageGridCurExcel());
    }
    worker->checkFenLuIndex(1, true);
    pump();
    take();
  }
  TDocumentData& doc() { return worker->FDocumentData; }
  TFenLu& line(int i) { return *doc().fenLuAt(i); }
  void setLine(int i, int64_t debit, int64_t credit, uint64_t codeSn = 0) {
    TDocumentTHread::TDocGuard g(*worker);
    line(i).b.money_64_J = debit;
    line(i).b.money_64_D = credit;
    line(i).b.code_sn = codeSn;
  }
  // The edit as the page reports it for the current line, then the worker's batch.
  void edit(const std::string& key, const std::string& value) {
    worker->editFenLu(key, value);
    worker->run();
  }
  void moveTo(int n) {
    worker->queueCheckFenLuIndex(n, true);
    pump();
  }
  std::string draft() {
    TCashDataViews* views = g_cashDataViews.load();
    return views ? views->getDocumentDraft() : std::string();
  }
  // Keys typed into the current line's memo cell, its editor open: the text they leave.
  void typeMemo(const std::string& text) {
    const int32_t row = doc().fenluIndex + 2;  // one header row
    editing(row, 1, text);
    worker->DocumentCellKeyUp(row, 1, "", text, 65, "a", "");
  }
  int64_t draftSaves() {
    const std::vector<std::string> fill = lines("document_fill");
    return std::count(fill.begin(), fill.end(), "[DocumentThread] run saveDocumentDraft");
  }
};

TEST_F(WorkerEditTest, HeaderEdits) {
  const struct {
    const char* key;
    const char* value;
    int32_t tick, no, pzz, year, month;
    const char* time;
  } cases[] = {
      {"tick_count", "-3", 0, 0, 0, 0, 0, ""},
      {"TICK_COUNT", "4", 4, 0, 0, 0, 0, ""},
      {"time_write", "2024-03-15", 0, 0, 0, 2024, 3, "2024/03/15"},
      {"time_write", "2024-3-5", 0, 0, 0, 2024, 0, "2024/3/5"},  // month from characters 6 and 7
      {"document_no", "12", 0, 12, 0, 0, 0, ""},
      {"document_pzzid", "x", 0, 0, 0, 0, 0, ""},
      {"document_pzzid", "3", 0, 0, 3, 0, 0, ""},
      {"no_such_key", "1", 0, 0, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    {
      TDocumentTHread::TDocGuard g(*worker);
      doc().tick_count = doc().document_no = doc().document_pzzid = 0;
      doc().document_client_no = 9;
      doc().year = 0;
      doc().month = 0;
      doc().time_write.clear();
      worker->FDraftNeedSave = false;
    }
    worker->editInfo(c.key, c.value);
    worker->run();
    EXPECT_EQ(doc().tick_count, c.tick);
    EXPECT_EQ(doc().document_no, c.no);
    EXPECT_EQ(doc().document_pzzid, c.pzz);
    EXPECT_EQ(doc().year, c.year);
    EXPECT_EQ(doc().month, c.month);
    EXPECT_EQ(doc().time_write, c.time);
    EXPECT_EQ(doc().document_client_no, std::string(c.key) == "document_no" ? 0 : 9);
    EXPECT_TRUE(worker->FDraftNeedSave);  // also for a key that applies nothing
  }
  // Outside edit mode the attachment count stays and only the log line is written.
  worker->setEditModelStatus(false);
  worker->editInfo("tick_count", "7");
  EXPECT_EQ(doc().tick_count, 0);
  const std::vector<std::string> ticks = lines("票据张数排查");
  EXPECT_EQ(ticks.back(), "[Tick] applyNow edit=False val=7 model=0 id=0");
}

TEST_F(WorkerEditTest, LineEdits) {
  pick("d_department", "5", "销售部");
  struct TCase {
    const char* name;
    const char* key;
    const char* value;
    std::function<void(TFenLu&)> check;
  };
  const std::vector<TCase> cases = {
      {"memo as JSON", "memo", "{\"text\":\"收款(a,b)\"}", [](TFenLu& l) { EXPECT_EQ(l.memo, "收款（a，b）"); }},
      {"plain memo", "memo", "a,b", [](TFenLu& l) { EXPECT_EQ(l.memo, "a,b"); }},
      {"code serial", "code_sn", "{\"client_sn\":\"5026\"}", [](TFenLu& l) { EXPECT_EQ(l.b.code_sn, 5026u); }},
      {"code serial text", "code_sn", "5025", [](TFenLu& l) { EXPECT_EQ(l.b.code_sn, 5025u); }},
      {"code text", "code_text", "{\"code\":\"1122\"}", [](TFenLu& l) { EXPECT_EQ(l.code_text, "1122"); }},
      {"picked department", "department", "销售部", [](TFenLu& l) { EXPECT_EQ(l.b.department, 5); }},
      {"department object", "department", "{\"id\":7}", [](TFenLu& l) { EXPECT_EQ(l.b.department, 7); }},
      {"department cleared", "department", " ", [](TFenLu& l) { EXPECT_EQ(l.b.department, 0); }},
      {"negative id", "person", "-4", [](TFenLu& l) { EXPECT_EQ(l.b.person, 0); }},
      {"years above 20", "depreciation_years", "25", [](TFenLu& l) { EXPECT_EQ(l.b.depreciation_years, 20); }},
      {"years below 0", "depreciation_years", "-1", [](TFenLu& l) { EXPECT_EQ(l.b.depreciation_years, 0); }},
      {"years trimmed", "depreciation_years", " 7 ", [](TFenLu& l) { EXPECT_EQ(l.b.depreciation_years, 7); }},
      {"asset name", "asset_name", "  机床 ", [](TFenLu& l) { EXPECT_EQ(l.asset_name, "机床"); }},
      {"ticket", "tick_no", "NO.1", [](TFenLu& l) { EXPECT_EQ(l.tick_no, "NO.1"); }},
      {"debit over a credit", "money_j", "100", [](TFenLu& l) {
         EXPECT_EQ(l.b.money_64_J, 10000);
         EXPECT_EQ(l.b.money_64_D, 0);
       }},
      {"credit with separators", "money_d", "1,234.560", [](TFenLu& l) {
         EXPECT_EQ(l.b.money_64_D, 123456);
         EXPECT_EQ(l.b.money_64_J, 0);
       }},
      // Cut to 1,234.56 it would be a figure nobody typed: the line holds no amount.
      {"more decimals than the book keeps", "money_d", "1,234.567", [](TFenLu& l) {
         EXPECT_EQ(l.b.money_64_D, 0);
         EXPECT_EQ(l.b.money_64_J, 0);
       }},
      {"the largest amount", "money_j", "999999999999.99", [](TFenLu& l) {
         EXPECT_EQ(l.b.money_64_J, 99999999999999);
         EXPECT_EQ(l.b.money_64_D, 0);
       }},
      // Above what the grid, the totals and 大写 show whole: no amount, and the credit stands.
      {"above the largest amount", "money_j", "1000000000000", [](TFenLu& l) {
         EXPECT_EQ(l.b.money_64_J, 0);
         EXPECT_EQ(l.b.money_64_D, 5000);
       }},
      // Read as every amount is read: "元" and "￥" around a figure stand for it.
      {"written with 元", "money_d", "￥100元", [](TFenLu& l) {
         EXPECT_EQ(l.b.money_64_D, 10000);
         EXPECT_EQ(l.b.money_64_J, 0);
       }},
      // Text that is no amount holds none, and the other side stands, as for any refused amount.
      {"full-width digits", "money_j", "１０００", [](TFenLu& l) {
         EXPECT_EQ(l.b.money_64_J, 0);
         EXPECT_EQ(l.b.money_64_D, 5000);
       }},
      // A sheet's numbers may come in the exponent form; a typed one does not.
      {"an exponent", "money_j", "1e3", [](TFenLu& l) {
         EXPECT_EQ(l.b.money_64_J, 0);
         EXPECT_EQ(l.b.money_64_D, 5000);
       }},
      // An empty debit cell passed with Enter, or erased: the line's credit is not touched.
      {"an empty debit", "money_j", "", [](TFenLu& l) {
         EXPECT_EQ(l.b.money_64_J, 0);
         EXPECT_EQ(l.b.money_64_D, 5000);
       }},
      {"a credit erased", "money_d", "", [](TFenLu& l) {
         EXPECT_EQ(l.b.money_64_J, 0);
         EXPECT_EQ(l.b.money_64_D, 0);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    setLine(0, 0, 5000);
    edit(c.key, c.value);
    c.check(line(0));
  }
}

TEST_F(WorkerEditTest, AmountsRepriceQuantityLines) {
  // A debit of 100 over a credit of 50.00 on a goods account with quantity 4: old 5000, new 10000.
  setLine(0, 0, 5000, 5026);
  line(0).b.goods_num = 400;
  edit("money_j", "100");
  EXPECT_EQ(line(0).b.goods_price, 2500);
  EXPECT_EQ(lines("document_fill").size() > 0, true);
  const std::vector<std::string> fill = lines("document_fill");
  // The figures are the book's: the trace says only that there are some.
  EXPECT_NE(std::find(fill.begin(), fill.end(),
                      "[DocumentThread] syncGoodsPrice reprice idx=0 money=<amount> num=<amount> price=<amount>"),
            fill.end());
  EXPECT_EQ(worker->FGoodsMoneyAppearedFenlu, -1);  // the amount did not go from 0

  // A first amount with empty quantity and price inputs: quantity 1 and the amount as price.
  setLine(1, 0, 0, 5026);
  moveTo(2);
  edit("money_j", "300");
  EXPECT_EQ(line(1).b.goods_num, 100);
  EXPECT_EQ(line(1).b.goods_price, 30000);
}

TEST_F(WorkerEditTest, QuantityAndPriceEchoes) {
  setLine(0, 30000, 0, 5026);
  edit("goods_num", "3");
  EXPECT_EQ(line(0).b.goods_num, 300);
  EXPECT_EQ(line(0).b.goods_price, 10000);
  EXPECT_EQ(take("input d_goods_price"), std::vector<std::string>{"input d_goods_price=100.00"});
  EXPECT_EQ(worker->GoodsEchoPending, 1);
  edit("goods_price", "100.00");  // the echo: stored, nothing recomputed or written
  EXPECT_EQ(worker->GoodsEchoPending, 0);
  EXPECT_TRUE(take("input d_goods").empty());
  edit("goods_price", "50");  // a real edit
  EXPECT_EQ(line(0).b.goods_num, 600);
  EXPECT_EQ(take("input d_goods_num"), std::vector<std::string>{"input d_goods_num=6.00"});

  // An echo that never comes does not swallow the next real edit of another line.
  setLine(1, 20000, 0, 5026);
  moveTo(2);
  EXPECT_EQ(worker->GoodsEchoPending, 0);
  edit("goods_num", "4");
  EXPECT_EQ(line(1).b.goods_price, 5000);

  // Nothing without an amount, nothing for values not above 0.
  setLine(2, 0, 0, 5026);
  moveTo(3);
  edit("goods_num", "5");
  EXPECT_EQ(line(2).b.goods_num, 0);
  setLine(2, 10000, 0, 5026);
  edit("goods_num", "-1");
  EXPECT_EQ(line(2).b.goods_num, 0);

  // A quantity that is 0 at the book's places: only the typed field, the price stays.
  line(2).b.goods_price = 123;
  worker->GoodsEchoPending = 0;
  take();
  edit("goods_num", "0.001");
  EXPECT_EQ(line(2).b.goods_num, 0);
  EXPECT_EQ(line(2).b.goods_price, 123);
  EXPECT_EQ(worker->GoodsEchoPending, 0);
  EXPECT_TRUE(take("input d_goods").empty());
  edit("goods_price", "0.001");
  EXPECT_EQ(line(2).b.goods_num, 0);
}

// A red line of a quantity account: whichever of the three is typed, quantity times price is
// the amount's size and only the amount is negative.
TEST_F(WorkerEditTest, RedLinesKeepTheSignInTheAmount) {
  const struct {
    const char* name;
    bool debit;
    const char* key;
    const char* value;
    const char* written;  // the input the edit writes back; nullptr: the panel's business
  } cases[] = {
      {"quantity on a red debit", true, "goods_num", "3", "input d_goods_price=100.00"},
      {"quantity on a red credit", false, "goods_num", "3", "input d_goods_price=100.00"},
      {"price on a red debit", true, "goods_price", "100", "input d_goods_num=3.00"},
      {"price on a red credit", false, "goods_price", "100", "input d_goods_num=3.00"},
      {"amount on a red debit", true, "money_j", "-300", nullptr},
      {"amount on a red credit", false, "money_d", "-300", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setLine(0, c.debit ? -30000 : 0, c.debit ? 0 : -30000, 5026);
    line(0).b.goods_num = c.key == std::string("money_j") || c.key == std::string("money_d") ? 300 : 0;
    line(0).b.goods_price = 0;
    worker->GoodsEchoPending = 0;
    take();
    edit(c.key, c.value);
    EXPECT_EQ(line(0).b.goods_num, 300);
    EXPECT_EQ(line(0).b.goods_price, 10000);
    EXPECT_EQ(c.debit ? line(0).b.money_64_J : line(0).b.money_64_D, -30000);
    if (c.written) EXPECT_EQ(take("input d_goods"), std::vector<std::string>{c.written});
  }
}

TEST_F(WorkerEditTest, TheEmptyTailFollowsTheFilledLines) {
  EXPECT_EQ(doc().fenLuCount(), 6);
  edit("money_j", "1");
  EXPECT_EQ(doc().fenLuCount(), 6);
  moveTo(2);
  take();
  edit("money_j", "2");
  EXPECT_EQ(doc().fenLuCount(), 7);
  EXPECT_EQ(take("grid rows"), std::vector<std::string>{"grid rows 8"});  // one header row + 7
}

TEST_F(WorkerEditTest, AddDeleteAndMoveLines) {
  for (int i = 0; i < 3; ++i) setLine(i, 100 * (i + 1), 0);
  {
    TDocumentTHread::TDocGuard g(*worker);
    worker->fitFenLuRows(pageGridCurExcel());
  }
  ASSERT_EQ(doc().fenLuCount(), 8);
  worker->addFenLu(0);  // enough empty lines already
  pump();
  EXPECT_EQ(doc().fenLuCount(), 8);

  moveTo(2);
  worker->addFenLu(1);  // an empty line right after the current one, made current
  pump();
  EXPECT_EQ(doc().fenLuCount(), 9);
  EXPECT_EQ(doc().fenluIndex, 2);
  EXPECT_EQ(line(1).b.money_64_J, 200);
  EXPECT_EQ(line(2).b.money_64_J, 0);
  EXPECT_EQ(line(3).b.money_64_J, 300);
  EXPECT_FALSE(worker->FDraftNeedSave);  // adding and moving leave the draft alone

  worker->deleteFenLu(4);  // grid row 4 = line 2, the empty one
  pump();
  EXPECT_EQ(line(2).b.money_64_J, 300);
  EXPECT_EQ(doc().fenluIndex, 2);
  EXPECT_FALSE(worker->FDraftNeedSave);

  const int last = doc().fenLuCount();
  grid->editID = "doc_excel_cell_" + std::to_string(last + 1) + "_3";  // the editor's cell names the row
  worker->deleteFenLu(0);
  pump();
  EXPECT_EQ(doc().fenluIndex, last - 2);  // the line before the deleted last one
  grid->editID.clear();

  worker->deleteFenLu(3);  // a filled line: the draft follows at once
  pump();
  EXPECT_EQ(line(0).b.money_64_J, 100);
  EXPECT_EQ(line(1).b.money_64_J, 300);
  EXPECT_FALSE(worker->FDraftNeedSave);
  TDocumentData back;
  loadDocumentFromKeyText(back, draft());
  ASSERT_GE(back.fenLuCount(), 2);
  EXPECT_EQ(back.fenLuAt(0)->b.money_64_J, 100);
  EXPECT_EQ(back.fenLuAt(1)->b.money_64_J, 300);
}

TEST_F(WorkerEditTest, EditsQueuedBehindALineMoveLandOnTheNewLine) {
  struct TCase {
    const char* name;
    std::function<void()> move;
    int target;
  };
  const std::vector<TCase> cases = {
      {"moved by number", [this] { worker->queueCheckFenLuIndex(3, true); }, 2},
      {"added after the current line", [this] { worker->addFenLu(1); }, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    moveTo(1);
    for (int i = 0; i < doc().fenLuCount(); ++i) setLine(i, 0, 0);
    // The page's script runs the move and both edits before the worker's next batch.
    c.move();
    worker->editFenLu("memo", "second");
    worker->editFenLu("money_d", "5");
    pump();
    EXPECT_EQ(doc().fenluIndex, c.target);
    EXPECT_EQ(line(c.target).memo, "second");
    EXPECT_EQ(line(c.target).b.money_64_D, 500);
    EXPECT_NE(line(0).memo, "second");
    EXPECT_EQ(line(0).b.money_64_D, 0);
  }
  // With no move ahead, an edit stays with the line current when it was made.
  moveTo(1);
  worker->editFenLu("memo", "first");
  {
    TDocumentTHread::TDocGuard g(*worker);
    doc().fenluIndex = 1;  // as a click into another grid row does at once
  }
  pump();
  EXPECT_EQ(line(0).memo, "first");
}

// Keys typed into a cell reach the draft once the voucher has been quiet for half a second (a
// whole edit writes it at once: see the grid's tests).
TEST_F(WorkerEditTest, KeysTypedReachTheDraftHalfASecondAfterTheLast) {
  setLine(0, 0, 0);
  for (const char* memo : {"a", "ab", "a\"b\\c"}) {
    typeMemo(memo);
    clock->Advance(100);
    worker->run();
  }
  EXPECT_EQ(draftSaves(), 0);
  clock->Advance(400);
  worker->run();
  EXPECT_EQ(draftSaves(), 1);
  clock->Advance(600);
  worker->run();
  EXPECT_EQ(draftSaves(), 1);

  const std::string text = draft();
  ASSERT_FALSE(text.empty());
  TDocumentData back;
  loadDocumentFromKeyText(back, text);
  ASSERT_GE(back.fenLuCount(), 1);
  EXPECT_EQ(back.fenLuAt(0)->memo, "a\"b\\c");

  // A line deleted before the draft is written does not come back through the draft.
  setLine(1, 700, 0);
  edit("memo", "x");
  clock->Advance(600);
  worker->run();
  worker->deleteFenLu(3);  // grid row 3 = line 1
  pump();
  clock->Advance(600);
  worker->run();
  loadDocumentFromKeyText(back, draft());
  for (int32_t i = 0; i < back.fenLuCount(); ++i) EXPECT_NE(back.fenLuAt(i)->b.money_64_J, 700);

  // Leaving edit mode, also for a working-period change, drops a pending write.
  moveTo(1);
  typeMemo("pending");
  worker->DocumentWorkDateChanged();
  const int64_t before = draftSaves();
  clock->Advance(600);
  worker->run();
  EXPECT_EQ(draftSaves(), before);

  worker->clearDraft();
  worker->run();
  EXPECT_EQ(draft(), "");
}

}  // namespace
