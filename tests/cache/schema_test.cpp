/*
 * Checks the table definitions that LoadDatabaseSchema builds into g_database, then runs the SQL
 * generated from them in SQLite. Each test starts from reset switches and a fresh load, because
 * the packed-row expressions depend on a switch read at load time. The earlier tests compare
 * names, levels, defaults and lookups; the later ones create tables in memory, insert rows and
 * compare what the index and data expressions return. Entry 0 of Tables is an empty placeholder
 * that failed lookups resolve to, so loops over the real tables start at 1.
 */
#include "cache/schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "runtime/switches.h"

namespace {

class SchemaTest : public ::testing::Test {
 protected:
  // The switches must be reset before the load, because the load builds the select expressions
  // from their current values.
  void SetUp() override {
    resetSwitches();
    LoadDatabaseSchema();
  }
  // The switches and g_database are global, so without this a test that changes a switch would
  // leave its altered schema to tests outside this fixture.
  void TearDown() override {
    resetSwitches();
    LoadDatabaseSchema();
  }
  // An unknown name resolves to the empty entry 0 instead of failing. Reloading rebuilds the
  // tables, so fetch the reference again after LoadDatabaseSchema.
  const TDovTable& table(std::string_view name) { return g_database.Tables[g_database.getTableIndex(name)]; }
};

// An in-memory database that fails the test on any statement error.
class MemoryDb {
 public:
  // Each connection to :memory: gets its own private database, so two instances can't see each
  // other's tables.
  MemoryDb() { sqlite3_open(":memory:", &db_); }
  ~MemoryDb() { sqlite3_close(db_); }
  bool exec(const std::string& sql) {
    char* err = nullptr;
    // sqlite3_exec runs the statements in the string one after another, which lets a single call
    // create all the indexes of a table. On failure it allocates err, which has to be released
    // with sqlite3_free.
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      ADD_FAILURE() << sql << "\n  -> " << (err ? err : "?");
      sqlite3_free(err);
    }
    return rc == SQLITE_OK;
  }
  // Every row of a one-column query as text ("" for NULL).
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << "\n  -> " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      // SQLite owns this text and may invalidate it at the next step, so it is copied at once.
      const unsigned char* t = sqlite3_column_text(st, 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    // An unfinalized statement would make sqlite3_close refuse to close the connection.
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Together with yearFor this picks arguments that fit the table's level: shop 0 and year 0 for
// level 1, 5 and 0 for level 2, 5 and 2024 for level 3. A mismatch, such as a shop for a level 1
// table, makes the SQL builders return an empty string.
int32_t shopFor(const TDovTable& t) { return t.level == 1 ? 0 : 5; }
uint16_t yearFor(const TDovTable& t) { return t.level == 3 ? 2024 : 0; }

}  // namespace

TEST_F(SchemaTest, TableListAndLevels) {
  ASSERT_EQ(g_database.Tables.size(), 49u);
  EXPECT_TRUE(g_database.Tables[0].Name.empty());
  EXPECT_EQ(g_database.Tables[0].level, 0);
  EXPECT_TRUE(g_database.Tables[0].fields.empty());
  EXPECT_EQ(g_database.Tables[1].Name, "user");
  EXPECT_EQ(g_database.Tables[16].Name, "ac_code");
  EXPECT_EQ(g_database.Tables[30].Name, "ac_document_main");
  EXPECT_EQ(g_database.Tables[48].Name, "ac_period_end_cashflow");
  int levels[4] = {};
  // Entry 0 has level 0 and is skipped, so the three counts add up to 14 + 18 + 16 = 48 tables.
  for (size_t i = 1; i < g_database.Tables.size(); ++i) ++levels[g_database.Tables[i].level];
  EXPECT_EQ(levels[1], 14);
  EXPECT_EQ(levels[2], 18);
  EXPECT_EQ(levels[3], 16);
  EXPECT_TRUE(g_schemaText.ends_with("."));
  // A period closes each table's definition, so the count equals the number of real tables.
  EXPECT_EQ(std::count(g_schemaText.begin(), g_schemaText.end(), '.'), 48);
  EXPECT_TRUE(g_schemaText.starts_with("user[1]:id INTEGER PRIMARY KEY AUTOINCREMENT,"));
  // Reloading rebuilds from scratch.
  LoadDatabaseSchema();
  EXPECT_EQ(g_database.Tables.size(), 49u);
}

TEST_F(SchemaTest, ColumnsIndexesAndAutomaticParts) {
  const TDovTable& jsfile = table("jsfile");
  std::vector<std::string> names;
  for (const TDovField& f : jsfile.fields) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"id", "text", "sn", "created_at", "updated_at", "deleted_at", "version",
                                             "client_sn", "client_updated_key"}));
  // Defaults are stored as SQL literals with their quotes, so an empty text default is two quote
  // characters, not an empty string.
  EXPECT_EQ(jsfile.fields[1].default_, "\"\"");
  EXPECT_EQ(jsfile.fields[6].default_, "1");
  EXPECT_EQ(jsfile.index.back().indexName, "jsfile_index_client_updated_key");
  EXPECT_EQ(jsfile.index[0].indexName, "jsfile_id");
  EXPECT_TRUE(jsfile.index[0].isUnique);

  const std::set<std::string> withParent = {"manage_access", "ac_code", "ac_account_item", "ac_cashflow",
                                            "ac_carry_over_dim", "conf_department", "conf_custom", "conf_supplier"};
  const std::set<std::string> noData = {"ac_memo", "user_soft", "ac_period_end_summary", "ac_period_end_cashflow"};
  const std::set<std::string> noIdIndex = {"ac_subledger", "ac_generalledger", "ac_over", "user_feedback",
                                           "ac_beginbalance", "ac_beginbalance_aux"};
  // The sets are compared in both directions: a table missing from a set fails just as a wrongly
  // listed one does. A new table with one of these traits therefore has to be added to the
  // matching set.
  for (size_t i = 1; i < g_database.Tables.size(); ++i) {
    const TDovTable& t = g_database.Tables[i];
    bool hasParentSn = std::any_of(t.fields.begin(), t.fields.end(),
                                   [](const TDovField& f) { return f.name == "parent_client_sn"; });
    EXPECT_EQ(hasParentSn, withParent.contains(t.Name)) << t.Name;
    EXPECT_EQ(t.FDataSelectField.empty(), noData.contains(t.Name)) << t.Name;
    EXPECT_FALSE(t.FIndexSelectField.empty());
    bool idIndex = std::any_of(t.index.begin(), t.index.end(), [](const TDovIndex& x) { return x.columnName == "id"; });
    EXPECT_EQ(idIndex, !noIdIndex.contains(t.Name)) << t.Name;
    // size() is unsigned, so with fewer than two indexes the subtraction below could wrap around
    // and read out of bounds.
    ASSERT_GE(t.index.size(), 2u);
    EXPECT_EQ(t.index[t.index.size() - 2].indexName, t.Name + "_index_client_sn");
    EXPECT_EQ(t.fields.back().name, "client_updated_key");
  }
  const TDovTable& main = table("ac_document_main");
  EXPECT_EQ(main.index[10].indexName, "ac_document_main_index_month_uat_id");
  // columnName can hold a comma-separated list, which makes one composite index with its columns
  // in that order.
  EXPECT_EQ(main.index[10].columnName, "month, updated_at, id");
  const TDovTable& aux = table("ac_beginbalance_aux");
  // The condition makes the unique index partial. Rows with a non-zero deleted_at fall outside it,
  // so they don't block a new row with the same key columns.
  EXPECT_EQ(aux.index[0].whereSql, "deleted_at=0");
  EXPECT_TRUE(aux.index[0].isUnique);
  const TDovTable& unit = table("conf_unit");
  EXPECT_EQ(unit.index[2].indexName, "conf_unit_chinese_char");
  EXPECT_EQ(unit.index[2].columnName, "text");
  EXPECT_TRUE(table("ac_beginbalance").index[0].isUnique);
  EXPECT_EQ(table("ac_beginbalance").index[0].columnName, "code_sn");
  EXPECT_EQ(table("manage_access").fields[7].name, "openform");
  EXPECT_EQ(table("shop_user").fields[3].default_, "\"admin\"");
  EXPECT_EQ(table("ac_period_end_summary").fields.size(), 1u + 4 + 52 + 3 + 3);
}

