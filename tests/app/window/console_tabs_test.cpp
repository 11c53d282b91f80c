// The console's page-code, function, region, edit-box, data and business tabs on fake sources.
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTreeWidget>

#include "app/window/console_texts.h"
#include "console_fake.h"
#include "net/server_data.h"

namespace {

// Starts each test with the console open on the default page. Tests then change sources_ under the
// running window and press a button or click an item to see what is read anew and what is kept.
// Expected texts go through Lf, because a memo returns its line breaks as LF.
class ConsoleTabsTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // The page is in place before Start, so the window has it from the beginning.
    sources_->page = sources_->MakePage();
    Start();
  }
  QPlainTextEdit* Memo(const char* name) { return Find<QPlainTextEdit>(form_.get(), name); }
  QTreeWidget* Tree(const char* name) { return Find<QTreeWidget>(form_.get(), name); }
  // The caret on a line of the region list (past the end when there is no such line), then its click.
  void ClickRegionLine(int line) {
    QPlainTextEdit* m = Memo("memo_allvcl_list");
    QTextCursor c(m->document());
    // The end of the text is the fallback; a valid block number then replaces it with the start of
    // that line.
    c.movePosition(QTextCursor::End);
    if (QTextBlock b = m->document()->findBlockByNumber(line); b.isValid()) c = QTextCursor(b);
    m->setTextCursor(c);
    // Moving the caret by code makes no click, so the handler is called directly.
    form_->memo_allvcl_listClick();
  }
  // Returns whatever the memo holds after the click. When a click shows nothing new this is the
  // earlier text, and some tests rely on that.
  std::string ClickData(const char* tree, const std::string& hint, const char* memo = "memo_data") {
    Click(Tree(tree), ItemWithHint(Tree(tree), hint));
    return Text(Memo(memo));
  }
  std::string NodeText(TJsValue& store, const std::string& path) {
    // An empty path means the root of the store. A path that names no node fails the test and
    // yields an empty text instead of a null access.
    PTJsValueUnit node = path.empty() ? store.FRoot : store.getPTJsValueUnit(path, nullptr, false, true);
    EXPECT_NE(node, nullptr) << path;
    return node ? Lf(node->asStringFormat(0)) : std::string();
  }
};

TEST_F(ConsoleTabsTest, CurrentRegionsFollowTheHostsEvent) {
  const TVclLookup lookup = [this](const std::string& id) { return sources_->getHtmlVcl(id); };
  struct Case {
    const char* over;
    const char* down;
    // The cases are one known region under the mouse, none at all, and an unknown id together with
    // two known ones.
    const char* up;
  } cases[] = {{"vcl_a", "", ""}, {"", "", ""}, {"none", "vcl_a", "vcl_b"}};
  for (const Case& c : cases) {
    form_->showVclChanged(c.over, c.down, c.up, 3.5f, 40);
    // Compares with the shared formatter, which shows that the window passes the values on; the
    // literal checks below test the formatter's wording itself.
    EXPECT_EQ(Text(Memo("Memo_curVCL")), Lf(curVclText(lookup, c.over, c.down, c.up, 3.5f, 40, ""))) << c.over;
  }
  form_->showVclChanged("vcl_a", "", "", 1, 2);
  EXPECT_NE(Text(Memo("Memo_curVCL")).find("鼠标移动移动所在DOM：vcl_a(btn)\n"), std::string::npos);
  // Each value is followed by " / ", so the empty third one leaves two blanks between slashes.
  EXPECT_NE(Text(Memo("Memo_curVCL")).find("over的值v1 / v2 /  / v4 / "), std::string::npos);
  form_->showVclChanged("", "", "", 1, 2);
  // Takes the text after the last line break: with no region the values line is just its label.
  EXPECT_EQ(Text(Memo("Memo_curVCL")).substr(Text(Memo("Memo_curVCL")).rfind('\n') + 1), "over的值");
}

TEST_F(ConsoleTabsTest, FunctionListStaticFirstAndStatementsOfTheChosenOne) {
  auto* list = Find<QListWidget>(form_.get(), "lst_function");
  ClickButton("SpeedButton1");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(Std(list->item(0)->text()), "shared");
  EXPECT_EQ(Std(list->item(1)->text()), "onShow");
  list->setCurrentRow(1);
  form_->lst_functionClick();
  EXPECT_EQ(Text(Memo("memo_function")), "var n=0;\nn=n+1;");
  // After a page change the name is gone: the memo stays empty.
  sources_->page = sources_->MakePage("other.html");
  // The list still shows "onShow" from the first page, but the lookup by name now finds it neither
  // in the page nor among the statics.
  sources_->page->functions.clear();
  form_->lst_functionClick();
  EXPECT_EQ(Text(Memo("memo_function")), "");
  // Without a page the list stays empty.
  sources_->page = nullptr;
  ClickButton("SpeedButton1");
  EXPECT_EQ(list->count(), 0);
}

