// The demo's import page as a user works it: the workbook chosen in the open dialog, a parse
// that stops at an account with sub-accounts and says where, a clean workbook whose summary and
// messages are drawn, 建账 allowed only then, and the new book picked from the home page's list
// with the workbook's vouchers in it; the mapping table and its remembered decisions, an
// opening workbook after the parse (taken in or skipped over), the words and auxiliary items a built book keeps, and the
// progress shown while the import works.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <filesystem>
#include <string>
#include <vector>

#include "balance/ac_balance.h"
#include "balance/begin_draft.h"
#include "balance/begin_text.h"
#include "cache/cash_engine.h"
#include "cache/views/balance_stage.h"
#include "import/workbook_maker.h"
#include "page/engine/list_manager.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "runtime/settings.h"
#include "platform/work_surface.h"
#include "report/driver/report_install.h"
#include "sheet/grid/excel.h"
#include "support/temp_dir.h"
#include "demo_fixture.h"

namespace {

// The voucher list writes a number with its word ("记0001") once it has shown the row: the
// number alone, whichever form the row has reached.
std::string VoucherNumber(std::string no) {
  const size_t digit = no.find_first_of("0123456789");
  no = digit == std::string::npos ? no : no.substr(digit);
  const size_t nonZero = no.find_first_not_of('0');
  return nonZero == std::string::npos ? no : no.substr(nonZero);
}

// The grey of the 建账 button that cannot be used yet.
const QRgb kGrey = qRgb(0xA5, 0xB8, 0xA8);

struct TTreeItem {
  int32_t id = 0, parent = 0;
  std::string text, detail;
};

// The items a list element holds, with the detail each would show.
std::vector<TTreeItem> TreeItems(const std::string& id) {
  std::vector<TTreeItem> out;
  TDom dom = g_domTree.getDomInSnapshot(id, true);
  if (!dom.notNull()) return out;
  TListItemManager& lists = ListItemManager();
  TDisplayListGuard g = lists.guard();
  if (PTListItemInfoList list = lists.findList(dom.asListKey()))
    for (PTListItemInfo item : list->list.values())
      if (item) {
        const nlohmann::json row = nlohmann::json::parse(item->data, nullptr, false);
        out.push_back({item->id, item->parent_id, item->text, row.is_object() ? row.value("detail", "") : ""});
      }
  return out;
}

std::string TreeText(const std::string& id) {
  std::string out;
  for (const TTreeItem& item : TreeItems(id)) out += item.text + " = " + item.detail + "\n";
  return out;
}

// The texts an element and everything under it show, in document order.
void CollectShown(const TDom& from, std::vector<std::string>& out, int depth = 0) {
  if (!from.notNull() || depth > 16) return;
  if (const std::string text = from.getHtmlText(true); !text.empty()) out.push_back(text);
  for (const TDom& child : g_domTree.childDomsInSnapshot(from.base.ID)) CollectShown(child, out, depth + 1);
}
std::string ShownText(const std::string& id) {
  std::vector<std::string> texts;
  CollectShown(g_domTree.getDomInSnapshot(id, true), texts);
  std::string out;
  for (const std::string& t : texts) out += t + " | ";
  return out;
}

// The pixel rows of an element's box in the window's image that hold dark ink (text): an empty
// box has none, a box of n lines of text about a dozen per line.
int InkRows(TForm1& form, const std::string& id) {
  const QImage image = form.workSurface()->surfaceImage().convertToFormat(QImage::Format_ARGB32);
  const TDomStyleArea box = g_domTree.getDomInSnapshot(id, true).drawStyle.FShowArea;
  int rows = 0;
  for (int y = std::max(0, int(box.top)); y < std::min(image.height(), int(box.top + box.height)); ++y)
    for (int x = std::max(0, int(box.left)); x < std::min(image.width(), int(box.left + box.width)); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        ++rows;
        break;
      }
  return rows;
}

// Every progress ring (kind 0) and element spinner (kind 1) seen live on an element while the
// test pumps events: the host drops ended ones at its next animation step, so they are sampled
// as they run. Each work's ring lives at least until a queued page call ends it.
class TProgressWatch {
 public:
  TProgressWatch() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { sample(); });
    timer_.start();
  }
  // The texts each live ring of the element showed, by ring.
  std::map<uint64_t, std::vector<std::string>> seen(const std::string& domid, uint8_t kind) {
    sample();
    std::map<uint64_t, std::vector<std::string>> out;
    for (const auto& [id, ring] : rings_)
      if (ring.domid == domid && ring.kind == kind) out[id] = ring.texts;
    return out;
  }
  // Rings of the element still running.
  static int live(const std::string& domid, uint8_t kind) {
    int n = 0;
    if (THtml* html = g_html.load())
      for (const TProgress& p : html->getProGress()) n += p.tick != 0 && p.domid == domid && p.kind == kind;
    return n;
  }

 private:
  struct TSeen {
    std::string domid;
    uint8_t kind = 0;
    std::vector<std::string> texts;
  };
  void sample() {
    if (THtml* html = g_html.load())
      for (const TProgress& p : html->getProGress())
        if (p.tick != 0) {
          TSeen& ring = rings_[p.id];
          ring.domid = p.domid;
          ring.kind = p.kind;
          if (ring.texts.empty() || ring.texts.back() != p.text) ring.texts.push_back(p.text);
        }
  }
  QTimer timer_;
  std::map<uint64_t, TSeen> rings_;
};

std::string Describe(const std::map<uint64_t, std::vector<std::string>>& rings) {
  std::string out;
  for (const auto& [id, texts] : rings) {
    out += std::to_string(id) + ":";
    for (const std::string& t : texts) out += " [" + t + "]";
    out += "\n";
  }
  return out;
}

class DemoImportPageTest : public DemoWindowTest {
 protected:
  // The opening-balance page's model, as the program's entry makes it: a new book's openings
  // are looked at.
  void SetUp() override {
    DemoWindowTest::SetUp();
    CreateAcBeginDraft();
    CreateAcBalance();
    InstallBeginNewATextHook();
  }
  void TearDown() override {
    g_pageModelHooks.fileDialog = nullptr;
    DemoWindowTest::TearDown();
    setBeginNewATextHook(nullptr);
    FreeAcBalance();
    FreeAcBeginDraft();
  }

  // The program's open dialog answers with the workbook; what it was asked is kept.
  // The demo signed in, the sample book entered and its import page drawn with the workbook
  // input's button for the open dialog.
  std::unique_ptr<TForm1> OpenImportPage() {
    if (!StartDemo()) {
      ADD_FAILURE() << "the demo server did not start";
      return nullptr;
    }
    std::unique_ptr<TForm1> form = OpenSignedIn();
    if (HasFatalFailure()) return form;
    EnterSampleBook(*form);
    if (HasFatalFailure()) return form;
    ClickElement(*form, "m_import");
    if (!PumpUntil([] { return DemoCurPageName() == "import.html"; }, 20000)) {
      ADD_FAILURE() << "the import page never opened: " << DemoCurPageName();
    } else if (!WaitUntilDrawn(*form, "parsebtn", kDemoGreen)) {
      ADD_FAILURE() << "the import page was never drawn";
    } else if (!PumpUntil([] { return !g_htmlVcls->getHtmlVcl("file_file_icobutton").ID.empty(); }, 10000)) {
      ADD_FAILURE() << "the workbook input has no button for the open dialog";
    }
    return form;
  }

  // The import page with a clean workbook of one voucher parsed and 建账 offered; nullptr, with
  // the failure added, when any step fails.
  std::unique_ptr<TForm1> OpenWithACleanVoucherParsed(TTempDir& dir) {
    const std::string clean = VoucherWorkbook(dir, "办公费.xlsx",
                                              "2024-01-09,记-1,报销,660201,办公费,300,\n"
                                              "2024-01-09,记-1,报销,1001,库存现金,,300\n");
    if (HasFailure()) return nullptr;
    std::unique_ptr<TForm1> form = OpenImportPage();
    if (!form || HasFailure()) return nullptr;
    ChooseAndParse(*form, clean);
    if (HasFatalFailure()) return nullptr;
    if (CurPageData("parsed") != "1,0") {
      ADD_FAILURE() << "the workbook did not parse clean: " << CurPageData("status");
      return nullptr;
    }
    if (!WaitUntilDrawn(*form, "createbtn", kDemoGreen)) {
      ADD_FAILURE() << "建账 was never offered";
      return nullptr;
    }
    return form;
  }

  // A voucher workbook of one sheet "凭证" under the usual heading, with these rows.
  std::string VoucherWorkbook(const TTempDir& dir, const std::string& name, const std::string& rows) {
    const std::string path = dir.file(name);
    std::string error;
    EXPECT_TRUE(MakeWorkbook(path, {{"凭证", "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n" + rows}}, &error))
        << error;
    return path;
  }

  void AnswerDialogWith(const std::string& path) {
    g_pageModelHooks.fileDialog = [this, path](bool save, const std::string& filter, const std::string& ext,
                                               const std::string& dir, std::string& fileName) {
      asked_.push_back({save, filter, ext, dir});
      fileName = path;
      return true;
    };
  }