TEST_F(SchemaTest, ExtNamesKeysAndTreeStyles) {
  const TDovDatabase& db = g_database;
  const TDovTable& code = table("ac_code");
  EXPECT_EQ(code.FExtName, (TExtNameArray{"code_type", "fx", "is_number_price", "number_unit", "paper_type"}));
  EXPECT_EQ(code.treeStyle, 2);
  // An int argument is a position in Tables, here 16 for ac_code. A field matches by its short key
  // or its full name, after trimming, lowercasing and dropping a trailing colon.
  EXPECT_TRUE(db.fieldIsExt(16, "np"));
  EXPECT_TRUE(db.fieldIsExt(16, "is_number_price"));
  EXPECT_TRUE(db.fieldIsExt(16, " IS_Number_Price: "));
  EXPECT_FALSE(db.fieldIsExt(16, "code"));
  EXPECT_FALSE(db.fieldIsExt(16, ""));
  EXPECT_FALSE(db.fieldIsExt(99, "np"));
  EXPECT_FALSE(db.fieldIsExt(-1, "np"));
  EXPECT_EQ(db.fieldPacketKey(16, "Is_Number_Price:"), "np");
  EXPECT_EQ(db.fieldPacketKey(16, "memo"), "memo");
  // A table position out of range still gets the normalized name back, only without a short key.
  EXPECT_EQ(db.fieldPacketKey(99, " Memo: "), "memo");
  // The cast selects the overload that takes a scene number instead of a table position, so the
  // argument's type decides how a number is read.
  EXPECT_EQ(db.fieldPacketKey(uint16_t(cs_ac_code), "paper_type"), "pt");
  EXPECT_TRUE(db.fieldIsExt(uint16_t(cs_ac_code), "fa"));
  EXPECT_TRUE(db.fieldIsExt(cs_ac_code, "fa"));
  EXPECT_FALSE(db.fieldIsExt(uint16_t(500), "fa"));

  int feedback = db.getTableIndex("user_feedback");
  EXPECT_TRUE(db.fieldIsExt(feedback, "title"));
  EXPECT_TRUE(db.fieldIsExt(feedback, "created_at"));
  // Unused slots of the five hold empty strings. The fields title and created_at above count as
  // ext without being in this array, so it can't stand in for fieldIsExt.
  EXPECT_EQ(table("user_feedback").FExtName, (TExtNameArray{"user_id", "kind", "status", "", ""}));
  EXPECT_EQ(table("ac_period_end_summary").FExtName, (TExtNameArray{"code_id", "code_text", "jie_0", "dai_0", "ojie_0"}));
  int ptd = db.getTableIndex("plus_table_data");
  for (const char* f : {"month", "day", "plus_id", "functionmd5"}) EXPECT_TRUE(db.fieldIsExt(ptd, f)) << f;
  EXPECT_TRUE(table("plus_soft").fields[19].isD);  // info
  EXPECT_EQ(table("plus_soft").fields[19].name, "info");

  // Every table with parent_client_sn has a tree style, but the reverse doesn't hold: shop_user
  // and config_data have style 1 without that column.
  const std::set<std::string> tree1 = {"shop_user", "manage_access", "config_data", "ac_account_item", "ac_cashflow",
                                       "ac_carry_over_dim", "conf_department", "conf_custom", "conf_supplier"};
  for (size_t i = 1; i < db.Tables.size(); ++i) {
    const TDovTable& t = db.Tables[i];
    int expected = t.Name == "ac_code" ? 2 : tree1.contains(t.Name) ? 1 : 0;
    EXPECT_EQ(t.treeStyle, expected) << t.Name;
  }
}

