/*
 * Builds the plain texts the console shows for hit regions, a shop, cached rows and branches. The
 * functions keep no state: they read what is passed in and return a new string, and region records
 * come through the lookup the caller supplies. The cache row and branch details are collected as
 * lines, and each line passes through oneLineText before joinLines, so that one entry stays one
 * line whatever its values contain.
 */
#include "app/window/console_texts.h"

#include "runtime/number_text.h"
#include "runtime/utf.h"
#include "runtime/whole_text.h"

namespace {

// A uint32_t argument would match both overloads equally well and not compile; cast it to one of
// the two, as the callers below do where needed.
std::string IntText(uint64_t v) { return std::to_string(v); }
std::string IntText(int32_t v) { return std::to_string(v); }

// The region's element id in brackets, when the region is registered.
std::string regionSuffix(const TVclLookup& lookup, const std::string& id) {
  // An empty ID in the returned record means no such region. A registered region whose element has
  // no id still gives "()".
  const THtmlVcl vcl = lookup(id);
  return vcl.ID.empty() ? std::string() : "(" + vcl.domBase.ID + ")";
}

}  // namespace

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The separator goes before every line but the first, so the text has no trailing CR LF and an
    // empty list gives an empty text.
    if (i) out += kCrLf;
    out += lines[i];
  }
  return out;
}

// The lookup must be callable, as an empty std::function throws. The regions are looked up at the
// time of the call, so an id whose region has gone since the mouse event is still shown, just
// without its suffix.
std::string curVclText(const TVclLookup& lookup, const std::string& overID, const std::string& downID,
                       const std::string& upID, float x, float y, const std::string& clickID) {
  std::string s = "当前焦点DOM信息: x=" + FloatToText15(x) + "    y=" + FloatToText15(y);
  // The std::string wrapper is needed: two C strings cannot be added with +.
  s += kCrLf + std::string("鼠标移动移动所在DOM：") + overID + regionSuffix(lookup, overID);
  s += kCrLf + std::string("鼠标移动按下所在DOM：") + downID + regionSuffix(lookup, downID);
  s += kCrLf + std::string("鼠标移动弹起所在DOM：") + upID + regionSuffix(lookup, upID);
  s += kCrLf + std::string("鼠标单击VCL：");
  // Shows the id of the clicked region's element, not clickID itself; an unregistered region
  // leaves the label blank.
  if (const THtmlVcl clicked = lookup(clickID); !clicked.ID.empty()) s += clicked.domBase.ID;
  s += kCrLf + std::string("over的值");
  // Each value is followed by the separator, the last one too: "a" and "b" read "a / b / ".
  if (const THtmlVcl over = lookup(overID); !over.ID.empty())
    for (const std::string& v : over.value) s += v + " / ";
  return s;
}

std::string allVclListText(const THtmlVclArray& regions) {
  std::vector<std::string> lines;
  lines.reserve(regions.size());
  for (size_t i = 0; i < regions.size(); ++i) lines.push_back("[" + std::to_string(i) + "]" + regions[i].ID);
  return joinLines(lines);
}

std::string allVclDetailText(const THtmlVcl& vcl) {
  std::string s = "组件ID：" + vcl.ID;
  s += kCrLf + std::string("组件类型：") + std::string(htmlVclClassifyName(vcl.vclClassify));
  s += kCrLf + std::string("区域位置：") + vcl.area.asString();
  s += kCrLf + std::string("所在DOM：");
  // Without an element the text ends at the heading above.
  if (vcl.domIsNotNull()) {
    s += kCrLf + std::string("    标签名称:") + vcl.domBase.LabelName;
    s += kCrLf + std::string("    标签ID:") + vcl.domBase.ID;
  }
  return s;
}

std::string shopText(const TShop& shop) {
  const std::pair<const char*, std::string> fields[] = {
      {"id", IntText(shop.id)},
      {"seller_id", IntText(shop.seller_id)},
      {"name", shop.name},
      {"sn", shop.sn},
      {"logo_id", IntText(shop.logo_id)},
      {"manage_wx_user", IntText(shop.manage_wx_user)},
      {"manage_user", IntText(shop.manage_user)},
      {"beginusertime", shop.beginusertime},
      {"is_stop", IntText(shop.is_stop)},
      {"workYear", IntText(int32_t(shop.workYear))},
      {"workMonth", IntText(int32_t(shop.workMonth))},
  };
  std::string s;
  // Unlike joinLines, this ends the last line with CR LF too.
  for (const auto& [name, value] : fields) s += std::string("【") + name + "】 " + value + kCrLf;
  return s;
}