  // The workbook picked with the input's button, then 解析 clicked; waits for the parse's end.
  void ChooseAndParse(TForm1& form, const std::string& path) {
    AnswerDialogWith(path);
    ClickRegion(form, "file_file_icobutton");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PumpUntil([&] { return DemoInputValue("file") == path && CurPageData("stage").empty(); }, 10000))
        << DemoInputValue("file") << " stage=" << CurPageData("stage");
    ClickElement(form, "parsebtn");
    // The page's last step at either end: the questions asked (or earlier answers offered), or
    // the parse's outcome.
    ASSERT_TRUE(PumpUntil(
        [] {
          const std::string stage = CurPageData("stage");
          return stage == "ask" || stage == "offer" || !CurPageData("parsed").empty();
        },
        30000))
        << "the parse never ended: " << CurPageData("status");
  }

  // A tree item clicked as a user reaches it: its group opened first, then the item; the page
  // then shows the item's detail.
  void OpenItem(TForm1& form, const std::string& list, const TTreeItem& item) {
    const std::string row = list + "_listitem_" + std::to_string(item.id);
    if (g_htmlVcls->getHtmlVcl(row).ID.empty()) {
      const std::string group = list + "_listitem_" + std::to_string(item.parent);
      ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(group).ID.empty(); }, 10000))
          << "the group of " << item.text << " is not drawn";
      ClickRegion(form, group);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 10000))
          << "the group never opened onto " << item.text;
    }
    ClickRegion(form, row);
  }

  // The account question whose text names the account opened on the question tree; its
  // choices are then listed.
  void OpenQuestion(TForm1& form, const std::string& account) {
    TTreeItem question;
    ASSERT_TRUE(PumpUntil(
        [&] {
          for (const TTreeItem& item : TreeItems("info_list"))
            if (item.parent == 1 && item.text.find(account) != std::string::npos) {
              question = item;
              return true;
            }
          return false;
        },
        10000))
        << TreeText("info_list");
    OpenItem(form, "info_list", question);
  }

  // The element of the listed choice with that text, once drawn; empty when it never is.
  std::string ChoiceShown(const std::string& text) {
    std::string choice;
    PumpUntil(
        [&] {
          for (const TDom& item : g_domTree.childDomsInSnapshot("sib_list"))
            if (item.getHtmlText(true) == text) choice = item.base.ID;
          return !choice.empty() && !g_htmlVcls->getHtmlVcl(choice).ID.empty();
        },
        10000);
    return !choice.empty() && !g_htmlVcls->getHtmlVcl(choice).ID.empty() ? choice : std::string();
  }

  // Back home from the import page, the new book's row (by its name) clicked in the book list;
  // the home page then shows the book entered.
  void EnterNewBook(TForm1& form, const std::string& name, int32_t shop) {
    std::string row;
    const auto bookRow = [&] {
      for (const TTreeItem& item : TreeItems("book_list"))
        if (item.text == name) return "book_list_listitem_" + std::to_string(item.id);
      return std::string();
    };
    // Back home once: the book made while the program runs is listed in 我的账套 and offered
    // in 切换账套 without a restart or a second visit.
    ClickElement(form, "backbtn");
    ASSERT_TRUE(PumpUntil(
        [&] {
          if (DemoCurPageName() != "home.html") return false;
          row = bookRow();
          return !row.empty() && !g_htmlVcls->getHtmlVcl(row).ID.empty();
        },
        30000))
        << "the book list never showed the new book: " << TreeText("book_list");
    EXPECT_TRUE(PumpUntil([&] { return CurPageData("books_seen").find(name) != std::string::npos; }, 30000))
        << "切换账套 never offered the new book: " << CurPageData("books_seen");
    ClickRegion(form, row);
    ASSERT_TRUE(PumpUntil([&] { return g_shop.load() == shop; }, 30000)) << "shop=" << g_shop.load();
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("bookname") == name; }, 20000)) << DemoTextOf("bookname");
  }

  // 建账 clicked with the unit's name typed; the server's "newbook" line read, with the book's shop.
  int32_t CreateBook(TForm1& form, const std::string& name) {
    EXPECT_TRUE(WaitUntilDrawn(form, "createbtn", kDemoGreen)) << "建账 was not turned on";
    TypeInto(form, "unitname", name);
    ClickElement(form, "createbtn");
    const std::string line = WaitForDemo("newbook ");
    const nlohmann::json made = nlohmann::json::parse(line.empty() ? "null" : line.substr(8), nullptr, false);
    EXPECT_TRUE(made.is_object() && made.value("name", "") == name) << "the server made no book: " << line;
    // Said once the server's answer is in and read: a while after the book is made on a busy machine.
    EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("新账套已建立") == 0; }, 60000)) << DemoTextOf("status");
    return made.is_object() ? made.value("shop", 0) : 0;
  }

  // The row of the mapping table that shows the account, once drawn; -1 when none does.
  int MapRowOf(const std::string& account) {
    int row = -1;
    PumpUntil(
        [&] {
          for (int r = 0; r < 5; ++r)
            if (DemoDisplayOf("map_row_" + std::to_string(r)) != "none" &&
                DemoTextOf("map_name_" + std::to_string(r)).rfind(account, 0) == 0 &&
                !g_htmlVcls->getHtmlVcl("map_pick_" + std::to_string(r)).ID.empty())
              row = r;
          return row >= 0;
        },
        10000);
    return row;
  }

  // The account's picker in the mapping table opened and the candidate with that id clicked; the
  // row then shows the choice (unless `shown` is empty).
  void PickInMap(TForm1& form, const std::string& account, int32_t candidate, const std::string& shown) {
    const int row = MapRowOf(account);
    ASSERT_GE(row, 0) << "the mapping table has no row for " << account << ": " << ShownText("map_box");
    const std::string pick = "map_pick_" + std::to_string(row);
    const std::string item = pick + "_inputlistitem_" + std::to_string(candidate);
    // The first click may only give the box the focus, as on the voucher page.
    bool listed = false;
    for (int click = 0; click < 3 && !listed; ++click) {
      ClickElement(form, pick);
      listed = PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(item).ID.empty(); }, 5000);
    }
    ASSERT_TRUE(listed) << "the picker of " << account << " never offered " << candidate;
    ClickRegion(form, item);
    if (shown.empty()) return;  // the last answer: the table gives way to the parse
    ASSERT_TRUE(PumpUntil([&] { return DemoTextOf("map_choice_" + std::to_string(row)) == shown; }, 10000))
        << account << " shows " << DemoTextOf("map_choice_" + std::to_string(row));
  }

  // New-book submissions held unanswered by the server (as a slow server would), or answered;
  // returns once the server has taken the command.
  void HoldNewBooks(bool hold) {
    demo_->Send(hold ? "newbook hold" : "newbook answer");
    demo_->Send("posts");
    ASSERT_NE(WaitForDemo("posts "), "");
  }

  struct TAsked {
    bool save;
    std::string filter, ext, dir;
  };
  std::vector<TAsked> asked_;
};

// The statements' calculator, installed for a test that reads statements.
struct TReportDriver {
  TReportDriver() { installReportCalc(); }
  ~TReportDriver() { uninstallReportCalc(); }
};

