// One user's walk through the pages against the demo server, on the maximised window, one move
// after the other as a user makes them: the home page's tiles, the left menu, 最近打开, a row's
// right-click menu and its child form, 返回 and 首页. After each move the book is still entered,
// the page drawn is the page asked for (whole, the user's name in the top bar), and the home
// page, whenever it shows, shows the month's figures.
#include <QCoreApplication>
#include <QTest>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "balance/ac_balance.h"
#include "balance/begin_draft.h"
#include "balance/begin_text.h"
#include "cache/cash_engine.h"
#include "cache/views/balance_stage.h"
#include "page/engine/list_manager.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "platform/work_surface.h"
#include "runtime/log.h"
#include "sheet/grid/excel.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "import/workbook_maker.h"
#include "demo_fixture.h"
#include "support/full_disk_ops.h"

namespace {

constexpr int kAccountsScene = 60;
// The left menu's rows as the demo user's menu numbers them.
constexpr int kVouchersGroup = 1, kVoucherEntry = 2, kVoucherList = 3, kImportItem = 4, kBooksGroup = 5, kSubledger = 6,
              kLedger = 7, kTrial = 8, kOpening = 9, kReportsGroup = 10, kBalanceSheet = 11, kIncome = 12,
              kSettingsGroup = 13, kAccountsItem = 14, kPlugins = 15, kAccountSettings = 16;
// The demo's second book, which the demo user also keeps: its work month is March.
constexpr const char* kSecondBookName = "青禾小微咨询服务部";

class DemoWalkTest : public DemoVoucherReportTest {
 protected:
  // Where a move should leave the user: the page shown, the work page beside the menu when the
  // page is home, and an element of the page in the demo green that shows it drawn.
  struct TPlace {
    std::string page, work, drawn;
  };
  struct TMove {
    std::string name;
    std::function<void(TForm1&)> act;
    TPlace place;
  };

  nlohmann::json state() {
    return ReadDemoState(WorkspaceDir() + "demo/book.db");
  }
  bool storedTitle(int id, const std::string& title) {
    const nlohmann::json book = state();
    if (!book.is_object()) return false;
    for (const auto& t : book["tables"])
      if (t[0] == kAccountsScene && SampleBookTable(t))
        for (const auto& row : t[3])
          if (row["id"] == id && !row["deleted"]) return fieldOf("|" + row["text"].get<std::string>(), "T") == title;
    return false;
  }

