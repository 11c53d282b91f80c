// The console through the real client: the main window against the stateful cache peer opens a
// page served by the peer; F12 opens the console; the DOM tab lists the page's elements, its
// hover and a class edit show on the drawn page; the cache tree lists what the engine holds
// after the user's books arrive, and a row click shows the row the engine's worker fetched.
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <atomic>

#include "app/console/dom_inspect.h"
#include "app/window/console_sources.h"
#include "app/window/dom_inspect_view.h"
#include "app/window/inspector_rows.h"
#include "app/window/js_edit_form.h"
#include "cache/cash_engine.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page_window_fixture.h"
#include "platform/work_surface.h"
#include "support/peer_process.h"

namespace {

// A white page with one white box whose colour comes from its class.
const char* const kPage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;background-color: #FFF;\">\r\n"
    "<div id=\"box\" class=\"tint\" style=\"position: absolute;left: 100;top: 100;width: 200;height: 80;\">"
    "</div>\r\n"
    "</div>\r\n"
    "<style>\r\n"
    ".tint{\r\n"
    "background-color: #FFFFFF;\r\n"
    "}\r\n"
    "</style>\r\n"
    "</html>\r\n";

// The production sources, counting the repaints the console asks for.
class TCountingSources : public TConsoleSources {
 public:
  std::shared_ptr<TConsoleSources> inner = DefaultConsoleSources();
  std::atomic<int> repaints{0};

  std::shared_ptr<TConsolePage> CurHtml() override { return inner->CurHtml(); }
  std::vector<TConsoleFunction> staticJsFunctions() override { return inner->staticJsFunctions(); }
  THtmlVcl getHtmlVcl(const std::string& id) override { return inner->getHtmlVcl(id); }
  std::string storageAsString() override { return inner->storageAsString(); }
  std::string domEditAsString() override { return inner->domEditAsString(); }
  void postRepaint() override {
    ++repaints;
    inner->postRepaint();
  }
  std::vector<TCashDataNode> getIndexList(TCashSceneStyle scene) override { return inner->getIndexList(scene); }
  TCashDataNode getCashIndexExByID(int32_t scene, int32_t id, bool lock) override {
    return inner->getCashIndexExByID(scene, id, lock);
  }
  std::string bussinessDataAsString(TCashSceneStyle scene) override { return inner->bussinessDataAsString(scene); }
  std::vector<TPlusDebugBranch> copyPlusDebugBranches() override { return inner->copyPlusDebugBranches(); }
  TCashDataNode plusBranchNodeById(TCashSceneStyle scene, const std::string& water, int32_t id) override {
    return inner->plusBranchNodeById(scene, water, id);
  }
  void getSourceData(TCashSceneStyle scene, const std::vector<int32_t>& ids, TGetCashDataPro callback,
                     uint16_t ayear, const std::string& plusWater) override {
    inner->getSourceData(scene, ids, std::move(callback), ayear, plusWater);
  }
};

QTreeWidgetItem* FindItem(QTreeWidget* tree, const std::string& hint) {
  std::vector<QTreeWidgetItem*> stack;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) stack.push_back(tree->topLevelItem(i));
  while (!stack.empty()) {
    QTreeWidgetItem* item = stack.back();
    stack.pop_back();
    if (Std(item->data(0, TForm1::kHintRole).toString()) == hint) return item;
    for (int i = 0; i < item->childCount(); ++i) stack.push_back(item->child(i));
  }
  return nullptr;
}

class ConsolePagesTest : public PageWindowTest {
 protected:
  QRgb BoxCentre(TForm1& form) {
    const TDomStyleArea box = g_domTree.getDomInSnapshot("box", true).drawStyle.FShowArea;
    const QImage image = form.workSurface()->surfaceImage().convertToFormat(QImage::Format_ARGB32);
    return image.pixel(int(box.left + box.width / 2), int(box.top + box.height / 2));
  }
};

