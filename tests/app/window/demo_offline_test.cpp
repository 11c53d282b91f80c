// The demo's road with the server gone after login: vouchers saved while offline stay in the
// client's cache and post-back queue, and reach the server once it is back, each stored once;
// a voucher audited (审核) while offline reaches it audited by the user; a client killed at any
// moment after an offline 保存 loses nothing it said was kept; a voucher the full disk refused
// and the user then gave up is never posted.
#include "cache/scene_store.h"  // ahead of Qt, whose `slots` macro it would meet

#include <signal.h>
#include <sys/wait.h>

#include <QLabel>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/views/cash_data_views.h"
#include "net/wire.h"
#include "cache/voucher_keys.h"
#include "net/win_client.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/host/html_host.h"
#include "platform/work_surface.h"
#include "support/child_process.h"
#include "support/full_disk_ops.h"
#include "support/log_capture.h"
#include "voucher/document_text.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

struct TStoredVoucher {
  int id = 0;
  int64_t number = 0;
};

// Each stored voucher's id and number.
std::vector<TStoredVoucher> IdsAndNumbers(const std::vector<nlohmann::json>& rows) {
  std::vector<TStoredVoucher> out;
  for (const nlohmann::json& row : rows) {
    const std::string text = row["text"].get<std::string>();
    TStoredVoucher v;
    v.id = row["id"].get<int>();
    TVoucherNewADoc doc;
    const size_t at = compactBodyStart(text);
    if (at != std::string::npos && parseVoucherNewAHeader(std::string_view(text).substr(at), doc)) {
      bool isText = false, found = false;
      std::string unused;
      voucherNewAFieldByKey(doc, "document_no", isText, found, v.number, unused);
    }
    out.push_back(v);
  }
  return out;
}

bool ClientConnected() {
  std::shared_ptr<TWinClient> client = getWinClient();
  return client && client->connected();
}

class DemoOfflineRoadTest : public DemoVoucherTest {
 protected:
  // The sample book entered with its voucher words read into the client's cache, where a save
  // looks its voucher word up (no voucher needs to be saved online first), and the voucher page
  // opened while the server is there: the page itself is fetched when it is first opened.
  // The server goes away, and the window's network status says so; that status, or nullptr
  // with the failure added.
  QLabel* StopDemoUntilTheWindowSaysSo(TForm1& form) {
    StopDemo();
    QLabel* status = Find<QLabel>(&form, "lab_netstatus");
    if (status == nullptr) {
      ADD_FAILURE() << "the window has no network status";
      return nullptr;
    }
    if (!PumpUntil([status] { return !ClientConnected() && status->text().startsWith("网络未连接"); }, 30000)) {
      ADD_FAILURE() << "the window never said the server went: " << status->text().toStdString();
      return nullptr;
    }
    return status;
  }
  std::unique_ptr<TForm1> OpenVoucherPageOnline() {
    if (!StartDemo()) {
      ADD_FAILURE() << "the demo server did not start";
      return nullptr;
    }
    std::unique_ptr<TForm1> form = OpenSignedIn();
    if (HasFatalFailure()) return nullptr;
    EnterSampleBook(*form);
    if (HasFatalFailure()) return nullptr;
    if (!PumpUntil([] { return CurPageData("words") == "1"; }, 30000)) {
      ADD_FAILURE() << "the home page never read the voucher words: word_at=" << CurPageData("word_at");
      return nullptr;
    }
    OpenVoucherPage(*form);
    if (HasFatalFailure()) return nullptr;
    return form;
  }
  void EnterAndSaveVoucher(TForm1& form, const std::string& memo, const std::string& amount, int64_t cents);
  // Home and back: each voucher is entered on a freshly opened page (two vouchers on one visit
  // are the voucher-again road's).
  void ReopenVoucherPage(TForm1& form) {
    ClickElement(form, "b_back");
    ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
    ASSERT_TRUE(WaitUntilDrawn(form, "m_voucher", kDemoGreen));
    OpenVoucherPage(form);
  }
};

// A voucher of two lines on accounts that ask for no auxiliary item, saved.
void DemoOfflineRoadTest::EnterAndSaveVoucher(TForm1& form, const std::string& memo, const std::string& amount,
                                              int64_t cents) {
  EnterTwoLines(form, memo, "1001", "6001", amount, cents);
  if (HasFatalFailure()) return;
  GrabStep(form, memo + "-lines");
  ClickElement(form, "b_save");
  const bool saved = PumpUntil([] { return CurPageData("saved") == "0"; }, 30000);
  GrabStep(form, memo + "-saved");
  ASSERT_TRUE(saved) << "saved=" << CurPageData("saved");
}

