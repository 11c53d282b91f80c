// Fixed-asset ledger look-ups of the simple fixed-asset mode over the cached ledger,
// movement, voucher header and voucher word rows.
#include <nlohmann/json.hpp>

#include "cache/cache_text.h"
#include "engine_fixture.h"
#include "runtime/int_text.h"

namespace {

// Entry lines of a voucher header kept in its data text as "line id=memo;...".
class TFaViews : public TFakeViews {
 public:
  using TFakeViews::TFakeViews;
  bool parseDocumentFenluRows(const std::string& text, int32_t id, std::vector<TDocQueryFenluRow>& rows) override {
    rows.clear();
    for (const std::string& line : splitPlainText(text, ';')) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) return false;
      TDocQueryFenluRow& row = rows.emplace_back();
      row.document_id = id;
      row.fenlu_id = TextToInt32Def(line.substr(0, eq), 0);
      row.memo = line.substr(eq + 1);
    }
    return true;
  }
};

class TFixedAssets : public CacheEngineTest {
 protected:
  // The base set-up has to come first, because the view hooks are built on its engine and then
  // replace the ones it installed.
  void SetUp() override {
    CacheEngineTest::SetUp();
    faViews = std::make_unique<TFaViews>(*engine);
    engine->setViewHooks(faViews.get());
  }
  // The engine gets the base's views back before faViews is released; otherwise it would keep a
  // pointer to a destroyed object.
  void TearDown() override {
    engine->setViewHooks(views.get());
    CacheEngineTest::TearDown();
    faViews.reset();
  }
  // The trace has '|' between its own fields, as the row text does, so it is wrapped in <d>...</d>
  // to stay one value. Extra fields in `more` must bring their own leading '|'.
  void ledger(int32_t id, const std::string& trace, const std::string& name, const std::string& more = "") {
    TCashDataNode& row = put(cs_fa_ledger, id, uint64_t(id));
    row.setData("deleted_at:0|data:<d>" + trace + "</d>|ext_val_2:<d>" + name + "</d>" + more);
    row.strValue.fetch_client_ext[0] = "0";
  }
  // The ledger id and the movement type travel in the client extension texts, while the amount and
  // voucher id sit in the data text.
  void movement(int32_t id, int32_t ledgerId, int32_t type, int64_t amount, int32_t doc = 0) {
    TCashDataNode& row = put(cs_fa_ledger_mv, id, uint64_t(id));
    row.setData("deleted_at:0|amount:" + std::to_string(amount) + "|doc:" + std::to_string(doc));
    row.strValue.fetch_client_ext = {std::to_string(ledgerId), "2024", "1", std::to_string(type), ""};
  }
  std::unique_ptr<TFaViews> faViews;
};

// Types 2 and 4 add up to the cost (1000 + 500 = 1500), types 1 and 3 to the accumulated
// depreciation (30 + 20 = 50).
TEST_F(TFixedAssets, CostAndDepreciationComeFromTheMovements) {
  ledger(1, "src:doc|doc:12|info:3|year:2024", "Lathe");
  movement(1, 1, 2, 1000);
  movement(2, 1, 4, 500, 77);
  movement(3, 1, 1, 30);
  movement(4, 1, 3, 20);
  movement(5, 1, 7, 999);  // counts to neither
  movement(6, 2, 2, 50);   // another ledger
  put(cs_fa_ledger_mv, 7, 7).setData("deleted_at:1|amount:5");
  // Starting at -1 shows that both results are really written.
  int64_t cost = -1, accum = -1;
  engine->faSumMv(1, 0, cost, accum);
  EXPECT_EQ(cost, 1500);
  EXPECT_EQ(accum, 50);
  // The second argument leaves out the movements of that voucher: without the 500 of voucher 77
  // the cost is 1000.
  engine->faSumMv(1, 77, cost, accum);
  EXPECT_EQ(cost, 1000);
  // Ledger 0 resets both sums to zero; it doesn't mean all ledgers.
  engine->faSumMv(0, 0, cost, accum);
  EXPECT_EQ(cost, 0);
  EXPECT_EQ(accum, 0);
  EXPECT_EQ(engine->faNodeInt(cs_fa_ledger_mv, 1, "amount"), 1000);
  EXPECT_EQ(engine->faNodeInt(cs_fa_ledger, 1, "ext_val_2"), 0);  // not a number
  EXPECT_EQ(engine->faNodeInt(cs_fa_ledger, 404, "amount"), 0);
}