TEST_F(ConsolePagesTest, TheConsoleInspectsThePageAndTheCacheOfTheRunningClient) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  ASSERT_TRUE(ServeLoginPage(peer, kPage, {"member 31 7 5 20240101 2024 6 青禾商贸"}));

  TPeerClient client(port);
  ASSERT_TRUE(client.connected());

  WriteEndpointFile("127.0.0.1", port);
  auto sources = std::make_shared<TCountingSources>();
  TMainWindowServices services = PeerPageServices();
  services.consoleSources = sources;
  auto form = std::make_unique<TForm1>(services);
  auto jsEdit = std::make_unique<TFrmJsEdit>();  // as the program entry makes it
  ASSERT_TRUE(form->StartUp());
  EXPECT_TRUE(jsEdit->isHidden());
  ASSERT_TRUE(PumpUntil(
      [&] {
        const TDom box = g_domTree.getDomInSnapshot("box", true);
        return box.notNull() && box.drawStyle.FShowArea.width > 0 && near(BoxCentre(*form), qRgb(255, 255, 255), 4);
      },
      20000))
      << "the page was never drawn";

  // The user's books arrive after the login: the engine holds the membership row.
  g_user.store(7);
  TCashData* engine = g_cashData.load();
  ASSERT_NE(engine, nullptr);
  engine->updateShopUserCashDataFromServer();
  ASSERT_TRUE(PumpUntil([&] { return !engine->getIndexList(cs_shop_user).empty(); }, 10000));

  // F12 opens the console; the DOM tab lists the page's elements.
  QTest::keyClick(form->workSurface(), Qt::Key_F12);
  auto* controlbox = form->findChild<QTabWidget*>("controlbox");
  controlbox->setCurrentIndex(6);
  form->findChild<QTabWidget*>("TabControl2")->setCurrentWidget(form->findChild<QWidget*>("TabItem12"));
  QTreeWidget* tree = form->domTreeView();
  ASSERT_NE(tree, nullptr);
  QTreeWidgetItem* boxItem = FindItem(tree, "box");
  ASSERT_NE(boxItem, nullptr);
  EXPECT_EQ(Std(boxItem->text(0)), "div  box");
  EXPECT_EQ(Std(boxItem->parent()->text(0)), "div  page");

  // Hovering posts one repaint; the next frame draws the highlight over the box.
  const QRgb plain = BoxCentre(*form);
  const int before = sources->repaints;
  form->domTreeItemMouseEnter(boxItem);
  EXPECT_EQ(sources->repaints, before + 1);
  EXPECT_TRUE(PumpUntil([&] { return !near(BoxCentre(*form), plain, 4); }, 10000)) << "no highlight was drawn";
  form->domTreeItemMouseLeave(boxItem);
  EXPECT_TRUE(PumpUntil([&] { return near(BoxCentre(*form), plain, 4); }, 10000)) << "the highlight stayed";

  // A class edit committed in the inspector's rows changes the box's drawn colour.
  tree->setCurrentItem(boxItem);
  bool listed = false;
  for (const TDomInspectStyleRow& r : form->domInspectStyleView()->Rows())
    listed |= r.Kind == dsrkProp && r.ClassName == "tint" && r.Key == "background-color";
  EXPECT_TRUE(listed);
  form->inspectorCommit("box", "tint", "background-color", "#00C000");
  EXPECT_TRUE(PumpUntil(
      [&] {
        const QRgb c = BoxCentre(*form);
        return qGreen(c) > qRed(c) + 60 && qGreen(c) > qBlue(c) + 60;
      },
      10000))
      << "the class edit was not drawn";

  // The cache tree lists the scenes the engine holds; a row click shows the fetched row.
  controlbox->setCurrentIndex(4);
  form->but_updateDataClick();
  auto* data = form->findChild<QTreeWidget*>("tv_data");
  form->dataTreeItemClick(FindItem(data, "###cash"));
  auto* cache = form->findChild<QTreeWidget*>("tv_data2");
  const std::string rowHint = "###scenecashandlist_" + std::to_string(cs_shop_user) + "_31";
  QTreeWidgetItem* row = FindItem(cache, rowHint);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(Std(row->parent()->parent()->text(0)), "cs_shop_user");
  EXPECT_EQ(Std(row->text(0)), "31:青禾商贸");
  auto* memo = form->findChild<QPlainTextEdit*>("memo_data");
  form->cacheTreeItemClick(row);
  EXPECT_NE(Std(memo->toPlainText()).find("数据ID：31"), std::string::npos);
  memo->clear();  // what shows next comes from the engine's worker
  EXPECT_TRUE(PumpUntil([&] { return Std(memo->toPlainText()).find("数据ID：31") != std::string::npos; }, 10000))
      << "the fetched row never showed";

  // The style-edit maps go with the window's shut-down.
  ASSERT_NE(form->styleEditMaps(), nullptr);
  form->FormDestroy();
  EXPECT_EQ(form->styleEditMaps(), nullptr);
  jsEdit.reset();
  form.reset();
  g_user.store(0);
}

}  // namespace
