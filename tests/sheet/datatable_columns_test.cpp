// Data-table columns from outside: look-ups by number and name, column combobox lists (by
// column and by field, tokens delayed while the picker shows the list, dropped lists
// releasing their token), and an input's list filled from the data rows.
#include "datatable_fixture.h"
#include "page/model/dom.h"
#include "support/log_capture.h"

namespace {

class DataTableColumns : public DataTableTest {
 protected:
  void SetUp() override {
    DataTableTest::SetUp();
    TPageModelHooks& h = g_pageModelHooks;
    h.isM7bToken = [](const std::string& t) { return t.size() >= 6 && t.rfind("#m7b#", 0) == 0; };
    h.m7bUpdateListItem = [this](const std::string& key, const std::string& text, int32_t scene, const std::string&,
                                 const std::string&, const std::string& query) {
      noteHook("list " + key + " " + text + " scene=" + std::to_string(scene) + " query=" + query);
    };
    h.m7bDiscard = [this](const std::string& token) { noteHook("discard " + token); };
    h.picker.isListShownInPicker = [this](const std::string& key) { return key == shownList; };
    h.createList = [this](const std::string& key) { return addList(key, {}); };
    h.getOnePointer = [this] {
      listItems.push_back(std::make_unique<TListItemInfo>());
      return listItems.back().get();
    };
    h.clearItemInfoSource = [](TListItemInfoList* list) {
      list->list.SetCount(0);
      list->show.SetCount(0);
    };
    h.reUpdateItemChildCount = [this](TListItemInfoList*) { noteHook("child counts"); };
  }
  std::shared_ptr<TExcel> fourColumns() {
    const auto g = table(
        "row_count=3,cell:[field:code datatype:combobox combobox_ico:down query_field:code,field:Name,"
        "field:text datatype:money,field:level]");
    g->setCols(4);
    drain();
    return g;
  }
  std::string shownList;
};

TEST_F(DataTableColumns, LookUpsByNumberAndName) {
  const auto g = fourColumns();
  struct TCase {
    const char* name;
    int32_t col;
  };
  for (const TCase& c : {TCase{" Code ", 1}, TCase{"text", 3}, TCase{"Name", 0}, TCase{"name", 0}, TCase{"", 0}})
    EXPECT_EQ(g->getLayuiColByFieldName(c.name), c.col) << '"' << c.name << '"';
  EXPECT_EQ(g->getLayuiColDataType(1), dt_combobox);
  EXPECT_EQ(g->getLayuiColDataType(3), dt_money);
  EXPECT_EQ(g->getLayuiColDataType(0), dt_text);
  EXPECT_EQ(g->getLayuiColDataType(5), dt_text);
  EXPECT_EQ(g->getLayuiColComboboxButtonIcoStyle(1), "down");
  EXPECT_EQ(g->getLayuiColComboboxButtonIcoStyle(9), "");
  const std::shared_ptr<TPageModelGrid> entry = current->getExcelByDomID("g1");
  TPageModelGrid::TLayuiCell cell;
  ASSERT_TRUE(entry->getlayuiCell(1, cell));
  EXPECT_EQ(cell.field, "code");
  EXPECT_EQ(cell.query_field, "code");
  EXPECT_FALSE(entry->getlayuiCell(5, cell));
  EXPECT_EQ(entry->getLayuiColFieldByCol(2), "Name");
}

TEST_F(DataTableColumns, ColumnListsByColumnAndByField) {
  TLogCapture log;
  const auto g = fourColumns();
  const auto applyAll = [this] {
    clearHookCalls();
    for (int pass = 0; pass < 3 && !queued().empty(); ++pass) drain();
    return hookCalls();
  };
  // A valid column: its list under its field, with its query field; the panes are redrawn.
  {
    TExcel::TLock l(*g);
    g->FExcelStyle.b.accountStatus.clear();
  }
  g->SetExcelColComboboxList("[{\"id\":1}]", 1, 7);
  EXPECT_EQ(applyAll(), std::vector<std::string>{"list code [{\"id\":1}] scene=7 query=code"});
  {
    TExcel::TLock l(*g);
    EXPECT_TRUE(g->FExcelStyle.b.accountStatus.has(esas_cellTopLeft));
    EXPECT_TRUE(g->FExcelStyle.b.accountStatus.has(esas_cellBottomRight));
  }
  // Column 5 of 4 (and column 0): a token is released, plain text only dropped.
  g->SetExcelColComboboxList("#m7b#12", 5, 0);
  g->SetExcelColComboboxList("[]", 0, 0);
  EXPECT_EQ(applyAll(), std::vector<std::string>{"discard #m7b#12"});

  // A token for the list the picker shows waits, logged on every pass, until it closes.
  shownList = "code";
  clearHookCalls();
  g->SetExcelColComboboxList("#m7b#34", 1, 2);
  for (int pass = 0; pass < 5; ++pass) drain();  // a retry waits one pass
  EXPECT_TRUE(hookCalls().empty());
  EXPECT_EQ(log.On("紧凑M7b"), std::vector<std::string>(3, "m7b delay picker excel col=code"));
  shownList.clear();
  EXPECT_EQ(applyAll(), std::vector<std::string>{"list code #m7b#34 scene=2 query=code"});
  // Plain JSON never waits.
  shownList = "code";
  g->SetExcelColComboboxList("[]", 1, 0);
  EXPECT_EQ(applyAll(), std::vector<std::string>{"list code [] scene=0 query=code"});

  // By field: the key is not checked against the columns.
  shownList = "units";
  g->SetExcelColComboboxList("#m7b#56", "units", 3);
  drain();
  EXPECT_EQ(log.On("紧凑M7b").back(), "m7b delay picker excel field=units");
  shownList.clear();
  EXPECT_EQ(applyAll(), std::vector<std::string>{"list units #m7b#56 scene=3 query="});
}

TEST_F(DataTableColumns, InputListFromTheDataRows) {
  const auto g = table("cell:[field:text]");
  {
    TExcel::TLock l(*g);
    for (const char* row : {R"({"id":1,"text":"现金","level":1,"code":"1001"})",
                            R"({"id":2,"name":"银行","level":2,"code":"100201","client_sn":"77","ico":"bank"})",
                            R"({"id":3,"title":"三级","level":3,"code":"10020101"})",
                            R"({"id":4,"text":"无级","code":"1003"})"})
      g->FLayuiStyle.dataList.push_back(layuiRow(row));
  }
  TDom* input = element("pick", "input");
  input->base.FInputDataType = dt_combobox;
  const std::string key = input->asListKey();
  struct TCase {
    const char *field, *op, *value, *defaultValue;
    std::vector<int32_t> ids, shown;
    std::string selected;
  };
  const TCase cases[] = {
      {"level", "<=", "2", "", {1, 2, 4}, {0, 2}, ""},   // no level reads as "0"
      {"level", ">", "1", "2", {2, 3}, {}, "2"},
      {"code", "=", "1001", "code=1001", {1}, {0}, "1"},
      {"code", "!=", "1001", " Code = 1003", {2, 3, 4}, {2}, "4"},
      {"", "<", "1", "3", {1, 2, 3, 4}, {0, 3}, "3"},      // no filter without a key
      {"level", "~", "1", "text=无级", {1, 2, 3, 4}, {0, 3}, "4"},  // an unknown operator passes all
  };
  for (const TCase& c : cases) {
    input->base.FInputValueComboboxListItemIDs.clear();
    clearHookCalls();
    g->LayuiDataList2InputListItem("pick", c.field, c.op, c.value, c.defaultValue);
    ASSERT_TRUE(lists.count(key)) << c.op;
    TListItemInfoList* list = lists[key].get();
    std::vector<int32_t> ids, shown;
    for (int32_t i = 0; i < list->list.Count(); ++i) ids.push_back(list->list.GetItem(i)->id);
    for (int32_t i = 0; i < list->show.Count(); ++i) shown.push_back(list->show.GetItem(i));
    EXPECT_EQ(ids, c.ids) << c.field << c.op << c.value;
    EXPECT_EQ(shown, c.shown) << c.field << c.op << c.value;
    EXPECT_EQ(input->base.FInputValueComboboxListItemIDs, c.selected) << c.defaultValue;
    EXPECT_EQ(hookCalls(), std::vector<std::string>{"child counts"});
  }
  // The items carry the row: text from "name" or "title" when "text" is empty, the icon
  // from "ico", at least level 1.
  g->LayuiDataList2InputListItem("pick", "", "", "", "");
  TListItemInfoList* list = lists[key].get();
  const TListItemInfo* bank = list->list.GetItem(1);
  EXPECT_EQ(bank->text, "银行");
  EXPECT_EQ(bank->client_sn, 77u);
  EXPECT_EQ(bank->leftico.name, "bank");
  EXPECT_EQ(bank->jsonName, "银行");
  EXPECT_EQ(list->list.GetItem(2)->text, "三级");
  EXPECT_EQ(list->list.GetItem(3)->level, 1);
  EXPECT_EQ(nlohmann::json::parse(list->list.GetItem(0)->data)["code"], "1001");
  // No element, nothing.
  g->LayuiDataList2InputListItem("nosuch", "", "", "", "");
  g->LayuiDataList2InputListItem("", "", "", "", "");
  EXPECT_EQ(lists.size(), 1u);
}

}  // namespace
