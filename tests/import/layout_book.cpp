#include "layout_book.h"

#include "support/temp_dir.h"

namespace {

std::string emptyRows(int n) { return std::string(size_t(n), '\n'); }

}  // namespace

const std::vector<TSheetSpec>& LayoutSheets() {
  static const std::vector<TSheetSpec> sheets = {
      // A printed voucher card, its title in column 2.
      {"卡片",
       ",记账凭证\n"
       "单位：甲贸易有限公司 记字第1号 2023年1月5日\n"
       "摘要,会计科目,借方金额,贷方金额\n"
       "提现,1001库存现金,500,\n"
       "提现,1002银行存款_工行,,500\n"
       "合计,,500,500\n"
       "制单：张三,审核：李四\n"},
      // A card far down: its entry heading is found below the title, not as a list heading.
      {"深卡片", emptyRows(99) + "记账凭证\n" + "单位：乙公司 转字第3号\n" + "摘要,科目,借方,贷方\n" + "付款,2202应付账款,12.5,\n"},
      // One entry line per row.
      {"列表",
       "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
       "2023-01-05,记-1,提现,1001,库存现金,500,\n"
       "2023-01-05,记-1,提现,1002,银行存款-工行,,500\n"},
      // A list with source-document, auxiliary and attachment columns, two of each of the first two.
      {"列表二",
       "日期,凭证号,摘要,科目,借方,贷方,附件,原始单据号,票号,往来单位,客户\n"
       "2023-01-05,记-1,提现,1001_库存现金,500,,1,Y001,,,\n"
       "2023-01-05,记-1,提现,1002_银行存款_工行,,500,1,Y001,,,\n"
       "2023-01-06,记-2,收款,1122_C001_甲公司,,800,,,,甲公司,\n"
       "2023-01-06,记-2,收款,1002_银行存款_工行,800,,,,,,\n"},
      // Headings, but no vouchers.
      {"业务", "日期,客户,金额,说明\n2023-01-05,甲公司,500,货款\n"},
      // Opening balances: 期初余额 and 期末余额 merged over the debit and credit columns below.
      {"期初",
       ",,期初余额,,期末余额,\n"
       "科目编码,科目名称,借方,贷方,借方,贷方\n"
       "1001,库存现金,500,,600,\n"
       "1002,银行存款,,,12.5,\n",
       {"C1:D1", "E1:F1"}},
      // Balance columns with a side, without opening or closing words.
      {"余额表", "科目,借方余额,贷方余额\n1001 库存现金,500,\n"},
      {"未知", "随便写点,123\n其他内容\n"},
      {"空表", ""},
      // Two rows with two headings each: the upper one is the heading row.
      {"并列", "日期,摘要,备注\n凭证号,金额,x\n"},
      // Headings past column 40 and below row 80 are not looked at.
      {"远处", emptyRows(80) + "日期,摘要,借方,贷方\n", {},
       {{"AM2", "日期"}, {"AN2", "摘要"}, {"AO2", "借方"}, {"AP2", "贷方"}}},
      // A card title over a complete list heading is a list; over memo and account only, a card.
      {"标题加列表", "记账凭证\n日期,凭证号,摘要,科目,借方,贷方\n2023-01-05,记-1,提现,1001,500,\n"},
      {"标题加摘要", "记账凭证\n摘要,科目\n提现,1001\n"},
      // The company name above the heading row.
      {"单位名", "编制单位：甲乙有限公司\n2023年第1期\n日期,凭证号,摘要,科目,借方,贷方\n"},
      // Special rows and a stray cell far to the right.
      {"行",
       "合计,,500\n"
       "合,,\n"
       "合 计 金额\n"
       ",合计,500\n"
       ",提现;a|b:c ,500\n"
       "制单：张三,审核：李四\n"
       ",,会计主管：王五\n"
       "出纳：王五\n"
       "\n"
       ",\" \",\n",
       {},
       {{"XFD1", "x"}, {"KN12", "远"}}},
  };
  return sheets;
}

const std::string& LayoutBookPath() {
  static const std::string path = [] {
    static TTempDir dir;  // removed at the end of the run
    const std::string p = dir.file("layouts.xlsx");
    return MakeWorkbook(p, LayoutSheets()) ? p : std::string();
  }();
  return path;
}