TEST_F(DemoImportPageTest, AWorkbookIsChosenParsedCorrectedAndBecomesABookInTheList) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  std::string error;
  const std::string header = "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n";
  const std::string first = "2024-01-05,记-1,提现,1001,库存现金,500,\n2024-01-05,记-1,提现,100202,建设银行,,500\n";
  const std::string bad = dir.file("管理费用.xlsx"), clean = dir.file("办公费.xlsx");
  // Row 4 books to 6602 管理费用, which has sub-accounts in the chart.
  ASSERT_TRUE(MakeWorkbook(bad, {{"凭证", header + first +
                                               "2024-01-09,记-2,报销,6602,管理费用,300,\n"
                                               "2024-01-09,记-2,报销,1001,库存现金,,300\n"}},
                           &error))
      << error;
  ASSERT_TRUE(MakeWorkbook(clean, {{"凭证", header + first +
                                                 "2024-01-09,记-2,报销,660201,办公费,300,\n"
                                                 "2024-01-09,记-2,报销,1001,库存现金,,300\n"}},
                           &error))
      << error;

  auto form = OpenImportPage();
  ASSERT_TRUE(form && !HasFailure());

  // The account with sub-accounts: the parse fails, 建账 stays off, and the message says where.
  ChooseAndParse(*form, bad);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_FALSE(asked_[0].save);
  EXPECT_EQ(asked_[0].filter, "Excel 工作簿 (*.xlsx)|*.xlsx");
  EXPECT_EQ(CurPageData("parsed"), "error") << CurPageData("status");
  EXPECT_EQ(CurPageData("ready"), "0");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("解析失败") == 0; }, 10000)) << DemoTextOf("status");
  // The message reaches one of the two trees; the row it names is the workbook's row 4.
  std::string list;
  TTreeItem message;
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (const char* l : {"info_list", "info_hint_list"})
          for (const TTreeItem& item : TreeItems(l))
            if (item.parent != 0 && item.detail.find("6602") != std::string::npos) {
              list = l;
              message = item;
              return true;
            }
        return false;
      },
      10000))
      << TreeText("info_list") << TreeText("info_hint_list");
  GrabStep(*form, "import_failed");
  OpenItem(*form, list, message);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return ShownText("detail_box").find("凭证 R4") != std::string::npos; }, 10000))
      << ShownText("detail_box") << "\n" << message.detail;
  EXPECT_NE(ShownText("detail_box").find("管理费用"), std::string::npos) << ShownText("detail_box");
  EXPECT_TRUE(PumpUntil([&] { return InkRows(*form, "detail_box") >= 8; }, 10000)) << "the detail is not drawn";
  GrabStep(*form, "import_refused");
  // 建账 is greyed over and refuses: nothing reaches the server.
  ASSERT_TRUE(WaitUntilDrawn(*form, "createoff", kGrey));
  ClickElement(*form, "createoff");
  PumpEvents(1000);
  EXPECT_TRUE(DemoLines("excelbook ").empty());

  // The clean workbook: the summary is drawn row by row, the messages are listed, 建账 turns on.
  ChooseAndParse(*form, clean);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(asked_.size(), 2u);
  // The dialog opens where the last workbook was chosen.
  EXPECT_EQ(asked_[1].dir, std::filesystem::path(bad).parent_path().string());
  EXPECT_EQ(CurPageData("parsed"), "1,0") << CurPageData("status") << "\n" << TreeText("info_hint_list");
  EXPECT_EQ(CurPageData("ready"), "1") << "errors=" << CurPageData("errors");
  ASSERT_TRUE(PumpUntil([] { return ShownText("result_box").find("凭证张数： | 2 张") != std::string::npos; }, 10000))
      << ShownText("result_box");
  EXPECT_NE(ShownText("result_box").find("分录行数： | 4 行"), std::string::npos) << ShownText("result_box");
  // Fifteen rows of text drawn in the box, not one.
  EXPECT_TRUE(PumpUntil([&] { return InkRows(*form, "result_box") >= 120; }, 10000))
      << "the summary's rows are not drawn: " << InkRows(*form, "result_box") << " rows of ink";
  // The message tree's groups are drawn rows of the list.
  EXPECT_TRUE(PumpUntil([] { return !g_htmlVcls->getHtmlVcl("info_hint_list_listitem_2").ID.empty(); }, 10000))
      << TreeText("info_hint_list");
  EXPECT_EQ(TreeText("info_hint_list").rfind("错误处理 (0)", 0), 0u) << TreeText("info_hint_list");
  GrabStep(*form, "import_parsed");
  ASSERT_TRUE(WaitUntilDrawn(*form, "createbtn", kDemoGreen)) << "建账 was not turned on";

  TypeInto(*form, "unitname", "Qinghe Import Co");
  ClickElement(*form, "createbtn");
  const std::string line = WaitForDemo("newbook ");
  ASSERT_FALSE(line.empty()) << "the server made no book";
  const nlohmann::json made = nlohmann::json::parse(line.substr(8), nullptr, false);
  ASSERT_TRUE(made.is_object()) << line;
  EXPECT_EQ(made.value("name", ""), "Qinghe Import Co");
  EXPECT_EQ(made.value("vouchers", 0), 2);
  const std::vector<std::string> submitted = DemoLines("excelbook ");
  ASSERT_EQ(submitted.size(), 1u);
  const nlohmann::json book = nlohmann::json::parse(submitted[0].substr(10), nullptr, false);
  ASSERT_TRUE(book.is_object()) << submitted[0];
  EXPECT_TRUE(book.value("balanced", false)) << submitted[0];
  std::vector<std::vector<std::string>> entries = book.value("entries", std::vector<std::vector<std::string>>{});
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::vector<std::string>>{{"1001 50000 0", "100202 0 50000"},
                                                           {"660201 30000 0", "1001 0 30000"}}))
      << submitted[0];
  EXPECT_TRUE(PumpUntil([] { return CurPageData("posted").find("newbook:2") != std::string::npos; }, 20000))
      << CurPageData("posted");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("新账套已建立") == 0; }, 60000)) << DemoTextOf("status");
  EXPECT_EQ(CurPageData("ready"), "0") << "a second click would make a second book";
  GrabStep(*form, "import_created");

  // Back home, the new book is a row of the book list; picking it enters it.
  const int32_t shop = made.value("shop", 0);
  ASSERT_GT(shop, 1);
  EnterNewBook(*form, "Qinghe Import Co", shop);
  ASSERT_FALSE(HasFatalFailure());
  GrabStep(*form, "import_book_entered");

  // The book holds what the workbook had: its voucher list shows both vouchers, line by line (the
  // amounts are read back from the server's book by the demo server's own tests; the page turns
  // them to yuan as they are shown).
  ClickElement(*form, "m_vlist");
  std::shared_ptr<TExcel> vouchers = WaitForPageGrid("vlist.html", "vouchers");
  ASSERT_NE(vouchers, nullptr) << "the voucher list bound no grid";
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("rows").empty() && CurPageData("rows") != "0"; }, 30000))
      << "the new book's voucher list is empty";
  std::string shown;
  for (int i = 0; i < vouchers->getLayuiDataListCount(); ++i)
    shown += vouchers->getLayuiFieldValueFromDataListRow(i, "month") + " " +
             VoucherNumber(vouchers->getLayuiFieldValueFromDataListRow(i, "document_no")) + " " +
             vouchers->getLayuiFieldValueFromDataListRow(i, "memo") + " " +
             vouchers->getLayuiFieldValueFromDataListRow(i, "code_text") + "\n";
  EXPECT_EQ(shown,
            "1 1 提现 1001：库存现金\n"
            "1 1 提现 100202：银行存款-建设银行\n"
            "1 2 报销 660201：管理费用-办公费\n"
            "1 2 报销 1001：库存现金\n");
  GrabStep(*form, "import_book_vouchers");
  vouchers.reset();
  form.reset();
}

// A book built from a workbook of January to June: from the moment it is built (no restart of
// the server), every figure the book can show is the test's own sum over the server's state
// file: both statements of its work month, January (its start), line by line; the trial balance
// of January and of January to June; the bank's subledger and the cash's general ledger month by
// month. June's statements are refused with the reason, never shown with another month's figures.
TEST_F(DemoImportPageTest, AHalfYearsBookShowsItsVouchersOnEveryPageFromTheMomentItIsBuilt) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TReportDriver driver;
  std::string rows;
  for (int month = 1; month <= 6; ++month) {
    const std::string date = "2024-0" + std::to_string(month) + "-", fee = std::to_string(10000 + 1000 * month);
    const std::string office = std::to_string(300 + month) + ".25";
    rows += date + "05,记-1,收到服务费,100202,银行存款_建设银行," + fee + ",\n" + date + "05,记-1,收到服务费,6001,主营业务收入,," +
            fee + "\n" + date + "18,记-2,购买办公用品,660201,办公费," + office + ",\n" + date +
            "18,记-2,购买办公用品,1001,库存现金,," + office + "\n";
    if (month == 3)
      rows += date + "22,记-3,赊销,1122_C01,应收账款_杭州明远商贸,8800,\n" + date + "22,记-3,赊销,6001,主营业务收入,,8800\n";
    if (month == 5)
      rows += date + "09,记-3,收回货款,100202,银行存款_建设银行,8800,\n" + date +
              "09,记-3,收回货款,1122_C01,应收账款_杭州明远商贸,,8800\n";
  }
  TTempDir dir;
  const std::string workbook = VoucherWorkbook(dir, "半年.xlsx", rows);
  ASSERT_FALSE(HasFailure());
  auto form = OpenImportPage();
  ASSERT_TRUE(form && !HasFailure());
  ChooseAndParse(*form, workbook);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CurPageData("parsed"), "1,0") << CurPageData("status") << "\n" << TreeText("info_list") << TreeText("info_hint_list");
  const int32_t shop = CreateBook(*form, "Half Year Co");
  ASSERT_GT(shop, 1);
  EnterNewBook(*form, "Half Year Co", shop);
  ASSERT_FALSE(HasFatalFailure());

  const auto sums = [&] {
    return SumBookState(ReadDemoState(WorkspaceDir() + "demo/book.db"), shop, 2024);
  };
  const TBookSums s = sums();
  ASSERT_EQ(s.vouchers.size(), 14u);
  ASSERT_EQ(s.debitNet({"1122"}, 1, 6), 0);
  // Its work month is its start, January.
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("period").find("2024年1月") != std::string::npos; }, 20000))
      << DemoTextOf("period");
  ExpectFiguresAsSums(*form, s, 1, "100202");
  ASSERT_FALSE(HasFatalFailure());

  // June on either statement: refused with the reason; January stays shown.
  for (const auto& [tile, page, total] : {std::tuple{"m_balance", "balance_sheet.html", "total_assets"},
                                          std::tuple{"m_income", "income.html", "net_profit"}}) {
    SCOPED_TRACE(page);
    // 返回 from the page before; a click the page swallowed is made again.
    for (int click = 0; click < 3 && DemoCurPageName() != "home.html"; ++click) {
      WaitUntilDrawn(*form, "backbtn", kDemoGreen, 10000);
      ClickElement(*form, "backbtn");
      PumpUntil([] { return DemoCurPageName() == "home.html"; }, 10000);
    }
    OpenFromHome(*form, tile, [&] { return DemoCurPageName() == page; }, "querybtn");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpUntil(
        [&] { return StatementCalculatedOnThisVisit() && CurPageData("shown_month") == "1" && !CurPageData(total).empty(); },
        30000));
    const std::string january = CurPageData(total);
    TypeIntoFilled(*form, "month", "6");
    ClickElement(*form, "querybtn");
    EXPECT_TRUE(PumpUntil(
        [] { return DemoTextOf("status").find("2024年6月还没有到，账套期间是 2024年1月") == 0; }, 10000))
        << DemoTextOf("status");
    PumpEvents(500);
    EXPECT_EQ(CurPageData("shown_month"), "1");
    EXPECT_EQ(CurPageData(total), january);
    EXPECT_EQ(DemoInputValue("month"), "1");
  }
  GrabStep(*form, "june-refused");

  // The trial balance of January to June: the openings, the half year's movement, its end.
  for (int click = 0; click < 3 && DemoCurPageName() != "home.html"; ++click) {
    WaitUntilDrawn(*form, "backbtn", kDemoGreen, 10000);
    ClickElement(*form, "backbtn");
    PumpUntil([] { return DemoCurPageName() == "home.html"; }, 10000);
  }
  OpenFromHome(*form, "m_trial", [] { return DemoCurPageName() == "trial.html"; }, "querybtn");
  ASSERT_FALSE(HasFatalFailure());
  std::shared_ptr<TExcel> trial = WaitForPageGrid("trial.html", "trial");
  ASSERT_NE(trial, nullptr);
  ASSERT_TRUE(PumpUntil([] { return CurPageData("rows") != "0" && !CurPageData("rows").empty(); }, 30000));
  TypeIntoFilled(*form, "month_from", "1");
  TypeIntoFilled(*form, "month_to", "6");
  const std::string bank = money(s.sums({"1002"}, 1, 6).first);
  ClickElement(*form, "querybtn");
  // The half year's answer is in once the bank's debit is the half year's.
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (std::shared_ptr<TExcel> now = WaitForPageGrid("trial.html", "trial", 0)) trial = now;
        const std::vector<int> at = rowsWith(*trial, "code", "1002");
        return CurPageData("rows") == std::to_string(trial->getLayuiDataListCount()) && at.size() == 1 &&
               trial->getLayuiFieldValueFromDataListRow(at[0], "jie") == bank;
      },
      30000))
      << "the trial balance never showed January to June";
  std::set<std::string> listed;
  for (int row = 0; row < trial->getLayuiDataListCount(); ++row) {
    const std::string code = trial->getLayuiFieldValueFromDataListRow(row, "code");
    if (code.empty()) continue;
    listed.insert(code);
    const int64_t before = s.debitNet({code}, 0, 0);
    const auto [debit, credit] = s.sums({code}, 1, 6);
    const int64_t after = before + debit - credit;
    const std::pair<const char*, int64_t> want[] = {
        {"begin_jie", std::max<int64_t>(before, 0)}, {"begin_dai", std::max<int64_t>(-before, 0)},
        {"jie", debit}, {"dai", credit}, {"end_jie", std::max<int64_t>(after, 0)}, {"end_dai", std::max<int64_t>(-after, 0)}};
    for (const auto& [field, cents] : want)
      EXPECT_EQ(trial->getLayuiFieldValueFromDataListRow(row, field), money(cents)) << code << " " << field;
  }
  for (const char* code : {"1001", "1002", "1122", "6001", "6602"}) EXPECT_TRUE(listed.count(code)) << code;
  trial.reset();

  // The cash's general ledger: each month's total is the month's own.
  OpenFromHome(*form, "m_gledger", [] { return DemoCurPageName() == "gledger.html"; }, "showbtn");
  ASSERT_FALSE(HasFatalFailure());
  std::shared_ptr<TExcel> general = WaitForPageGrid("gledger.html", "ledger");
  ASSERT_NE(general, nullptr);
  ASSERT_TRUE(PumpUntil([] { return CurPageData("shown") == "1"; }, 30000)) << "rows=" << CurPageData("rows");
  for (int month = 1; month <= 6; ++month) {
    const auto [debit, credit] = s.sums({"1001"}, month, month);
    std::vector<int> total;
    for (int row : shownWith(*general, "memo", "本月合计"))
      if (general->getLayuiFieldValueFromShowListRow(row, "month", "") == std::to_string(month)) total.push_back(row);
    ASSERT_EQ(total.size(), 1u) << "no total line for month " << month;
    EXPECT_EQ(general->getLayuiFieldValueFromShowListRow(total[0], "jie", ""), debit ? money(debit, true) : "") << month;
    EXPECT_EQ(general->getLayuiFieldValueFromShowListRow(total[0], "dai", ""), credit ? money(credit, true) : "") << month;
  }
  GrabStep(*form, "general-ledger");
  general.reset();
  form.reset();
}

