// The voucher page clicked quickly and with the word list loaded: a voucher asked for just before
// "新增" never replaces the new one, and a new voucher takes the word chosen in the box (the
// copy of a voucher reads the box the same way; the worker's tests cover it).
#include <QTest>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/text_fit.h"
#include "runtime/datetime.h"
#include "voucher/document_thread.h"
#include "support/peer_process.h"
#include "demo_fixture.h"

namespace {

class DemoVoucherRaceTest : public DemoVoucherTest {
 protected:
  TDocumentTHread& worker() { return *g_documentThread.load(); }
  int32_t openId() {
    TDocumentTHread::TDocGuard g(worker());
    return worker().FDocumentData.id;
  }
  int32_t openWord() {
    TDocumentTHread::TDocGuard g(worker());
    return worker().FDocumentData.document_pzzid;
  }
  // A new voucher of 7.00 saved, stored by the server and shown numbered: its stored row and its
  // name as the page says it ("记0003").
  void saveStoredAndNumbered(TForm1& form, const std::string& memo, nlohmann::json& stored, std::string& name) {
    EnterTwoLines(form, memo, "1001", "6001", "7.00", 700);
    ASSERT_FALSE(HasFatalFailure());
    ClickElement(form, "b_save");
    ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(memo).size() == 1; }, 30000));
    stored = StoredVoucherRows(memo)[0];
    const int32_t id = stored["id"];
    ASSERT_TRUE(PumpUntil([&] { return openId() == id && !worker().getEditModelStatus(); }, 30000)) << WorkerVoucherText();
    ASSERT_TRUE(PumpUntil([] { return DemoInputValue("d_sn_2").find("未编号") == std::string::npos; }, 20000));
    name = "记" + DemoInputValue("d_sn_2");
  }
  // The serial the program posted its new voucher with (the demo's "post" line of its memo), 0
  // when it never did within the time.
  uint64_t postedSerial(const std::string& memo, int ms) {
    uint64_t sn = 0;
    PumpUntil(
        [&] {
          for (const std::string& line : DemoLines("post ")) {
            const nlohmann::json post = nlohmann::json::parse(line.substr(5), nullptr, false);
            if (post.is_object() && post["option"] == 1 && post["body"].get<std::string>().find(memo) != std::string::npos)
              sn = post["sn"].get<uint64_t>();
          }
          return sn != 0;
        },
        ms);
    return sn;
  }
  // The new voucher stays new and in edit mode for a while.
  void expectStillNew(const std::string& step) {
    PumpEvents(1500);
    EXPECT_EQ(openId(), 0) << step << " " << WorkerVoucherText();
    EXPECT_TRUE(worker().getEditModelStatus()) << step;
  }
};

TEST_F(DemoVoucherRaceTest, NextThenNewKeepsTheNewVoucher) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  // Two vouchers of the month to move between.
  for (const char* memo : {"DEMO-RACE-A", "DEMO-RACE-B"}) {
    EnterTwoLines(*form, memo, "1001", "6001", "10.00", 1000);
    ASSERT_FALSE(HasFatalFailure());
    ClickElement(*form, "b_save");
    ASSERT_TRUE(PumpUntil([this] { return openId() > 0 && CurPageData("saved") == "0"; }, 30000))
        << CurPageData("save_msg") << " " << WorkerVoucherText();
  }
  const int32_t last = openId();
  ClickElement(*form, "b_prev");
  ASSERT_TRUE(PumpUntil([&] { return openId() > 0 && openId() != last; }, 20000)) << WorkerVoucherText();

  // "下一张" and at once "新增".
  ClickElement(*form, "b_next");
  ClickElement(*form, "b_new");
  ASSERT_TRUE(PumpUntil(
      [this] {
        TDocumentTHread::TDocGuard g(worker());
        return worker().FDocumentData.id == 0 && worker().getEditModelStatus();
      },
      20000))
      << WorkerVoucherText();
  expectStillNew("after the clicks");
  EnterVoucherLines(*form, "DEMO-RACE-1", {{"1001", "12.00", ""}});
  ASSERT_FALSE(HasFatalFailure());
  expectStillNew("after typing");
  // The draft holds what was typed, as a new voucher.
  EXPECT_TRUE(PumpUntil(
      [] {
        const std::string draft = g_cashDataViews.load()->getDocumentDraft();
        return draft.find("DEMO-RACE-1") != std::string::npos && draft.rfind("I", 0) != 0;
      },
      20000))
      << g_cashDataViews.load()->getDocumentDraft();
}