TEST_F(SchemaTest, TableIndexLookups) {
  const TDovDatabase& db = g_database;
  // Lookup by name ignores case but doesn't trim, unlike hasField and fieldIsExt.
  EXPECT_EQ(db.getTableIndex("AC_CODE"), 16);
  EXPECT_EQ(db.getTableIndex(" ac_code"), 0);
  EXPECT_EQ(db.getTableIndex(""), 0);
  EXPECT_EQ(db.getTableIndex(cs_ac_memo), 21);
  EXPECT_EQ(db.getTableIndex(cs_fa_ledger), 32);
  EXPECT_EQ(db.getTableIndex(cs_ac_document_main), 30);
  // A valid scene number doesn't guarantee a table; these scenes resolve to the empty entry 0.
  for (TCashSceneStyle s : {cs_user_actions, cs_plus_shop_year, cs_shop_year_unkown_4, cs_none, cs_max})
    EXPECT_EQ(db.getTableIndex(s), 0) << int(s);
  EXPECT_EQ(db.getTableIndex(uint16_t(cs_ac_memo)), 21);
  EXPECT_EQ(db.getTableIndex(uint16_t(117)), 0);
  EXPECT_EQ(db.getTableIndex(uint16_t(60000)), 0);
}

TEST_F(SchemaTest, TypeDictionaryAndShopYear) {
  TDovDatabase& db = g_database;
  // Types come back in lower case, and an unknown table or field gives text. The result therefore
  // can't tell whether a field exists; hasField answers that.
  EXPECT_EQ(db.getFiledDataTyle("ac_code", "level"), "integer");
  EXPECT_EQ(db.getFiledDataTyle("ac_code", "code"), "text");
  EXPECT_EQ(db.getFiledDataTyle("AC_CODE", "LEVEL"), "integer");
  EXPECT_EQ(db.getFiledDataTyle(" ac_code", "level"), "text");  // not trimmed
  EXPECT_EQ(db.getFiledDataTyle("ac_code", "nothing"), "text");
  EXPECT_TRUE(db.hasField(" AC_CODE ", "Code"));
  EXPECT_FALSE(db.hasField("ac_code", ""));
  EXPECT_FALSE(db.hasField("ac_code", "nothing"));
  EXPECT_TRUE(db.hasField("ac_code", "parent_client_sn"));

  // The same answers from the tables when no dictionary is installed.
  auto dict = std::move(db.fieldType);
  EXPECT_EQ(db.getFiledDataTyle("ac_code", "level"), "integer");
  EXPECT_EQ(db.getFiledDataTyle("ac_code", "nothing"), "text");
  EXPECT_TRUE(db.hasField(" AC_CODE ", "Code"));
  EXPECT_FALSE(db.hasField("no_table", "code"));
  // The dictionary was moved out of the global schema, so it goes back before the remaining
  // checks.
  db.fieldType = std::move(dict);

  struct Case { const char* table; int32_t shop; uint16_t year; bool ok; int32_t shopAfter; uint16_t yearAfter; };
  // The call fits shop and year to the table's level: level 1 zeroes both, level 2 keeps the shop
  // and zeroes the year, and level 3 needs both. On failure the arguments stay as they came, as
  // with config_data, shop 0 and year 2024. For level 3 the years 1999 and 3000 are refused.
  const Case cases[] = {
      {"user", 5, 2024, true, 0, 0},          {"config_data", 5, 2024, true, 5, 0},
      {"config_data", 0, 2024, false, 0, 2024}, {"ac_code", 5, 2024, true, 5, 2024},
      {"ac_code", 5, 1999, false, 5, 1999},    {"ac_code", 5, 3000, false, 5, 3000},
      {"ac_code", 0, 2024, false, 0, 2024},    {"no_table", 5, 2024, false, 5, 2024},
  };
  for (const Case& c : cases) {
    int32_t shop = c.shop;
    uint16_t year = c.year;
    EXPECT_EQ(db.getConShopIdAndYear(c.table, shop, year), c.ok) << c.table;
    EXPECT_EQ(shop, c.shopAfter) << c.table;
    EXPECT_EQ(year, c.yearAfter) << c.table;
  }
}

