#include "book_fixture.h"
#include "runtime/text_hash.h"

namespace {

class AccountChecks : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    buildBook();
  }
};

TEST_F(AccountChecks, SiblingTitlesCompareTrimmedAsciiCaseOnly) {
  put(cs_ac_code, 10, 5010, "Petty Cash", "100203", 2, 2);
  put(cs_ac_code, 11, 5011, "Éclair", "100204", 2, 2);
  put(cs_ac_code, 12, 5012, "旧户", "100205", 2, 2).d.base.flag = cdf_ServerDropped;
  struct TCase {
    int32_t parent;
    const char* title;
    int32_t exclude;
    bool exists;
    int32_t id;
  };
  const TCase cases[] = {
      {2, " 工商银行 ", 0, true, 3}, {2, "petty cash", 0, true, 10}, {2, "PETTY CASH\t", 0, true, 10},
      {2, "Petty  Cash", 0, false, 0}, {2, "éclair", 0, false, 0},  // only A-Z fold
      {2, "工商银行", 3, false, 0},   {0, "工商银行", 0, false, 0}, {2, "  ", 0, false, 0},
      {2, "旧户", 0, false, 0},       // a removed row
  };
  for (const TCase& c : cases) {
    int32_t id = -1;
    EXPECT_EQ(v().acCodeSiblingTitleExists(c.parent, c.title, c.exclude, id), c.exists) << c.title;
    EXPECT_EQ(id, c.id) << c.title;
  }
}

TEST_F(AccountChecks, DeletionOccupation) {
  // Account 5: one non-zero member; 2 keeps its all-zero balance row.
  indexRow(cs_ac_beginbalance, "I205|E8205|code_id:5|code_sn:5005");
  bodyOf(cs_ac_beginbalance, 205, "code_id:5|money_jie:0|d3:7");
  // Account 4 named by serial number alone, 9 by "jx" alone; 6 only in a removed voucher and
  // in the draft. 104 and the draft end as key texts do, with the closing brace after the lines.
  indexRow(cs_ac_document_main, "I103|E7103|month:5|document_pzzid:1|document_no:3|status:1");
  bodyOf(cs_ac_document_main, 103, compactVoucher(103, 5, {{0, 5004, 300, 1}, {0, 5006, 300, 2}}));
  indexRow(cs_ac_document_main, "I104|E7104|month:5|document_pzzid:1|document_no:4|status:1");
  bodyOf(cs_ac_document_main, 104, fenluVoucher(104, 5, "[{\"jx\":\"5009\"}]}"));
  indexRow(cs_ac_document_main, "I105|E7105|month:5|document_pzzid:1|document_no:5|status:1");
  bodyOf(cs_ac_document_main, 105, fenluVoucher(105, 5, "[{\"jg\":6}]"));
  slot(cs_ac_document_main).getCachIndex(105, true)->d.base.flag = cdf_ServerDropped;
  {
    TCashSceneData& draft = slot(cs_ac_docment_draft);
    std::lock_guard lock(draft.FLock);
    TCashDataNode& row = draft.appendRow(1);
    row.strValue.fetch_client_ext[0] = "I0|hb:5|fenlu:[{\"jg\":\"6\",\"jj\":\"1.00\"}]}";
    row.strValue.fetch_client_ext[1] = "1";
  }
  struct TCase {
    int32_t codeId;
    bool begin, fenlu, draft;
  };
  const TCase cases[] = {
      {1, true, true, false},    // balance money_yu, compact voucher by id
      {2, false, false, false},  // all-zero balance row, no voucher
      {3, false, true, false},   // "jg" as text
      {4, false, true, false},   // serial number only
      {5, true, false, false},   // one non-zero member
      {6, false, true, true},    // serial-only line of voucher 103; the draft's "jg"
      {7, false, true, false},
      {8, false, true, false},   // "jg" as a number
      {9, false, true, false},   // "jx" only
      {0, false, false, false},
  };
  for (const TCase& c : cases) {
    bool begin = true, fenlu = true, draft = true;
    const bool free = v().acCodeDeleteOccupyCheck(c.codeId, begin, fenlu, draft);
    EXPECT_EQ(begin, c.begin) << c.codeId;
    EXPECT_EQ(fenlu, c.fenlu) << c.codeId;
    EXPECT_EQ(draft, c.draft) << c.codeId;
    EXPECT_EQ(free, !c.begin && !c.fenlu && !c.draft) << c.codeId;
  }
  // The removed voucher 105 alone does not hold account 6.
  bodyOf(cs_ac_document_main, 103, compactVoucher(103, 5, {{0, 5004, 300, 1}}));
  slot(cs_ac_docment_draft).FDataList[0].strValue.fetch_client_ext[1] = "";
  bool begin, fenlu, draft;
  EXPECT_TRUE(v().acCodeDeleteOccupyCheck(6, begin, fenlu, draft));
}