// A line booked by name to 银行存款-工商银行, an account with sub-accounts in the chart and a
// sibling of the same kind: the import asks. The user opens the question, picks 建设银行 among
// the siblings, and the parse that follows books the line there.
TEST_F(DemoImportPageTest, AnAccountTheImportAsksAboutIsDecidedOnThePage) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  const std::string workbook = VoucherWorkbook(dir, "工商银行.xlsx",
                                               "2024-01-05,记-1,提现,1001,库存现金,500,\n"
                                               "2024-01-05,记-1,提现,,银行存款-工商银行,,500\n");
  ASSERT_FALSE(HasFailure());
  auto form = OpenImportPage();
  ASSERT_TRUE(form && !HasFailure());

  ChooseAndParse(*form, workbook);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CurPageData("stage"), "ask") << CurPageData("status") << "\n" << TreeText("info_list");
  EXPECT_EQ(CurPageData("ready"), "0");
  EXPECT_NE(DemoDisplayOf("createoff"), "none");
  // The question: an account node of the first group. Its choices are the siblings under
  // 银行存款 and 新建; the user clicks 建设银行.
  OpenQuestion(*form, "工商银行");
  ASSERT_FALSE(HasFatalFailure());
  const std::string choice = ChoiceShown("100202 建设银行");
  ASSERT_FALSE(choice.empty()) << ShownText("sib_list");
  // The new-account choice is the list's last: the list is read once it holds it.
  EXPECT_TRUE(PumpUntil([] { return ShownText("sib_list").find("上面的都不符合，我要新建这个子科目") != std::string::npos; },
                        10000))
      << ShownText("sib_list");
  EXPECT_TRUE(PumpUntil([&] { return InkRows(*form, "sib_list") >= 20; }, 10000)) << "the choices are not drawn";
  GrabStep(*form, "import_choices");
  ClickRegion(*form, choice);
  ASSERT_FALSE(HasFatalFailure());
  // Nothing is left to ask: the parse runs and 建账 turns on.
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("parsed").empty(); }, 30000)) << CurPageData("status") << "\n" << TreeText("info_list");
  EXPECT_EQ(CurPageData("parsed"), "1,0") << CurPageData("status") << "\n"
                                         << TreeText("info_list") << TreeText("info_hint_list");
  ASSERT_TRUE(WaitUntilDrawn(*form, "createbtn", kDemoGreen)) << "建账 was not turned on";
  GrabStep(*form, "import_decided");
  TypeInto(*form, "unitname", "Bank Choice Co");
  ClickElement(*form, "createbtn");
  const std::vector<std::string> submitted = [&] {
    WaitForDemo("newbook ");
    return DemoLines("excelbook ");
  }();
  ASSERT_EQ(submitted.size(), 1u);
  const nlohmann::json book = nlohmann::json::parse(submitted[0].substr(10), nullptr, false);
  ASSERT_TRUE(book.is_object()) << submitted[0];
  EXPECT_EQ(book.value("entries", std::vector<std::vector<std::string>>{}),
            (std::vector<std::vector<std::string>>{{"1001 50000 0", "100202 0 50000"}}))
      << submitted[0];
  form.reset();
}

// A line coded to 100201 工商银行, which has a sub-account of its own: the import asks about
// the account. Answered with 工商银行 itself, the parse fails on the leaf check, and the
// failure is listed with the row and column it names, though the account it concerns has
// been answered; so it is on the next parse, which keeps the answer.
TEST_F(DemoImportPageTest, AFailureOnAnAnsweredAccountIsListedWithItsPlace) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  const std::string workbook = VoucherWorkbook(dir, "基本户.xlsx",
                                               "2024-01-05,记-1,提现,1001,库存现金,500,\n"
                                               "2024-01-05,记-1,提现,100201,工商银行,,500\n");
  ASSERT_FALSE(HasFailure());
  auto form = OpenImportPage();
  ASSERT_TRUE(form && !HasFailure());
  // The failure's message, opened on the hint tree, shows where it is.
  auto expectListed = [&] {
    ASSERT_TRUE(PumpUntil([] { return !CurPageData("parsed").empty(); }, 30000)) << CurPageData("status");
    EXPECT_EQ(CurPageData("parsed"), "error") << CurPageData("status");
    EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("解析失败：1 ") == 0; }, 10000)) << DemoTextOf("status");
    TTreeItem message;
    ASSERT_TRUE(PumpUntil(
        [&] {
          for (const TTreeItem& item : TreeItems("info_hint_list"))
            if (item.parent == 2 && item.text == "分录使用的会计科目不是末级科目") {
              message = item;
              return true;
            }
          return false;
        },
        10000))
        << TreeText("info_list") << TreeText("info_hint_list");
    OpenItem(*form, "info_hint_list", message);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(PumpUntil([] { return ShownText("detail_box").find("凭证 R3 C5") != std::string::npos; }, 10000))
        << ShownText("detail_box") << "\n" << message.detail;
    EXPECT_NE(ShownText("detail_box").find("100201"), std::string::npos) << ShownText("detail_box");
  };
  ChooseAndParse(*form, workbook);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CurPageData("stage"), "ask") << CurPageData("status") << "\n" << TreeText("info_list");
  OpenQuestion(*form, "工商银行");
  ASSERT_FALSE(HasFatalFailure());
  const std::string choice = ChoiceShown("100201 工商银行");
  ASSERT_FALSE(choice.empty()) << ShownText("sib_list");
  ClickRegion(*form, choice);
  ASSERT_FALSE(HasFatalFailure());
  expectListed();
  ASSERT_FALSE(HasFatalFailure());
  // Parsed again, the answer is offered and taken, and the failure is listed again.
  ChooseAndParse(*form, workbook);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CurPageData("stage"), "offer") << CurPageData("status");
  ASSERT_TRUE(WaitUntilDrawn(*form, "offer_use", kDemoGreen));
  ClickElement(*form, "offer_use");
  expectListed();
  GrabStep(*form, "import_answer_failed");
  form.reset();
}

// The workbook chosen in the program's own open dialog, as a user chooses it: the dialog speaks
// Chinese and opens in the user's home the first time, hands the page the chosen workbook, and
// opens in that workbook's folder the next time.
TEST_F(DemoImportPageTest, TheOpenDialogStartsAtHomeInChineseAndHandsThePageTheWorkbook) {
  TTempDir home;
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.path().c_str(), 1);
  struct TRestoreHome {
    std::string old;
    ~TRestoreHome() { old.empty() ? unsetenv("HOME") : setenv("HOME", old.c_str(), 1); }
  } restore{oldHome};
  std::filesystem::create_directories(home.file("账簿"));
  const std::string workbook = home.file("账簿/凭证.xlsx");
  std::ofstream(workbook) << "";  // chosen, not parsed
  auto form = OpenImportPage();
  ASSERT_TRUE(form && !HasFailure());
  ASSERT_TRUE(g_pageModelHooks.fileDialog) << "the program installed no open dialog";
  ConfigIniData.excel_open_dir.clear();  // a user who never chose a workbook

  struct TSeen {
    QString folder, accept;
    QStringList labels;
  };
  std::vector<TSeen> seen;
  // Answers the next dialog from inside its own event loop: the workbook, or a cancel for "".
  std::string pick;
  int tries = 0;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QFileDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
    if (!dialog) {
      if (++tries >= 2000) poll.stop();
      return;
    }
    poll.stop();
    TSeen s{dialog->directory().absolutePath(), {}, {}};
    if (auto* box = dialog->findChild<QDialogButtonBox*>())
      if (QPushButton* b = box->button(QDialogButtonBox::Open)) s.accept = b->text();
    for (const QLabel* label : dialog->findChildren<QLabel*>()) s.labels << label->text();
    seen.push_back(s);
    if (pick.empty()) return dialog->reject();
    dialog->selectFile(QString::fromStdString(pick));
    QMetaObject::invokeMethod(dialog, "accept");  // as the dialog's own button does
  });
  auto answerNext = [&](const std::string& next) {
    pick = next;
    tries = 0;
    poll.start();
  };

  answerNext(workbook);
  ClickRegion(*form, "file_file_icobutton");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([&] { return DemoInputValue("file") == workbook; }, 20000))
      << "the page holds " << DemoInputValue("file") << " after " << seen.size() << " dialog(s)";
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].folder, QDir(QString::fromStdString(home.path())).absolutePath());
  EXPECT_TRUE(seen[0].accept.contains(QString::fromUtf8("打开"))) << seen[0].accept.toStdString();
  EXPECT_TRUE(seen[0].labels.join('|').contains(QString::fromUtf8("文件名"))) << seen[0].labels.join('|').toStdString();

  answerNext("");
  ClickRegion(*form, "file_file_icobutton");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }, 20000)) << "the dialog did not open again";
  PumpEvents(300);
  EXPECT_EQ(seen[1].folder, QDir(QString::fromStdString(home.file("账簿"))).absolutePath());
  EXPECT_EQ(DemoInputValue("file"), workbook);  // a cancelled dialog leaves the choice
  form.reset();
}