TEST_F(ConsoleTabsTest, AllRegionsKeepTheirArrayWithoutAPage) {
  ClickButton("but_updateAllVcl");
  // The number in brackets is the index into the array that the window keeps for later clicks on
  // this list.
  EXPECT_EQ(Text(Memo("memo_allvcl_list")), "[0]vcl_a\n[1]vcl_b");
  ClickRegionLine(0);
  EXPECT_EQ(Text(Memo("memo_allvcl")), Lf(allVclDetailText(sources_->page->regions[0])));
  EXPECT_NE(Text(Memo("memo_allvcl")).find("    标签ID:btn"), std::string::npos);

  // Updating without a page clears both memos but leaves the kept array alone, as the next clicks
  // show.
  sources_->page = nullptr;
  ClickButton("but_updateAllVcl");
  EXPECT_EQ(Text(Memo("memo_allvcl_list")), "");
  EXPECT_EQ(Text(Memo("memo_allvcl")), "");
  // The previous array still answers the line numbers: a region without an element.
  Memo("memo_allvcl_list")->setPlainText("[0]vcl_a\n[1]vcl_b\n");
  ClickRegionLine(1);
  // The extra page serves only to format the expected text; sources_->page stays null.
  EXPECT_EQ(Text(Memo("memo_allvcl")), Lf(allVclDetailText(sources_->MakePage()->regions[1])));
  EXPECT_EQ(Text(Memo("memo_allvcl")).find("标签"), std::string::npos);
  ClickRegionLine(2);  // past the last entry
  EXPECT_EQ(Text(Memo("memo_allvcl")), "");

  // The appended id line, for a known and a missing id.
  Find<QLineEdit>(form_.get(), "Edit1")->setText("vcl_b");
  ClickButton("SpeedButton7");
  Find<QLineEdit>(form_.get(), "Edit1")->setText("missing");
  ClickButton("SpeedButton7");
  // The id comes from the region that was found, not from the typed text: an unknown id yields a
  // default region whose ID is empty. Both clicks append, and the memo was empty before them.
  EXPECT_EQ(Text(Memo("memo_allvcl")), "vcl.id=vcl_b\nvcl.id=");
}

TEST_F(ConsoleTabsTest, EditBoxShowsTheOverlayAndExcelOnlyClears) {
  sources_->edit = "eanble=：True\r\nvalue：12";
  ClickButton("SpeedButton6");
  EXPECT_EQ(Text(Memo("Memo_edit")), "eanble=：True\nvalue：12");
  // Old text is put in first, so that the empty result proves the button cleared it.
  Memo("memo_excel")->setPlainText("old");
  ClickButton("SpeedButton5");
  EXPECT_EQ(Text(Memo("memo_excel")), "");
}

TEST_F(ConsoleTabsTest, DataTreeItemsTagsAndHints) {
  ClickButton("but_updateData");
  // Depth 3 is needed to reach the members of array elements. In the list a plain value has tag 0,
  // an object 1, an array 2 and an array element 100. Elements have no name of their own, so [0]
  // and [1] share the hint "###htmldata.list." and only their position tells them apart.
  EXPECT_EQ(Items(Tree("tv_data"), 3), (std::vector<std::string>{
                                           "账套数据|98|###serverdata",
                                           "本地缓存数据|97|###userdata",
                                           "账套信息|97|###shopdata",
                                           "全局缓存数据|99|###storage",
                                           "前后端差量同步数据|99|###cash",
                                           "页面数据|99|###htmldata",
                                           "  title|0|###htmldata.title",
                                           "  user|1|###htmldata.user",
                                           "    name|0|###htmldata.user.name",
                                           "    age|0|###htmldata.user.age",
                                           "  list|2|###htmldata.list",
                                           "    [0]|100|###htmldata.list.",
                                           "      code|0|###htmldata.list..code",
                                           "    [1]|100|###htmldata.list.",
                                           "      code|0|###htmldata.list..code",
                                           "  total【Watch】|0|###htmldata.total",
                                           "函数[static]:shared|99|###shared",
                                           "  s|0|###shared.s",
                                           "函数:onShow|99|###onShow",
                                           "  n|0|###onShow.n",
                                           "  rows|2|###onShow.rows",
                                           "    [0]|100|###onShow.rows.",
                                           "    [1]|100|###onShow.rows.",
                                       }));
}