std::string prevDocumentIdText(int32_t id) { return "前一张正常浏览凭证的ID：" + IntText(id); }

// Example: hint "pre:list.", prefixLength 4, tag 100 and itemText "[2]" give "list.", then "list",
// then "list[2]". The length counts bytes of the std::string.
std::string dataItemPath(const std::string& hint, size_t prefixLength, int32_t tag, const std::string& itemText) {
  // The size test comes first because substr throws when its start lies past the end.
  std::string path = hint.size() > prefixLength ? hint.substr(prefixLength) : std::string();
  if (tag == 100) {
    if (!path.empty()) path.pop_back();
    path += itemText;
  }
  return path;
}

std::string oneLineText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The pair is tested before the single characters, or CR LF would become two spaces. Working
    // on bytes is fine for UTF-8, whose multi-byte characters contain no ASCII bytes.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else if (c == '\r' || c == '\n' || c == '\t') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string cashNodeText(const TCashDataNode& row) {
  const TCashDataNodeN& d = row.d;
  const uint16_t flag = d.base.flag;
  std::string flags = "标志：";
  if (flag & cdf_DataStale) flags += "待更新 ";
  if (flag & cdf_ClientDeleted) flags += "客户端删除 ";
  if (flag & cdf_ServerDropped) flags += "服务器通知删除 ";
  if (flag & cdf_PostAbandoned) flags += "服务器更新失败 ";
  // The brackets group the kinds of local edit; several flags can be set at once, and their words
  // then follow one another.
  if (row.isClientEdited()) {
    flags += "[";
    if (flag & cdf_ClientAdd) flags += "新增";
    if (flag & cdf_ClientEdit) flags += "修改";
    if (flag & cdf_ClientDelete) flags += "删除";
    if (flag & cdf_IndexOnlyEdit) flags += " 父层级变动";
    flags += "] ";
  }
  if (flag & cdf_QueuedForPost) flags += "待提交同步 ";

  const TCashDataStr& s = row.strValue;
  std::vector<std::string> lines = {
      "数据ID：" + IntText(d.base.id),
      "数据SN：" + IntText(d.base.sn),
      "server_updated_at：" + IntText(d.base.server_updated_at),
      "client_updated_at：" + IntText(d.base.client_updated_at),
      flags,
      d.base.is_stop == 1 ? "检索is_stop：停用" : "检索is_stop：正常",
      "==================",
      "level=" + IntText(d.level.level),
      "parent_id=" + IntText(d.level.parent_id),
      "p_sn=" + IntText(d.level.p_sn),
      "child_count=" + IntText(int32_t(d.level.child_count)),
      "检索code：(" + IntText(d.level.code) + ")" + s.level_code,
      "==================",
      "text：(" + IntText(d.fetch.text) + ")" + s.fetch_text,
      "user_code：(" + IntText(d.fetch.user_code) + ")" + s.fetch_user_code,
  };
  // Labels count from 1 and the arrays from 0, so ext[0] is shown as ext_1.
  for (size_t i = 0; i < 5; ++i)
    lines.push_back("检索ext_" + std::to_string(i + 1) + "：(" + IntText(d.fetch.ext[i]) + ")" + s.fetch_ext[i]);
  lines.push_back("==================");
  lines.push_back("index_more：" + s.index_more);
  // The JSON text is shown either way; a row that fails the check gets the other label and no
  // number.
  lines.push_back(row.checkDataIsCanUse() ? "数据：(" + IntText(d.data.json) + ")" + s.data_json
                                          : "数据(未验签)：" + s.data_json);
  // Must run before the join, as afterwards it would also turn the separators between the lines
  // into spaces.
  for (std::string& line : lines) line = oneLineText(line);
  return joinLines(lines);
}

std::string plusBranchText(const TPlusDebugBranch& branch) {
  std::vector<std::string> lines = {"水位 " + branch.water, "场景 " + IntText(branch.scene),
                                    "更新号 " + IntText(branch.updateKey),
                                    "行数 " + std::to_string(branch.rows.size())};
  for (const TPlusDebugRow& r : branch.rows) lines.push_back(IntText(r.id) + "  " + r.code + "  " + r.text);
  for (std::string& line : lines) line = oneLineText(line);
  return joinLines(lines);
}

std::string cacheRowItemText(int32_t id, const std::string& text) { return IntText(id) + ":" + utf8Copy(text, 0, 20); }

std::string plusBranchItemText(const TPlusDebugBranch& branch) {
  return branch.water + "  行数=" + std::to_string(branch.rows.size()) + "  key=" + IntText(branch.updateKey);
}