TEST_F(DemoOfflineRoadTest, VouchersSavedWhileTheServerIsDownReachItOnceItIsBack) {
  std::unique_ptr<TForm1> form = OpenVoucherPageOnline();
  ASSERT_TRUE(form && !HasFailure());
  GrabStep(*form, "voucher");

  // The server goes away: the window says so.
  QLabel* status = StopDemoUntilTheWindowSaysSo(*form);
  ASSERT_NE(status, nullptr);
  const size_t postsBefore = DemoLines("post ").size();
  GrabStep(*form, "offline");

  EnterAndSaveVoucher(*form, "DEMO-OFFLINE-1", "500.00", 50000);
  ASSERT_FALSE(HasFatalFailure());
  // Saved into the local cache: the voucher has its row but no number from the server yet.
  TDocumentTHread* worker = g_documentThread.load();
  int firstId = 0;
  {
    TDocumentTHread::TDocGuard g(*worker);
    firstId = worker->FDocumentData.id;
  }
  EXPECT_GT(firstId, 0);
  EXPECT_EQ(DemoInputValue("d_sn_2"), "[未编号]");
  // The page says why it has no number: the voucher waits to be sent.
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_note") == "已存在本机，服务器连上后发送并编号"; }, 10000))
      << DemoTextOf("d_note");
  GrabStep(*form, "saved-offline-1");

  ReopenVoucherPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterAndSaveVoucher(*form, "DEMO-OFFLINE-2", "300.00", 30000);
  ASSERT_FALSE(HasFatalFailure());
  GrabStep(*form, "saved-offline-2");
  EXPECT_FALSE(ClientConnected());

  // The server comes back on the same ports and state: the client reconnects by itself and its
  // queue drains.
  ASSERT_TRUE(StartDemo());
  ASSERT_TRUE(PumpUntil([status] { return ClientConnected() && !status->text().startsWith("网络未连接"); }, 30000))
      << status->text().toStdString();
  ASSERT_TRUE(PumpUntil(
      [&] {
        DemoLog();
        return StoredVoucherRows("DEMO-OFFLINE-1").size() == 1 && StoredVoucherRows("DEMO-OFFLINE-2").size() == 1;
      },
      60000))
      << "the queued vouchers never reached the server";
  // The page shows the number the server gave the open voucher.
  const std::vector<TStoredVoucher> second = IdsAndNumbers(StoredVoucherRows("DEMO-OFFLINE-2"));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_GT(second[0].number, 0);
  EXPECT_TRUE(PumpUntil([&] { return std::atoi(DemoInputValue("d_sn_2").c_str()) == second[0].number; }, 30000))
      << "d_sn_2=" << DemoInputValue("d_sn_2") << " server number " << second[0].number;
  // Numbered by the server, the voucher is no longer said to wait for it.
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_note").find("已存在本机") == std::string::npos; }, 10000))
      << DemoTextOf("d_note");
  {
    TDocumentTHread::TDocGuard g(*worker);
    EXPECT_EQ(worker->FDocumentData.id, second[0].id);
  }
  GrabStep(*form, "back-online");

  // Give any resend its time, then count: each voucher was stored once, whatever was posted.
  PumpEvents(12000);
  StopDemo();
  for (const char* memo : {"DEMO-OFFLINE-1", "DEMO-OFFLINE-2"}) {
    EXPECT_EQ(StoredVoucherRows(memo).size(), 1u) << memo;
    int stored = 0, posted = 0;
    const std::vector<std::string> posts = DemoLines("post ");
    for (size_t i = postsBefore; i < posts.size(); ++i) {
      if (posts[i].find(memo) == std::string::npos) continue;
      ++posted;
      const nlohmann::json record = nlohmann::json::parse(posts[i].substr(5), nullptr, false);
      if (record.is_object() && record.value("stored", false)) ++stored;
    }
    EXPECT_EQ(stored, 1) << memo;
    EXPECT_EQ(posted, 1) << memo;
  }
  form.reset();
}

