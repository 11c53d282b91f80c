/*
 * Turns the name in a call text into a numeric id, and a period id into months and wording. The
 * function list is one literal text that parseFunctionTable cuts into a map when
 * ReportFunctionTable is first called; GetFunctionId strips a call text down to its bare name and
 * looks it up there. The two character tests decide what a formula scan takes for a call, so a
 * name in the list has to consist of characters IsFunctionNameChar accepts. The four period
 * functions each read one column of the row periodRow picks, which keeps months and wording in
 * step.
 */
#include "report/formula/report_functions.h"

#include "runtime/int_text.h"
#include "runtime/utf.h"

namespace {
// Entries "name/id/tip" separated by ";". The pieces after the list functions' tips are
// explanations, not entries: the parse skips them (no second "/", or no number between).
constexpr const char* kFunctionTableText =
    "工作年度              /1001/作用：获取当前账簿工作期间的年份;"
    "工作月份              /1002/作用：获取当前账簿工作期间的月份;"
    "工作月份天数          /1003/作用：获取当前账簿工作期间的月份的天数;"
    "公司全名称            /1004/作用：获取当前账簿公司全名称;"
    "期间字样              /1005/作用：按当前报表期间返回本月/本期/本年;"
    "报表类型字样          /1006/作用：按当前报表期间返回月报/季报/半年报/年报;"
    "纳税人识别号          /1007/作用：获取当前账套纳税人识别号，未设置则返回空;"
    "税款所属期起          /1008/作用：当前报表期间所属期起始日;"
    "税款所属期止          /1009/作用：当前报表期间所属期结束日;"
    "借方发生额            /2011/用于查询一个科目在一定时期内“记在借方”的金额总和;"
    "贷方发生额            /2012/用于查询一个科目在一定时期内“记在贷方”的金额总和;"
    "净发生额              /2013/自动帮你计算一个科目本期是净增加还是净减少;"
    "累计借方发生额        /2014/;"
    "累计贷方发生额        /2015/;"
    "累计净发生额          /2016/;"
    "科目借方余额          /2017/每个末级先轧余额,借方余额返回该额,贷方返回0,再合计;"
    "科目贷方余额          /2018/每个末级先轧余额,贷方余额返回该额,借方返回0,再合计;"
    "科目余额              /2019/;"
    "期初借方余额          /2021/每个末级先轧期初余额,只取借方;"
    "期初贷方余额          /2022/每个末级先轧期初余额,只取贷方;"
    "期初余额              /2023/;"
    "年初借方余额          /2024/每个末级先轧年初余额,只取借方;"
    "年初贷方余额          /2025/每个末级先轧年初余额,只取贷方;"
    "年初余额              /2026/;"
    "本期末级科目余额取借方/2027/每个末级先轧余额,借方余额返回该额,贷方返回0,再合计;"
    "本期末级科目余额取贷方/2028/每个末级先轧余额,贷方余额返回该额,借方返回0,再合计;"
    "期初末级科目余额取借方/2029/8月=期初表加1到7月,再按末级借方余额合计;"
    "期初末级科目余额取贷方/2030/8月=期初表加1到7月,再按末级贷方余额合计;"
    "年初末级科目余额取借方/2031/只读期初表,按末级借方余额合计;"
    "年初末级科目余额取贷方/2032/只读期初表,按末级贷方余额合计;"
    "现金流量              /4001/;"
    "现金流量年累计        /4002/;"
    "凭证对方分录合计      /101/;"
    "列表                  /201/列表锚点：$列表(场景名,显示字段)。参数1场景名(不带cs_前缀,即数据表名,"
    "ac_code取期末余额科目快照,其它场景读整表未删除数据),参数2本列显示字段;"
    "ac_code支持code/id/sn/title/name/fx 六个字段;"
    "列表取数              /202/$列表取数(取数字段):从列表当前行取该字段的值;"
    "取数字段与列表锚点的显示字段写法相同;"
    "树列表取数            /205/$树列表取数(取数字段):与列表取数在server端计算逻辑完全相同,仅前端按该列树形显示;"
    "列表列值              /203/$列表列值(列):取本行指定列的单元格值回填本列,前端计算;"
    "列号从1开始，只能引用同一列表行;"
    "列表合计              /204/$列表合计():对列表扩展行的本列求合计,前端渲染时计算;"
    "只合计数值单元格，文本单元格跳过;";

std::unordered_map<std::string, TFunctionMethod> parseFunctionTable(std::string_view text) {
  std::unordered_map<std::string, TFunctionMethod> table;
  while (!text.empty()) {
    const std::size_t semi = text.find(';');
    const std::string_view piece = text.substr(0, semi);
    text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
    const std::size_t slash1 = piece.find('/');
    if (slash1 == std::string_view::npos) continue;
    // The first two slashes separate the fields; later ones stay in the tip, as in "本月/本期/本年".
    const std::size_t slash2 = piece.find('/', slash1 + 1);
    if (slash2 == std::string_view::npos) continue;
    TFunctionMethod entry;
    entry.functionName = std::string(TrimBlanks(piece.substr(0, slash1)));
    // Text here that is no number counts as id 0 and drops the piece: "ac_code支持code/id/sn/..."
    // has "id" in this place.
    entry.FunID = TextToInt32Def(piece.substr(slash1 + 1, slash2 - slash1 - 1), 0);
    entry.functionTips = std::string(TrimBlanks(piece.substr(slash2 + 1)));
    if (entry.functionName.empty() || entry.FunID == 0) continue;
    // A repeated name keeps its first entry, because try_emplace leaves an existing key alone.
    table.try_emplace(entry.functionName, std::move(entry));
  }
  return table;
}

struct TPeriodRow {
  uint8_t first, last;
  const char* thisText;
  const char* kindText;
};

// Id 23 gives months 7 to 9 with "本期" and "季报"; id 3 gives 3 to 3 with "本月" and "月报".
TPeriodRow periodRow(uint8_t id) {
  if (id >= 1 && id <= 12) return {id, id, "本月", "月报"};
  switch (id) {
    case 21: return {1, 3, "本期", "季报"};
    case 22: return {4, 6, "本期", "季报"};
    case 23: return {7, 9, "本期", "季报"};
    case 24: return {10, 12, "本期", "季报"};
    case 31: return {1, 6, "本期", "半年报"};
    case 32: return {1, 12, "本年", "年报"};
    // Month 0 marks an invalid id. The texts are empty rather than null because the callers build
    // a std::string from them.
    default: return {0, 0, "", ""};
  }
}
}  // namespace