TEST_F(ConsoleTabsTest, DataTreeClicksShowTheirNode) {
  ClickButton("but_updateData");
  QTreeWidget* tree = Tree("tv_data");
  TFakeConsolePage& page = *sources_->page;
  // An array element shows the element, not the array.
  QTreeWidgetItem* list = ItemWithHint(tree, "###htmldata.list");
  // Taken by position, because a search by hint cannot tell the two elements apart.
  Click(tree, list->child(1));
  EXPECT_EQ(Text(Memo("memo_data")), NodeText(page.data, "list[1]"));
  EXPECT_NE(Text(Memo("memo_data")), NodeText(page.data, "list"));
  EXPECT_EQ(ClickData("tv_data", "###htmldata.user.name"), NodeText(page.data, "user.name"));
  // A member of an array element names no node: nothing new shows, never another element's.
  Click(tree, list->child(1)->child(0));
  // The memo still holds the text of the click before, user.name, which is how the test sees that
  // this click wrote nothing.
  EXPECT_EQ(Text(Memo("memo_data")), NodeText(page.data, "user.name"));
  // Nothing follows the page prefix in this hint, so the whole data root is shown.
  EXPECT_EQ(ClickData("tv_data", "###htmldata"), NodeText(page.data, ""));
  // Function variables: the whole root, a member, an array element.
  EXPECT_EQ(ClickData("tv_data", "###onShow"), NodeText(*page.functions[0].vars, ""));
  EXPECT_EQ(ClickData("tv_data", "###onShow.n"), NodeText(*page.functions[0].vars, "n"));
  Click(tree, ItemWithHint(tree, "###onShow.rows")->child(0));
  // The element's own hint ends in an empty name; the index 0 comes from its place under "rows".
  EXPECT_EQ(Text(Memo("memo_data")), NodeText(*page.functions[0].vars, "rows[0]"));
  // Static variables are reached through the sources, since the page only points to them.
  EXPECT_EQ(ClickData("tv_data", "###shared.s"), NodeText(*sources_->statics[0].vars, "s"));

  sources_->storage = "user_shop_name=青禾\r\n";
  EXPECT_EQ(ClickData("tv_data", "###storage"), "user_shop_name=青禾\n");
  // The current shop is global and not part of the fixture, so it is initialised again below to
  // keep its values out of later tests.
  changeCurrentShop([](TShop& s) {
    s.id = 7;
    s.name = "青禾";
    s.workYear = 2024;
  });
  EXPECT_EQ(ClickData("tv_data", "###shopdata"), Lf(shopText(currentShop())));
  changeCurrentShop([](TShop& s) { s.init(); });
  EXPECT_EQ(ClickData("tv_data", "###serverdata"), "");

  // Every click empties the cache tree.
  ClickData("tv_data", "###cash");
  // Checked first, so that the zero after the next click shows a tree being emptied and not one
  // that was empty all along.
  EXPECT_GT(Tree("tv_data2")->topLevelItemCount(), 0);
  ClickData("tv_data", "###userdata");
  EXPECT_EQ(Tree("tv_data2")->topLevelItemCount(), 0);
}

TEST_F(ConsoleTabsTest, WithoutAPageThePageDataIsEmpty) {
  // Only the page is removed; the static function that MakePage stored in the sources during SetUp
  // remains.
  sources_->page = nullptr;
  ClickButton("but_updateData");
  QTreeWidgetItem* pageData = ItemWithHint(Tree("tv_data"), "###htmldata");
  ASSERT_NE(pageData, nullptr);
  EXPECT_EQ(pageData->childCount(), 0);
  EXPECT_EQ(ClickData("tv_data", "###htmldata"), "");
  // The global functions are there without a page; their variables need none to show.
  EXPECT_EQ(Std(Tree("tv_data")->topLevelItem(Tree("tv_data")->topLevelItemCount() - 1)->text(0)), "函数[static]:shared");
}

TEST_F(ConsoleTabsTest, BusinessTab) {
  ClickButton("SpeedButton4");
  // Depth is left at 0, so just the top items are listed.
  EXPECT_EQ(Items(Tree("tv_business")),
            (std::vector<std::string>{"当前凭证|98|###cur_document", "凭证业务状态|97|###common_prive_doc_id",
                                      "常用摘要缓存|97|###common_memo"}));
  // No voucher worker: nothing to show.
  EXPECT_EQ(ClickData("tv_business", "###cur_document", "memo_business_info"), "");
  EXPECT_EQ(ClickData("tv_business", "###common_prive_doc_id", "memo_business_info"), "");
  sources_->document = "凭证号：记-1\r\n1001 现金 100.00";
  sources_->documentBefore = 57;
  EXPECT_EQ(ClickData("tv_business", "###cur_document", "memo_business_info"), "凭证号：记-1\n1001 现金 100.00");
  EXPECT_EQ(ClickData("tv_business", "###common_prive_doc_id", "memo_business_info"), "前一张正常浏览凭证的ID：57");
  // This item writes nothing, so the memo keeps the text of the click before it.
  EXPECT_EQ(ClickData("tv_business", "###common_memo", "memo_business_info"), "前一张正常浏览凭证的ID：57");
}

}  // namespace