  // The region of a list's drawn row whose item text holds the text; "" when none is drawn.
  static std::string listRow(const std::string& list, const std::string& text) {
    for (const THtmlVcl& v : g_htmlVcls->ToArray())
      if (v.ID.rfind(list + "_listitem_", 0) == 0 && v.ID.find("scroller") == std::string::npos &&
          v.value[0].find(text) != std::string::npos)
        return v.ID;
    return {};
  }
  // True when the row's region lies wholly inside its list's box: the user sees all of it.
  static bool wholeInList(const std::string& list, const std::string& region) {
    const THtmlVcl row = g_htmlVcls->getHtmlVcl(region);
    const TDomStyleArea box = g_domTree.getDomInSnapshot(list, true).drawStyle.FShowArea;
    return !row.ID.empty() && row.area.height > 0 && row.area.top >= box.top - 0.5f &&
           row.area.top + row.area.height <= box.top + box.height + 0.5f;
  }
  // The wheel turned down over the list until the row's region is wholly shown; false when it
  // never is.
  bool scrollListTo(TForm1& form, const std::string& list, const std::string& region, bool up = false) {
    const TDomStyleArea box = g_domTree.getDomInSnapshot(list, true).drawStyle.FShowArea;
    const QPointF at(box.left + box.width / 2, box.top + box.height / 2);
    QTest::mouseMove(form.workSurface(), at.toPoint());
    PumpEvents(100);
    for (int turn = 0; turn < 12; ++turn) {
      if (PumpUntil([&] { return wholeInList(list, region); }, 1000)) return true;
      QWheelEvent wheel(at, form.workSurface()->mapToGlobal(at), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(form.workSurface(), &wheel);
    }
    return PumpUntil([&] { return wholeInList(list, region); }, 2000);
  }

  // Whether the menu's group shows its items, as the list holds it: an open group's items may
  // all lie outside the menu's box, and a click on the group would close it.
  static bool menuGroupOpen(int group) {
    TDom dom = g_domTree.getDomInSnapshot("menulist", true);
    if (!dom.notNull()) return false;
    TListItemManager& lists = ListItemManager();
    TDisplayListGuard g = lists.guard();
    PTListItemInfoList list = lists.findList(dom.asListKey());
    PTListItemInfo item = list ? list->findByIdKey(std::to_string(group)) : nullptr;
    return item && item->excepand;
  }

  // A row of the left menu clicked: its group opened first when closed, the menu turned until
  // the row is wholly shown (with every group open the menu is longer than its box).
  void menuRow(TForm1& form, int group, int item) {
    const std::string row = "menulist_listitem_" + std::to_string(item);
    const auto drawn = [](const std::string& r) { return !g_htmlVcls->getHtmlVcl(r).ID.empty(); };
    if (!menuGroupOpen(group) && !drawn(row)) {
      if (!drawn("menulist_listitem_" + std::to_string(group))) ASSERT_TRUE(scrollListTo(form, "menulist", "menulist_listitem_" + std::to_string(group), true));
      ClickRegion(form, "menulist_listitem_" + std::to_string(group));
      if (HasFatalFailure()) return;
    }
    if (!PumpUntil([&] { return wholeInList("menulist", row); }, 3000))
      ASSERT_TRUE(scrollListTo(form, "menulist", row) || scrollListTo(form, "menulist", row, true)) << row << " never drawn";
    ClickRegion(form, row);
  }

  // A right click on the drawn account row, then the menu's item clicked.
  void accountMenu(TForm1& form, const std::string& code, int item) {
    std::shared_ptr<TExcel> grid = WaitForPageGrid("accounts.html", "accounts");
    ASSERT_NE(grid, nullptr);
    RowMenuItem(form, *grid, "accounts", "code", code, item);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "account_form.html"; }, 20000))
        << "the child form never opened: " << DemoCurPageName();
    ASSERT_TRUE(WaitUntilDrawn(form, "b_save", kDemoGreen)) << "the child form was never drawn";
  }
  // The child form's 取消, or its 保存 of a new name for the account.
  void closeForm(TForm1& form, const std::string& newName) {
    if (!newName.empty()) {
      ASSERT_TRUE(PumpUntil([] { return !DemoInputValue("text").empty(); }, 10000)) << "the form came empty";
      TypeInto(form, "text", newName);
      if (HasFatalFailure()) return;
    }
    ClickElement(form, newName.empty() ? "b_cancel" : "b_save");
    ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() != "account_form.html"; }, 20000))
        << "the child form stayed open: " << CurPageData("message");
  }

  // The client's last lines on page loads and drawing, for the message of a failed check.
  std::string recentLog() {
    LogFlushForTest();
    std::string out;
    std::error_code ec;
    for (const auto& f : std::filesystem::recursive_directory_iterator(WorkspaceDir() + "log", ec)) {
      const std::string name = f.path().filename().string();
      bool wanted = false;
      for (const char* channel : {"_log_", "_关窗绘制_", "_leftmenu_", "_线程管理_"})
        wanted = wanted || name.find(channel) != std::string::npos;
      if (!wanted) continue;
      std::ifstream in(f.path());
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      out += "== " + name + "\n";
      for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) out += lines[i] + "\n";
    }
    return out;
  }

  // The checks after each move.
  void expectPlace(TForm1& form, const std::string& step, const TPlace& place) {
    SCOPED_TRACE(step);
    // 首页 hides the work page beside the menu; the work area's display says which shows.
    EXPECT_TRUE(PumpUntil(
        [&] { return DemoCurPageName() == place.page && (place.work.empty() || WorkPageName() == place.work); }, 20000))
        << "page " << DemoCurPageName() << " work " << WorkPageName();
    EXPECT_EQ(g_shop.load(), kDemoBook) << "the book was left";
    if (!place.drawn.empty()) EXPECT_TRUE(WaitUntilDrawn(form, place.drawn, kDemoGreen)) << place.drawn << " never drawn";
    if (place.page == "home.html") {
      EXPECT_TRUE(PumpUntil([&] { return DemoDisplayOf("workroot") == (place.work.empty() ? "none" : "block"); }, 10000))
          << "the work area is " << DemoDisplayOf("workroot");
      EXPECT_TRUE(PumpUntil([] { return DemoTextOf("user_name") == "demo"; }, 10000))
          << "top bar: '" << DemoTextOf("user_name") << "'";
      EXPECT_TRUE(PumpUntil([] { return DemoTextOf("bookname") == kDemoBookName; }, 10000)) << DemoTextOf("bookname");
      if (place.work.empty()) {
        EXPECT_TRUE(PumpUntil(
            [] {
              return DemoTextOf("dash_state") == "数据截至本机缓存" && DemoTextOf("f_count_v") != "-" &&
                     !DemoTextOf("f_count_v").empty() && DemoTextOf("f_balance").rfind("借贷", 0) == 0 &&
                     figureAfter(DemoTextOf("f_balance"), "借方合计 ") && figureAfter(DemoTextOf("f_balance"), "贷方合计 ");
            },
            20000))
            << "the month's figures: " << DemoTextOf("dash_state") << " / " << DemoTextOf("f_count_v") << " / "
            << DemoTextOf("f_balance");
        EXPECT_EQ(DemoTextOf("dash_title"), "2024年7月概况");
      }
      if (HasFailure() && !FLogShown) {
        FLogShown = true;
        ADD_FAILURE() << "the client's log:\n" << recentLog();
      }
    }
    GrabStep(form, step);
  }

  bool FLogShown = false;

  // The text names an amount right after the label ("借方合计 1,234.00"), not an empty place.
  static bool figureAfter(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    return at != std::string::npos && at + label.size() < text.size() && text[at + label.size()] >= '0' &&
           text[at + label.size()] <= '9';
  }

  // A toast that says a book must be chosen first is shown.
  static bool toldToChooseABook() {
    for (const TToast& t : g_html.load()->getToastArray()) {
      std::string text;
      for (const std::string& line : t.texxts) text += line;
      if (text == "请先选择账套") return true;
    }
    return false;
  }

  void walk(TForm1& form, const std::vector<TMove>& moves) {
    for (const TMove& m : moves) {
      {
        SCOPED_TRACE(m.name);
        m.act(form);
      }
      ASSERT_FALSE(HasFatalFailure()) << m.name;
      expectPlace(form, m.name, m.place);
      ASSERT_FALSE(HasFatalFailure()) << m.name;
    }
  }
};

