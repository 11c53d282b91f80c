// Money edits, the page auxiliary pack, pick lists, the column binding and the auxiliary
// command language.
#include "draft_fixture.h"

namespace {

// Every test starts from a loaded draft in which account 25 has two customer lines, 10000 and 5000
// in hundredths, and so a slot 2 of 15000.
class DraftEdit : public DraftTest {
 protected:
  void SetUp() override {
    DraftTest::SetUp();
    gridFromChart();
    // The lines carry account id 0, so the draft has to find account 25 through its number 5025.
    loadWith("0|5025|-4|31|0|10000|0|0|0|0|0|0|0|甲公司;0|5025|-4|32|0|5000|0|0|0|0|0|0|0|乙公司");
    // Loading leaves events and log lines of its own; without clearing them the exact lists
    // expected below would not match.
    events.clear();
    log->Clear();
  }
  // Columns count from 1, as getLayuiColFieldByCol expects: "d2" is the third field and gives 3.
  // An unknown field gives 0, which is no column.
  int32_t col(const char* field) {
    for (size_t i = 0; i < grid->fields.size(); ++i)
      if (grid->fields[i] == field) return int32_t(i + 1);
    return 0;
  }
  // Some tests call this while they already hold FGate, so the lock must let the same thread enter
  // again.
  int32_t index(int32_t id) {
    std::lock_guard g(draft->FGate);
    return draft->CodeIndexById(id);
  }
};

TEST_F(DraftEdit, SetMoneyStoresTruncatedAmountsOnLeavesOnly) {
  {
    std::lock_guard g(draft->FGate);
    // Slot 10 gets a value beforehand to show that a money edit through SetMoney clears it, while
    // slot 4 stays as it was.
    draft->FMoney[size_t(draft->MoneyIndexBySn(5021))].slot(10) = 7;
  }
  // Amounts are kept in hundredths and cut, not rounded: 12.345 becomes 1234.
  EXPECT_EQ(draft->SetMoney(rowOf(21), col("d2"), "12.345"), "");
  EXPECT_EQ(money(21)->slot(2), 1234);
  EXPECT_EQ(money(21)->slot(10), 0);
  EXPECT_EQ(money(21)->slot(4), 10000);
  EXPECT_EQ(events.list(), std::vector<std::string>{"OnBeginDraftChanged(money)"});
  // A new money row for an account that had none.
  draft->SetMoney(rowOf(29), col("e3"), "1,234.5");
  // The thousands comma is dropped, so "1,234.5" is stored as 123450. Column e3 is slot 7, since
  // the d columns take slots 1 to 4 and the e columns follow from 5.
  EXPECT_EQ(money(29)->slot(7), 123450);
  EXPECT_EQ(money(29)->slot(2), 0);
  // Nothing changes: a parent, a column without slot, a row without id, a row not there.
  events.clear();
  // This row has a code but no id and becomes the last data row, the one addressed through size()
  // - 1 below.
  grid->data.push_back(json{{"code", "x"}});
  draft->SetMoney(rowOf(22), col("d2"), "5");
  draft->SetMoney(rowOf(21), col("d4"), "5");
  draft->SetMoney(int32_t(grid->data.size() - 1), col("d2"), "5");
  draft->SetMoney(500, col("d2"), "5");
  EXPECT_EQ(money(22), nullptr);
  EXPECT_EQ(money(21)->slot(4), 10000);
  EXPECT_TRUE(events.list().empty());
}

TEST_F(DraftEdit, ApplyCellMoneyKeepsTheThirdGroupItWasGiven) {
  {
    std::lock_guard g(draft->FGate);
    for (int k = 9; k <= 12; ++k) draft->FMoney[size_t(draft->MoneyIndexBySn(5021))].slot(k) = 1;
  }
  // With id 0 the account is found by sheet row, which is the data index plus 2: one for the
  // header and one because rows count from 1.
  EXPECT_TRUE(draft->ApplyCellMoney(0, rowOf(21) + 2, col("f2"), "3.5"));
  // Of the third group, slots 9 to 12, only 10 and 11 are kept. Slot 10 takes the new 350, slot 11
  // keeps its 1, and slots 9 and 12 fall to 0.
  EXPECT_EQ(money(21)->data, (std::array<int64_t, 12>{0, 10000, 0, 10000, 0, 0, 0, 0, 0, 350, 1, 0}));
  // Here the id is given and row 0 is ignored. -0.5 becomes -50, so the sign survives the
  // conversion to hundredths.
  EXPECT_TRUE(draft->ApplyCellMoney(21, 0, col("d3"), "-0.5"));
  EXPECT_EQ(money(21)->slot(3), -50);
  EXPECT_FALSE(draft->ApplyCellMoney(22, 0, col("d3"), "1"));
  EXPECT_FALSE(draft->ApplyCellMoney(21, 0, col("title"), "1"));
  // Unlike SetMoney, this path raises no page event, even after a successful change.
  EXPECT_TRUE(events.list().empty());
}

TEST_F(DraftEdit, ApplyMoneyByCodeIdRoundsToFourPlacesThenCutsAndSkipsParents) {
  // Id 0 leaves code and number to identify the account. 12.3456 already has four places, so only
  // the cut to 1234 shows.
  draft->ApplyMoneyByCodeId(0, 12.3456, 0.5, "1405", 5026);
  EXPECT_EQ(money(26)->slot(2), 1234);
  EXPECT_EQ(money(26)->slot(3), 50);
  draft->ApplyMoneyByCodeId(22, 1, 1, "1002", 0);
  EXPECT_EQ(money(22), nullptr);
  draft->ApplyMoneyByCodeId(0, 1, 1, "9999", 1);
  // A parent and an unknown account are both skipped, but each leaves its own log line, which
  // tells the two cases apart.
  EXPECT_EQ(log->On("期初草稿"), (std::vector<std::string>{"compactM3a money parent id=22",
                                                          "compactM3a money miss id=0 sn=1 code=9999"}));
  EXPECT_TRUE(events.list().empty());
}

TEST_F(DraftEdit, PageAuxPackReplacesAllLines) {
  // A blank pack changes nothing and just returns the current lines, with amounts as decimals:
  // 10000 is shown as 100.00.
  const std::string before = draft->ApplyPageAuxPack("  ");
  EXPECT_EQ(before, "#25^5025^-4^31^0^100.00^0^0^0^0^0^0^0^甲公司#25^5025^-4^32^0^50.00^0^0^0^0^0^0^0^乙公司");
  // One customer line on 1122 with f values that never travel, one card line, and items
  // that are too short or name no account.
  const std::string pack =
      "#25^0^-4^33^0^150.00^0^0^0^0^9^9^9^丙公司"
      "#32^5032^-5^61^0^8000^0^0^0^0^0^0^0^车床^10^27^30^-1"
      "#25^5025^-4^31^0^1^0^0^0^0^0^0"
      "#0^5025^-4^31^0^1^0^0^0^0^0^0^0^x";
  // Number 0 in the first item is filled in as 5025 from account 25. The reverse does not hold in
  // a pack: the last item has number 5025 but id 0 and is dropped.
  const std::string after = draft->ApplyPageAuxPack(pack);
  ASSERT_EQ(draft->FAux.size(), 2u);
  EXPECT_EQ(draft->FAux[0].item_name, "丙公司");
  EXPECT_EQ(draft->FAux[0].v[1], 15000);
  EXPECT_EQ(draft->FAux[0].v[6], 0);
  EXPECT_EQ(draft->FAux[0].code_sn, 5025u);
  // The card line sent -1 here, and a negative value is stored as 0.
  EXPECT_EQ(draft->FAux[1].fa_accum, 0);
  // The account's amount is the sum of its lines, so the single new line of 150.00 replaces the
  // former 15000 from 100.00 + 50.00 with its own 15000; account 32 gets 800000 from "8000".
  EXPECT_EQ(money(25)->slot(2), 15000);
  EXPECT_EQ(money(32)->slot(2), 800000);
  EXPECT_TRUE(events.list().empty());
  // The pack written back: f values as 0, card fields only on the card line.
  EXPECT_EQ(after,
            "#25^5025^-4^33^0^150.00^0^0^0^0^0^0^0^丙公司"
            "#32^5032^-5^61^0^8000.00^0^0^0^0^0^0^0^车床^10^27^30^0");
}

TEST_F(DraftEdit, NamesWithPackSeparatorsComeBackWhole) {
  ASSERT_EQ(draft->SetAux("#25^0^-4^31^0^1.00^0^0^0^0^0^0^0^甲公司"), "");
  {
    std::lock_guard g(draft->FGate);
    // The name is set directly in the draft, because inside a pack its "#" and "^" would be read
    // as the start of an item and of a field.
    draft->FAux[0].item_name = "A#B^C";
  }
  // The lambda limits the guard to AuxPack, so the lock is free again before the pack is applied.
  const std::string pack = [&] {
    std::lock_guard g(draft->FGate);
    return draft->AuxPack();
  }();
  // The writer turns each separator in a name into a space. The name changes, but the item keeps
  // its fourteen fields and can be read back.
  EXPECT_EQ(pack, "#25^5025^-4^31^0^1.00^0^0^0^0^0^0^0^A B C");
  draft->ApplyPageAuxPack(pack);
  EXPECT_EQ(draft->FAux[0].item_name, "A B C");
  EXPECT_EQ(draft->FAux[0].v[1], 100);
}

TEST_F(DraftEdit, AccountWhoseLinesAllGoKeepsItsAmounts) {
  draft->ApplyPageAuxPack("#32^5032^-5^61^0^1.00^0^0^0^0^0^0^0^车床");
  // The pack has no line left for account 25, and its sum is then not recomputed to 0: the earlier
  // 15000 stays.
  EXPECT_EQ(money(25)->slot(2), 15000);
}

TEST_F(DraftEdit, PickListsInTreeAndFlatForm) {
  std::lock_guard g(draft->FGate);
  // A customer under a group of another kind, and a chain longer than twelve steps.
  for (int i = 0; i < 14; ++i) {
    // Ids run from 100 to 113, each the child of the one before, and only 113 has type 1; the rest
    // get into the list as its ancestors.
    TBeginDraftItem it;
    it.scene = cs_conf_custom;
    it.id = 100 + i;
    it.parent_id = i == 0 ? 0 : 100 + i - 1;
    it.typ = i == 13 ? 1 : 0;
    it.text = "c" + std::to_string(i);
    draft->FItems.push_back(it);
  }
  const std::string tree = draft->PickListJson(cs_conf_custom, 1, 0);
  // The climb from 113 ends after twelve steps, at 101. Item 100 is therefore missing, and 101
  // becomes a top entry with level 1 and parent 0, which puts 113 at level 13.
  EXPECT_EQ(tree.find("\"id\":100,"), std::string::npos);
  EXPECT_NE(tree.find(R"({"id":101,"text":"c1","type":"1","level":1,"parent_id":0,"child_count":1,"code":""})"),
            std::string::npos);
  EXPECT_NE(tree.find(R"({"id":113,"text":"c13","type":"1","level":13,"parent_id":112,"child_count":0,"code":""})"),
            std::string::npos);
  EXPECT_TRUE(tree.starts_with(R"([{"id":31,"text":"甲公司","type":"1","level":1,"parent_id":0,"child_count":0,"code":""},)"));
  // child_count is 2 for item 61 although only one child is listed, as the person 63 counts too.
  // The text of a level 2 entry is indented by one wide space.
  EXPECT_EQ(draft->PickListJson(cs_conf_department, 0, 0),
            R"([{"id":61,"text":"财务部","type":"0","level":1,"parent_id":0,"child_count":2,"code":""},)"
            R"({"id":62,"text":"　会计组","type":"0","level":2,"parent_id":61,"child_count":0,"code":""}])");
  // Type 2 gives a flat list: the level is 1, yet parent_id still names department 61, which is
  // not in the list.
  EXPECT_EQ(draft->PickListJson(cs_conf_department, 2, 0),
            R"([{"id":63,"text":"张三","type":"2","level":1,"parent_id":61,"child_count":0,"code":""}])");
  // The last argument restricts the list to the items below group 7.
  EXPECT_EQ(draft->PickListJson(cs_ac_account_item, 1, 7),
            R"([{"id":71,"text":"华东项目","type":"1","level":1,"parent_id":7,"child_count":0,"code":""},)"
            R"({"id":72,"text":"华南项目","type":"1","level":1,"parent_id":7,"child_count":0,"code":""}])");
}

TEST_F(DraftEdit, StoredPickListsAndTheirKeys) {
  // The fake storage adds " (session)" to values not meant to last, so an exact "1" also proves
  // that this key is stored persistently.
  EXPECT_EQ(storage("begin_draft_dim_group_n"), "1");
  EXPECT_EQ(storage("begin_draft_dim_groups"), "|7,项目|");
  EXPECT_TRUE(storage("begin_draft_list_dim_7").starts_with("[{\"id\":71,"));
  EXPECT_TRUE(storage("begin_draft_list_person").starts_with("[{\"id\":63,"));
  EXPECT_TRUE(storage("begin_draft_list_supplier").starts_with("[{\"id\":51,"));
  EXPECT_TRUE(storage("begin_draft_list_dimgroups").starts_with("[{\"id\":7,"));
}

TEST_F(DraftEdit, ColumnsBindOnThePopUpOnly) {
  // Names are matched without regard to case, and an entry without "~" and a column is ignored.
  store["begin_aux_cols"] = "supplier~3|Customer~5|junk";
  {
    std::lock_guard g(draft->FGate);
    draft->BindAuxColumns();
  }
  // While the page still shows the main work, binding is refused with a log line and no grid is
  // touched.
  EXPECT_EQ(log->On("期初辅助"), std::vector<std::string>{"aux bind skip work=ac_blanace host=ac_blanace excel=0"});
  auto popup = std::make_shared<TDraftGrid>();
  page->popupGrid = popup;
  // The getExcel hook hands out popupGrid only once the page's work name is no longer
  // "ac_blanace", so both the grid and the name must be set before binding.
  page->setWork("aux_popup");
  {
    std::lock_guard g(draft->FGate);
    draft->BindAuxColumns();
  }
  // Four bindings go by field name, and the Customer entry adds one more by its column number, 5.
  ASSERT_EQ(popup->bound.size(), 5u);
  EXPECT_TRUE(popup->bound[0].starts_with("customer_id=[{\"id\":31,"));
  EXPECT_TRUE(popup->bound[1].starts_with("col 5=[{\"id\":31,"));
  EXPECT_TRUE(popup->bound[2].starts_with("supplier_id="));
  EXPECT_TRUE(popup->bound[3].starts_with("dept_id="));
  EXPECT_TRUE(popup->bound[4].starts_with("person_id="));
  EXPECT_TRUE(log->On("期初辅助")[1].starts_with("aux bind field=customer_id col=5 n=2 json="));
}

// The command language, one step after another on one draft.
TEST_F(DraftEdit, SetAuxCommands) {
  // The work name stays "ac_blanace" here, so the lists can reach this grid only through the
  // page's getExcelByDomID.
  auto popup = std::make_shared<TDraftGrid>();
  page->popupGrid = popup;
  struct TStep {
    std::string command, result, event;
  };
  // The order matters, as each step works on what the former left. LEAF adds slot 2 of the leaf
  // accounts: 10000 for account 21, 5000 for 23 and 15000 for 25 make 300.00. A "#" command that
  // holds no valid item returns nothing, changes nothing and raises no event.
  const TStep steps[] = {
      {"BINDLIST|person|4", "1", ""},
      {"BINDLIST|person", "", ""},
      {"BINDLIST|dim_7|2", "1", ""},
      {"BINDLIST|fa2|3", "1", ""},
      {"GET|25", "#25^5025^-4^31^0^100.00^0^0^0^0^0^0^0^甲公司#25^5025^-4^32^0^50.00^0^0^0^0^0^0^0^乙公司", ""},
      {"FA|2", "|27|32|", ""},
      {"SUM", "1", ""},
      {"LEAF", "借方合计:300.00<br>贷方合计:0<br>借方合计-贷方合计 差额:300.00<br>请检查并更正后再保存", ""},
      {"#25^9^-4^31^0^70.00^0^0^0^0^0^0^0^甲公司", "", "OnBeginDraftChanged(aux)"},
      {"@25", "", "OnBeginDraftChanged(aux)"},
      {"#0^x", "", ""},
      {"#nonsense", "", ""},
      {"what", "", ""},
      {"@", "", "OnBeginDraftChanged(aux)"},
  };
  for (const TStep& s : steps) {
    events.clear();
    EXPECT_EQ(draft->SetAux(s.command), s.result) << s.command;
    EXPECT_EQ(events.list(), s.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{s.event})
        << s.command;
    if (s.command == "#25^9^-4^31^0^70.00^0^0^0^0^0^0^0^甲公司") {
      ASSERT_EQ(draft->FAux.size(), 1u);
      // The command gave number 9, but the account's own number 5025 is stored: the id decides.
      EXPECT_EQ(draft->FAux[0].code_sn, 5025u);
      EXPECT_EQ(money(25)->slot(2), 7000);
    }
    if (s.command == "@25") {
      EXPECT_TRUE(draft->FAux.empty());
      EXPECT_EQ(money(25)->slot(2), 0);
      // "@" with an id clears that account alone, so account 21 still has its amount.
      EXPECT_EQ(money(21)->slot(2), 10000);
    }
  }
  // Only three lists were bound, because the BINDLIST without a column did nothing; "fa2" binds an
  // empty list and still answers "1".
  EXPECT_EQ(popup->bound, (std::vector<std::string>{
                              "col 4=[{\"id\":63,\"text\":\"张三\",\"type\":\"2\",\"level\":1,\"parent_id\":61,"
                              "\"child_count\":0,\"code\":\"\"}]",
                              "col 2=" + draft->PickListJson(cs_ac_account_item, 1, 7), "col 3=[]"}));
  // steps[4] is "GET|25". Its answer stays in session storage, and the later "#" and "@" commands
  // do not overwrite it.
  EXPECT_EQ(storage("begin_aux_payload"), std::string(steps[4].result) + " (session)");
  // "@" cleared every amount, of accounts without lines too.
  EXPECT_EQ(money(21)->data, (std::array<int64_t, 12>{}));
}

TEST_F(DraftEdit, ItemsFoundCreatedAndKeptOverAReload) {
  // The guard is held for the whole test, including the SetAux call below, which works only
  // because FGate can be entered again by its holder.
  std::lock_guard g(draft->FGate);
  int32_t id = 0;
  // Names are trimmed before they are compared. Type is part of the key, so the same name with
  // type 0 is not found.
  EXPECT_TRUE(draft->FindItem(cs_conf_custom, 1, " 甲公司 ", id));
  EXPECT_EQ(id, 31);
  EXPECT_FALSE(draft->FindItem(cs_conf_custom, 0, "甲公司", id));
  EXPECT_FALSE(draft->FindItemByAuxType(-5, "甲公司", id));
  EXPECT_TRUE(draft->FindItemByAuxType(-2, "张三", id));
  EXPECT_EQ(id, 63);
  const int32_t a = draft->EnsureItem(cs_conf_custom, 1, " Acme ", 0, 0);
  // Items the draft creates take ids from 1000000001 upwards. An id passed in is used as it is,
  // and the next free one then follows it: after 1000000500 comes 1000000501.
  EXPECT_EQ(a, 1000000001);
  EXPECT_EQ(draft->EnsureItem(cs_conf_custom, 1, "ACME", 0, 0), a);
  EXPECT_TRUE(draft->FindItem(cs_conf_custom, 1, "acme", id));
  EXPECT_EQ(draft->EnsureItem(cs_conf_custom, 1, "Other", 0, 1000000500), 1000000500);
  EXPECT_EQ(draft->NextTempId(), 1000000501);
  // Blank names never match an existing item, so each call creates a new one.
  EXPECT_NE(draft->EnsureItem(cs_conf_custom, 1, " ", 0, 0), draft->EnsureItem(cs_conf_custom, 1, "", 0, 0));
  // The later of two equal names wins.
  TBeginDraftItem twin;
  twin.scene = cs_conf_custom;
  twin.typ = 1;
  twin.id = 99;
  twin.text = "甲公司";
  draft->FItems.push_back(twin);
  EXPECT_TRUE(draft->FindItem(cs_conf_custom, 1, "甲公司", id));
  EXPECT_EQ(id, 99);
  // A reload keeps items of the draft alone.
  draft->SetAux("GET|25");
  EXPECT_TRUE(draft->FindItem(cs_conf_custom, 1, "Acme", id));
  EXPECT_EQ(id, a);
  EXPECT_TRUE(draft->FindItem(cs_conf_custom, 1, "甲公司", id));
  EXPECT_EQ(id, 31);
}

TEST_F(DraftEdit, OpenedKindsAndEffectiveGroups) {
  std::lock_guard g(draft->FGate);
  // c refers into FCodes and would dangle if the vector grew, so no account may be added while it
  // is in use.
  TBeginDraftCode& c = draft->FCodes[size_t(index(21))];
  c.open_dim = "3,7";
  draft->OpenAuxType(21, 7);
  // A group already in the list is not added a second time.
  EXPECT_EQ(c.open_dim, "3,7");
  c.open_dim = "3";
  draft->OpenAuxType(21, 7);
  EXPECT_EQ(c.open_dim, "3,7");
  draft->OpenAuxType(21, -4);
  draft->OpenAuxType(21, -5);
  // Neither 0 nor -6 opens the department flag; -4 opened customers and -5 cards.
  draft->OpenAuxType(21, 0);
  draft->OpenAuxType(21, -6);
  EXPECT_TRUE(c.open_customer && c.open_fa && !c.open_dept);
  // Own groups come first, then opened ones not yet present. "0" counts as none, and blanks and
  // empty parts are dropped: "2,3" with " 3 , ,6" gives "2,3,6".
  const std::tuple<const char*, const char*, const char*> dims[] = {
      {"0", "5", "5"}, {"2", "2,5", "2,5"}, {"", "", ""}, {"4", "", "4"}, {"2,3", " 3 , ,6", "2,3,6"}};
  for (auto [own, opened, want] : dims) {
    TBeginDraftCode d;
    d.dim_item = own;
    d.open_dim = opened;
    EXPECT_EQ(draft->EffectiveDims(d), want) << own << "/" << opened;
  }
}

TEST_F(DraftEdit, FullTitleOfAccountsOfTheDraft) {
  std::lock_guard g(draft->FGate);
  TBeginDraftCode a;
  a.id = 2000000001;
  a.parent_id = 23;
  a.title = "子";
  a.pending_new = true;
  // b and orphan start as copies of a, so both are pending_new as well and need only their own id,
  // parent and title.
  TBeginDraftCode b = a;
  b.id = 2000000002;
  b.parent_id = a.id;
  b.title = "孙";
  TBeginDraftCode orphan = a;
  orphan.id = 2000000003;
  orphan.parent_id = 0;
  orphan.title = "孤";
  draft->FCodes.push_back(a);
  draft->FCodes.push_back(b);
  draft->FCodes.push_back(orphan);
  // The accounts were pushed straight into FCodes, so CodeIndexById can find them only after the
  // index is rebuilt.
  draft->RebuildIndex();
  // Titles are joined from the cached account 23 down through both draft accounts. Without a
  // parent the title stands alone, and index -1 gives an empty string.
  EXPECT_EQ(draft->FullTitle(draft->CodeIndexById(b.id)), "工商银行-子-孙");
  EXPECT_EQ(draft->FullTitle(draft->CodeIndexById(orphan.id)), "孤");
  EXPECT_EQ(draft->FullTitle(-1), "");
}

}  // namespace