TEST_F(SchemaTest, SqlTexts) {
  EXPECT_EQ(table("jsfile").toCreateNewTableSql(0, 0),
            "CREATE TABLE jsfile(id INTEGER ,text TEXT  DEFAULT \"\",sn TEXT  DEFAULT \"\",created_at TEXT  DEFAULT "
            "\"\",updated_at INTEGER  DEFAULT 0,deleted_at INTEGER  DEFAULT 0,version INTEGER  DEFAULT 1,client_sn "
            "INTEGER  DEFAULT 0,client_updated_key INTEGER  DEFAULT 0);");
  // jsfile is level 1, so a shop id doesn't fit it and no SQL is produced.
  EXPECT_EQ(table("jsfile").toCreateNewTableSql(5, 0), "");
  const TDovTable& aux = table("ac_beginbalance_aux");
  std::string idx = aux.toCreateAllIndexSql(5, 2024);
  EXPECT_TRUE(idx.starts_with("CREATE UNIQUE INDEX IF NOT EXISTS ac_beginbalance_aux_active2 ON ac_beginbalance_aux "
                              "(balance_id, aux_type, item_id, item_name) WHERE deleted_at=0;CREATE INDEX"))
      << idx;
  EXPECT_TRUE(idx.ends_with("CREATE INDEX IF NOT EXISTS ac_beginbalance_aux_index_client_sn ON ac_beginbalance_aux "
                            "(client_sn);CREATE INDEX IF NOT EXISTS ac_beginbalance_aux_index_client_updated_key ON "
                            "ac_beginbalance_aux (client_updated_key);"));
  EXPECT_EQ(aux.toCreateAllIndexSql(5, 0), "");
  EXPECT_EQ(aux.toCreateNewTableSql(0, 2024), "");
  // config_data is level 2: it needs a shop and refuses a year, so of these three calls only the
  // last yields SQL.
  EXPECT_EQ(table("config_data").toCreateNewTableSql(0, 0), "");
  EXPECT_EQ(table("config_data").toCreateNewTableSql(5, 2024), "");
  EXPECT_NE(table("config_data").toCreateNewTableSql(5, 0), "");
  EXPECT_EQ(g_database.Tables[0].toCreateNewTableSql(0, 0), "");

  const TDovTable& js = table("jsfile");
  // Position 0 is the id column, which gets no ALTER statement. Positions outside the field list,
  // including one just past the end, give the same empty result.
  EXPECT_EQ(js.toAlterColumnSql(0), "");
  EXPECT_EQ(js.toAlterColumnSql(-1), "");
  EXPECT_EQ(js.toAlterColumnSql(int32_t(js.fields.size())), "");
  EXPECT_EQ(js.toAlterColumnSql(1), "ALTER TABLE jsfile ADD COLUMN text TEXT DEFAULT '';");
  EXPECT_EQ(js.toAlterColumnSql(4), "ALTER TABLE jsfile ADD COLUMN updated_at INTEGER DEFAULT 0;");
  EXPECT_EQ(table("seller").toAlterColumnSql(2), "ALTER TABLE seller ADD COLUMN logo_id INTEGER DEFAULT '';");
  const TDovTable& dim = table("ac_carry_over_dim");
  EXPECT_EQ(dim.toAlterColumnSql(15), "ALTER TABLE ac_carry_over_dim ADD COLUMN over_month TEXT DEFAULT “”;");
  EXPECT_EQ(table("user").toAlterColumnSql(2), "ALTER TABLE user ADD COLUMN headerurl TEXT DEFAULT '';");

  // A blank column list or table name yields no statement at all, while a blank condition only
  // drops the WHERE clause.
  TDovIndex ix;
  ix.indexName = "a";
  ix.columnName = " ";
  EXPECT_EQ(ix.toCreateSql("t"), "");
  ix.columnName = "x";
  ix.whereSql = "  ";
  EXPECT_EQ(ix.toCreateSql("t"), "CREATE INDEX IF NOT EXISTS a ON t (x);");
  EXPECT_EQ(ix.toCreateSql(" "), "");
}