// Whether a row of the open book's store of the scene, as a fresh read of its files finds it,
// holds the text (in its data or, as the draft does, in its first client field).
bool SceneOnDiskHolds(TCashSceneStyle scene, const std::string& text) {
  TCashData* engine = g_cashData.load();
  const int32_t shop = engine->FShopID.load();
  const uint16_t year = engine->FYear.load();
  int32_t headShop = 0;
  uint16_t headYear = 0;
  cashSceneTier(scene, shop, year, headShop, headYear);
  const std::string path = cashStoreFolder() + cashSceneFileKey(shop, year, scene) + ".cdd";
  TMemoryStream image;
  if (!cashDiskReadScene(path, headShop, headYear, scene, image)) return false;
  const uint32_t n = GetUInt32LE(image.Bytes().data() + 20);
  for (uint32_t i = 0; i < n; ++i) {
    TCashDataNode row;
    cashImageRowRead(image, i, GetUInt64LE(image.Bytes().data() + 32), row);
    if (row.strValue.data_json.find(text) != std::string::npos ||
        row.strValue.fetch_client_ext[0].find(text) != std::string::npos)
      return true;
  }
  return false;
}

bool VoucherOnDisk(const std::string& memo) { return SceneOnDiskHolds(cs_ac_document_main, memo); }

std::string postQueueText() {
  TCashData* engine = g_cashData.load();
  TSpinLockGuard post(engine->FPostToServerDataLock);
  return post.Held() ? engine->postQueueStatusText() : "busy";
}

// 保存 while the server is away: the page says the voucher is kept only once it is on disk, and
// its draft stays until then. With the disk full the page says so in plain words, the voucher
// stays on screen to be saved again, and once there is space the next 保存 keeps it without a
// restart; the server, back, stores it once.
TEST_F(DemoOfflineRoadTest, AVoucherIsSaidKeptOnlyOnceOnDiskAndAFullDiskIsSaidPlainly) {
  std::unique_ptr<TForm1> form = OpenVoucherPageOnline();
  ASSERT_TRUE(form && !HasFailure());
  QLabel* status = StopDemoUntilTheWindowSaysSo(*form);
  ASSERT_NE(status, nullptr);
  const std::string memo = "DEMO-OFFLINE-FULL", kept = "已存在本机，服务器连上后发送并编号";
  const std::string full = "保存失败：本机磁盘已满，请清理磁盘后再保存";
  EnterTwoLines(*form, memo, "1001", "6001", "250.00", 25000);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return g_cashDataViews.load()->haveDocumentDraft(); }, 10000)) << "no draft was kept";
  TDocumentTHread* worker = g_documentThread.load();
  auto linesShown = [worker, &memo] {
    TDocumentTHread::TDocGuard g(*worker);
    int n = 0;
    for (int i = 0; i < worker->FDocumentData.fenLuCount(); ++i) n += worker->FDocumentData.fenLuAt(i)->memo == memo;
    return n;
  };
  auto toastShown = [&] {
    for (const TToast& t : g_html.load()->getToastArray()) {
      std::string text;
      for (const std::string& line : t.texxts) text += line;
      if (text == full) return true;
    }
    return false;
  };

  auto disk = std::make_unique<TFullDiskOps>();
  disk->full = true;
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "1"; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  EXPECT_EQ(CurPageData("save_msg"), full);
  EXPECT_TRUE(PumpUntil(toastShown, 5000)) << "the page never said the disk is full";
  GrabStep(*form, "disk-full");
  EXPECT_NE(DemoTextOf("d_note"), kept);
  EXPECT_EQ(DemoInputValue("d_sn_2"), "[未编号]");
  EXPECT_EQ(linesShown(), 2) << WorkerVoucherText();
  EXPECT_TRUE(worker->getEditModelStatus());
  EXPECT_TRUE(g_cashDataViews.load()->haveDocumentDraft());
  EXPECT_FALSE(VoucherOnDisk(memo));

  // Space again: the next 保存 keeps it, and when the page says so it is on disk.
  disk->full = false;
  bool onDiskWhenSaid = false;
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (CurPageData("saved") != "0") return false;
        onDiskWhenSaid = VoucherOnDisk(memo);
        return true;
      },
      30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  EXPECT_TRUE(onDiskWhenSaid) << "the page said saved before the voucher was on disk";
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_note") == kept; }, 10000)) << DemoTextOf("d_note");
  EXPECT_TRUE(PumpUntil([] { return !g_cashDataViews.load()->haveDocumentDraft(); }, 10000));
  GrabStep(*form, "kept");
  disk.reset();

  ASSERT_TRUE(StartDemo());
  ASSERT_TRUE(PumpUntil([status] { return ClientConnected() && !status->text().startsWith("网络未连接"); }, 30000))
      << status->text().toStdString();
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(memo).size() == 1; }, 60000)) << "the voucher never reached the server";
  EXPECT_TRUE(PumpUntil(
      [] {
        TCashData* engine = g_cashData.load();
        TSpinLockGuard post(engine->FPostToServerDataLock);
        return post.Held() && engine->postQueueStatusText() == "empty";
      },
      30000));
  EXPECT_EQ(StoredVoucherRows(memo).size(), 1u);
  form.reset();
  StopDemo();
}