TEST_F(DemoWalkTest, EveryPageComesBackWholeWithTheBookStillEntered) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  std::unique_ptr<TForm1> form = OpenSignedIn();
  if (HasFatalFailure()) return;
  EnterSampleBook(*form);
  if (HasFatalFailure()) return;
  const int stock = accountId("1405");
  ASSERT_GT(stock, 0);

  const TPlace home{"home.html", "", "m_voucher"};
  const TPlace accountsBeside{"home.html", "accounts.html", "backbtn"};
  // A button that leaves the page, clicked again while the page still loading swallows the click,
  // or while a statement beside the menu calculates with its ring up.
  const auto click = [](const std::string& id) {
    return [id](TForm1& f) {
      const std::string from = DemoCurPageName(), work = WorkPageName();
      const auto left = [&] {
        return DemoCurPageName() != from || WorkPageName() != work ||
               (id == "b_home" && DemoDisplayOf("workroot") != "block");
      };
      ClickElement(f, id);
      for (int again = 0; again < 3 && !PumpUntil(left, 8000); ++again) ClickElement(f, id);
    };
  };
  const auto tile = [this](const std::string& id, const std::function<bool()>& arrived) {
    return [this, id, arrived](TForm1& f) { OpenFromHome(f, id, arrived); };
  };
  const auto on = [](const std::string& page) { return [page] { return DemoCurPageName() == page; }; };
  // 凭证列表 from the left menu: it comes with its grid and rows, not its query bar alone.
  const TPlace listBeside{"home.html", "vlist.html", "backbtn"};
  const auto listRows = [](TForm1& f) {
    std::shared_ptr<TExcel> grid = WaitForPageGrid("vlist.html", "vouchers");
    ASSERT_NE(grid, nullptr) << "the voucher list has no grid";
    EXPECT_TRUE(PumpUntil([] { return !CurPageData("rows").empty() && CurPageData("rows") != "0"; }, 30000));
    const int row = grid->getLayuiHeaderRowCount() + 1;
    EXPECT_TRUE(PumpUntil(
        [&] { return !DemoCellInk(f.workSurface()->surfaceImage(), DemoCellBox(*grid, "vouchers", row, 2)).isEmpty(); },
        20000))
        << "the list's first row was never drawn";
  };
  const auto voucherList = [this, listRows](TForm1& f) {
    menuRow(f, kVouchersGroup, kVoucherList);
    if (!HasFatalFailure()) listRows(f);
  };
  // One click, as a user who sees the button makes it: a click the page does not hear is a fault.
  const auto clickOnce = [](const std::string& id) { return [id](TForm1& f) { ClickElement(f, id); }; };
  const TPlace wholeList{"vlist.html", "", "backbtn"};
  // A tile heard after 首页 opens its page: never a word that a book must be chosen first.
  const auto tileHeard = [this, tile](const std::string& id, const std::string& page) {
    return [this, tile, id, page](TForm1& f) {
      tile(id, [page] {
        return DemoCurPageName() == page && (page != "document.html" || CurPageData("loaded") == "1");
      })(f);
      EXPECT_FALSE(toldToChooseABook()) << id << " answered 请先选择账套";
      if (HasFatalFailure())
        ADD_FAILURE() << "the tile was not heard: book " << CurPageData("inbook") << ", work area " << WorkPageName()
                      << " " << DemoDisplayOf("workroot");
    };
  };
  std::vector<TMove> moves = {
      {"settings-accounts", [this](TForm1& f) { menuRow(f, kSettingsGroup, kAccountsItem); }, accountsBeside},
      {"beside-edit-cancel",
       [this](TForm1& f) {
         accountMenu(f, "1405", 2);  // 修改
         if (!HasFatalFailure()) closeForm(f, "");
       },
       accountsBeside},
      {"beside-edit-save",
       [this](TForm1& f) {
         accountMenu(f, "1405", 2);
         if (!HasFatalFailure()) closeForm(f, "Goods A");
       },
       accountsBeside},
      {"list-after-child-form", voucherList, listBeside},
      {"home-button", click("b_home"), home},
      // The tiles answer after 首页 as after 返回: the tiles only a tile reaches among them.
      {"tile-over-after-home", tile("m_over", on("acwork/over.html")), {"acwork/over.html", "", "backbtn"}},
      {"back-from-over", click("backbtn"), home},
      {"books-subledger", [this](TForm1& f) { menuRow(f, kBooksGroup, kSubledger); },
       {"home.html", "subledger.html", "backbtn"}},
      {"home-after-subledger", click("b_home"), home},
      {"tile-card-after-home", tile("m_facard", on("facard.html")), {"facard.html", "", "backbtn"}},
      {"back-from-card", click("backbtn"), home},
      // The import builds a book: it opens as a whole page from the menu.
      {"menu-import", [this](TForm1& f) { menuRow(f, kVouchersGroup, kImportItem); }, {"import.html", "", "backbtn"}},
      {"back-from-import", click("backbtn"), home},
      {"books-trial", [this](TForm1& f) { menuRow(f, kBooksGroup, kTrial); }, {"home.html", "trial.html", "backbtn"}},
      {"recent-accounts",
       [this](TForm1& f) {
         std::string row;
         ASSERT_TRUE(PumpUntil([&] { return !(row = listRow("history_list", "accounts.html")).empty(); }, 10000))
             << "科目表 is not among the recent pages";
         ClickRegion(f, row);
       },
       accountsBeside},
      {"back-from-beside", click("backbtn"), home},
      {"tile-accounts", tile("m_accounts", on("accounts.html")), {"accounts.html", "", "backbtn"}},
      {"whole-edit-save",
       [this](TForm1& f) {
         accountMenu(f, "1405", 2);
         if (!HasFatalFailure()) closeForm(f, "Goods B");
       },
       {"accounts.html", "", "backbtn"}},
      {"back-from-accounts", click("backbtn"), home},
      {"tile-voucher", tile("m_voucher", [] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; }),
       {"document.html", "", "b_back"}},
      {"back-from-voucher", click("b_back"), home},
      {"tile-subledger", tile("m_subledger", on("subledger.html")), {"subledger.html", "", "backbtn"}},
      {"back-from-subledger", click("backbtn"), home},
      {"tile-opening", tile("m_opening", on("blanace.html")), {"blanace.html", "", "backbtn"}},
      {"back-from-opening", click("backbtn"), home},
      // 返回 clicked as soon as the list opened from its tile is drawn, and again once it has its rows.
      {"tile-list", tile("m_vlist", on("vlist.html")), wholeList},
      {"back-from-tile-list-at-once", clickOnce("backbtn"), home},
      {"tile-list-rows",
       [tile, on](TForm1& f) {
         tile("m_vlist", on("vlist.html"))(f);
         EXPECT_TRUE(PumpUntil(
             [] { return DemoTextOf("status") == "共 " + CurPageData("rows") + " 行" && CurPageData("rows") != "0"; },
             30000))
             << "the list's rows never came: " << DemoTextOf("status");
       },
       wholeList},
      {"back-from-tile-list", clickOnce("backbtn"), home},
      {"vouchers-list", voucherList, listBeside},
      {"back-from-list", click("backbtn"), home},
      {"list-again", voucherList, listBeside},
      // The import from 最近打开, for a user whose recent pages hold it: a whole page, as from the menu.
      {"recent-import",
       [this](TForm1& f) {
         g_cashData.load()->userUpdateHoistory("import.html");
         ClickElement(f, "b_home");
         std::string row;
         ASSERT_TRUE(PumpUntil([&] { return !(row = listRow("history_list", "import.html")).empty(); }, 10000))
             << "导入凭证 is not among the recent pages";
         ClickRegion(f, row);
       },
       {"import.html", "", "backbtn"}},
      {"back-from-recent-import", click("backbtn"), home},
      // Another book entered while the server holds its vouchers back: from the moment its name
      // shows, the overview never shows this book's month or figures under it; then its own come.
      {"another-book-entered",
       [this](TForm1& f) {
         const std::string title = DemoTextOf("dash_title"), figures = DemoTextOf("f_balance");
         ASSERT_EQ(title, "2024年7月概况");
         DemoCommand("scenehold 63");
         std::string row;
         ASSERT_TRUE(PumpUntil([&] { return !(row = listRow("book_list", kSecondBookName)).empty(); }, 10000));
         ClickRegion(f, row);
         ASSERT_TRUE(PumpUntil([] { return DemoTextOf("bookname") == kSecondBookName; }, 30000)) << DemoTextOf("bookname");
         std::string shown;
         PumpUntil(
             [&] {
               if (DemoTextOf("dash_title") == title || DemoTextOf("f_balance") == figures)
                 shown = DemoTextOf("dash_title") + " " + DemoTextOf("f_count_v") + " " + DemoTextOf("f_balance");
               return !shown.empty();
             },
             3000);
         EXPECT_EQ(shown, "") << "the book left's figures under " << kSecondBookName;
         DemoCommand("scenerelease 63");
         EXPECT_TRUE(PumpUntil(
             [] { return DemoTextOf("dash_title") == "2024年3月概况" && DemoTextOf("dash_state") == "数据截至本机缓存"; },
             30000))
             << DemoTextOf("dash_title") << " " << DemoTextOf("dash_state");
         GrabStep(f, "second-book");
         ASSERT_TRUE(PumpUntil([&] { return !(row = listRow("book_list", kDemoBookName)).empty(); }, 10000));
         ClickRegion(f, row);
         ASSERT_TRUE(PumpUntil([] { return g_shop.load() == kDemoBook; }, 30000)) << "shop " << g_shop.load();
       },
       home},
      // A book built on another computer of the same user: listed here without a click.
      {"book-built-elsewhere",
       [this](TForm1&) {
         TPeerProcess other("../demo/second_client.py", {});
         other.Send("connect " + std::to_string(port_));
         ASSERT_FALSE(other.WaitFor("connected", 20000).empty());
         other.Send("newbook 另一台电脑的账套");
         const std::string answer = other.WaitFor("answer ", 60000);
         ASSERT_EQ(answer.rfind("answer 200 ", 0), 0u) << answer;
         EXPECT_TRUE(PumpUntil([] { return !listRow("book_list", "另一台电脑的账套").empty(); }, 30000))
             << "我的账套 never listed the book";
         EXPECT_TRUE(PumpUntil([] { return CurPageData("books_seen").find("另一台电脑的账套") != std::string::npos; }, 30000))
             << "切换账套 never offered the book";
       },
       home},
      {"menu-foot-account-settings",
       [this](TForm1& f) {
         // Every group opened, from the top: the menu is longer than its box and scrolls to its foot.
         for (const int group : {kVouchersGroup, kBooksGroup, kReportsGroup, kSettingsGroup}) {
           const std::string child = "menulist_listitem_" + std::to_string(group + 1);
           if (menuGroupOpen(group)) continue;
           if (g_htmlVcls->getHtmlVcl("menulist_listitem_" + std::to_string(group)).ID.empty())
             ASSERT_TRUE(scrollListTo(f, "menulist", "menulist_listitem_" + std::to_string(group)));
           ClickRegion(f, "menulist_listitem_" + std::to_string(group));
           ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(child).ID.empty(); }, 20000)) << child;
         }
         const std::string row = "menulist_listitem_" + std::to_string(kAccountSettings);
         ASSERT_TRUE(scrollListTo(f, "menulist", row)) << "账号设置 never came into the menu's box";
         ClickRegion(f, row);
       },
       {"account_settings.html", "", "backbtn"}},
      {"back-from-account-settings", click("backbtn"), home},
  };
  // 首页 after each page the left menu opens beside it, then a tile: the tiles answer, and those
  // only a tile reaches among them.
  struct TMenuThenTile {
    int group, item;
    std::string page, tile, tilePage;
  };
  const std::vector<TMenuThenTile> menuThenTile = {
      {kVouchersGroup, kVoucherEntry, "document.html", "m_gledger", "gledger.html"},
      {kBooksGroup, kLedger, "gledger.html", "m_trial", "trial.html"},
      {kBooksGroup, kTrial, "trial.html", "m_balance", "balance_sheet.html"},
      {kBooksGroup, kOpening, "blanace.html", "m_income", "income.html"},
      {kReportsGroup, kBalanceSheet, "balance_sheet.html", "m_plugins", "plugins.html"},
      {kReportsGroup, kIncome, "income.html", "m_vlist", "vlist.html"},
      {kSettingsGroup, kAccountsItem, "accounts.html", "m_voucher", "document.html"},
      {kSettingsGroup, kPlugins, "plugins.html", "m_subledger", "subledger.html"},
      {kVouchersGroup, kVoucherList, "vlist.html", "m_opening", "blanace.html"},
      {kBooksGroup, kSubledger, "subledger.html", "m_accounts", "accounts.html"},
      {kBooksGroup, kTrial, "trial.html", "m_import", "import.html"},
      {kBooksGroup, kLedger, "gledger.html", "m_facard", "facard.html"},
      {kSettingsGroup, kAccountsItem, "accounts.html", "m_over", "acwork/over.html"},
  };
  std::vector<TMove> afterHome;
  for (const TMenuThenTile& c : menuThenTile) {
    // The opening sheet's 返回 lies beyond the work area's right edge on a narrow window.
    const std::string back = c.page == "document.html" ? "b_back" : c.page == "blanace.html" ? "title" : "backbtn";
    const std::string tileBack = c.tilePage == "document.html" ? "b_back" : "backbtn";
    afterHome.push_back({"menu-" + c.page, [this, c](TForm1& f) { menuRow(f, c.group, c.item); },
                         {"home.html", c.page, back}});
    afterHome.push_back({"home-after-" + c.page, click("b_home"), home});
    const std::string tileName = c.tilePage.substr(c.tilePage.rfind('/') + 1);  // a grab's file name
    afterHome.push_back({c.tile + "-after-home", tileHeard(c.tile, c.tilePage), {c.tilePage, "", tileBack}});
    afterHome.push_back({"back-from-" + tileName, click(tileBack), home});
  }
  // Ahead of the menu's foot, which leaves every group open and the menu scrolled.
  moves.insert(moves.end() - 2, afterHome.begin(), afterHome.end());
  walk(*form, moves);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PumpUntil([&] { return storedTitle(stock, "Goods B"); }, 20000)) << "the renames never reached the server";
}