TEST_F(DemoVoucherRaceTest, ANewVoucherTakesTheWordChosenInTheBox) {
  // The sample book holds the words 记, 收, 付 and 转.
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  // 付 chosen from the box's list: the box then holds the item's data, its id among the picked.
  const std::string item = "d_sn_1_inputlistitem_3";
  bool listed = false;
  for (int click = 0; click < 3 && !listed; ++click) {
    ClickElement(*form, "d_sn_1");
    listed = PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(item).ID.empty(); }, 10000);
  }
  ASSERT_TRUE(listed) << "the word list never showed 付";
  ClickRegion(*form, item);
  ASSERT_TRUE(PumpUntil([] { return g_domTree.getDomInSnapshot("d_sn_1", false).base.FInputValueComboboxListItemIDs == "3"; },
                        20000))
      << DemoInputValue("d_sn_1");

  // "新增" again: the new voucher is a 付 voucher.
  ClickElement(*form, "b_new");
  EXPECT_TRUE(PumpUntil([this] { return openId() == 0 && openWord() == 3; }, 20000)) << WorkerVoucherText()
                                                                                      << " word " << openWord();
}

}  // namespace

namespace {

// A memo holding the texts that structure a stored voucher ("|", "|fenlu:", "~1|") comes back
// whole after the save, the server's acknowledgement and a reopen from the cache.
TEST_F(DemoVoucherRaceTest, AMemoHoldingStructureComesBackWholeAfterTheSave) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  EnterTwoLines(*form, "DEMO-MEMO-A", "1001", "6001", "10.00", 1000);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([this] { return openId() > 0 && CurPageData("saved") == "0"; }, 30000))
      << CurPageData("save_msg") << " " << WorkerVoucherText();

  const std::string memo = "DEMO-MEMO-B|fenlu:[1]~1|I9|M3";
  EnterTwoLines(*form, memo, "1001", "6001", "20.00", 2000);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([this] { return openId() > 0 && CurPageData("saved") == "0"; }, 30000))
      << CurPageData("save_msg") << " " << WorkerVoucherText();
  ASSERT_TRUE(PumpUntil([this] { return StoredVoucherRows("DEMO-MEMO-B").size() == 1; }, 30000))
      << "the server never took it";
  PumpEvents(2000);  // the acknowledgement's write-back

  const auto firstMemo = [this] {
    TDocumentTHread::TDocGuard g(worker());
    const PTFenLu line = worker().FDocumentData.fenLuAt(0);
    return line ? line->memo : std::string();
  };
  ClickElement(*form, "b_prev");
  ASSERT_TRUE(PumpUntil([&] { return firstMemo() == "DEMO-MEMO-A"; }, 20000)) << WorkerVoucherText();
  ClickElement(*form, "b_next");
  ASSERT_TRUE(PumpUntil([&] { return firstMemo().starts_with("DEMO-MEMO-B"); }, 20000)) << WorkerVoucherText();
  EXPECT_EQ(firstMemo(), memo);
  TDocumentTHread::TDocGuard g(worker());
  EXPECT_EQ(worker().FDocumentData.total_debit_side, 2000);
  EXPECT_EQ(worker().FDocumentData.total_credit_side, 2000);
  EXPECT_EQ(StoredVoucherRows("DEMO-MEMO-B").size(), 1u);
}

}  // namespace

namespace {

// The number of a stored voucher's compact body; -1 without one.
int storedNumber(const std::string& text) {
  const size_t body = text.find("~1|");
  const size_t at = body == std::string::npos ? body : text.find("|*", body);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 2);
}