TEST_F(SchemaTest, EveryStatementRunsInSqlite) {
  // All tables share this database, and their CREATE TABLE text has no IF NOT EXISTS, so a
  // repeated table name would fail here.
  MemoryDb db;
  for (size_t i = 1; i < g_database.Tables.size(); ++i) {
    const TDovTable& t = g_database.Tables[i];
    std::string create = t.toCreateNewTableSql(shopFor(t), yearFor(t));
    ASSERT_FALSE(create.empty()) << t.Name;
    ASSERT_TRUE(db.exec(create));
    ASSERT_TRUE(db.exec(t.toCreateAllIndexSql(shopFor(t), yearFor(t))));
    // Both expressions evaluate against the created table.
    db.column("SELECT " + t.FIndexSelectField + " FROM " + t.Name);
    if (!t.FDataSelectField.empty()) db.column("SELECT " + t.FDataSelectField + " FROM " + t.Name);
  }
  for (size_t i = 1; i < g_database.Tables.size(); ++i) {
    const TDovTable& t = g_database.Tables[i];
    // Begins with a table that has only id and adds the other columns one at a time, the way an
    // existing database gains new columns. A new database for each table keeps it apart from the
    // full tables created above.
    MemoryDb bare;
    ASSERT_TRUE(bare.exec("CREATE TABLE " + t.Name + "(id INTEGER);"));
    for (size_t p = 0; p < t.fields.size(); ++p) {
      std::string alter = t.toAlterColumnSql(int32_t(p));
      if (p == 0) EXPECT_EQ(alter, "");
      else ASSERT_TRUE(bare.exec(alter)) << t.Name;
    }
  }
}