// The disk full: 保存 is refused, 返回 then 保存 refused again, 返回 then 不保存, and the second
// book entered. What the page said failed and the user gave up reaches the server neither then
// nor after a restart, and the voucher list does not list it.
TEST_F(DemoOfflineRoadTest, AVoucherGivenUpAfterAFullDiskRefusedItIsNeverPosted) {
  constexpr int kSecondBook = 2;
  TLogCapture log;
  std::unique_ptr<TForm1> form = OpenVoucherPageOnline();
  ASSERT_TRUE(form && !HasFailure());
  const std::string memo = "DEMO-FULL-GIVEN-UP", full = "保存失败：本机磁盘已满，请清理磁盘后再保存";
  const size_t postsBefore = DemoLines("post ").size();
  auto refusals = [&log] {
    size_t n = 0;
    for (const std::string& line : log.On("凭证落库排查")) n += line.find("saveNotDurable") != std::string::npos;
    return n;
  };
  auto refusedFull = [&](size_t n) {
    return PumpUntil([&] { return refusals() == n && CurPageData("saved") == "1" && CurPageData("save_msg") == full; },
                     30000);
  };
  auto askBox = [&](const char* button) {
    ClickElement(*form, "b_back");
    ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") == "block"; }, 20000)) << "the page never asked";
    ASSERT_TRUE(WaitUntilDrawn(*form, button, std::string(button) == "b_ask_1" ? kDemoGreen : qRgb(0xC6, 0x28, 0x28)));
    ClickElement(*form, button);
  };
  auto queueEmpty = [] {
    TCashData* engine = g_cashData.load();
    TSpinLockGuard post(engine->FPostToServerDataLock);
    return post.Held() && engine->postQueueStatusText() == "empty";
  };

  EnterTwoLines(*form, memo, "1001", "6001", "3.03", 303);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return g_cashDataViews.load()->haveDocumentDraft(); }, 10000)) << "no draft was kept";
  auto disk = std::make_unique<TFullDiskOps>();
  disk->full = true;
  ClickElement(*form, "b_save");
  ASSERT_TRUE(refusedFull(1)) << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  GrabStep(*form, "refused");
  askBox("b_ask_1");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(refusedFull(2)) << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  EXPECT_EQ(DemoCurPageName(), "document.html");
  askBox("b_ask_2");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();

  // The second book, the disk still full.
  const std::string row = "book_list_listitem_" + std::to_string(kSecondBook);
  ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 20000))
      << "the book list never showed the second book";
  ClickRegion(*form, row);
  ASSERT_TRUE(PumpUntil([] { return g_shop.load() == kSecondBook && DemoTextOf("bookname") == "青禾小微咨询服务部"; },
                        30000))
      << "bookname=" << DemoTextOf("bookname") << " shop=" << g_shop.load();
  GrabStep(*form, "second-book");
  // Nothing waits to be posted: a post of the voucher would be in the queue until its answer.
  EXPECT_TRUE(PumpUntil(queueEmpty, 30000)) << postQueueText();
  disk.reset();
  EXPECT_TRUE(PumpUntil(queueEmpty, 5000));

  // A restart: the sample book's list, asked for the memo over the whole year, lists nothing.
  QuitProgramAndDemo(form);
  ASSERT_TRUE(StartDemo());
  form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  OpenFromHome(*form, "m_vlist", [] { return DemoCurPageName() == "vlist.html"; });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return CurPageData("rows") != "0" && !CurPageData("rows").empty(); }, 30000))
      << "the list never showed the book's vouchers";
  TypeIntoFilled(*form, "month_to", "12");
  TypeInto(*form, "memo", memo);
  ClickElement(*form, "querybtn");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "共 0 行"; }, 30000)) << DemoTextOf("status");
  GrabStep(*form, "list");
  EXPECT_TRUE(StoredVoucherRows(memo).empty());
  const std::vector<std::string> posts = DemoLines("post ");
  for (size_t i = postsBefore; i < posts.size(); ++i) EXPECT_EQ(posts[i].find(memo), std::string::npos) << posts[i];
  QuitProgramAndDemo(form);
}