// Two clients save July vouchers within the same second, round after round: the other client
// (a script beside the program) posts with the very serial the program drew. The server keeps
// every voucher once with a number of its own, and the program's page shows its own number.
// The server stores the other's voucher under a serial of its own, one above the program's, and
// sends it so: the serial the program's clock gives next within that second. The program's
// clock stands still through the rounds, so every next save meets that serial.
TEST_F(DemoVoucherRaceTest, TwoClientsDrawingTheSameSerialLoseNoVoucher) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  TPeerProcess other("../demo/second_client.py", {});
  other.Send("connect " + std::to_string(port_));
  ASSERT_FALSE(other.WaitFor("connected", 20000).empty());
  struct TThaw {
    ~TThaw() { SetNowForTest({}); }
  } thaw;
  const TDateTime frozen = SystemNowDateTime();
  SetNowForTest([frozen] { return frozen; });
  std::vector<std::string> memos;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string mine = "RACE-" + std::to_string(round) + "-A", theirs = "RACE-" + std::to_string(round) + "-B";
    const int64_t cents = round * 10000 + 101;
    EnterTwoLines(*form, mine, "1001", "6001", money(cents), cents);
    ASSERT_FALSE(HasFatalFailure());
    ClickElement(*form, "b_save");
    ASSERT_TRUE(PumpUntil([this] { return openId() > 0 && CurPageData("saved") == "0"; }, 30000))
        << CurPageData("save_msg") << " " << WorkerVoucherText();
    // The serial the program posted its voucher with, and the other's post with the same.
    const uint64_t sn = postedSerial(mine, 20000);
    ASSERT_NE(sn, 0u);
    other.Send("post " + std::to_string(sn) + " 7 " + theirs + " " + std::to_string(cents + 1));
    ASSERT_FALSE(other.WaitFor("ack ", 20000).empty());
    // The other's voucher reaches the program under the server's serial before the next save.
    uint64_t theirSn = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
          for (const std::string& line : DemoLines("post ")) {
            const nlohmann::json post = nlohmann::json::parse(line.substr(5), nullptr, false);
            if (post.is_object() && post["body"].get<std::string>().find(theirs) != std::string::npos)
              theirSn = post.value("server_sn", uint64_t(0));
          }
          return theirSn != 0 &&
                 g_cashData.load()->getCashIndexExBySN(cs_ac_document_main, theirSn, true).d.base.id > 0;
        },
        20000))
        << "server serial " << theirSn;
    memos.push_back(mine);
    memos.push_back(theirs);
  }

  std::set<int> numbers;
  for (const std::string& memo : memos) {
    const std::vector<nlohmann::json> rows = StoredVoucherRows(memo);
    ASSERT_EQ(rows.size(), 1u) << memo;
    numbers.insert(storedNumber(rows[0]["text"].get<std::string>()));
  }
  EXPECT_EQ(numbers.size(), memos.size());
  EXPECT_EQ(numbers.count(-1), 0u);
  const int last = storedNumber(StoredVoucherRows("RACE-3-A")[0]["text"].get<std::string>());
  EXPECT_TRUE(PumpUntil(
      [&] {
        TDocumentTHread::TDocGuard g(worker());
        return worker().FDocumentData.document_no == last;
      },
      20000))
      << WorkerVoucherText() << " stored number " << last;
}

// The other client saves a voucher under the serial the program's new voucher was posted with,
// while the server still holds that post back: the other's voucher reaches the program before
// the program hears where its own was stored. The program keeps it beside its own, never takes it
// for its own; once the server stores and acknowledges the held post, the state file holds both
// vouchers once and the page shows the program's own.
TEST_F(DemoVoucherRaceTest, AVoucherSavedElsewhereUnderTheSerialOfAnUnacknowledgedOneIsKeptBesideIt) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  TPeerProcess other("../demo/second_client.py", {});
  other.Send("connect " + std::to_string(port_));
  ASSERT_FALSE(other.WaitFor("connected", 20000).empty());
  const std::string mine = "MEET-MINE", theirs = "MEET-THEIRS";

  DemoCommand("acks hold");
  EnterTwoLines(*form, mine, "1001", "6001", "123.45", 12345);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  const uint64_t sn = postedSerial(mine, 30000);
  ASSERT_NE(sn, 0u) << CurPageData("save_msg") << " " << WorkerVoucherText();
  TCashData& cache = *g_cashData.load();
  ASSERT_GE(cache.getCashIndexExBySN(cs_ac_document_main, sn, true).d.base.id, 1000000000);

  DemoCommand("acks on");
  other.Send("post " + std::to_string(sn) + " 7 " + theirs + " 54321");
  const std::string ack = other.WaitFor("ack ", 20000);
  ASSERT_FALSE(ack.empty());
  const int32_t theirId = std::atoi(fieldOf(ack.substr(4), "I").c_str());
  ASSERT_GT(theirId, 0) << ack;
  // The other's voucher arrives under the serial; the program's stays its unacknowledged add.
  ASSERT_TRUE(PumpUntil([&] { return cache.getCashIndexExByID(cs_ac_document_main, theirId, true).d.base.id == theirId; },
                        20000));
  PumpEvents(300);
  EXPECT_GE(cache.getCashIndexExBySN(cs_ac_document_main, sn, true).d.base.id, 1000000000);
  EXPECT_EQ(StoredVoucherRows(mine).size(), 0u);

  DemoCommand("release");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(mine).size() == 1; }, 20000));
  const int32_t myId = StoredVoucherRows(mine)[0]["id"];
  ASSERT_NE(myId, theirId);
  ASSERT_TRUE(PumpUntil([&] { return cache.getCashIndexExBySN(cs_ac_document_main, sn, true).d.base.id == myId; }, 20000))
      << cache.getCashIndexExBySN(cs_ac_document_main, sn, true).d.base.id;
  ASSERT_TRUE(PumpUntil([&] { return openId() == myId; }, 20000)) << WorkerVoucherText();
  PumpEvents(500);

  // Each voucher once in the state file, with its own lines and a number of its own.
  const std::vector<nlohmann::json> myRows = StoredVoucherRows(mine), theirRows = StoredVoucherRows(theirs);
  ASSERT_EQ(myRows.size(), 1u);
  ASSERT_EQ(theirRows.size(), 1u);
  EXPECT_EQ(theirRows[0]["id"], theirId);
  EXPECT_EQ(myRows[0]["text"].get<std::string>().find(theirs), std::string::npos);
  EXPECT_EQ(theirRows[0]["text"].get<std::string>().find(mine), std::string::npos);
  const int myNumber = storedNumber(myRows[0]["text"].get<std::string>());
  EXPECT_NE(myNumber, storedNumber(theirRows[0]["text"].get<std::string>()));
  // The page shows the program's own voucher; the cache holds the other's apart.
  EXPECT_EQ(openId(), myId);
  EXPECT_NE(WorkerVoucherText().find(mine), std::string::npos) << WorkerVoucherText();
  EXPECT_EQ(WorkerVoucherText().find(theirs), std::string::npos) << WorkerVoucherText();
  EXPECT_TRUE(PumpUntil(
      [&] {
        TDocumentTHread::TDocGuard g(worker());
        return worker().FDocumentData.document_no == myNumber;
      },
      20000))
      << WorkerVoucherText() << " stored number " << myNumber;
  EXPECT_EQ(cache.getCashIndexExByID(cs_ac_document_main, theirId, true).d.base.id, theirId);
  EXPECT_NE(cache.getCashIndexExByID(cs_ac_document_main, theirId, true).d.base.sn, sn);
}

}  // namespace

