/*
 * Supplies the import tests with a fixed account chart and with two helpers that turn parser state
 * into plain strings for comparison. A test hands the JSON to SetAccountTemplateJson first, and
 * the helpers then read accounts and messages from the parser's book. The functions are inline so
 * that several test files can include this header.
 */
#pragma once
// A standard small-enterprise chart in "42" (about forty accounts) for the matching and
// voucher tests; parents come from code prefixes.
#include <string>

#include "import/excel_ac_parser.h"

// Ids run from 1 to 42 in code order. Tests rely on them directly: 34 is 管理费用, with 35 to 37 as
// its children, and 2221 has the four children 222101 to 222104. Inserting or renumbering an
// account therefore changes expected values elsewhere.
inline const char* SmallChartJson() {
  return R"({"accounts":[
{"id":1,"code":"1001","title":"库存现金"},{"id":2,"code":"1002","title":"银行存款"},
{"id":3,"code":"1012","title":"其他货币资金"},{"id":4,"code":"1121","title":"应收票据"},
{"id":5,"code":"1122","title":"应收账款"},{"id":6,"code":"1123","title":"预付账款"},
{"id":7,"code":"1221","title":"其他应收款"},{"id":8,"code":"1403","title":"原材料"},
{"id":9,"code":"1405","title":"库存商品"},{"id":10,"code":"1601","title":"固定资产"},
{"id":11,"code":"1602","title":"累计折旧"},{"id":12,"code":"2001","title":"短期借款"},
{"id":13,"code":"2201","title":"应付票据"},{"id":14,"code":"2202","title":"应付账款"},
{"id":15,"code":"2203","title":"预收账款"},{"id":16,"code":"2211","title":"应付职工薪酬"},
{"id":17,"code":"2221","title":"应交税费"},{"id":18,"code":"222101","title":"应交增值税"},
{"id":19,"code":"222102","title":"应交城市维护建设税"},{"id":20,"code":"222103","title":"教育费附加"},
{"id":21,"code":"222104","title":"地方教育附加"},{"id":22,"code":"2241","title":"其他应付款"},
{"id":23,"code":"3001","title":"实收资本"},{"id":24,"code":"3103","title":"本年利润"},
{"id":25,"code":"3104","title":"利润分配"},{"id":26,"code":"4001","title":"生产成本"},
{"id":27,"code":"5001","title":"主营业务收入"},{"id":28,"code":"5051","title":"其他业务收入"},
{"id":29,"code":"5401","title":"主营业务成本"},{"id":30,"code":"5402","title":"其他业务成本"},
{"id":31,"code":"5403","title":"税金及附加"},{"id":32,"code":"5601","title":"销售费用"},
{"id":33,"code":"560101","title":"交际应酬费"},{"id":34,"code":"5602","title":"管理费用"},
{"id":35,"code":"560201","title":"办公费"},{"id":36,"code":"560202","title":"差旅费"},
{"id":37,"code":"560204","title":"业务招待费"},{"id":38,"code":"5603","title":"财务费用"},
{"id":39,"code":"560301","title":"利息费用"},{"id":40,"code":"560303","title":"手续费"},
{"id":41,"code":"5711","title":"营业外支出"},{"id":42,"code":"5801","title":"所得税费用"}]})";
}

// The code of the account with that id, or "" when there is none.
inline std::string CodeOfId(TExcelACParser& AParser, int32_t AId) {
  int32_t i;
  TExcelACAccount a;
  // The && keeps i from being used before the search has set it.
  return AParser.FindAccountIndexById(AId, i) && AParser.FBook.Accounts.TryGetItem(i, a) ? a.Code : std::string();
}

// "category:message;" per filed message, in list order.
inline std::string MessagesOf(TExcelACParser& AParser) {
  // The level of a message is not part of the text, so a test that cares whether something is an
  // error or a hint checks that itself.
  std::string s;
  TExcelACParseError e;
  for (int32_t i = 0; i < AParser.FBook.Errors.Count(); ++i)
    if (AParser.FBook.Errors.TryGetItem(i, e)) s += std::to_string(e.Category) + ":" + e.Message + ";";
  return s;
}