// Books the user is given while the program runs appear on the home page at once, and its
// book list scrolls to the last of them.
TEST_F(DemoWalkTest, BooksAddedWhileTheProgramRunsAreListedAndTheListScrollsToThem) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  std::unique_ptr<TForm1> form = OpenSignedIn();
  if (HasFatalFailure()) return;
  EnterSampleBook(*form);
  if (HasFatalFailure()) return;
  // As an import makes a book: the membership is kept on the server, nothing is pushed.
  DemoCommand("member 51 1 3 2024-01-01 2024 1 新建账套三");
  DemoCommand("member 52 1 4 2024-01-01 2024 1 新建账套四");
  DemoCommand("member 53 1 5 2024-01-01 2024 1 新建账套五");
  // The user comes back to home from a page, as from the import page.
  OpenFromHome(*form, "m_accounts", [] { return DemoCurPageName() == "accounts.html"; }, "backbtn");
  if (HasFatalFailure()) return;
  ClickElement(*form, "backbtn");
  expectPlace(*form, "home", {"home.html", "", "m_voucher"});
  // The page fills 切换账套 from the list it last saw.
  EXPECT_TRUE(PumpUntil([] { return CurPageData("books_seen").find("新建账套五") != std::string::npos; }, 30000))
      << "切换账套 never offered the new book";
  // The list's rows: the sample book, the second book and the three new ones.
  ASSERT_TRUE(PumpUntil([] { return !listRow("book_list", "新建账套").empty(); }, 30000)) << "我的账套 never listed the new books";
  ASSERT_TRUE(scrollListTo(*form, "book_list", listRow("book_list", "新建账套五")))
      << "我的账套 never showed its fifth book";
  GrabStep(*form, "fifth-book");
}