namespace {

// A text of the page's data as the page holds it (the data keeps texts quoted).
std::string pageText(const std::string& name) {
  std::string v = CurPageData(name);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

// The live row of a voucher id in the server's state file (null when there is none).
nlohmann::json storedVoucher(const std::string& workspace, int32_t id) {
  const nlohmann::json state = ReadDemoState(workspace + "demo/book.db");
  if (!state.is_object()) return nullptr;
  for (const auto& t : state["tables"])
    if (t[0] == 63 && SampleBookTable(t))
      for (const auto& row : t[3])
        if (row["id"] == id && !row["deleted"].get<bool>()) return row;
  return nullptr;
}

// The (memo, amount) pairs of a stored voucher's lines, sorted.
std::vector<std::pair<std::string, int64_t>> storedLines(const nlohmann::json& row) {
  std::vector<std::pair<std::string, int64_t>> out;
  if (row.is_null()) return out;
  const std::vector<std::vector<TStoredLine>> lines = StoredLinesOf({row});
  for (const TStoredLine& l : lines.at(0)) out.emplace_back(l.memo, l.amount);
  std::sort(out.begin(), out.end());
  return out;
}

// Both clients show this client's July 记0001; the other replaces it while this one types on the
// version it read, then saves. The server refuses the edit, and the page shows the other's
// version with 重试/放弃. 放弃 keeps that version on screen and in the cache; in a second round,
// 重试 after the newer version was shown stores this user's change over it. The state file holds
// the voucher once, with the amounts of the version chosen.
TEST_F(DemoVoucherRaceTest, AnEditOfAVersionAnotherClientReplacedIsRefusedShownAndSettledByTheUser) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  TPeerProcess other("../demo/second_client.py", {});
  other.Send("connect " + std::to_string(port_));
  ASSERT_FALSE(other.WaitFor("connected", 20000).empty());

  EnterTwoLines(*form, "STALE-BASE", "1001", "6001", "101.01", 10101);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([this] { return openId() > 0 && CurPageData("saved") == "0"; }, 30000))
      << CurPageData("save_msg") << " " << WorkerVoucherText();
  ASSERT_TRUE(PumpUntil([this] { return StoredVoucherRows("STALE-BASE").size() == 1; }, 30000));
  const int32_t id = StoredVoucherRows("STALE-BASE")[0]["id"];
  const auto shown = [this] {
    TDocumentTHread::TDocGuard g(worker());
    return std::make_tuple(worker().FDocumentData.id, worker().FDocumentData.total_debit_side,
                           worker().FDocumentData.updated_at, worker().getEditModelStatus());
  };
  // The acknowledgement makes the page's voucher the server's version of it.
  ASSERT_TRUE(PumpUntil(
      [&] {
        const nlohmann::json row = storedVoucher(WorkspaceDir(), id);
        return !row.is_null() && std::get<0>(shown()) == id && std::get<2>(shown()) == std::to_string(row["key"].get<int64_t>());
      },
      30000))
      << WorkerVoucherText() << " version " << std::get<2>(shown());
  ASSERT_TRUE(PumpUntil([] { return DemoInputValue("d_sn_2") == "0001"; }, 20000)) << DemoInputValue("d_sn_2");