// The live rows of a scene of one book and year in the demo server's state file: id -> text.
std::map<int, std::string> StateRows(const std::string& stateFile, int scene, int book, int year) {
  std::map<int, std::string> out;
  const nlohmann::json state = ReadDemoState(stateFile);
  if (!state.is_object()) return out;
  for (const auto& t : state["tables"])
    if (t[0] == scene && t[1] == book && t[2] == year)
      for (const auto& row : t[3])
        if (!row["deleted"].get<bool>()) out[row["id"].get<int>()] = row["text"].get<std::string>();
  return out;
}

// A book imported with more received from a customer than it owed and more paid to a supplier
// than was owed to it: the balance sheet shows the customer's credit balance under 预收账款 and
// the supplier's debit balance under 预付账款, 应收账款 and 应付账款 at nothing; every figure is
// the test's own sum over the state file.
TEST_F(DemoImportPageTest, AnImportedBooksReceivableInCreditAndPayableInDebitAreShownAsAdvances) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TReportDriver driver;
  TTempDir dir;
  const std::string workbook = VoucherWorkbook(dir, "预收预付.xlsx",
                                               "2024-01-05,记-1,预收货款,100202,银行存款_建设银行,1870,\n"
                                               "2024-01-05,记-1,预收货款,1122_C01,应收账款_杭州明远商贸,,1870\n"
                                               "2024-01-09,记-2,预付货款,2202_S01,应付账款_绍兴恒丰原料,500,\n"
                                               "2024-01-09,记-2,预付货款,100202,银行存款_建设银行,,500\n");
  ASSERT_FALSE(HasFailure());
  auto form = OpenImportPage();
  ASSERT_TRUE(form && !HasFailure());
  ChooseAndParse(*form, workbook);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CurPageData("parsed"), "1,0") << CurPageData("status") << "\n" << TreeText("info_list");
  const int32_t shop = CreateBook(*form, "Advances Co");
  ASSERT_GT(shop, 1);
  EnterNewBook(*form, "Advances Co", shop);
  ASSERT_FALSE(HasFatalFailure());

  const TBookSums s = SumBookState(ReadDemoState(WorkspaceDir() + "demo/book.db"), shop, 2024);
  ASSERT_EQ(s.debitNet({"1122"}, 0, 1), -187000);
  ASSERT_EQ(s.debitNet({"2202"}, 0, 1), 50000);
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("period").find("2024年1月") != std::string::npos; }, 20000))
      << DemoTextOf("period");
  ExpectFiguresAsSums(*form, s, 1, "1122");
  ASSERT_FALSE(HasFatalFailure());

  OpenFromHome(*form, "m_balance", [] { return DemoCurPageName() == "balance_sheet.html"; }, "querybtn");
  ASSERT_FALSE(HasFatalFailure());
  for (const auto& [row, cents] : {std::pair{6, 0}, {7, 50000}, {28, 0}, {29, 187000}})
    EXPECT_EQ(ReportCell("balance_sheet.html", row), std::to_string(cents)) << "row " << row;
  GrabStep(*form, "import_advances_balance_sheet");
  form.reset();
}

// Vouchers of the words 收 and 付 whose lines name a customer and a supplier behind the account
// code: the book built from them keeps each voucher's word and each line's customer or
// supplier, and the book's voucher list shows the vouchers under their words.
TEST_F(DemoImportPageTest, AnImportedBookKeepsItsVoucherWordsAndTheCustomersOfItsLines) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  const std::string workbook = VoucherWorkbook(dir, "收付.xlsx",
                                               "2024-01-05,收-1,收货款,100202,银行存款_建设银行,800,\n"
                                               "2024-01-05,收-1,收货款,1122_C01,应收账款_杭州明远商贸,,800\n"
                                               "2024-01-09,付-1,付货款,2202_S01,应付账款_绍兴恒丰原料,300,\n"
                                               "2024-01-09,付-1,付货款,100202,银行存款_建设银行,,300\n");
  ASSERT_FALSE(HasFailure());
  auto form = OpenImportPage();
  ASSERT_TRUE(form && !HasFailure());
  ChooseAndParse(*form, workbook);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CurPageData("parsed"), "1,0") << CurPageData("status") << "\n"
                                         << TreeText("info_list") << TreeText("info_hint_list");
  const int32_t shop = CreateBook(*form, "Words And Customers Co");
  ASSERT_GT(shop, 1);

  // The server's book: each voucher under its word, each line with its customer or supplier.
  const std::string state = WorkspaceDir() + "demo/book.db";
  std::map<int, std::string> words, names;
  for (const auto& [id, text] : StateRows(state, 62, shop, 2024)) words[id] = fieldOf(text, "pzz:");
  std::map<std::string, std::map<int, std::string>> archive;
  for (const auto& [key, scene] : {std::pair<std::string, int>{"jr", 38}, {"jt", 39}})
    for (const auto& [id, text] : StateRows(state, scene, shop, 0)) archive[key][id] = fieldOf(text, "T");
  std::map<int64_t, std::string> codeOfSn;
  for (const auto& [id, text] : StateRows(state, 60, shop, 2024))
    codeOfSn[std::atoll(fieldOf(text, "E").c_str())] = fieldOf(text, "C");
  std::vector<std::string> stored;
  for (const auto& [id, text] : StateRows(state, 63, shop, 2024)) {
    std::string v = words[std::atoi(fieldOf(text, "hc:").c_str())] + "-" + fieldOf(text, "hd:");
    const size_t at = text.find("fenlu:");
    const nlohmann::json lines =
        at == std::string::npos ? nlohmann::json() : nlohmann::json::parse(text.substr(at + 6, text.rfind(']') - at - 5), nullptr, false);
    for (const auto& l : lines.is_array() ? lines : nlohmann::json::array()) {
      v += " " + codeOfSn[l.value("jx", int64_t(0))];
      for (const char* key : {"jr", "jt"})
        if (l.contains(key)) v += "(" + archive[key][l[key].get<int>()] + ")";
    }
    stored.push_back(v);
  }
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"付-1 2202(绍兴恒丰原料) 100202", "收-1 100202 1122(杭州明远商贸)"}));

  // The book entered, its voucher list shows every line with its voucher's word.
  EnterNewBook(*form, "Words And Customers Co", shop);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "m_vlist");
  std::shared_ptr<TExcel> vouchers = WaitForPageGrid("vlist.html", "vouchers");
  ASSERT_NE(vouchers, nullptr) << "the voucher list bound no grid";
  ASSERT_TRUE(PumpUntil([] { return CurPageData("rows") == "4"; }, 30000)) << "rows=" << CurPageData("rows");
  std::string shown;
  for (int i = 0; i < vouchers->getLayuiDataListCount(); ++i)
    shown += words[std::atoi(vouchers->getLayuiFieldValueFromDataListRow(i, "document_pzzid").c_str())] + "-" +
             VoucherNumber(vouchers->getLayuiFieldValueFromDataListRow(i, "document_no")) + " " +
             vouchers->getLayuiFieldValueFromDataListRow(i, "code_text") + "\n";
  EXPECT_EQ(shown,
            "收-1 100202：银行存款-建设银行\n"
            "收-1 1122：应收账款\n"
            "付-1 2202：应付账款\n"
            "付-1 100202：银行存款-建设银行\n");
  GrabStep(*form, "import_words_vouchers");
  vouchers.reset();
  form.reset();
}

// Amounts a workbook writes as text ("1,000.00元") are the voucher's amounts: the parse counts
// their lines and says the vouchers are numbered anew, and the book built holds both lines of
// 1,000.00 on their sides.
TEST_F(DemoImportPageTest, AmountsWrittenAsTextReachTheBook) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  const std::string path = dir.file("文本金额.xlsx");
  std::string error;
  ASSERT_TRUE(MakeWorkbook(path, {{"凭证", "日期,凭证字号,摘要,科目编码,科目名称,金额,方向\n"
                                           "2024-01-05,记-1,收款,1001,库存现金,\"1,000.00元\",借\n"
                                           "2024-01-05,记-1,收款,6001,主营业务收入,\"1,000.00元\",贷\n"}},
                           &error))
      << error;
  auto form = OpenImportPage();
  ASSERT_TRUE(form && !HasFailure());
  ChooseAndParse(*form, path);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CurPageData("parsed"), "1,0") << CurPageData("status") << "\n"
                                         << TreeText("info_list") << TreeText("info_hint_list");
  ASSERT_TRUE(PumpUntil([] { return ShownText("result_box").find("分录行数： | 2 行") != std::string::npos; }, 10000))
      << ShownText("result_box");
  EXPECT_NE(ShownText("result_box").find("凭证编号： | 按日期重新编号，不沿用表中的凭证号"), std::string::npos)
      << ShownText("result_box");
  EXPECT_EQ(TreeText("info_hint_list").find("零金额分录"), std::string::npos) << TreeText("info_hint_list");
  GrabStep(*form, "import_text_amounts");
  const int32_t shop = CreateBook(*form, "Text Amounts Co");
  ASSERT_GT(shop, 1);

  // The server's book: one voucher, its two lines of 1,000.00 on the debit of 1001 and the
  // credit of 6001.
  const std::string state = WorkspaceDir() + "demo/book.db";
  std::map<int64_t, std::string> codeOfSn;
  for (const auto& [id, text] : StateRows(state, 60, shop, 2024))
    codeOfSn[std::atoll(fieldOf(text, "E").c_str())] = fieldOf(text, "C");
  std::vector<std::string> vouchers;
  for (const auto& [id, text] : StateRows(state, 63, shop, 2024)) {
    std::string v;
    const size_t at = text.find("fenlu:");
    const nlohmann::json lines =
        at == std::string::npos ? nlohmann::json() : nlohmann::json::parse(text.substr(at + 6, text.rfind(']') - at - 5), nullptr, false);
    for (const auto& l : lines.is_array() ? lines : nlohmann::json::array())
      v += codeOfSn[l.value("jx", int64_t(0))] + (l.value("jk", 1) == 2 ? " 贷 " : " 借 ") +
           std::to_string(l.value("jj", int64_t(0))) + ";";
    vouchers.push_back(v);
  }
  EXPECT_EQ(vouchers, (std::vector<std::string>{"1001 借 100000;6001 贷 100000;"}));
  form.reset();
}