namespace {
// One inserted row and the packed texts expected from it. data stays empty for a table that has no
// data expression.
struct ExprCase {
  const char* table;
  const char* insert;  // column list and values
  const char* index;   // expected index text
  const char* data;    // expected data text
};

// Works on the schema as currently loaded, so a caller that changes a switch must reload first. A
// new database for each case leaves exactly one row to select, and columns that the insert omits
// take their defaults from the CREATE TABLE text.
void checkExpressions(const std::vector<ExprCase>& cases) {
  for (const ExprCase& c : cases) {
    MemoryDb db;
    const TDovTable& t = g_database.Tables[g_database.getTableIndex(c.table)];
    ASSERT_TRUE(db.exec(t.toCreateNewTableSql(shopFor(t), yearFor(t))));
    ASSERT_TRUE(db.exec(std::string("INSERT INTO ") + c.table + " " + c.insert));
    EXPECT_EQ(db.column("SELECT " + t.FIndexSelectField + " FROM " + c.table), std::vector<std::string>{c.index})
        << c.table << " " << c.insert;
    if (t.FDataSelectField.empty()) {
      // With no expression to run, this checks the case itself, so that an expected text can't be
      // silently ignored.
      EXPECT_STREQ(c.data, "") << c.table;
    } else {
      EXPECT_EQ(db.column("SELECT " + t.FDataSelectField + " FROM " + c.table), std::vector<std::string>{c.data})
          << c.table << " " << c.insert;
    }
  }
}
}  // namespace