// 审核 while the server is away, of a voucher it has and of one saved meanwhile: the page shows
// both audited at once, and once the server is back it stores each once, audited by the user,
// with its lines; nothing is refused on the way and the client's rows agree.
TEST_F(DemoOfflineRoadTest, VouchersAuditedWhileTheServerIsDownReachItAudited) {
  std::unique_ptr<TForm1> form = OpenVoucherPageOnline();
  ASSERT_TRUE(form && !HasFailure());
  TDocumentTHread* worker = g_documentThread.load();
  auto openId = [worker] {
    TDocumentTHread::TDocGuard g(*worker);
    return worker->FDocumentData.id;
  };
  auto audit = [&](const std::string& step) {
    ASSERT_TRUE(WaitUntilDrawn(*form, "b_verify", kDemoGreen));
    ClickElement(*form, "b_verify");
    EXPECT_TRUE(PumpUntil([] { return CurPageData("verified") == "1"; }, 20000)) << "verified=" << CurPageData("verified");
    EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("d_lable_2") == "block"; }, 20000)) << WorkerVoucherText();
    GrabStep(*form, step);
  };

  // One voucher the server has, numbered, before it goes away.
  const std::string sent = "DEMO-OFFLINE-AUDIT-1", typed = "DEMO-OFFLINE-AUDIT-2";
  EnterAndSaveVoucher(*form, sent, "700.00", 70000);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(sent).size() == 1; }, 30000));
  ASSERT_TRUE(PumpUntil([] { return std::atoi(DemoInputValue("d_sn_2").c_str()) > 0; }, 30000))
      << DemoInputValue("d_sn_2");
  const int sentId = openId();

  QLabel* status = StopDemoUntilTheWindowSaysSo(*form);
  ASSERT_NE(status, nullptr);
  const size_t postsBefore = DemoLines("post ").size();
  audit("audited-sent");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(openId(), sentId);

  // One typed, saved and audited while the server is away.
  ReopenVoucherPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterAndSaveVoucher(*form, typed, "800.00", 80000);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DemoInputValue("d_sn_2"), "[未编号]");
  audit("audited-typed");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(ClientConnected());

  ASSERT_TRUE(StartDemo());
  ASSERT_TRUE(PumpUntil([status] { return ClientConnected() && !status->text().startsWith("网络未连接"); }, 30000))
      << status->text().toStdString();
  // Audited by the signed-in user, in the server's compact header: status H2, verifier "1".
  const std::string auditedBy = "|H2|", verifier = "|1" + std::to_string(g_user.load()) + "|";
  auto storedAudited = [&](const std::string& memo) {
    const std::vector<nlohmann::json> rows = StoredVoucherRows(memo);
    if (rows.size() != 1) return false;
    const std::string text = rows[0]["text"];
    return text.find(auditedBy) != std::string::npos && text.find(verifier) != std::string::npos;
  };
  auto postsSince = [&] {
    std::string out;
    const std::vector<std::string> posts = DemoLines("post ");
    for (size_t i = postsBefore; i < posts.size(); ++i) out += posts[i].substr(0, 400) + "\n";
    return out;
  };
  EXPECT_TRUE(PumpUntil([&] { return storedAudited(sent) && storedAudited(typed); }, 60000))
      << (StoredVoucherRows(typed).empty() ? std::string("none stored") : StoredVoucherRows(typed)[0].dump()) << "\n"
      << postsSince();
  GrabStep(*form, "back-online");

  // The page and the client's cache show what the server holds: the open voucher under the
  // server's id and number, audited; neither row waits to be sent.
  const std::vector<nlohmann::json> typedRows = StoredVoucherRows(typed);
  ASSERT_EQ(typedRows.size(), 1u);
  const int typedId = typedRows[0]["id"].get<int>();
  EXPECT_TRUE(PumpUntil([&] { return openId() == typedId; }, 30000)) << WorkerVoucherText() << " server id " << typedId;
  EXPECT_EQ(DemoDisplayOf("d_lable_2"), "block");
  for (const int id : {sentId, typedId}) {
    EXPECT_TRUE(PumpUntil(
        [id] {
          const TCashDataNode row = g_cashData.load()->getCashIndexExByID(cs_ac_document_main, id, true);
          return row.d.base.id == id && !row.isNeedPostToServer() &&
                 rowFieldInt(row.strValue.data_json, "hu", 0) == 2;
        },
        30000))
        << id;
  }
  const std::string typedText = typedRows[0]["text"];
  size_t lines = 0;  // its two lines, each with the memo typed
  for (size_t at = typedText.find(">G" + typed); at != std::string::npos; at = typedText.find(">G" + typed, at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << typedText;

  form.reset();
  StopDemo();
  const std::vector<std::string> posts = DemoLines("post ");
  for (size_t i = postsBefore; i < posts.size(); ++i) {
    const nlohmann::json record = nlohmann::json::parse(posts[i].substr(5), nullptr, false);
    EXPECT_TRUE(record.is_object() && !record.contains("refused")) << posts[i];
  }
}

// ---- kill -9 after an offline 保存 ------------------------------------------------------------

// Set in the environment of the client run as a child: the memo it types, and the step of the
// save at which it kills itself (a TVoucherSaveStep's number; unset: it waits for its kill).
constexpr const char* kKillChildEnv = "QH_OFFLINE_KILL_MEMO";
constexpr const char* kKillStepEnv = "QH_OFFLINE_KILL_STEP";
constexpr const char* kKeptText = "已存在本机，服务器连上后发送并编号";

// The client run as a child of the kill test (this test program started again with only this
// case selected): signed in, the sample book entered, the server stopped, a voucher typed and,
// once its draft is on disk, 保存 clicked. Prints "QHKILL clicked <workspace root> <demo port>
// <list port>" right after the click and "QHKILL said" once the page says the voucher is kept;
// then waits for its kill.
TEST_F(DemoOfflineRoadTest, DISABLED_KillChildSavesOfflineAndWaits) {
  const char* memoEnv = std::getenv(kKillChildEnv);
  if (!memoEnv) GTEST_SKIP() << "started only by the kill test";
  const std::string memo = memoEnv;
  std::unique_ptr<TForm1> form = OpenVoucherPageOnline();
  ASSERT_TRUE(form && !HasFailure());
  ASSERT_NE(StopDemoUntilTheWindowSaysSo(*form), nullptr);
  EnterTwoLines(*form, memo, "1001", "6001", "250.00", 25000);
  ASSERT_FALSE(HasFatalFailure());
  // What was typed is safe before 保存 (the draft test's part), the draft of the whole voucher
  // on disk: from here on the save is tried.
  TDocumentTHread* worker = g_documentThread.load();
  auto typedDraft = [worker] {
    TDocumentTHread::TDocGuard g(*worker);
    return documentKeyText(worker->FDocumentData, g_cashData.load()->FShopID.load(), false);
  };
  ASSERT_TRUE(PumpUntil([&] { return SceneOnDiskHolds(cs_ac_docment_draft, typedDraft()); }, 20000))
      << "the voucher's draft never reached the disk";
  if (const char* step = std::getenv(kKillStepEnv)) {
    const TVoucherSaveStep at = TVoucherSaveStep(std::atoi(step));
    setVoucherSaveStepHookForTest([at](TVoucherSaveStep reached) {
      if (reached == at) raise(SIGKILL);
    });
    // Said before the click: the kill may come before this thread would say it after.
    std::printf("\nQHKILL clicked %s %d %d\n", workspace_.root().c_str(), port_, listPort_);
    std::fflush(stdout);
    ClickElement(*form, "b_save");
    for (;;) PumpEvents(1000);
  }
  ClickElement(*form, "b_save");
  std::printf("\nQHKILL clicked %s %d %d\n", workspace_.root().c_str(), port_, listPort_);
  std::fflush(stdout);
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("d_note") == kKeptText; }, 30000)) << DemoTextOf("d_note");
  std::printf("\nQHKILL said\n");
  std::fflush(stdout);
  for (;;) PumpEvents(1000);
}