  struct TRound {
    const char* choice;
    int64_t theirs, mine;
  };
  const TRound rounds[] = {{"b_sync_abandon", 11111, 22222}, {"b_sync_retry", 55555, 33333}};
  int n = 0;
  for (const TRound& r : rounds) {
    ++n;
    SCOPED_TRACE(r.choice);
    const std::string mineMemo = "STALE-MINE-" + std::to_string(n), theirMemo = "STALE-THEIRS-" + std::to_string(n);
    const nlohmann::json read = storedVoucher(WorkspaceDir(), id);
    ASSERT_FALSE(read.is_null());
    const std::vector<std::pair<std::string, int64_t>> readLines = storedLines(read);

    // This user starts changing the voucher: 修改, two more lines.
    ClickElement(*form, "b_edit");
    ASSERT_TRUE(PumpUntil([&] { return std::get<3>(shown()); }, 10000)) << pageText("edit_msg");
    const int64_t readTotal = [&] {
      int64_t debit = 0;
      for (const auto& [memo, amount] : readLines) debit += amount;
      return debit / 2;
    }();
    TypeInto(*form, "l_memo", mineMemo);
    for (const bool debit : {true, false}) {
      TypeInto(*form, "l_code", debit ? "1001" : "6001");
      TypeInto(*form, debit ? "l_debit" : "l_credit", money(r.mine));
      ASSERT_FALSE(HasFatalFailure());
      ClickElement(*form, "b_line");
      ASSERT_TRUE(PumpUntil(
          [&] {
            TDocumentTHread::TDocGuard g(worker());
            const TDocumentData& d = worker().FDocumentData;
            return (debit ? d.total_debit_side : d.total_credit_side) == readTotal + r.mine;
          },
          20000))
          << WorkerVoucherText();
    }

    // The other client replaces it meanwhile; the typing stays, and the page says why.
    other.Send("edit " + std::to_string(id) + " " + std::to_string(read["sn"].get<int64_t>()) + " " +
               std::to_string(read["key"].get<int64_t>()) + " " + std::to_string(900 + n) + " " + theirMemo + " " +
               std::to_string(r.theirs));
    ASSERT_FALSE(other.WaitFor("ack ", 20000).empty());
    EXPECT_TRUE(PumpUntil([] { return pageText("note") == "这张凭证已被别人修改，你的输入还在"; }, 30000))
        << pageText("note");
    EXPECT_TRUE(std::get<3>(shown()));
    const int64_t myTotal = readTotal + r.mine;
    EXPECT_EQ(std::get<1>(shown()), myTotal) << WorkerVoucherText();

    // Saved on the version read: refused, and the other's version is shown with the choice.
    ClickElement(*form, "b_save");
    ASSERT_TRUE(PumpUntil(
        [&] {
          return DemoDisplayOf("sync_box") == "block" && std::get<1>(shown()) == r.theirs && !std::get<3>(shown());
        },
        30000))
        << DemoDisplayOf("sync_box") << " " << pageText("note") << " " << WorkerVoucherText();
    EXPECT_TRUE(PumpUntil([] { return pageText("note") == "页面显示的是别人改过的新内容"; }, 10000)) << pageText("note");
    EXPECT_TRUE(PumpUntil([] { return DemoTextOf("sync_text").find("已被别人修改") != std::string::npos; }, 10000))
        << DemoTextOf("sync_text");
    // Both lines of the box read whole: the second was cut at "放弃：留下新".
    EXPECT_TRUE(PumpUntil([] { return DemoTextOf("sync_wait").find("放弃") != std::string::npos; }, 10000))
        << DemoTextOf("sync_wait");
    for (const char* line : {"sync_text", "sync_wait"}) {
      const TDom d = g_domTree.getDomInSnapshot(line, true);
      float widest = 0;
      const size_t rows =
          wrapTextLines(d.htmltext, d.drawStyle.FFont.size, false, d.drawStyle.FWorkArea.width, widest).size();
      EXPECT_LE(float(rows) * std::max(d.drawStyle.FFont.lineHeight, d.drawStyle.FFont.size),
                d.drawStyle.FWorkArea.height + 0.5f)
          << line << " cuts its text: " << d.htmltext;
    }
    GrabStep(*form, std::string("refused-") + r.choice);
    EXPECT_EQ(storedLines(storedVoucher(WorkspaceDir(), id)),
              (std::vector<std::pair<std::string, int64_t>>{{theirMemo, r.theirs}, {theirMemo, r.theirs}}));

    ClickElement(*form, r.choice);
    const bool retry = std::string(r.choice) == "b_sync_retry";
    std::vector<std::pair<std::string, int64_t>> expected = readLines;
    if (retry) {
      expected.emplace_back(mineMemo, r.mine);
      expected.emplace_back(mineMemo, r.mine);
      std::sort(expected.begin(), expected.end());
    } else {
      expected = {{theirMemo, r.theirs}, {theirMemo, r.theirs}};
    }
    const int64_t total = retry ? myTotal : r.theirs;
    const auto cacheRow = [&] { return g_cashData.load()->getCashIndexExByID(cs_ac_document_main, id, true); };
    ASSERT_TRUE(PumpUntil(
        [&] {
          const TCashDataNode row = cacheRow();
          return storedLines(storedVoucher(WorkspaceDir(), id)) == expected && std::get<1>(shown()) == total &&
                 !row.isNeedPostToServer() && row.strValue.data_json.find(retry ? mineMemo : theirMemo) != std::string::npos;
        },
        30000))
        << WorkerVoucherText() << " stored " << storedVoucher(WorkspaceDir(), id).dump() << " cached flag "
        << cacheRow().d.base.flag << " " << cacheRow().strValue.data_json;
    EXPECT_FALSE(cacheRow().d.base.flag & cdf_PostAbandoned);
    EXPECT_EQ(std::get<0>(shown()), id);
    EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("sync_box") == "none"; }, 10000));
    EXPECT_EQ(StoredVoucherRows("STALE-").size(), 1u);
    GrabStep(*form, std::string("settled-") + r.choice);
  }

  // Without typing on it, the page follows the other client's next change at once.
  const nlohmann::json read = storedVoucher(WorkspaceDir(), id);
  ASSERT_FALSE(read.is_null());
  other.Send("edit " + std::to_string(id) + " " + std::to_string(read["sn"].get<int64_t>()) + " " +
             std::to_string(read["key"].get<int64_t>()) + " 909 STALE-THEIRS-3 77777");
  ASSERT_FALSE(other.WaitFor("ack ", 20000).empty());
  EXPECT_TRUE(PumpUntil(
      [&] {
        return std::get<1>(shown()) == 77777 && pageText("note") == "这张凭证已被别人修改，已显示新的内容" &&
               std::get<2>(shown()) == std::to_string(storedVoucher(WorkspaceDir(), id)["key"].get<int64_t>());
      },
      30000))
      << pageText("note") << " " << WorkerVoucherText();
  EXPECT_FALSE(std::get<3>(shown()));
}

