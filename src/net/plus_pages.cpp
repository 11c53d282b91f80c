/*
 * Ties plug-in pages to the rest of the client by deriving a group and a page name from paths that
 * contain "plus/html/". The functions that add page context to server calls and to packed rows
 * share this split, so both leave their text untouched for other pages. The table check decides
 * from the table and page names alone. The remaining functions open a page, announce a plug-in
 * file that is on disk, or send and read plug-in server messages. Nothing is remembered between
 * calls.
 */
#include "net/plus_pages.h"

#include <nlohmann/json.hpp>

#include "net/ajax.h"
#include "net/net_hooks.h"
#include "net/net_paths.h"
#include "net/server_data.h"
#include "runtime/file_info.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "runtime/utf.h"

using json = nlohmann::ordered_json;

namespace {
struct TOwnedTable {
  const char* table;
  const char* owner;
};
// The table being checked is lower-cased before the comparison, so entries here and in the prefix
// list must be lower case to match.
constexpr TOwnedTable kOwnedTables[] = {
    {"plus_ysf_match", "ar_clear"},  {"plus_ysf_open", "ar_clear"},   {"plus_ysf_due", "ar_clear"},
    {"plus_ysf_bill", "ar_pay"},     {"plus_ysf_plan", "ar_due"},     {"plus_ysf_age_in", "ar_age"},
    {"plus_ysf_age_snap", "ar_age"}, {"plus_ysf_board", "ar_board"}, {"plus_ysf_follow", "ar_board"},
};
constexpr const char* kRefusedPrefixes[] = {"plus_psi_", "plus_cn_", "plus_fix_"};

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool parseJsonText(const std::string& text, json& out) {
  // With exceptions turned off, bad text yields a discarded value, which callers see as false.
  out = json::parse(text, nullptr, false);
  return !out.is_discarded();
}
}  // namespace

std::string normalizePlusPath(std::string_view path) {
  return utf8LowerCase(TrimBlanks(slashPath(path)));
}

bool splitPlusHtmlPath(std::string_view path, std::string& group, std::string& name) {
  group.clear();
  name.clear();
  std::string p = normalizePlusPath(path);
  // The query is cut first, so a slash or dot inside it cannot be taken for part of the page name.
  if (std::size_t q = p.find('?'); q != std::string::npos) p.resize(q);
  std::size_t at = p.find("plus/html/");
  if (at == std::string::npos) return false;
  std::string rest = p.substr(at + 10);
  std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  std::string g = rest.substr(0, slash);
  rest.erase(0, slash + 1);
  // Folders between group and file are dropped and the name ends at its first dot:
  // "Plus/html/GL/sub/Foo.min.html?x=1" gives group "gl" and name "foo".
  std::string n = rest.substr(rest.rfind('/') == std::string::npos ? 0 : rest.rfind('/') + 1);
  n = n.substr(0, n.find('.'));
  if (g.empty() || n.empty()) return false;
  group = std::move(g);
  name = std::move(n);
  return true;
}

void appendPlusHostParams(std::string_view callName, std::string_view hostPagePath, std::string& query) {
  std::string group, name;
  if (!splitPlusHtmlPath(hostPagePath, group, name)) return;
  // Separators and case are unified before the prefix test, so "Plus/Save" counts as a "plus\"
  // call.
  std::string call = utf8LowerCase(backslashPath(TrimBlanks(callName)));
  if (!startsWith(call, "plus\\") && !startsWith(call, "acdocument\\gl")) return;
  query += "&host_html=" + std::string(hostPagePath) + "&cp=" + name + "&cg=" + group + "&caller=" + name +
           "&host_cp=" + name + "&host_cg=" + group;
}

void setPlusPageParams(std::string_view pagePath, std::string& packedText) {
  std::string group, name;
  if (!splitPlusHtmlPath(pagePath, group, name)) return;
  setPackValue(packedText, "cp", name);
  setPackValue(packedText, "cg", group);
}

bool plusTableWriterAllowed(std::string_view tableName, std::string_view pageName) {
  std::string table = asciiLowerCase(TrimBlanks(tableName));
  // Without a page name, a table only needs a non-blank name, and owned tables pass too.
  if (pageName.empty()) return !table.empty();
  // An owned table is settled here: "plus_ysf_bill" passes for "ar_pay" and fails for "ar_due".
  // Other tables go on to the prefix test, which refuses "plus_cn_x" to a named page.
  for (const TOwnedTable& t : kOwnedTables)
    if (table == t.table) return asciiSameText(pageName, t.owner);
  for (const char* prefix : kRefusedPrefixes)
    if (startsWith(table, prefix)) return false;
  return true;
}

void openOnePlusHtml(std::string_view path, std::string_view params, bool asChild) {
  const TNetHooks& h = NetHooks();
  std::string url(TrimBlanks(path));
  if (url.empty()) {
    if (h.addOneToast) h.addOneToast("插件页面路径为空", 2, 3);
    return;
  }
  url = slashPath(url);
  // A path that already has a query, such as "a.html?x=1", gets the parameters after "&";
  // otherwise "?" starts the query.
  if (!params.empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + std::string(params);
  WriteLog("openOnePlusHtml " + url, "plus_save", 2);
  if (asChild) {
    if (h.nativeToChildHtml) h.nativeToChildHtml(url, kPlusChildWidth, kPlusChildHeight, kPlusChildAlign, "", true);
  } else if (h.nativeToWorkHtml) {
    h.nativeToWorkHtml(url);
  }
}

void notifyPlusFileReady(const std::string& name) {
  std::string path;
  // The name must resolve inside the "file/" folder and the file must exist, otherwise the page is
  // not told.
  if (!confinePath(netDataFolder() + "file/", name, path) || !fileExists(path)) return;
  netCallPageFunction("OnPlusReady", {"plus_wqf", path});
}

void updateServerPlus(int32_t fileID, int32_t id, const std::string& plusName, int32_t style) {
  if (fileID <= 0) return;
  ajax("plus/updatePlus",
       buildServerQueryParams() + "&fileID=" + std::to_string(fileID) + "&id=" + std::to_string(id) +
           "&plusname=" + plusName + "&style=" + std::to_string(style),
       [](const std::string&) {});  // the reply's id is not used further
}

void AccountPlusTableCallBack(const std::string& reply) {
  json outer, inner;
  if (!parseJsonText(reply, outer) || !outer.is_object()) return;
  // The reply is JSON whose data text is JSON again, so both layers must parse to objects before
  // "d" is read.
  if (!parseJsonText(getAjaxDataText(reply), inner) || !inner.is_object()) return;
  const std::string d = getJsonText(&inner, "d", "");
  // Text after the first "|" is logged: "1|done" gives "done", and a text without a bar gives an
  // empty info.
  const std::size_t bar = d.find('|');
  WriteLog("AccountPlusTableCallBack 3 info=" + (bar == std::string::npos ? std::string() : d.substr(bar + 1)),
           "插件服务器公式计算", 2);
}