// A book entered while this computer's disk is full has its figures from the server only: the
// overview says they are not kept here, and says the cache once they are written.
TEST_F(DemoWalkTest, ABookEnteredOnAFullDiskSaysItsFiguresAreNotKeptHere) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  std::unique_ptr<TForm1> form = OpenSignedIn();
  if (HasFatalFailure()) return;
  EnterSampleBook(*form);
  if (HasFatalFailure()) return;
  const std::string notKept = "数据来自服务器，没能存入本机（写入磁盘失败）", kept = "数据截至本机缓存";
  auto disk = std::make_unique<TFullDiskOps>();
  disk->full = true;
  std::string row;
  ASSERT_TRUE(PumpUntil([&] { return !(row = listRow("book_list", kSecondBookName)).empty(); }, 10000));
  ClickRegion(*form, row);
  EXPECT_TRUE(PumpUntil(
      [&] { return DemoTextOf("dash_title") == "2024年3月概况" && DemoTextOf("dash_state") == notKept; }, 60000))
      << DemoTextOf("dash_title") << " " << DemoTextOf("dash_state");
  GrabStep(*form, "second-book-not-kept");
  EXPECT_GT(disk->failedWrites, 0);
  disk->full = false;
  // The store's next try comes after its back-off, at most a minute.
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("dash_state") == kept; }, 90000)) << DemoTextOf("dash_state");
}

}  // namespace