// This client's July figures as the home page shows them equal the server's: the count of its
// month's vouchers that are not drafts or void, and their debit.
void expectHomeFiguresAsStored(const std::string& workspace, const std::string& step) {
  int64_t count = 0;
  int64_t debit = 0;
  std::string shown;
  const bool same = PumpUntil(
      [&] {
        const TBookSums sums = SumBookState(ReadDemoState(workspace + "demo/book.db"), kDemoBook, 2024);
        count = 0;
        for (const auto& [id, v] : sums.vouchers) count += v.month == 7 && v.status != 0 && v.status != 6;
        debit = sums.sums({""}, 7, 7).first;
        shown = DemoTextOf("dash_title") + " " + DemoTextOf("f_count_v") + " " + DemoTextOf("f_balance");
        return DemoTextOf("dash_title") == "2024年7月概况" && DemoTextOf("f_count_v") == std::to_string(count) &&
               DemoTextOf("f_balance").find("借方合计 " + money(debit, true) + "，") != std::string::npos;
      },
      30000);
  EXPECT_TRUE(same) << step << ": shown " << shown << ", stored " << count << " / " << money(debit, true);
}

// Two clients hold the same stored voucher; the other replaces it while this user edits it, and
// this user's save is refused. Until the user chooses, and through a restart of the program, the
// voucher stays in this client's figures and pages as the server has it: the month's count and
// sum are the server's, it opens, 下一张 leaves it for the next voucher, and a delete asks first
// rather than calling it deleted elsewhere.
TEST_F(DemoVoucherRaceTest, ARefusedEditLeavesTheVoucherInTheFiguresAndPagesAsTheServerHasIt) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  TPeerProcess other("../demo/second_client.py", {});
  other.Send("connect " + std::to_string(port_));
  ASSERT_FALSE(other.WaitFor("connected", 20000).empty());

  for (const char* memo : {"KEPT-A", "KEPT-B"}) {
    EnterTwoLines(*form, memo, "1001", "6001", "10.00", 1000);
    ASSERT_FALSE(HasFatalFailure());
    ClickElement(*form, "b_save");
    ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(memo).size() == 1 && openId() > 0 && CurPageData("saved") == "0"; },
                          30000))
        << CurPageData("save_msg") << " " << WorkerVoucherText();
  }
  const int32_t a = StoredVoucherRows("KEPT-A")[0]["id"], b = StoredVoucherRows("KEPT-B")[0]["id"];
  const auto shown = [this] {
    TDocumentTHread::TDocGuard g(worker());
    return std::make_tuple(worker().FDocumentData.id, worker().FDocumentData.total_debit_side,
                           worker().FDocumentData.updated_at, worker().getEditModelStatus());
  };
  // The page on A as the server acknowledged it.
  ASSERT_TRUE(PumpUntil([&] { return openId() == b && !std::get<3>(shown()); }, 30000)) << WorkerVoucherText();
  ClickElement(*form, "b_prev");
  ASSERT_TRUE(PumpUntil(
      [&] {
        const nlohmann::json row = storedVoucher(WorkspaceDir(), a);
        return !row.is_null() && std::get<0>(shown()) == a &&
               std::get<2>(shown()) == std::to_string(row["key"].get<int64_t>());
      },
      30000))
      << WorkerVoucherText();
  const nlohmann::json read = storedVoucher(WorkspaceDir(), a);

  // This user adds two lines; the other replaces the voucher meanwhile; the save is refused.
  ClickElement(*form, "b_edit");
  ASSERT_TRUE(PumpUntil([&] { return std::get<3>(shown()); }, 10000)) << pageText("edit_msg");
  TypeInto(*form, "l_memo", "KEPT-MINE");
  for (const bool debit : {true, false}) {
    TypeInto(*form, "l_code", debit ? "1001" : "6001");
    TypeInto(*form, debit ? "l_debit" : "l_credit", "222.22");
    ASSERT_FALSE(HasFatalFailure());
    ClickElement(*form, "b_line");
    ASSERT_TRUE(PumpUntil(
        [&] {
          TDocumentTHread::TDocGuard g(worker());
          const TDocumentData& d = worker().FDocumentData;
          return (debit ? d.total_debit_side : d.total_credit_side) == 1000 + 22222;
        },
        20000))
        << WorkerVoucherText();
  }
  const int64_t theirs = 33333;
  other.Send("edit " + std::to_string(a) + " " + std::to_string(read["sn"].get<int64_t>()) + " " +
             std::to_string(read["key"].get<int64_t>()) + " 901 KEPT-THEIRS " + std::to_string(theirs));
  ASSERT_FALSE(other.WaitFor("ack ", 20000).empty());
  ASSERT_TRUE(PumpUntil([] { return pageText("note") == "这张凭证已被别人修改，你的输入还在"; }, 30000)) << pageText("note");
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil(
      [&] { return DemoDisplayOf("sync_box") == "block" && std::get<1>(shown()) == theirs && !std::get<3>(shown()); },
      30000))
      << DemoDisplayOf("sync_box") << " " << pageText("note") << " " << WorkerVoucherText();

  // The pages: 下一张 reaches B, 上一张 the server's A again, and a delete of A asks first.
  const auto walk = [&](const std::string& step) {
    SCOPED_TRACE(step);
    ClickElement(*form, "b_next");
    ASSERT_TRUE(PumpUntil([&] { return std::get<0>(shown()) == b; }, 20000))
        << DemoTextOf("d_note") << " " << WorkerVoucherText();
    ClickElement(*form, "b_prev");
    ASSERT_TRUE(PumpUntil([&] { return std::get<0>(shown()) == a && std::get<1>(shown()) == theirs; }, 20000))
        << DemoTextOf("d_note") << " " << WorkerVoucherText();
    ClickElement(*form, "b_delete");
    ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") == "block"; }, 10000)) << DemoTextOf("d_note");
    EXPECT_EQ(DemoTextOf("d_note").find("已被别人删除"), std::string::npos) << DemoTextOf("d_note");
    ASSERT_TRUE(WaitUntilDrawn(*form, "b_ask_1", kDemoGreen));
    ClickElement(*form, "b_ask_1");
    EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") != "block"; }, 10000));
  };
  walk("refused");
  ASSERT_FALSE(HasFatalFailure());
  GrabStep(*form, "refused-walked");
  ClickElement(*form, "b_back");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
  expectHomeFiguresAsStored(WorkspaceDir(), "refused");

  // A restart before the choice.
  QuitProgramAndDemo(form);
  ASSERT_TRUE(StartDemo());
  form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  expectHomeFiguresAsStored(WorkspaceDir(), "restarted");
  // The edit is posted again and refused again: the home page says so and leads to the choice.
  EXPECT_NE(AnswerAlert(*form, true).find("已被别人修改"), std::string::npos);
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; }, 20000))
      << DemoCurPageName();
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_first", kDemoGreen));
  // After the restart July's vouchers come again from the server: browsing waits for them.
  ASSERT_TRUE(PumpUntil(
      [&] { return g_cashData.load()->getCashIndexExByID(cs_ac_document_main, a, true).strValue.fetch_client_ext[0] == "7"; },
      30000))
      << "voucher " << a << " has no month in the cache";
  ClickElement(*form, "b_first");
  ASSERT_TRUE(PumpUntil([&] { return std::get<0>(shown()) == a && std::get<1>(shown()) == theirs; }, 30000))
      << DemoTextOf("d_note") << " " << WorkerVoucherText();
  walk("restarted");
  GrabStep(*form, "restarted-walked");
  EXPECT_EQ(storedLines(storedVoucher(WorkspaceDir(), a)),
            (std::vector<std::pair<std::string, int64_t>>{{"KEPT-THEIRS", theirs}, {"KEPT-THEIRS", theirs}}));
}