// Three accounts of a workbook mapped in the import's mapping table: two the import asks about
// and one it would create. Parsed again, the decisions are offered, taken, and the book built
// from the parse has each account's lines on the account chosen for it.
TEST_F(DemoImportPageTest, MappedAccountsAreRememberedForTheNextParseAndReachTheBook) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  const std::string workbook = VoucherWorkbook(dir, "对应.xlsx",
                                               "2024-01-05,记-1,提现,1001,库存现金,500,\n"
                                               "2024-01-05,记-1,提现,,银行存款-工商银行,,500\n"
                                               "2024-01-09,记-2,差旅,,管理费用-差旅费,300,\n"
                                               "2024-01-09,记-2,差旅,1001,库存现金,,300\n"
                                               "2024-01-12,记-3,缴税,,应交税费-应交增值税,200,\n"
                                               "2024-01-12,记-3,缴税,100202,银行存款-建设银行,,200\n");
  ASSERT_FALSE(HasFailure());
  auto form = OpenImportPage();
  ASSERT_TRUE(form && !HasFailure());
  const int32_t bank = accountId("100202"), office = accountId("660201"), vat = accountId("222102");
  ASSERT_TRUE(bank > 0 && office > 0 && vat > 0);

  ChooseAndParse(*form, workbook);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CurPageData("stage"), "ask") << CurPageData("status");
  // The table lists all three: the two asked about wait, the third would be made new.
  ASSERT_GE(MapRowOf("管理费用-差旅费"), 0) << ShownText("map_box");
  EXPECT_EQ(DemoTextOf("map_choice_" + std::to_string(MapRowOf("管理费用-差旅费"))), "新建");
  EXPECT_EQ(DemoTextOf("map_choice_" + std::to_string(MapRowOf("银行存款-工商银行"))), "待确定");
  EXPECT_EQ(DemoTextOf("map_choice_" + std::to_string(MapRowOf("应交税费-应交增值税"))), "待确定");
  GrabStep(*form, "map_asked");
  PickInMap(*form, "管理费用-差旅费", office, "660201 办公费");
  ASSERT_FALSE(HasFatalFailure());
  PickInMap(*form, "银行存款-工商银行", bank, "100202 建设银行");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("map_pick_0").find("建设银行") != std::string::npos; }, 10000))
      << DemoInputValue("map_pick_0");
  GrabStep(*form, "map_two_picked");
  PickInMap(*form, "应交税费-应交增值税", vat, "");
  ASSERT_FALSE(HasFatalFailure());
  // Nothing is left to decide: the parse runs.
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("parsed").empty(); }, 30000)) << CurPageData("status");
  ASSERT_EQ(CurPageData("parsed"), "1,0") << CurPageData("status") << "\n" << TreeText("info_hint_list");

  // The same workbook parsed again: the two answers are offered, the table waits until taken.
  ChooseAndParse(*form, workbook);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CurPageData("stage"), "offer") << CurPageData("status");
  EXPECT_EQ(CurPageData("remembered"), "2");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("定过 2 个科目的对应") != std::string::npos; }, 10000))
      << DemoTextOf("status");
  EXPECT_EQ(DemoTextOf("map_choice_" + std::to_string(MapRowOf("银行存款-工商银行"))), "待确定");
  ASSERT_TRUE(WaitUntilDrawn(*form, "offer_use", kDemoGreen));
  GrabStep(*form, "map_offered");
  ClickElement(*form, "offer_use");
  ASSERT_TRUE(PumpUntil([] { return !CurPageData("parsed").empty(); }, 30000)) << CurPageData("status");
  ASSERT_EQ(CurPageData("parsed"), "1,0") << CurPageData("status") << "\n" << TreeText("info_hint_list");
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("offer_use") == "none"; }, 10000)) << "the offer stayed";

  const int32_t shop = CreateBook(*form, "Mapped Accounts Co");
  ASSERT_GT(shop, 1);
  const std::vector<std::string> submitted = DemoLines("excelbook ");
  ASSERT_EQ(submitted.size(), 1u);
  const nlohmann::json book = nlohmann::json::parse(submitted[0].substr(10), nullptr, false);
  ASSERT_TRUE(book.is_object()) << submitted[0];
  std::vector<std::vector<std::string>> entries = book.value("entries", std::vector<std::vector<std::string>>{});
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::vector<std::string>>{{"1001 50000 0", "100202 0 50000"},
                                                           {"222102 20000 0", "100202 0 20000"},
                                                           {"660201 30000 0", "1001 0 30000"}}))
      << submitted[0];
  EXPECT_EQ(book.value("accounts", std::vector<std::string>{}), std::vector<std::string>{}) << "no account was made";
  form.reset();
}