namespace {

// A user who has just signed up has no book: the home page says how to build the first, the
// import opens from the menu and from its tile without one, and the book it builds is listed in
// 我的账套 and entered from there.
class DemoFirstUserWalkTest : public DemoWalkTest {
 protected:
  // The opening-balance model, as the program's entry makes it: a new book's openings are looked at.
  void SetUp() override {
    DemoWalkTest::SetUp();
    CreateAcBeginDraft();
    CreateAcBalance();
    InstallBeginNewATextHook();
  }
  void TearDown() override {
    g_pageModelHooks.fileDialog = nullptr;
    DemoWalkTest::TearDown();
    setBeginNewATextHook(nullptr);
    FreeAcBalance();
    FreeAcBeginDraft();
  }
};

TEST_F(DemoFirstUserWalkTest, AUserWithoutABookIsLedToBuildTheFirstThroughTheImport) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  TTempDir dir;
  const std::string workbook = dir.file("first.xlsx");
  std::string error;
  ASSERT_TRUE(MakeWorkbook(workbook, {{"凭证", "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
                                               "2024-01-09,记-1,报销,660201,办公费,300,\n"
                                               "2024-01-09,记-1,报销,1001,库存现金,,300\n"}},
                           &error))
      << error;
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  // As a sign-up leaves a user: an account and a password, no book.
  DemoCommand("user 7 xiaoli -");
  DemoCommand("password xiaoli abcd1");
  std::unique_ptr<TForm1> form = OpenSignedInAs("xiaoli", "abcd1", 7);
  if (HasFatalFailure()) return;
  g_pageModelHooks.fileDialog = [workbook](bool, const std::string&, const std::string&, const std::string&,
                                           std::string& fileName) {
    fileName = workbook;
    return true;
  };
  const std::string lead = "还没有账套：请点“导入凭证”建立第一个账套", name = "Xiaoli Studio";
  const auto onImport = [this](TForm1& f) {
    ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "import.html"; }, 20000)) << DemoCurPageName();
    ASSERT_TRUE(WaitUntilDrawn(f, "parsebtn", kDemoGreen)) << "the import page was never drawn";
    EXPECT_FALSE(toldToChooseABook());
  };
  const auto home = [&](TForm1& f, const std::string& says) {
    ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
    EXPECT_TRUE(WaitUntilDrawn(f, "m_import", kDemoGreen));
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("bookname") == says; }, 20000)) << DemoTextOf("bookname");
  };
  const auto back = [](TForm1& f) {
    for (int click = 0; click < 3 && DemoCurPageName() != "home.html"; ++click) {
      ClickElement(f, "backbtn");
      PumpUntil([] { return DemoCurPageName() == "home.html"; }, 8000);
    }
  };
  int32_t shop = 0;
  struct TStep {
    std::string name;
    std::function<void(TForm1&)> act;
  };
  const std::vector<TStep> steps = {
      {"home-leads-to-the-import", [&](TForm1& f) { home(f, lead); }},
      {"menu-import",
       [&](TForm1& f) {
         menuRow(f, kVouchersGroup, kImportItem);
         if (!HasFatalFailure()) onImport(f);
       }},
      {"back-from-menu-import",
       [&](TForm1& f) {
         back(f);
         home(f, lead);
       }},
      {"tile-import",
       [&](TForm1& f) {
         for (int click = 0; click < 3 && DemoCurPageName() == "home.html"; ++click) {
           ClickElement(f, "m_import");
           PumpUntil([] { return DemoCurPageName() != "home.html"; }, 8000);
         }
         onImport(f);
       }},
      {"first-book-built",
       [&](TForm1& f) {
         ClickRegion(f, "file_file_icobutton");
         ASSERT_TRUE(PumpUntil([&] { return DemoInputValue("file") == workbook; }, 10000)) << DemoInputValue("file");
         ClickElement(f, "parsebtn");
         ASSERT_TRUE(PumpUntil([] { return CurPageData("parsed") == "1,0"; }, 30000))
             << CurPageData("parsed") << " " << CurPageData("status");
         ASSERT_TRUE(WaitUntilDrawn(f, "createbtn", kDemoGreen)) << "建账 was not turned on";
         TypeInto(f, "unitname", name);
         ClickElement(f, "createbtn");
         const std::string line = WaitForDemo("newbook ");
         const nlohmann::json made = nlohmann::json::parse(line.empty() ? "null" : line.substr(8), nullptr, false);
         ASSERT_TRUE(made.is_object() && made.value("name", "") == name) << "the server made no book: " << line;
         shop = made.value("shop", 0);
         EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("新账套已建立") == 0; }, 60000)) << DemoTextOf("status");
       }},
      {"first-book-listed",
       [&](TForm1& f) {
         back(f);
         home(f, "请在左边选择账套");
         EXPECT_TRUE(PumpUntil([&] { return !listRow("book_list", name).empty(); }, 30000)) << "我的账套 never listed it";
         EXPECT_TRUE(PumpUntil([&] { return CurPageData("books_seen").find(name) != std::string::npos; }, 30000))
             << "切换账套 never offered it";
       }},
      {"first-book-entered",
       [&](TForm1& f) {
         std::string row;
         ASSERT_TRUE(PumpUntil([&] { return !(row = listRow("book_list", name)).empty(); }, 10000));
         ClickRegion(f, row);
         ASSERT_TRUE(PumpUntil([&] { return shop > 0 && g_shop.load() == shop; }, 30000)) << "shop " << g_shop.load();
         EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("bookname") == name; }, 20000)) << DemoTextOf("bookname");
       }},
  };
  for (const TStep& s : steps) {
    {
      SCOPED_TRACE(s.name);
      s.act(*form);
    }
    GrabStep(*form, s.name);
    ASSERT_FALSE(HasFatalFailure()) << s.name;
  }
}

}  // namespace
