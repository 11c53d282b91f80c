// The console's network log: entries, colours and details for calls, replies and pushes,
// the click that shows a message, and one real call through the named-call layer.
#include <QListView>
#include <QPlainTextEdit>

#include "app/window/net_log.h"
#include "net/ajax.h"
#include "net/net_test_util.h"
#include "net/win_client.h"
#include "runtime/app_flags.h"
#include "window_fixture.h"

namespace {

// One step of a case: reply chooses which form slot receives it, and Message copies the remaining
// fields into the network layer's own message type. A case is therefore an ordered list of these
// steps, and their order matters because a reply looks for the row its request made.
struct TEvent {
  bool reply;  // false: the send observer
  int32_t ref;
  int32_t code;
  // The milliseconds in a reply's detail are backTick minus postTick: 1000 and 1015 give "201
  // [15毫秒]".
  uint64_t postTick, backTick;
  uint8_t serverindex;
  const char* control;
};

// A plain copy of the entry fields under test. The defaulted equality lets one vector comparison
// check the number of rows, their order and each of these fields.
struct TRowView {
  std::string name, itemText, title, detail, hint;
  uint32_t titleColor, detailColor;
  bool operator==(const TRowView&) const = default;
};

// googletest prints a row through this when a comparison fails. Colours come out in hex to match
// the constants below, and std::dec puts the stream back because std::hex stays in force.
std::ostream& operator<<(std::ostream& os, const TRowView& r) {
  return os << r.name << " [" << r.itemText << "] " << r.title << " / " << r.detail << " hint " << r.hint << std::hex
            << " " << r.titleColor << " " << r.detailColor << std::dec;
}

TAjaxMessage Message(const TEvent& e) {
  TAjaxMessage m;
  m.ref = e.ref;
  m.code = e.code;
  m.postTick = e.postTick;
  m.backTick = e.backTick;
  m.serverindex = e.serverindex;
  m.control = e.control;
  return m;
}

// Reads the rows in model order, so the expected lists also fix the order in which entries appear.
std::vector<TRowView> NetLogRows(TNetLogModel* model) {
  std::vector<TRowView> rows;
  for (int i = 0; i < model->rowCount(); ++i) {
    const TNetLogEntry& e = model->At(i);
    rows.push_back({e.Name, e.ItemText, e.Title, e.Detail, e.Hint, e.TitleColor, e.DetailColor});
  }
  return rows;
}

// Colours are alpha, red, green, blue from the high byte down: 0xFF008000 is opaque with green at
// 0x80.
constexpr uint32_t kTitle = 0xAA333333, kPending = 0xAA444444, kGreen = 0xFF008000, kRed = 0xFFFF0000,
                   kBlue = 0xFF0000FF;

class NetLogTest : public WindowTest {};

TEST_F(NetLogTest, EntriesFollowCallsRepliesAndPushes) {
  struct TCase {
    const char* what;
    std::vector<TEvent> events;
    std::vector<TRowView> rows;
  };
  // A reply whose ref already has a row updates that row and recolours both labels. A reply
  // without a row is shown as a push under "F" and the number without its sign, so -7 and an
  // unmatched 12 give F7 and F12. Repeated pushes keep the hint F7, while the names gain #2 and #3
  // to stay distinct. A request posted with code 200 shows its result at once but keeps the
  // waiting colours.
  const TCase cases[] = {
      {"201 is green",
       {{false, 5, 0, 1000, 0, 0, "Shop/list"}, {true, 5, 201, 1000, 1015, 0, "Shop/list"}},
       {{"netListBoxItem_5", "", "Shop/list", "201   [15毫秒]", "5", kGreen, kGreen}}},
      {"200 is green",
       {{false, 6, 0, 1000, 0, 0, "a"}, {true, 6, 200, 1000, 1015, 0, "a"}},
       {{"netListBoxItem_6", "", "a", "200   [15毫秒]", "6", kGreen, kGreen}}},
      {"0 and 500 are red",
       {{false, 7, 0, 10, 0, 0, "a"}, {false, 8, 0, 10, 0, 0, "b"}, {true, 7, 0, 10, 12, 0, "a"},
        {true, 8, 500, 10, 40, 0, "b"}},
       {{"netListBoxItem_7", "", "a", "0   [2毫秒]", "7", kRed, kRed},
        {"netListBoxItem_8", "", "b", "500   [30毫秒]", "8", kRed, kRed}}},
      {"a call still waiting",
       {{false, 9, 0, 10, 0, 0, "c"}},
       {{"netListBoxItem_9", "", "c", "请求中...", "9", kTitle, kPending}}},
      {"a call sent already answered",
       {{false, 9, 200, 10, 10, 0, "c"}},
       {{"netListBoxItem_9", "", "c", "200   [0毫秒]", "9", kTitle, kPending}}},
      {"a push",
       {{true, -7, 0, 0, 0, 0, "push"}},
       {{"netListBoxItem_F7", "F7", "push", "接收", "F7", kTitle, kBlue}}},
      {"the menu-list push",
       {{true, -3, 0, 0, 0, 2, "menu"}},
       {{"netListBoxItem_F3", "OnMenuList", "menu", "接收", "F3", kTitle, kBlue}}},
      {"a reply without its entry",
       {{true, 12, 200, 0, 5, 0, "early"}},
       {{"netListBoxItem_F12", "F12", "early", "接收", "F12", kTitle, kBlue}}},
      {"the same push twice",
       {{true, -7, 0, 0, 0, 0, "one"}, {true, -7, 0, 0, 0, 0, "two"}, {true, -7, 0, 0, 0, 0, "three"}},
       {{"netListBoxItem_F7", "F7", "one", "接收", "F7", kTitle, kBlue},
        {"netListBoxItem_F7#2", "F7", "two", "接收", "F7", kTitle, kBlue},
        {"netListBoxItem_F7#3", "F7", "three", "接收", "F7", kTitle, kBlue}}},
  };
  for (const TCase& c : cases) {
    // Each case gets its own window, so rows and repeat numbers start afresh.
    auto form = StartWindow();
    for (const TEvent& e : c.events) {
      if (e.reply)
        form->netReplyReceived(Message(e));
      else
        form->netRequestPosted(Message(e));
    }
    EXPECT_EQ(NetLogRows(form->netLogModel()), c.rows) << c.what;
    form.reset();
    // This flag outlives the form, so it is put back to false before the next case opens a window.
    appClosing = false;
  }
}

TEST_F(NetLogTest, RowsCarryTheirNamesForTheListView) {
  auto form = StartWindow();
  form->netReplyReceived(Message({true, -7, 0, 0, 0, 0, "push"}));
  // The row is read through the list's own model, which also proves that the view is attached to
  // the network log.
  auto* list = Find<QListView>(form.get(), "netlist");
  const QModelIndex at = list->model()->index(0, 0);
  EXPECT_EQ(Std(at.data(TNetLogModel::EntryNameRole).toString()), "netListBoxItem_F7");
  EXPECT_EQ(Std(at.data(TNetLogModel::TitleNameRole).toString()), "TitleLabel_F7");
  EXPECT_EQ(Std(at.data(TNetLogModel::DetailNameRole).toString()), "DetailLabel_F7");
  EXPECT_EQ(list->sizeHintForRow(0), TNetLogModel::kRowHeight);
}

TEST_F(NetLogTest, HintsNameTheirReference) {
  // The reverse of the hint text: F7 goes back to -7 and 15 stays 15. Text without a usable number
  // gives 0.
  const std::pair<const char*, int32_t> cases[] = {{"F7", -7}, {"15", 15}, {"F", 0}, {"Fx", 0}, {"abc", 0}, {"", 0}};
  for (const auto& [hint, ref] : cases) EXPECT_EQ(netLogHintReference(hint), ref) << hint;
}

TEST_F(NetLogTest, AClickOnAMessageNoLongerHeldLeavesTheMemosEmpty) {
  auto form = StartWindow();
  auto* post = Find<QPlainTextEdit>(form.get(), "netmemopost");
  auto* back = Find<QPlainTextEdit>(form.get(), "netmemoback");
  form->netReplyReceived(Message({true, -7, 0, 0, 0, 0, "push"}));
  // Both memos are filled first, so finding them empty shows that the click cleared them.
  post->setPlainText("old");
  back->setPlainText("old");
  form->netListItemClick(0);
  EXPECT_EQ(Std(post->toPlainText()), "");
  EXPECT_EQ(Std(back->toPlainText()), "");
}

// A call through the named-call layer reaches the peer; its entry appears and turns green,
// and a click shows the request and the reply.
TEST_F(NetLogTest, ARealCallAppearsAndTurnsGreen) {
  TPeerProcess peer("server.py", {"serve"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  // The reply text is JSON inside JSON: once the outer layer is read, the caller receives
  // {"code":200,"data":"ok"}, the text expected in the memo at the end.
  peer.Send(R"(reply Shop/list {"text": "{\"code\":200,\"data\":\"ok\"}"})");
  peer.Send("sync");
  ASSERT_NE(peer.WaitFor("sync"), "");
  WriteEndpointFile("127.0.0.1", port);
  auto form = std::make_unique<TForm1>(rec_.Services(true));
  ASSERT_TRUE(form->StartUp());
  form->timer()->stop();
  ASSERT_NE(peer.WaitFor("accepted"), "");

  ASSERT_TRUE(ajax("Shop/list", "{\"page\":1}"));
  TNetLogModel* model = form->netLogModel();
  // The row count is tested first, since row 0 must exist before At(0) is read. The colour is part
  // of the wait because the row already appears on sending and turns green only with the reply.
  ASSERT_TRUE(PumpUntil([&] { return model->rowCount() == 1 && model->At(0).DetailColor == kGreen; }));
  const TNetLogEntry& e = model->At(0);
  EXPECT_EQ(e.Title, "Shop/list");
  EXPECT_EQ(e.TitleColor, kGreen);
  // The elapsed time differs from run to run, so only the start of the detail is compared; rfind
  // with position 0 matches nowhere else.
  EXPECT_EQ(e.Detail.rfind("200   [", 0), 0u) << e.Detail;
  form->netListItemClick(0);
  const std::string post = Std(Find<QPlainTextEdit>(form.get(), "netmemopost")->toPlainText());
  EXPECT_EQ(post, "请求计数：" + e.Hint + "\n请求方法：Shop/list\n请求数据：{\"page\":1}");
  EXPECT_EQ(Std(Find<QPlainTextEdit>(form.get(), "netmemoback")->toPlainText()), "{\"code\":200,\"data\":\"ok\"}");
}

}  // namespace