// kill -9 of the client at several moments after 保存 with the server away, then the server and
// a fresh client started on what the killed one left: the voucher is on the server once the
// client has synced, or the voucher page offers it as a draft, never gone; and once the page had
// said it is kept, it is on the server.
TEST_F(DemoOfflineRoadTest, AVoucherSavedOfflineOutlivesAKillAtAnyMoment) {
  namespace fs = std::filesystem;
  constexpr int kAtTheSavedText = -1;
  for (const int delayMs : {0, 40, 45, 50, 150, 300, kAtTheSavedText}) {
    const std::string memo = "DEMO-KILL-" + (delayMs == kAtTheSavedText ? std::string("SAID") : std::to_string(delayMs));
    SCOPED_TRACE(memo);
    const std::string tmp = workspace_.root() + "child-tmp";
    fs::create_directories(tmp);
    TChildProcess child =
        SpawnSelf("DemoOfflineRoadTest.DISABLED_KillChildSavesOfflineAndWaits", tmp, {std::string(kKillChildEnv) + "=" + memo});

    // Reads the child's output until the line with the marker has come whole; false when the
    // child ended or the time ran out first.
    std::string out;
    bool childEnded = false;
    auto readUntil = [&](const std::string& marker, int ms) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      for (;;) {
        const size_t at = out.find("\n" + marker);
        if (at != std::string::npos && out.find('\n', at + 1) != std::string::npos) return true;
        if (childEnded || std::chrono::steady_clock::now() >= deadline) return false;
        const std::string more = ReadChild(child, 20);
        if (more.empty() && waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
          childEnded = true;
          child.pid = -1;
        }
        out += more;
      }
    };
    const bool clicked = readUntil("QHKILL clicked ", 240000);
    if (clicked) {
      if (delayMs == kAtTheSavedText) readUntil("QHKILL said", 30000);
      else std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    out += KillChild(child);
    ASSERT_TRUE(clicked) << "the child never clicked 保存:\n" << out;
    std::string root;
    int port = 0, listPort = 0;
    std::istringstream(out.substr(out.find("\nQHKILL clicked ") + 16)) >> root >> port >> listPort;
    const bool said = out.find("\nQHKILL said\n") != std::string::npos;
    if (delayMs == kAtTheSavedText) {
      ASSERT_TRUE(said) << "the child's page never said the voucher is kept:\n" << out;
    }

    // The next start finds what the killed client left on disk, and the server's book as it
    // saved it on stopping, on the ports the client knew.
    ASSERT_TRUE(TakeOverChildRun(root, port, listPort)) << "the demo did not start again on its ports";
    std::unique_ptr<TForm1> form = OpenSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    EnterSampleBook(*form);
    ASSERT_FALSE(HasFatalFailure());
    OpenVoucherPage(*form);
    ASSERT_FALSE(HasFatalFailure());
    auto onServer = [&] {
      DemoLog();
      return !StoredVoucherRows(memo).empty();
    };
    auto offered = [] { return DemoDisplayOf("b_draft_use") == "block"; };
    // What the client holds of the voucher, for a failure message: its row's flags and the draft.
    auto held = [&] {
      std::string out;
      TCashSceneData* slot = g_cashData.load()->sceneSlot(cs_ac_document_main);
      std::lock_guard lock(slot->FLock);
      for (const TCashDataNode& row : slot->FDataList)
        if (row.strValue.data_json.find(memo) != std::string::npos)
          out += " row id=" + std::to_string(row.d.base.id) + " sn=" + std::to_string(row.d.base.sn) +
                 " flag=" + std::to_string(row.d.base.flag);
      TCashSceneData* draft = g_cashData.load()->sceneSlot(cs_ac_docment_draft);
      std::lock_guard draftLock(draft->FLock);
      for (const TCashDataNode& row : draft->FDataList) out += " draft=" + row.strValue.fetch_client_ext[0].substr(0, 60);
      return out;
    };
    ASSERT_TRUE(PumpUntil([&] { return onServer() || offered(); }, 60000))
        << "the voucher is neither on the server nor offered as a draft (the page "
        << (said ? "had" : "had not") << " said it is kept);" << held() << "\n" << out;
    if (said) {
      EXPECT_TRUE(PumpUntil(onServer, 60000)) << "the page said the voucher is kept, but it never reached the server";
    }
    // A voucher on the server is not offered as a draft too: taken, it would be stored twice.
    if (onServer()) EXPECT_FALSE(offered()) << "the stored voucher is offered as a draft as well";
    if (!onServer()) {
      // Taken, the draft brings the voucher back.
      ASSERT_TRUE(WaitUntilDrawn(*form, "b_draft_use", kDemoGreen)) << "the draft offer was never drawn";
      ClickElement(*form, "b_draft_use");
      TDocumentTHread* worker = g_documentThread.load();
      EXPECT_TRUE(PumpUntil(
          [&] {
            TDocumentTHread::TDocGuard g(*worker);
            const TDocumentData& d = worker->FDocumentData;
            return d.fenLuCount() >= 2 && d.fenLuAt(0)->memo == memo && d.total_debit_side == 25000 &&
                   d.total_credit_side == 25000;
          },
          20000))
          << WorkerVoucherText();
    }
    GrabStep(*form, memo);
    EXPECT_LE(StoredVoucherRows(memo).size(), 1u);
    std::printf("kill after %s: %s, the page %s said it is kept\n", memo.c_str(),
                onServer() ? "on the server" : "offered as a draft", said ? "had" : "had not");
    QuitProgramAndDemo(form);
  }
}