// Rows that came with a differential update and whose data was never fetched: the opening
// amount and the voucher's lines are in their index text alone.
TEST_F(AccountChecks, DeletionOccupationReadsRowsKnownOnlyByTheirIndex) {
  indexRow(cs_ac_beginbalance, "I205|E8205|code_id:5|code_sn:5005|d2:500000");
  // A voucher's index text is its compact body, as the server sends it.
  const std::string body = compactVoucher(103, 5, {{4, 0, 300, 1}, {0, 5006, 300, 2}});
  indexRow(cs_ac_document_main, "~1|E7103|" + body.substr(3));
  struct TCase {
    int32_t codeId;
    bool begin, fenlu;
  };
  // 4 named by id, 6 by serial number; the book's own vouchers use neither.
  for (const TCase& c : {TCase{5, true, false}, TCase{4, false, true}, TCase{6, false, true}, TCase{9, false, false}}) {
    bool begin = false, fenlu = false, draft = false;
    EXPECT_EQ(v().acCodeDeleteOccupyCheck(c.codeId, begin, fenlu, draft), !c.begin && !c.fenlu) << c.codeId;
    EXPECT_EQ(begin, c.begin) << c.codeId;
    EXPECT_EQ(fenlu, c.fenlu) << c.codeId;
  }
}

TEST_F(AccountChecks, ValueExistsAnswersByTheText) {
  int32_t id = -1;
  EXPECT_TRUE(v().valueIsExist(cs_ac_code, "t", " 应付账款 ", id));
  EXPECT_EQ(id, 6);
  EXPECT_TRUE(v().valueIsExist(cs_ac_code, "T", "办公费", id));
  EXPECT_EQ(id, 9);
  EXPECT_FALSE(v().valueIsExist(cs_ac_code, "title", "办公费", id));
  EXPECT_EQ(id, 0);
  EXPECT_FALSE(v().valueIsExist(cs_ac_code, "", "办公费", id));
  EXPECT_TRUE(v().valueIsExist(cs_ac_code, "T", "库存现金", id));  // registers its position

  TCashSceneData& s = slot(cs_ac_code);
  {
    std::lock_guard lock(s.FLock);
    // A forged hash entry, as a collision would leave it, and positions made stale by a
    // re-sort of the rows.
    s.FDictText[getStrHash64("新科目")] = 0;
    std::swap(s.FDataList[0], s.FDataList[8]);
    s.rebuildIdIndex();
  }
  EXPECT_FALSE(v().valueIsExist(cs_ac_code, "T", "新科目", id));
  EXPECT_EQ(id, 0);
  EXPECT_TRUE(v().valueIsExist(cs_ac_code, "T", "库存现金", id));
  EXPECT_EQ(id, 1);
  EXPECT_TRUE(v().valueIsExist(cs_ac_code, "T", "办公费", id));
  EXPECT_EQ(id, 9);
  // A removed row does not hold its text; a live row with the same text does.
  s.getCachIndex(9, true)->d.base.flag = cdf_ServerDropped;
  EXPECT_FALSE(v().valueIsExist(cs_ac_code, "T", "办公费", id));
  put(cs_ac_code, 19, 5019, "办公费", "660202", 8, 2);
  EXPECT_TRUE(v().valueIsExist(cs_ac_code, "T", "办公费", id));
  EXPECT_EQ(id, 19);
}

TEST_F(AccountChecks, FirstWorkPeriodOfABookUser) {
  struct TCase {
    const char* year;
    const char* month;
    const char* row;
    const char* wantYear;
    const char* wantMonth;
  };
  const TCase cases[] = {
      {"", "", "I51|shop_id:555|date:2022-01-01_2022_3", "2022", "3"},
      {"2021", "0", "I51|shop_id:555|date:2022-01-01_2022_3", "2022", "3"},  // one value set: both written
      {"2021", "7", "I51|shop_id:555|date:2022-01-01_2022_3", "2021", "7"},  // both set: kept
      {"", "", "I51|shop_id:555|date:2022-01-01_2022", "", ""},              // two parts
      {"", "", "", "", ""},
  };
  for (const TCase& c : cases) {
    engine->UserSetValue(555, {"cur_year", "cur_month"}, {c.year, c.month});
    v().initUserWorkDateFromShopRow(c.row);
    EXPECT_EQ(engine->UserValue(555, "cur_year"), c.wantYear) << c.row;
    EXPECT_EQ(engine->UserValue(555, "cur_month"), c.wantMonth) << c.row;
  }
  g_user = 0;
  v().initUserWorkDateFromShopRow("I51|shop_id:556|date:2022-01-01_2022_3");
  g_user = kUser;
  EXPECT_EQ(engine->UserValue(556, "cur_year"), "");
}

}  // namespace