// An opening-balance workbook loaded after the voucher workbook's parse: refused before the
// parse, then read into the parsed book. The user chooses what the new book does with it: taken
// in (the default), the book opens with the workbook's openings, still editable; skipped over,
// the book has no openings and they are locked. The summary says which before 建账; in the book
// the opening page says why it is read-only and refuses a typed opening before anything is
// sent; the statements' 年初 and every other figure are the test's own sums over the state file.
TEST_F(DemoImportPageTest, AnOpeningWorkbookIsTakenInOrSkippedOverAsTheUserChooses) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TReportDriver driver;
  TTempDir dir;
  const std::string vouchers = VoucherWorkbook(dir, "凭证.xlsx",
                                               "2024-01-05,记-1,提现,1001,库存现金,500,\n"
                                               "2024-01-05,记-1,提现,100202,银行存款-建设银行,,500\n");
  const std::string opening = dir.file("期初.xlsx");
  std::string error;
  ASSERT_TRUE(MakeWorkbook(opening, {{"期初", "科目编码,科目名称,期初借方,期初贷方\n1001,库存现金,800,\n"
                                                "100202,建设银行,1200,\n4001,实收资本,,2000\n"}},
                           &error))
      << error;
  const std::vector<std::string> workbookOpenings = {"1001 库存现金 80000 0", "100202 建设银行 120000 0",
                                                     "4001 实收资本 0 200000"};
  struct TCase {
    const char* name;
    bool skip;           // 跳过并锁定 clicked
    const char* note;    // what the summary says of the mode
    const char* submit;  // the mode the server was sent ("hbm")
    const char* locked;  // why the new book's opening page is read-only ("" editable)
    std::map<std::string, int64_t> openings;  // the book's openings in the state file, debit less credit
  };
  const TCase cases[] = {
      {"taken-in", false, "带入期初余额，建账后还可以修改", "none", "",
       {{"1001", 80000}, {"100202", 120000}, {"4001", -200000}}},
      {"skipped-over", true, "跳过期初余额并锁定：新账套期初为零，不能再录入", "lock",
       "期初余额只能查看：这个账套由导入建立时跳过了期初余额并锁定", {}},
  };
  const auto stateOf = [&](int32_t shop) {
    return SumBookState(ReadDemoState(WorkspaceDir() + "demo/book.db"), shop, 2024);
  };
  const auto openingsOf = [](const TBookSums& s) {
    std::map<std::string, int64_t> out;
    for (const auto& [key, sides] : s.amounts)
      if (key.second == 0 && sides.first != sides.second) out[key.first] += sides.first - sides.second;
    return out;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = OpenImportPage();
    ASSERT_TRUE(form && !HasFatalFailure());

    // Chosen before any parse: the page refuses to load it.
    AnswerDialogWith(opening);
    ClickRegion(*form, "openfile_file_icobutton");
    ASSERT_TRUE(PumpUntil([&] { return DemoInputValue("openfile") == opening; }, 10000)) << DemoInputValue("openfile");
    ASSERT_TRUE(PumpUntil([] { return DemoTextOf("status").find("已选择期初数据表") == 0; }, 10000)) << DemoTextOf("status");
    ClickElement(*form, "openbtn");
    PumpEvents(500);
    EXPECT_NE(CurPageData("stage"), "opening");
    EXPECT_EQ(DemoTextOf("status").find("已选择期初数据表"), 0u) << DemoTextOf("status");

    ChooseAndParse(*form, vouchers);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(CurPageData("parsed"), "1,0") << CurPageData("status");
    EXPECT_EQ(DemoInputValue("openfile"), opening) << "the voucher workbook's choice kept the opening one";
    EXPECT_TRUE(PumpUntil([] { return ShownText("result_box").find("没有期初余额，建账后可以录入") != std::string::npos; }, 10000))
        << ShownText("result_box");
    ClickElement(*form, "openbtn");
    ASSERT_TRUE(PumpUntil([] { return CurPageData("parsed") == "1,1"; }, 30000))
        << CurPageData("parsed") << " " << CurPageData("status") << "\n" << TreeText("info_hint_list");
    EXPECT_TRUE(PumpUntil([] { return ShownText("result_box").find("期初余额： | 已识别 3个科目") != std::string::npos; }, 10000))
        << ShownText("result_box");
    // The mode is chosen once the summary stands: it says at once what the choice means.
    if (c.skip) {
      ASSERT_TRUE(WaitUntilDrawn(*form, "mode_skip", kDemoGreen));
      ClickElement(*form, "mode_skip");
    }
    EXPECT_TRUE(PumpUntil([&] { return ShownText("result_box").find(c.note) != std::string::npos; }, 10000))
        << ShownText("result_box");
    EXPECT_TRUE(WaitUntilDrawn(*form, c.skip ? "mode_skip_on" : "mode_keep_on", kDemoGreen)) << "the choice is not shown";
    // The note stands under the summary's title, inside its box: the box of a low window cuts
    // the summary's last rows, never the note.
    const TDomStyleArea note = g_domTree.getDomInSnapshot("mode_note", true).drawStyle.FShowArea;
    const TDomStyleArea box = g_domTree.getDomInSnapshot("result_box", true).drawStyle.FShowArea;
    EXPECT_TRUE(note.height > 0 && note.top >= box.top && note.top + note.height <= box.top + 50)
        << "note " << note.top << "+" << note.height << ", box " << box.top << "+" << box.height;
    EXPECT_TRUE(PumpUntil([&] { return InkRows(*form, "mode_note") >= 6; }, 10000)) << "the note is not drawn";
    GrabStep(*form, std::string("opening-") + c.name);

    const std::string name = std::string("Opening ") + c.name + " Co";
    const int32_t shop = CreateBook(*form, name);
    ASSERT_GT(shop, 1);
    const nlohmann::json book = nlohmann::json::parse(DemoLines("excelbook ").back().substr(10), nullptr, false);
    ASSERT_TRUE(book.is_object()) << DemoLines("excelbook ").back();
    std::vector<std::string> balances = book.value("opening", std::vector<std::string>{});
    std::sort(balances.begin(), balances.end());
    EXPECT_EQ(balances, workbookOpenings) << "the workbook's openings are sent in either mode";
    EXPECT_EQ(book.value("vouchers", 0), 1);
    EXPECT_EQ(book.value("mode", ""), c.submit);
    EXPECT_EQ(book["skip"].is_string() ? book["skip"].get<std::string>() : "", c.skip ? "1" : "");
    const TBookSums built = stateOf(shop);
    EXPECT_EQ(openingsOf(built), c.openings);

    // The new book entered: its opening page shows the sheet, and says why it is read-only.
    EnterNewBook(*form, name, shop);
    ASSERT_FALSE(HasFatalFailure());
    ClickElement(*form, "m_opening");
    std::shared_ptr<TExcel> sheet = WaitForPageGrid("blanace.html", "excel");
    ASSERT_NE(sheet, nullptr) << "the opening balances bound no grid";
    ASSERT_TRUE(WaitUntilDrawn(*form, "savebtn", kDemoGreen)) << "the opening balances were never drawn";
    ASSERT_TRUE(PumpUntil([] { return CurPageData("filled") != "0"; }, 30000))
        << "ready=" << CurPageData("ready") << " listed=" << CurPageData("listed");
    EXPECT_EQ(CurPageData("locked"), c.locked);
    const std::vector<int> cash = rowsWith(*sheet, "code", "1001");
    ASSERT_EQ(cash.size(), 1u);
    const std::string shownCash = sheet->getLayuiFieldValueFromDataListRow(cash[0], "d2");
    if (c.skip)
      EXPECT_EQ(shownCash.find_first_not_of("0."), std::string::npos) << "cash opens at " << shownCash;
    else
      EXPECT_EQ(shownCash, money(80000));
    if (*c.locked) {
      EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("hint") == c.locked; }, 5000)) << DemoTextOf("hint");
      // A click on an amount opens no editor; 修改 and the save are refused with the reason, and
      // the server hears nothing.
      const std::vector<int> shown = shownWith(*sheet, "code", "1001");
      ASSERT_EQ(shown.size(), 1u);
      ClickRegion(*form, "excel_excel_cell_" + std::to_string(shown[0] + 1 + sheet->getLayuiHeaderRowCount()) + "_3");
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_FALSE(PumpUntil([] { return pageOverlayIsShowing(); }, 2000)) << "an editor opened on a read-only sheet";
      TypeInto(*form, "code", "1001");
      TypeInto(*form, "debit", "800");
      ASSERT_FALSE(HasFatalFailure());
      ClickElement(*form, "setbtn");
      EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("status") == c.locked; }, 5000)) << DemoTextOf("status");
      EXPECT_EQ(sheet->getLayuiFieldValueFromDataListRow(cash[0], "d2"), shownCash);
      ClickElement(*form, "savebtn");
      PumpEvents(1000);
      EXPECT_EQ(DemoTextOf("status"), c.locked);
      EXPECT_TRUE(DemoLines("beginsave").empty());
      EXPECT_EQ(openingsOf(stateOf(shop)), c.openings);
      GrabStep(*form, std::string("opening-page-") + c.name);
    }
    sheet.reset();

    // Every statement line, 年初 among them, the trial balance and the cash's subledger are the
    // sums over the state file: without the openings where they were skipped.
    ExpectFiguresAsSums(*form, stateOf(shop), 1, "1001");
    ASSERT_FALSE(HasFatalFailure());
    QuitProgramAndDemo(form);
  }
}

// A ring over the result box while a workbook is read and parsed, one below it while the book is
// built, and a spinner on 建账 while the server holds its answer: each ends when its work ends, also when the
// parse fails or the server refuses the book, whose reason the page then shows.
TEST_F(DemoImportPageTest, ProgressShowsWhileTheImportWorksAndEndsAlsoWhenItFails) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  const std::string bad = VoucherWorkbook(dir, "管理费用.xlsx",
                                          "2024-01-09,记-1,报销,6602,管理费用,300,\n"
                                          "2024-01-09,记-1,报销,1001,库存现金,,300\n");
  const std::string clean = VoucherWorkbook(dir, "办公费.xlsx",
                                            "2024-01-09,记-1,报销,660201,办公费,300,\n"
                                            "2024-01-09,记-1,报销,1001,库存现金,,300\n");
  ASSERT_FALSE(HasFailure());
  auto form = OpenImportPage();
  ASSERT_TRUE(form && !HasFailure());
  TProgressWatch watch;
  const auto ended = [] {
    return TProgressWatch::live("result_box", 0) == 0 && TProgressWatch::live("detail_box", 0) == 0 &&
           TProgressWatch::live("createoff", 1) == 0;
  };

  // The failed parse: a ring that follows the parser's steps, ended, and the failure shown.
  ChooseAndParse(*form, bad);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CurPageData("parsed"), "error");
  EXPECT_TRUE(PumpUntil(ended, 10000)) << Describe(watch.seen("result_box", 0));
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("解析失败") == 0; }, 10000)) << DemoTextOf("status");
  auto rings = watch.seen("result_box", 0);
  ASSERT_FALSE(rings.empty()) << "no ring over the parse";
  // The parser's own steps reach the ring's text.
  std::string texts = Describe(rings);
  bool steps = false;
  for (const auto& [id, shown] : rings)
    for (const std::string& t : shown) steps = steps || (t != "正在读取工作簿…" && t != "正在解析凭证…");
  EXPECT_TRUE(steps) << texts;

  ChooseAndParse(*form, clean);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CurPageData("parsed"), "1,0") << CurPageData("status");
  EXPECT_TRUE(PumpUntil(ended, 10000)) << Describe(watch.seen("result_box", 0));

  // The book built while the server holds its answer: a ring over the empty box below the
  // summary and a spinner on the button, both ended by the answer.
  HoldNewBooks(true);
  ASSERT_FALSE(HasFatalFailure());
  TypeInto(*form, "unitname", "Progress Co");
  ClickElement(*form, "createbtn");
  const auto building = [] {
    return TProgressWatch::live("detail_box", 0) == 1 && TProgressWatch::live("createoff", 1) == 1;
  };
  ASSERT_TRUE(PumpUntil(building, 10000)) << Describe(watch.seen("detail_box", 0));
  EXPECT_TRUE(PumpUntil([&] { return Describe(watch.seen("detail_box", 0)).find("[正在等服务器建账…]") != std::string::npos; },
                        10000))
      << Describe(watch.seen("detail_box", 0));
  HoldNewBooks(false);
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("新账套已建立") == 0; }, 60000)) << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil(ended, 10000)) << Describe(watch.seen("detail_box", 0)) << Describe(watch.seen("createoff", 1));

  // The same workbook built again under the same name: the server refuses, both end, and the
  // page says why and lets the user try again.
  ChooseAndParse(*form, clean);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CurPageData("parsed"), "1,0") << CurPageData("status");
  ASSERT_TRUE(WaitUntilDrawn(*form, "createbtn", kDemoGreen));
  HoldNewBooks(true);
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "createbtn");
  ASSERT_TRUE(PumpUntil(building, 10000)) << Describe(watch.seen("detail_box", 0));
  HoldNewBooks(false);
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "当前账号下已有同名账套「Progress Co」，请修改账套名称"; },
                        20000))
      << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil(ended, 10000)) << Describe(watch.seen("detail_box", 0)) << Describe(watch.seen("createoff", 1));
  EXPECT_TRUE(WaitUntilDrawn(*form, "createbtn", kDemoGreen)) << "建账 stayed off after the refusal";
  GrabStep(*form, "progress_refused");
  size_t made = 0;
  for (const std::string& line : DemoLines("newbook ")) made += line.find("\"shop\"") != std::string::npos;
  EXPECT_EQ(made, 1u);
  form.reset();
}

// The page's patience before it asks the server how the build goes (seconds): the test's seam
// for the page's timer, so that no test waits the 20 s a user would.
void SetPagePatience(const std::string& seconds) {
  THtml* host = g_html.load();
  std::shared_ptr<TWebHtml> page = host ? host->CurHtml() : nullptr;
  ASSERT_TRUE(page) << "no page";
  page->FJsData()->setStringValue("patience", seconds);
}