TEST_F(TFixedAssets, FindingTheLedgerOfATrace) {
  struct TLedger {
    int32_t id;
    std::string data;  // the row's data text
    std::string plus = "0";
  };
  struct TCase {
    const char* name;
    std::vector<TLedger> ledgers;
    std::string src;
    int64_t doc, info;
    int32_t year;
    // Zero stands for no match as well as for more than one.
    int32_t found;
  };
  // This trace has no year, so the cases using it ask for year 0, which accepts any.
  const std::string live = "deleted_at:0|data:<d>src:doc|doc:12|info:3</d>";
  const std::vector<TCase> cases = {
      {"one match", {{1, "deleted_at:0|data:<d>src:doc|doc:12|info:3|year:2024</d>"}}, "DOC", 12, 3, 2024, 1},
      {"two matches", {{1, live}, {2, live}}, "doc", 12, 3, 0, 0},
      {"the other is deleted", {{1, live}, {2, "deleted_at:5|data:<d>src:doc|doc:12|info:3</d>"}}, "doc", 12, 3, 0, 1},
      {"the other belongs to a plug-in", {{1, live, "9"}, {2, live}}, "doc", 12, 3, 0, 2},
      {"any source and line", {{1, "deleted_at:0|data:<d>src:begin|year:2024</d>"}}, "", 0, 0, 2024, 1},
      {"the trace sits in the stored text", {{3, "deleted_at:0|data:none|memo:note src:begin|year:2023"}}, "begin", 0,
       0, 2023, 3},
      {"no match", {{1, live}}, "begin", 0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty cache, since ledgers left from the previous one could turn a single
    // match into an ambiguous one.
    TearDown();
    SetUp();
    for (const TLedger& l : c.ledgers) {
      TCashDataNode& row = put(cs_fa_ledger, l.id, uint64_t(l.id));
      row.setData(l.data);
      row.strValue.fetch_client_ext[0] = l.plus;
    }
    EXPECT_EQ(engine->faFindLedgerByTrace(c.src, c.doc, c.info, c.year), c.found);
  }
}

// A voucher with one ledger yields it even for amount 0, as with voucher 13. Voucher 12 has three,
// costing 100, 250 and 300, so the amount must decide, and 250 picks ledger 2.
TEST_F(TFixedAssets, TheOnlyLedgerOfAVoucherOrTheOneWithItsAmount) {
  for (int32_t id : {1, 2, 3}) ledger(id, "src:doc|doc:12|year:2024", "l" + std::to_string(id));
  ledger(4, "src:doc|doc:13|year:2024", "alone");
  movement(1, 1, 2, 100);
  movement(2, 2, 2, 250);
  movement(3, 3, 2, 300);
  EXPECT_EQ(engine->faFindUniqueLedgerByDoc(13, 2024, 0), 4);
  EXPECT_EQ(engine->faFindUniqueLedgerByDoc(12, 2024, 250), 2);
  EXPECT_EQ(engine->faFindUniqueLedgerByDoc(12, 2024, 0), 0);
  EXPECT_EQ(engine->faFindUniqueLedgerByDoc(12, 2023, 250), 0);
  EXPECT_EQ(engine->faFindUniqueLedgerByDoc(0, 2024, 250), 0);
  // Ledger 3 drops from 300 to 250 and ties with ledger 2, so neither is returned.
  movement(4, 3, 4, -50);  // now two ledgers cost 250
  EXPECT_EQ(engine->faFindUniqueLedgerByDoc(12, 0, 250), 0);
}

TEST_F(TFixedAssets, PickTextsAndThePickList) {
  // An opening ledger without movements: its entered cost, but no place in the list.
  ledger(1, "src:begin|year:2024", "Lathe", "|ext_val_6:50000");
  EXPECT_EQ(engine->faLedgerPickText(1), "期初来源 / Lathe / 50000");
  // A voucher ledger: voucher word and number, the line's memo, the name.
  put(cs_ac_document_type, 5, 5).strValue.fetch_client_ext[0] = "记";
  TCashDataNode& header = put(cs_ac_document_main, 40, 40);
  // The second text is the id of the voucher word row above and the third the voucher number,
  // which together give "记-12".
  header.strValue.fetch_client_ext = {"1", "5", "12", "", ""};
  header.setData("3051=Buy lathe");
  ledger(2, "src:doc|doc:40|info:3051|year:2024", "名称 \"quoted\" \\ back\ttab\r\nnext");
  movement(1, 2, 2, 800);
  EXPECT_EQ(engine->faLedgerPickText(2), "凭证来源 / 记-12 / Buy lathe / 名称 \"quoted\" \\ back\ttab\r\nnext");
  // Without a word the number alone; a single line gives its memo for any line id.
  TCashDataNode& other = put(cs_ac_document_main, 41, 41);
  other.strValue.fetch_client_ext = {"1", "0", "7", "", ""};
  other.setData("1=only line");
  ledger(3, "src:doc|doc:41|info:99", "");
  EXPECT_EQ(engine->faLedgerPickText(3), "凭证来源 / 7 / only line");
  // The source is matched without regard to case, and the type 5 movement counts to the cost: the
  // list shows 70, with the depreciation of 10 left out.
  ledger(4, "src:Begin", "Opening");
  movement(2, 4, 5, 70);
  movement(3, 4, 1, 10);
  // Only depreciation: left out even with an entered cost.
  ledger(5, "src:begin", "Depreciated", "|ext_val_6:900");
  movement(4, 5, 1, 30);
  movement(5, 5, 3, 40);
  // An unknown id still gets the bare voucher label, while id 0 gives an empty text.
  EXPECT_EQ(engine->faLedgerPickText(404), "凭证来源");
  EXPECT_EQ(engine->faLedgerPickText(0), "");

  std::string begin, doc;
  const std::string all = engine->faLedgerPickListJson(begin, doc);
  const nlohmann::ordered_json list = nlohmann::ordered_json::parse(all);
  // Only ledgers 2 and 4 remain: 1 and 3 have no movements, and 5 has no cost from its movements.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], 2);
  // Unlike the single pick text, the list turns the line break "\r\n" into one space. The tab
  // survives parsing because it is escaped in the JSON, which the search for a raw tab below
  // confirms.
  EXPECT_EQ(list[0]["text"], "凭证来源 / 记-12 / Buy lathe / 名称 \"quoted\" \\ back\ttab next");
  EXPECT_EQ(list[1]["text"], "期初来源 / Opening / 70");
  EXPECT_EQ(nlohmann::ordered_json::parse(begin).size(), 1u);
  EXPECT_EQ(nlohmann::ordered_json::parse(doc)[0]["id"], 2);
  EXPECT_EQ(all.find("\t"), std::string::npos);
  // With an empty cache, `begin` and `doc` still hold the earlier lists, so this also shows that
  // they are overwritten.
  TearDown();
  SetUp();
  EXPECT_EQ(engine->faLedgerPickListJson(begin, doc), "[]");
  EXPECT_EQ(begin, "[]");
  EXPECT_EQ(doc, "[]");
}

TEST_F(TFixedAssets, TheSimpleModeFollowsTheBookAndTheSetting) {
  EXPECT_TRUE(engine->shopUseSimpleFaDep());  // nothing set
  g_shop = 7;
  TCashSceneData& s = slot(cs_shop_user);
  {
    // The block ends the lock before the engine is asked again below.
    std::lock_guard lock(s.FLock);
    TCashDataNode& row = s.appendRow(30);
    row.strValue.fetch_client_ext = {"1", "7", "2020-01-01_2024_1", "", ""};
    row.setData("fa_simple_retired:1");
  }
  EXPECT_FALSE(engine->shopUseSimpleFaDep());
}

}  // namespace