// A voucher another client has deleted is not said to be deleted by this one: deleting it here
// says it is already gone, and the server's book keeps it deleted once.
TEST_F(DemoVoucherRaceTest, DeletingAVoucherAnotherClientDeletedSaysItIsGone) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  TPeerProcess other("../demo/second_client.py", {});
  other.Send("connect " + std::to_string(port_));
  ASSERT_FALSE(other.WaitFor("connected", 20000).empty());

  nlohmann::json stored;
  std::string name;
  saveStoredAndNumbered(*form, "GONE-ELSEWHERE", stored, name);
  ASSERT_FALSE(HasFatalFailure());
  const int32_t id = stored["id"];

  other.Send("delete " + std::to_string(id) + " " + std::to_string(stored["sn"].get<int64_t>()) + " 9101");
  ASSERT_FALSE(other.WaitFor("ack ", 20000).empty());
  ASSERT_TRUE(PumpUntil([&] { return storedVoucher(WorkspaceDir(), id).is_null(); }, 20000));
  // The other's delete reaches this client: the row is dropped from its cache.
  ASSERT_TRUE(PumpUntil(
      [&] { return (g_cashData.load()->getCashIndexExByID(cs_ac_document_main, id, true).d.base.flag & 0x1000) != 0; },
      20000));
  const size_t posts = DemoLines("post ").size();
  ClickElement(*form, "b_delete");
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_note") == "凭证" + name + "已被别人删除，账上没有这张凭证了"; }, 10000))
      << DemoTextOf("d_note");
  PumpEvents(1000);
  EXPECT_NE(DemoDisplayOf("ask_box"), "block");
  EXPECT_EQ(DemoTextOf("d_note").find("已删除凭证"), std::string::npos) << DemoTextOf("d_note");
  EXPECT_EQ(DemoLines("post ").size(), posts) << "a delete of a voucher already gone was sent";
  form.reset();
}