TEST_F(SchemaTest, PackedRowExpressionsCompact) {
  // Compact mode leaves out parts that hold an empty or default value. In the first row client_sn
  // is unset, so E falls back to the id, 3; in the second it is 9 and wins. S appears only when
  // is_stop is set. For ac_code, level 2 gives L2 but level 1 gives nothing, and number_unit '0'
  // is dropped. Negative amounts survive, as in jie:-5, yet type -1 is dropped. The tables_meta
  // value a|b is wrapped in d tags, which sets its bar apart from the separators.
  checkExpressions({
      {"ac_memo", "(id,text,user_code,is_stop,updated_at) VALUES (3,'备注','',1,77)", "I3|E3|T备注|S|A77", ""},
      {"ac_memo", "(id,client_sn,client_updated_key,text,user_code,is_stop) VALUES (4,9,5,'','U1',0)", "I4|E9|B5|UU1",
       ""},
      {"jsfile", "(id,text,sn,updated_at) VALUES (1,'a','x.js',2)", "I1|E1|Cx.js|Ta|A2", "I1|E1|sn:x.js"},
      {"jsfile", "(id,text,sn) VALUES (2,'','')", "I2|E2", "I2|E2"},
      {"plus_group", "(id,code,name,ico,status,tables_meta) VALUES (1,'g1','G','i',2,'a|b')",
       "I1|E1|Cg1|TG|tables_meta:<d>a|b</d>", "I1|E1|code:g1|name:G|ico:i|sort:999|status:2"},
      {"ac_code", "(id,code,title,level,parent_id,parent_client_sn,is_number_price,number_unit,fx) "
                  "VALUES (7,'100101','现金',2,6,66,1,'0',0)",
       "I7|E7|C100101|P6|F66|T现金|L2|np:1", "I7|E7"},
      {"ac_code", "(id,code,level,is_number_price,dim_item,content) VALUES (8,'1001',1,0,'d','c')",
       "I8|E8|C1001|dim_item:d", "I8|E8|content:c"},
      {"ac_subledger", "(id,month,ac_code_id,jie,dai,yue,memo) VALUES (1,3,12,-5,0,-7,'m')",
       "I1|E1|month:3|ac_code_id:12|jie:-5", "I1|E1|memo:m|yue:-7"},
      {"ac_subledger", "(id,month,jie,dai,yue,type) VALUES (2,0,0,9,0,-1)", "I2|E2|dai:9", "I2|E2"},
  });
}

TEST_F(SchemaTest, PackedRowExpressionsWithoutCompactMode) {
  // The switch affects the expressions only when they are rebuilt, so the reload has to follow it.
  setM5Enabled(0);
  LoadDatabaseSchema();
  // Without compact mode B and A are written even at 0, and C and T even when empty. Other parts
  // stay conditional: the first row has no U for its empty user_code, level 1 still gives no L,
  // and the ac_subledger row shows jie as its only amount.
  checkExpressions({
      {"ac_memo", "(id,text,user_code,is_stop,updated_at) VALUES (3,'备注','',1,77)", "I3|E3|B0|T备注|S|A77", ""},
      {"ac_memo", "(id,client_sn,client_updated_key,text,user_code,is_stop) VALUES (4,9,5,'','U1',0)",
       "I4|E9|B5|T|UU1|A0", ""},
      {"jsfile", "(id,text,sn) VALUES (2,'','')", "I2|E2|B0|C|T|A0", "I2|E2"},
      {"plus_group", "(id,code,name) VALUES (1,'','')", "I1|E1|B0|C|T|A0", "I1|E1|sort:999"},
      {"ac_code", "(id,code,level,is_number_price) VALUES (8,'1001',1,2)", "I8|E8|B0|C1001|T|np:2|A0", "I8|E8"},
      {"ac_subledger", "(id,jie) VALUES (1,-5)", "I1|E1|B0|jie:-5|A0", "I1|E1"},
  });
}
