// The local draft in page storage: its text, reading it back over a fresh load, and the
// four actions in and past the book's first period.
#include "draft_fixture.h"
#include "runtime/strings.h"

namespace {

// Takes the text by value, since replaceAllText edits in place and the callers still need their
// original.
std::string ReplaceAll(std::string text, const std::string& a, const std::string& b) {
  replaceAllText(text, a, b);
  return text;
}

// Holds the same three numbers as the header line B1|1234|2024|5, so the storage key and the text
// name the same book, year and month.
constexpr const char* kKey = "begin_local_draft_1234_2024_5";

class LocalDraft : public DraftTest {
 protected:
  // The work period equals the first period, 2024-5, where drafts may be saved. The events and the
  // log are cleared last, so that a test sees just what it causes itself.
  void SetUp() override {
    DraftTest::SetUp();
    bookDates("2024-05-01_2024_5");
    gridFromChart();
    loadWith("");
    events.clear();
    log->Clear();
  }
  std::string text() {
    std::lock_guard g(draft->FGate);
    return draft->LocalDraftText();
  }
  std::string apply(const std::string& t) {
    std::lock_guard g(draft->FGate);
    return draft->ApplyLocalDraftText(t);
  }
  // A new account and item only the draft knows, a line on 1122 and an opened kind.
  void addDraftContent() {
    // The lists are filled directly, so the order counts: the index is rebuilt after the push and
    // before the children are counted, and back() is the new account's money row because
    // EnsureMoney has just added it. The title holds |, # and a line break on purpose, as the
    // format uses them itself.
    std::lock_guard g(draft->FGate);
    TBeginDraftCode c;
    c.id = draft->NextTempId();
    c.sn = 777001;
    c.code = "100203";
    c.title = "农业|银行#一\n分行";
    c.parent_id = 22;
    c.level = 2;
    c.fx = 1;
    c.code_type = 1;
    c.pending_new = true;
    c.open_customer = true;
    draft->FCodes.push_back(c);
    draft->RebuildIndex();
    draft->RecountChildren();
    draft->EnsureMoney(c.id, c.sn);
    draft->FMoney.back().slot(2) = 4200;
    const int32_t item = draft->EnsureItem(cs_conf_custom, 1, "丙公司", 0, 0);
    TBeginDraftAux a;
    a.code_id = 25;
    a.code_sn = 5025;
    a.aux_type = -4;
    a.item_id = item;
    a.item_name = "丙公司";
    // Feeds slot(2) of the host account through SumAllAuxHosts, so 12345 is expected there later.
    a.v[1] = 12345;
    draft->FAux.push_back(a);
    draft->SumAllAuxHosts();
    draft->OpenAuxType(29, 7);
  }
};

TEST_F(LocalDraft, APlainDraftIsHeaderMoneyAndFourEmptyMarkers) {
  // A money line is id, code, sn and then slots 1 to 12: the second number after 5021, 10000, is
  // slot(2) of account 21. The text ends with the last marker, without a line break.
  EXPECT_EQ(text(),
            "B1|1234|2024|5\n#M\n"
            "21|1001|5021|0|10000|0|10000|0|0|0|0|0|0|0|0\n"
            "25|1122|5025|0|99999|0|0|0|0|0|0|0|0|0|0\n"
            "23|100201|5023|0|5000|0|0|0|300|0|0|0|0|0|0\n"
            "#A\n#C\n#I\n#O");
}

TEST_F(LocalDraft, RoundTripBlanksSeparatorsAndReadsCrLf) {
  addDraftContent();
  const std::string saved = text();
  // |, # and the line break each become one blank; left in the title, they could be taken for the
  // format's own separators.
  EXPECT_NE(saved.find("|农业 银行 一 分行|22|2|"), std::string::npos) << saved;
  EXPECT_EQ(saved.find('\r'), std::string::npos);
  EXPECT_NE(saved.back(), '\n');
  for (const std::string& stored : {saved, ReplaceAll(saved, "\n", "\r\n")}) {
    // A fresh load drops the added content and goes back to 12 accounts, so whatever is found
    // after apply() came from the text.
    loadWith("");
    ASSERT_EQ(draft->FCodes.size(), 12u);
    EXPECT_EQ(apply(stored), "");
    EXPECT_EQ(text(), saved);
    const int32_t ci = draft->CodeIndexBySn(777001);
    ASSERT_GE(ci, 0);
    EXPECT_EQ(draft->FCodes[size_t(ci)].title, "农业 银行 一 分行");
    EXPECT_EQ(draft->FCodes[size_t(draft->CodeIndexById(22))].child_count, 3);
    // The host sum of the restored line; the parent-level open kind.
    EXPECT_EQ(money(25)->slot(2), 12345);
    EXPECT_EQ(draft->FCodes[size_t(draft->CodeIndexById(29))].open_dim, "7");
  }
  // Applying wrote no autosave.
  EXPECT_EQ(storage(kKey), "");
}

TEST_F(LocalDraft, RefusalsChangeNothing) {
  addDraftContent();
  const std::string before = text();
  const struct {
    std::string text, msg;
  } cases[] = {
      {"  \n ", "没有本地草稿"},
      {"B2|1234|2024|5\n#M", "本地草稿无法识别"},
      {"B1|1234|2024", "本地草稿无法识别"},
      {" B1|1234|2024|5", "本地草稿无法识别"},
      {"B1|7|2024|5\n#M\n21|1001|5021|0|1|0|0|0|0|0|0|0|0|0|0", "草稿不属于当前账套"},
      {"B1|x|2024|5", "草稿不属于当前账套"},
      {"B1|1234|2023|5\n#M\n21|1001|5021|0|1|0|0|0|0|0|0|0|0|0|0", "草稿不属于当前启用年度"},
      {"B1|1234|2024|6\n#M\n21|1001|5021|0|1|0|0|0|0|0|0|0|0|0|0", "草稿不属于当前启用月份"},
  };
  // Three of the cases carry a money row that would set slot(2) of account 21 to 1, so text()
  // would differ if rows were applied before the whole header is checked. The header is not
  // trimmed: one leading blank makes it unrecognised.
  for (const auto& c : cases) {
    EXPECT_EQ(apply(c.text), c.msg) << c.text;
    EXPECT_EQ(text(), before) << c.text;
  }
}

TEST_F(LocalDraft, ReaderFindsParentsSavedIdsAndCachedItems) {
  // The sections stand in another order than the one the writer uses, and some rows come before
  // the rows they refer to. The saved ids of things the fresh load already knows, such as 1122,
  // have to be mapped to the loaded ids.
  const std::string stored =
      "B1|1234|2024|5\n"
      "junk before any marker\n"
      "#I\n"
      "3|1|新客户|1000000050|1000000049|0\n"  // child of an item listed after it
      "3|1|集团|1000000049|0|0\n"
      "3|1|甲公司|1000000051|0|0\n"  // already cached as 31
      "9|1|别处|1000000052|0|0\n"
      "#C\n"
      "1000000061|880002|10020101|支行|1000000060|3|0|0|0|0|0|0|0|0|0|0\n"  // before its parent
      "1000000060|880001|100203|农业银行|22|2|0|0|0|0|0|0|0|0|0|0\n"
      "1000000070|880003|999901|孤儿|1000000069|2|0|0|0|0|0|0|0|0|0|0\n"
      "1000000080|880004|1122|应收账款|0|1|1|0|0|0|0|0|0|0|0|0||0|0|0|1|0|\n"  // an existing code
      "#A\n"
      "1000000080|0|-4|1000000051|0|20000|0|0|0|0|0|0|0|甲公司\n"
      "1000000080|0|-4|1000000050|0|300|0|0|0|0|0|0|0|新客户|0\n"
      "1000000099|1|-4|0|0|1|0|0|0|0|0|0|0|无主\n"
      "#M\n"
      "1000000061||0|0|700|0|0|0|0|0|0|0|0|0|0\n"
      "0|100201|0|0|1|2|3|4|5|6|7|8|9|10|11\n"
      "0|9999|5|0|1|0|0|0|0|0|0|0|0|0|0";
  ASSERT_EQ(apply(stored), "");
  std::lock_guard g(draft->FGate);
  const int32_t parent = draft->CodeIndexById(1000000060);
  const int32_t child = draft->CodeIndexById(1000000061);
  ASSERT_GE(parent, 0);
  ASSERT_GE(child, 0);
  EXPECT_EQ(draft->FCodes[size_t(child)].parent_id, 1000000060);
  EXPECT_EQ(draft->FCodes[size_t(child)].level, 3);
  EXPECT_EQ(draft->FCodes[size_t(child)].fx, 1);  // from 100203, which took 1 for 0
  // Its parent 1000000069 is neither in the text nor in the chart, so the account is dropped and
  // logged.
  EXPECT_EQ(draft->CodeIndexBySn(880003), -1);
  // The saved id of 1122 reaches the existing account: lines and their host sum.
  ASSERT_EQ(draft->FAux.size(), 2u);
  EXPECT_EQ(draft->FAux[0].code_id, 25);
  // The saved id 1000000051 gives way to 31, under which 甲公司 is already cached; the new customer
  // in the next line keeps its saved id.
  EXPECT_EQ(draft->FAux[0].item_id, 31);
  EXPECT_EQ(draft->FAux[1].item_id, 1000000050);
  // 20000 + 300 from the two lines; the line of the unknown account 1000000099 adds nothing.
  EXPECT_EQ(money(25)->slot(2), 20300);
  EXPECT_TRUE(draft->FCodes[size_t(draft->CodeIndexById(25))].open_supplier);
  EXPECT_EQ(money(1000000061)->slot(2), 700);
  // This row has 0 for id and sn, so its account is found by the code 100201. The row for
  // 1000000061 is the other way round, with an id and an empty code.
  EXPECT_EQ(money(23)->data, (std::array<int64_t, 12>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(money(21)->slot(2), 10000);  // not named: kept
  int32_t found = 0;
  ASSERT_TRUE(draft->FindItem(cs_conf_custom, 1, "新客户", found));
  for (const TBeginDraftItem& it : draft->FItems)
    if (it.id == found) EXPECT_EQ(it.parent_id, 1000000049);
  EXPECT_FALSE(draft->FindItem(cs_conf_custom, 1, "别处", found));
  const std::vector<std::string> lines = log->On("期初草稿");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "local draft code skip no parent 999901"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "local draft aux skip code=1000000099"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "local draft money skip code=9999"), lines.end());
  EXPECT_FALSE(draft->FSuppressLocalSave);
}

TEST_F(LocalDraft, EditsAutosaveInTheFirstPeriodOnly) {
  draft->SetMoney(rowOf(21), 3, "1.00");
  const std::string saved = storage(kKey);
  // 1.00 typed in column 3 is stored as 100 in slot(2).
  EXPECT_TRUE(saved.starts_with("B1|1234|2024|5\n#M\n21|1001|5021|0|100|")) << saved;
  EXPECT_EQ(saved.find(" (session)"), std::string::npos);
  bookDates("2024-05-01_2024_6");
  // Emptied first, so that a write in the later period would show. The edit itself still takes
  // effect there, as the 200 proves.
  store.clear();
  draft->SetMoney(rowOf(21), 3, "2.00");
  EXPECT_EQ(money(21)->slot(2), 200);
  EXPECT_EQ(storage(kKey), "");
}

TEST_F(LocalDraft, ActionsByPeriod) {
  const std::string stored = text();
  // First period.
  EXPECT_EQ(draft->LocalDraft(" HAVE "), "0");
  EXPECT_EQ(draft->LocalDraft("save"), "");
  EXPECT_EQ(storage(kKey), stored);
  EXPECT_EQ(draft->LocalDraft("have"), "1");
  // The stored text is changed without the draft knowing, so 777 can reach slot(2) just by being
  // read from storage.
  store[kKey] = ReplaceAll(stored, "|10000|0|10000|", "|777|0|10000|");
  EXPECT_EQ(draft->LocalDraft("use"), "");
  EXPECT_EQ(money(21)->slot(2), 777);
  EXPECT_EQ(events.list(), (std::vector<std::string>{"set begin_aux_pack=", "set aux_keep_flag=1", "set isChanged=1",
                                                      "set skip_balance_init=1"}));
  EXPECT_EQ(storage(kKey), ReplaceAll(stored, "|10000|0|10000|", "|777|0|10000|"));  // no autosave
  // An unknown action gives the same empty answer as one that succeeded.
  EXPECT_EQ(draft->LocalDraft("what"), "");
  EXPECT_EQ(draft->LocalDraft("clear"), "");
  EXPECT_EQ(storage(kKey), "");
  EXPECT_EQ(draft->LocalDraft("use"), "没有本地草稿");
  // Past the first period: have and use remove it.
  store[kKey] = stored;
  bookDates("2024-05-01_2024_6");
  EXPECT_EQ(draft->LocalDraft("save"), "当前不是账套启用期间，不能保存期初草稿");
  EXPECT_EQ(draft->LocalDraft("use"), "当前不是账套启用期间，不能使用期初草稿");
  EXPECT_EQ(storage(kKey), "");
  store[kKey] = stored;
  EXPECT_EQ(draft->LocalDraft("have"), "0");
  EXPECT_EQ(storage(kKey), "");
  // Neither (no valid work period): nothing removed.
  store[kKey] = stored;
  bookDates("2024-05-01_1999_6");
  EXPECT_EQ(draft->LocalDraft("have"), "0");
  EXPECT_EQ(storage(kKey), stored);
  // Before a sound load, and without a page host.
  bookDates("2024-05-01_2024_5");
  draft->FOk = false;
  EXPECT_EQ(draft->LocalDraft("use"), "期初数据还没装载完");
  EXPECT_EQ(draft->LocalDraft("save"), "期初数据还没装载完");
  hostExists = false;
  // have keeps to its 0 even here, where clear reports that the draft is not ready.
  EXPECT_EQ(draft->LocalDraft("have"), "0");
  EXPECT_EQ(draft->LocalDraft("clear"), "期初草稿未就绪");
}

}  // namespace