// Both clients delete the same voucher, this one before it heard of the other's delete: the server
// stores the other's and finds the voucher gone for this one's. The page says it was deleted
// elsewhere, as the server answered, not that this user deleted it.
TEST_F(DemoVoucherRaceTest, ADeleteMeetingAnotherClientsDeleteSaysTheVoucherWasGone) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  TPeerProcess other("../demo/second_client.py", {});
  other.Send("connect " + std::to_string(port_));
  ASSERT_FALSE(other.WaitFor("connected", 20000).empty());

  nlohmann::json stored;
  std::string name;
  saveStoredAndNumbered(*form, "GONE-TWICE", stored, name);
  ASSERT_FALSE(HasFatalFailure());
  const int32_t id = stored["id"];

  // The server holds both deletes, the other's first, so that neither client hears of the other's.
  const auto deletesPosted = [this] {
    size_t n = 0;
    for (const std::string& line : DemoLines("post ")) {
      const nlohmann::json post = nlohmann::json::parse(line.substr(5), nullptr, false);
      n += post.is_object() && post["option"] == 3;
    }
    return n;
  };
  DemoCommand("acks hold");
  other.Send("delete " + std::to_string(id) + " " + std::to_string(stored["sn"].get<int64_t>()) + " 9102");
  ASSERT_TRUE(PumpUntil([&] { return deletesPosted() == 1; }, 20000));
  ClickElement(*form, "b_delete");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") == "block"; }, 10000)) << DemoTextOf("d_note");
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_ask_2", qRgb(0xC6, 0x28, 0x28)));
  ClickElement(*form, "b_ask_2");
  ASSERT_TRUE(PumpUntil([&] { return deletesPosted() == 2; }, 20000)) << DemoTextOf("d_note");
  DemoCommand("release");
  ASSERT_FALSE(other.WaitFor("ack ", 20000).empty());

  const std::string gone = "凭证" + name + "已被别人删除，账上没有这张凭证了";
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_note") == gone; }, 20000)) << DemoTextOf("d_note");
  PumpEvents(1000);
  EXPECT_EQ(DemoTextOf("d_note"), gone);
  EXPECT_NE(openId(), id);
  EXPECT_TRUE(storedVoucher(WorkspaceDir(), id).is_null());
  EXPECT_TRUE(StoredVoucherRows("GONE-TWICE").empty());
  form.reset();
}

}  // namespace