const std::unordered_map<std::string, TFunctionMethod>& ReportFunctionTable() {
  static const std::unordered_map<std::string, TFunctionMethod> table = parseFunctionTable(kFunctionTableText);
  return table;
}

int32_t GetFunctionId(std::string_view callText) {
  std::size_t pos = 0;
  char32_t cp;
  // pos ends up behind the decoded character, so a full-width prefix of several bytes is removed
  // whole.
  if (utf8Next(callText, pos, cp) && IsFunctionPrefix(cp)) callText.remove_prefix(pos);
  std::size_t cut = callText.find('(');
  if (cut == std::string_view::npos) cut = callText.find("（");
  // Without a parenthesis cut is npos and the whole rest is the name: "$借方发生额" and "借方发生额(1001)"
  // both give 2011.
  const std::string_view name = TrimBlanks(callText.substr(0, cut));
  if (name.empty()) return -1;
  const auto& table = ReportFunctionTable();
  const auto it = table.find(std::string(name));
  return it == table.end() ? -1 : it->second.FunID;
}

bool IsFunctionPrefix(char32_t ch) { return ch == U'$' || ch == U'&' || ch == U'\uFF04' || ch == U'\uFF06'; }

// Blanks are not name characters, so a scan does not recognise a call with a blank between its
// name and its parenthesis.
bool IsFunctionNameChar(char32_t ch) {
  return (ch >= 0x4E00 && ch <= 0x9FA5) || (ch >= U'A' && ch <= U'Z') || (ch >= U'a' && ch <= U'z') ||
         (ch >= U'0' && ch <= U'9') || ch == U'_';
}

uint8_t ReportPeriodFirstMonth(uint8_t periodId) { return periodRow(periodId).first; }
uint8_t ReportPeriodLastMonth(uint8_t periodId) { return periodRow(periodId).last; }
std::string ReportPeriodThisText(uint8_t periodId) { return periodRow(periodId).thisText; }
std::string ReportPeriodKindText(uint8_t periodId) { return periodRow(periodId).kindText; }