// The client kills itself at a step of an offline 保存, made certain by the save's step hook:
// with its draft marked but the voucher not yet written, the next start offers the draft and
// taking it stores the voucher once; with the voucher written but its draft not yet cleared,
// the voucher reaches the server from the queue and no draft is offered.
TEST_F(DemoOfflineRoadTest, AKillBetweenTheVoucherWriteAndTheDraftClearStoresItOnce) {
  namespace fs = std::filesystem;
  const struct {
    TVoucherSaveStep step;
    const char* memo;
    bool stored;
  } cases[] = {{TVoucherSaveStep::draftMarked, "DEMO-STEP-MARKED", false},
               {TVoucherSaveStep::voucherStored, "DEMO-STEP-STORED", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.memo);
    const std::string tmp = workspace_.root() + "child-tmp";
    fs::create_directories(tmp);
    TChildProcess child = SpawnSelf("DemoOfflineRoadTest.DISABLED_KillChildSavesOfflineAndWaits", tmp,
                                    {std::string(kKillChildEnv) + "=" + c.memo,
                                     std::string(kKillStepEnv) + "=" + std::to_string(int(c.step))});
    std::string out;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (std::chrono::steady_clock::now() < deadline) {
      out += ReadChild(child, 50);
      if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
        child.pid = -1;
        break;
      }
    }
    out += KillChild(child);
    const size_t at = out.find("\nQHKILL clicked ");
    ASSERT_NE(at, std::string::npos) << "the child never clicked 保存:\n" << out;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child did not die at its step:\n" << out;
    std::string root;
    int port = 0, listPort = 0;
    std::istringstream(out.substr(at + 16)) >> root >> port >> listPort;

    ASSERT_TRUE(TakeOverChildRun(root, port, listPort)) << "the demo did not start again on its ports";
    std::unique_ptr<TForm1> form = OpenSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    EnterSampleBook(*form);
    ASSERT_FALSE(HasFatalFailure());
    OpenVoucherPage(*form);
    ASSERT_FALSE(HasFatalFailure());
    auto onServer = [&] {
      DemoLog();
      return !StoredVoucherRows(c.memo).empty();
    };
    auto offered = [] { return DemoDisplayOf("b_draft_use") == "block"; };
    if (c.stored) {
      EXPECT_TRUE(PumpUntil(onServer, 60000)) << "the voucher written before the kill never reached the server";
      EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_sn_2") == "[未编号]"; }, 20000))
          << "the page started no new voucher: " << DemoInputValue("d_sn_2");
      EXPECT_FALSE(offered()) << "the stored voucher is offered as a draft as well";
    } else {
      ASSERT_TRUE(WaitUntilDrawn(*form, "b_draft_use", kDemoGreen)) << "the draft of the unwritten voucher was not offered";
      EXPECT_FALSE(onServer());
      ClickElement(*form, "b_draft_use");
      TDocumentTHread* worker = g_documentThread.load();
      ASSERT_TRUE(PumpUntil(
          [&] {
            TDocumentTHread::TDocGuard g(*worker);
            const TDocumentData& d = worker->FDocumentData;
            return d.fenLuCount() >= 2 && d.fenLuAt(0)->memo == c.memo;
          },
          20000))
          << WorkerVoucherText();
      ClickElement(*form, "b_save");
      EXPECT_TRUE(PumpUntil(onServer, 60000)) << "the voucher taken from the draft never reached the server";
    }
    GrabStep(*form, c.memo);
    EXPECT_EQ(StoredVoucherRows(c.memo).size(), 1u);
    QuitProgramAndDemo(form);
  }
}

}  // namespace