// The user's live books of that name in the server's database (its memberships, scene 5).
size_t BooksNamed(const std::string& database, const std::string& name) {
  const nlohmann::json state = ReadDemoState(database);
  size_t books = 0;
  for (const nlohmann::json& table : state.value("tables", nlohmann::json::array()))
    if (table.size() == 4 && table[0] == 5)
      for (const nlohmann::json& row : table[3]) {
        const std::string text = row.value("text", "");
        if (!row.value("deleted", false) && ("|" + text + "|").find("|T" + name + "|") != std::string::npos) ++books;
      }
  return books;
}

// The server holds its answer long past the page's patience: the page keeps 建账 off and says
// the server is still building, with the vouchers sent and stored, never that the book may not
// have been made; the answer that then comes says the book is made, once. Back home, 导入凭证 is
// recently opened, and the import page opened again starts clean.
TEST_F(DemoImportPageTest, ASlowBuildIsWaitedForWithItsCountsAndMadeOnce) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  auto form = OpenWithACleanVoucherParsed(dir);
  ASSERT_TRUE(form && !HasFailure());
  HoldNewBooks(true);
  ASSERT_FALSE(HasFatalFailure());
  SetPagePatience("0");
  ASSERT_FALSE(HasFatalFailure());
  TypeInto(*form, "unitname", "Slow Server Co");
  ClickElement(*form, "createbtn");
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("status").find("服务器还在建账") == 0; }, 30000)) << DemoTextOf("status");
  EXPECT_NE(DemoTextOf("status").find("已发出 1 张凭证，已保存 0/1 张"), std::string::npos) << DemoTextOf("status");
  // Asked again and again while it holds: the page still waits, 建账 still off.
  const size_t asked = DemoLines("newbookstate ").size();
  ASSERT_TRUE(PumpUntil([&] { return DemoLines("newbookstate ").size() >= asked + 3; }, 30000));
  EXPECT_EQ(DemoTextOf("status").find("服务器还在建账"), 0u) << DemoTextOf("status");
  EXPECT_EQ(CurPageData("ready"), "0") << "建账 was given back while the server builds";
  EXPECT_EQ(TProgressWatch::live("createoff", 1), 1) << "the spinner on 建账 ended";
  GrabStep(*form, "still_building");

  // A click or a key while the server builds is kept from the page, and the user is told to wait.
  const auto toldToWait = [] {
    size_t n = 0;
    for (const TToast& t : g_html.load()->getToastArray()) {
      std::string text;
      for (const std::string& line : t.texxts) text += line;
      n += text.rfind("请稍候：服务器还在建账", 0) == 0;
    }
    return n;
  };
  ClickElement(*form, "parsebtn");
  EXPECT_TRUE(PumpUntil([&] { return toldToWait() >= 1; }, 10000)) << "the click was dropped unsaid";
  EXPECT_TRUE(PumpUntil(
      [&] {
        QTest::keyClick(form->workSurface(), Qt::Key_Return);
        return toldToWait() >= 2;
      },
      10000))
      << "the key was dropped unsaid";
  EXPECT_EQ(DemoTextOf("status").find("服务器还在建账"), 0u) << "the click reached the page: " << DemoTextOf("status");
  EXPECT_TRUE(CurPageData("stage") == "done") << CurPageData("stage");

  HoldNewBooks(false);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("新账套已建立：「Slow Server Co」，服务器已保存 1 张凭证") == 0; },
                        60000))
      << DemoTextOf("status");
  EXPECT_TRUE(PumpUntil([] { return TProgressWatch::live("detail_box", 0) == 0 && TProgressWatch::live("createoff", 1) == 0; },
                        10000));
  EXPECT_EQ(CurPageData("ready"), "0");
  EXPECT_EQ(BooksNamed(WorkspaceDir() + "demo/book.db", "Slow Server Co"), 1u);

  ClickElement(*form, "backbtn");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000));
  EXPECT_TRUE(PumpUntil(
      [] {
        for (const TTreeItem& item : TreeItems("history_list"))
          if (item.text == "导入凭证") return true;
        return false;
      },
      20000))
      << TreeText("history_list");
  ClickElement(*form, "m_import");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "import.html"; }, 20000));
  ASSERT_TRUE(WaitUntilDrawn(*form, "parsebtn", kDemoGreen));
  EXPECT_EQ(DemoTextOf("status"), "");
  EXPECT_EQ(DemoInputValue("file"), "");
  EXPECT_EQ(DemoInputValue("unitname"), "");
  EXPECT_TRUE(g_domTree.childDomsInSnapshot("result_box").empty()) << ShownText("result_box");
  EXPECT_TRUE(TreeItems("info_list").empty()) << TreeText("info_list");
  EXPECT_EQ(CurPageData("ready"), "0");
  form.reset();
}

// The answer lost with its connection: whether the book was made is read back from the server
// by its name once it answers again, and the page says what it read. A book stored before the
// server died is made (once; 建账 stays off); a submission the server never stored makes none,
// and 建账 is offered again and then makes the one book.
TEST_F(DemoImportPageTest, ALostAnswerIsReadBackAndNeverMakesASecondBook) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  struct TCase {
    const char* name;
    bool stored;  // the server stored the book, then died before answering
  } cases[] = {{"Stored Then Died Co", true}, {"Never Stored Co", false}};
  TTempDir dir;
  auto form = OpenWithACleanVoucherParsed(dir);
  ASSERT_TRUE(form && !HasFailure());
  bool first = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) {  // the same workbook again, under another name
      ChooseAndParse(*form, dir.file("办公费.xlsx"));
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_EQ(CurPageData("parsed"), "1,0") << CurPageData("status");
      ASSERT_TRUE(WaitUntilDrawn(*form, "createbtn", kDemoGreen));
    }
    first = false;
    if (c.stored) {
      DemoCommand("dieafter AcDocument\\postExcelData");
    } else {
      HoldNewBooks(true);
      ASSERT_FALSE(HasFatalFailure());
    }
    TypeInto(*form, "unitname", c.name);
    ClickElement(*form, "createbtn");
    ASSERT_TRUE(PumpUntil([] { return DemoTextOf("status").find("正在建账：已发出 1 张凭证") == 0; }, 30000) ||
                c.stored)
        << DemoTextOf("status");
    if (c.stored) {
      ASSERT_FALSE(WaitForDemo("died before answering", 30000).empty()) << DemoTextOf("status");
    } else {
      StopDemo();  // the held submission is dropped with the server
    }
    ASSERT_TRUE(PumpUntil([] { return DemoTextOf("status").find("连接中断，没有收到建账的回答") == 0; }, 60000))
        << DemoTextOf("status");
    EXPECT_EQ(CurPageData("ready"), "0");
    ASSERT_TRUE(StartDemo());
    if (c.stored) {
      EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("status").find("新账套已建立：「" + std::string(c.name) + "」") == 0; },
                            60000))
          << DemoTextOf("status");
      EXPECT_EQ(CurPageData("ready"), "0") << "a second click would send the book again";
    } else {
      EXPECT_TRUE(PumpUntil(
          [&] {
            return DemoTextOf("status") ==
                   "服务器没有收到这次建账：新账套「" + std::string(c.name) + "」没有建立，可以再点建账";
          },
          60000))
          << DemoTextOf("status");
      ASSERT_EQ(CurPageData("ready"), "1");
      EXPECT_TRUE(WaitUntilDrawn(*form, "createbtn", kDemoGreen)) << "建账 stayed off";
      ClickElement(*form, "createbtn");
      EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("新账套已建立") == 0; }, 60000)) << DemoTextOf("status");
    }
    EXPECT_TRUE(PumpUntil([] { return TProgressWatch::live("detail_box", 0) == 0 && TProgressWatch::live("createoff", 1) == 0; },
                          10000));
    EXPECT_EQ(BooksNamed(WorkspaceDir() + "demo/book.db", c.name), 1u);
  }
  form.reset();
}

// More unmatched accounts than the mapping table's five rows: the table pages through them.
TEST_F(DemoImportPageTest, TheMappingTablePagesThroughMoreAccountsThanItsRows) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  std::string rows = "2024-01-05,记-1,提现,1001,库存现金,600,\n2024-01-05,记-1,提现,,银行存款-工商银行,,600\n";
  const std::vector<std::string> fees = {"差旅费", "招待费", "通讯费", "水电费", "快递费"};
  for (size_t i = 0; i < fees.size(); ++i)
    rows += "2024-01-09,记-" + std::to_string(i + 2) + ",付费,,管理费用-" + fees[i] + ",100,\n2024-01-09,记-" +
            std::to_string(i + 2) + ",付费,1001,库存现金,,100\n";
  const std::string workbook = VoucherWorkbook(dir, "六个科目.xlsx", rows);
  ASSERT_FALSE(HasFailure());
  auto form = OpenImportPage();
  ASSERT_TRUE(form && !HasFailure());
  ChooseAndParse(*form, workbook);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CurPageData("stage"), "ask") << CurPageData("status");
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("l_result") == "科目对应（共 6 个，第 1-5 个）"; }, 10000))
      << DemoTextOf("l_result");
  // The account asked about comes first.
  EXPECT_GE(MapRowOf("银行存款-工商银行"), 0);
  ASSERT_TRUE(WaitUntilDrawn(*form, "map_next", kDemoGreen));
  ClickElement(*form, "map_next");
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("l_result") == "科目对应（共 6 个，第 6-6 个）"; }, 10000))
      << DemoTextOf("l_result");
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("map_row_1") == "none"; }, 10000));
  EXPECT_EQ(DemoTextOf("map_choice_0"), "新建");
  ClickElement(*form, "map_prev");
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("l_result") == "科目对应（共 6 个，第 1-5 个）"; }, 10000))
      << DemoTextOf("l_result");
  EXPECT_EQ(MapRowOf("银行存款-工商银行"), 0);
  form.reset();
}

}  // namespace
