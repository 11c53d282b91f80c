/*
 * Decides whether a plug-in may touch a table. A page path gives the caller's group and name, the
 * static rows give a table's owner and kind, and checkFixTableWrite compares the two. Tables
 * outside the rows are open to other groups but refused to group "fix".
 */
#include "script/fix_table.h"

#include <array>

#include "runtime/file_info.h"
#include "script/script_util.h"

namespace {
struct TFixRow {
  const char* name;
  const char* owner;
  int32_t kind;
};
// A row's position gives its alias, 1 for the first and 13 for the last, so inserting or moving a
// row renumbers others.
constexpr std::array<TFixRow, 13> kTables = {{
    {"plus_fa_ledger", "fa_ledger", 0},
    {"plus_fa_count", "fa_count", 0},
    {"plus_fa_count_line", "fa_count", 0},
    {"plus_fa_label", "fa_label", 0},
    {"plus_fa_depr", "fa_depr", 0},
    {"plus_fa_dispose", "fa_dispose", 0},
    {"plus_fa_use_hist", "fa_ledger", 0},
    {"plus_fa_count_item", "fa_count", 0},
    {"plus_fa_depr_base", "fa_depr", 0},
    {"plus_fa_dispose_base", "fa_dispose", 0},
    {"plus_fa_asset_key", "fix_support", 1},
    {"plus_fa_action_claim", "fix_support", 1},
    {"plus_fa_snapshot", "fix_support", 1},
}};
}  // namespace

bool pluginIdentityFromPath(std::string_view path, std::string& group, std::string& name) {
  group.clear();
  name.clear();
  std::string p = slashPath(jsLowerTrim(path));
  const size_t q = p.find('?');
  if (q != std::string::npos) p.resize(q);
  const size_t marker = p.find("plus/html/");
  // The marker is 10 characters long. "x/plus/html/fix/fa_label/list.html" leaves
  // "fix/fa_label/list.html", hence group "fix" and name "list".
  const std::string rest = marker == std::string::npos ? p : p.substr(marker + 10);
  const size_t slash = rest.find('/');
  if (slash == std::string::npos || slash < 1) return false;
  group = rest.substr(0, slash);
  name = rest.substr(rest.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return !group.empty() && !name.empty();
}

bool getFixTableMeta(std::string_view tableName, TFixTableMeta& meta) {
  meta = TFixTableMeta{};
  meta.tableName = jsLowerTrim(tableName);
  meta.groupCode = "fix";
  for (size_t i = 0; i < kTables.size(); ++i)
    if (meta.tableName == kTables[i].name) {
      meta.ownerPlugin = kTables[i].owner;
      meta.kind = kTables[i].kind;
      meta.alias = static_cast<int32_t>(i) + 1;
      return true;
    }
  return false;
}

bool checkFixTableWrite(std::string_view groupIn, std::string_view pluginIn, std::string_view table, bool isWrite,
                        std::string& message) {
  message.clear();
  const std::string group = jsLowerTrim(groupIn), plugin = jsLowerTrim(pluginIn);
  TFixTableMeta meta;
  const bool fixTable = getFixTableMeta(table, meta);
  auto refuse = [&](const char* text) {
    message = text;
    return false;
  };
  if (group.empty() || plugin.empty()) return refuse("缺少调用身份");
  if (fixTable && group != "fix") return refuse("跨组请求已拒绝");
  if (fixTable && meta.kind == 1) return isWrite ? refuse("组内服务表禁止直写") : true;
  // isWrite plays no part here: a private table is closed to the group's other plug-ins for
  // reading as well.
  if (fixTable) return plugin == meta.ownerPlugin ? true : refuse("同组私表禁止直写");
  if (group == "fix") return refuse("跨组请求已拒绝");
  return true;
}
