/*
 * Exercises two kinds of script helper. The query unit holds the latest web and where pair and
 * hands it out once after a short wait. The table functions turn a page path into a group and
 * plugin name, then decide whether that plugin may read or write a table.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/clock.h"
#include "script/fix_table.h"
#include "script/query_unit.h"

TEST(QueryUnit, LatestQueryOncePerTick) {
  TFakeClock clock;
  TQueryUnit q;
  q.init();
  std::string web, where;
  EXPECT_FALSE(q.useQuery(web, where));
  EXPECT_TRUE(web.empty() && where.empty());

  // The pair is ready once more than one millisecond has passed since this call: 0 and 1 elapsed
  // give false, 2 gives true. If the second newWhere restarted the wait, the read right after it
  // would fail.
  q.newWhere("w1", "a=1");
  EXPECT_FALSE(q.useQuery(web, where));  // same millisecond
  clock.Advance(1);
  EXPECT_FALSE(q.useQuery(web, where));  // next millisecond
  clock.Advance(1);
  q.newWhere("w2", "a=2");  // replaces, no new stamp
  EXPECT_TRUE(q.useQuery(web, where));
  EXPECT_EQ(web, "w2");
  EXPECT_EQ(where, "a=2");
  clock.Advance(5);
  EXPECT_FALSE(q.useQuery(web, where));  // handed out once
  EXPECT_TRUE(where.empty());
}

TEST(FixTables, Identity) {
  struct Case {
    const char* path;
    bool ok;
    const char* group;
    const char* name;
  };
  // Folder case and the text after "?" do not count, and only the last extension is cut, so
  // "x.y.html" gives "x.y" while ".hidden" stays whole.
  const Case cases[] = {
      {"D:\\x\\Plus\\HTML\\Fix\\FA_Card.html?id=3", true, "fix", "fa_card"},
      {"plus/html/fix/fa_card.html?id=3", true, "fix", "fa_card"},
      {"plus/html/fix/sub/x.y.html", true, "fix", "x.y"},
      {"/fix/a.html", false, "", "a"},
      {"a.html", false, "", ""},
      {"fix/.hidden", true, "fix", ".hidden"},
  };
  for (const Case& c : cases) {
    std::string g, n;
    EXPECT_EQ(pluginIdentityFromPath(c.path, g, n), c.ok) << c.path;
    EXPECT_EQ(g, c.group) << c.path;
    if (c.ok) {
      EXPECT_EQ(n, c.name) << c.path;
    }
  }
  TFixTableMeta m;
  EXPECT_TRUE(getFixTableMeta(" PLUS_FA_Snapshot ", m));
  EXPECT_EQ(m.tableName, "plus_fa_snapshot");
  EXPECT_EQ(m.ownerPlugin, "fix_support");
  EXPECT_EQ(m.kind, 1);
  EXPECT_EQ(m.alias, 13);
  // A failed lookup must also overwrite the output, which still holds the snapshot's owner and
  // alias 13.
  EXPECT_FALSE(getFixTableMeta("plus_crm", m));
  EXPECT_EQ(m.groupCode, "fix");
  EXPECT_TRUE(m.ownerPlugin.empty());
  EXPECT_EQ(m.alias, 0);
}

TEST(FixTables, Decisions) {
  struct Case {
    const char* group;
    const char* plugin;
    const char* table;
    bool write;
    bool allowed;
    const char* message;
  };
  const Case cases[] = {
      {" Fix ", " FA_Ledger ", "plus_fa_ledger", true, true, ""},
      {"fix", "fa_ledger", "plus_fa_use_hist", false, true, ""},
      {"fix", "fa_count", "plus_fa_ledger", false, false, "同组私表禁止直写"},
      {"fix", "fa_count", "plus_fa_ledger", true, false, "同组私表禁止直写"},
      {"fix", "fa_depr", "plus_fa_snapshot", true, false, "组内服务表禁止直写"},
      {"fix", "fa_depr", "plus_fa_snapshot", false, true, ""},
      {"fix", "fa_depr", "plus_crm_list", true, false, "跨组请求已拒绝"},
      {"crm", "crm_main", "plus_fa_asset_key", true, false, "跨组请求已拒绝"},
      {"crm", "crm_main", "plus_fa_asset_key", false, false, "跨组请求已拒绝"},
      {"crm", "crm_main", "plus_crm_list", true, true, ""},
      {"fix", "", "plus_fa_ledger", false, false, "缺少调用身份"},
      {"", "x", "plus_crm_list", false, false, "缺少调用身份"},
  };
  for (const Case& c : cases) {
    // Starts non-empty so that an allowed call has to clear the message.
    std::string msg = "old";
    EXPECT_EQ(checkFixTableWrite(c.group, c.plugin, c.table, c.write, msg), c.allowed) << c.group << c.table;
    EXPECT_EQ(msg, c.message) << c.group << c.table;
  }
}
