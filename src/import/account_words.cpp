/*
 * Turns two literal word lists into hash sets, built on the first call of each accessor and handed
 * out by const reference afterwards. SplitAt cuts a list at its separator and passes the pieces to
 * a lambda that cleans and stores them. The account list is cut at commas, the company list at
 * bars, because company endings such as co.,ltd contain commas themselves. Account names are only
 * trimmed, while endings are also lower-cased and stripped of spaces, so a lookup needs text in
 * that same form.
 */
#include "import/account_words.h"

#include <string_view>

#include "runtime/int_text.h"
#include "runtime/utf.h"

namespace {

// The names of the standard chart of accounts, older and newer spellings side by side.
constexpr const char* kStandardAccountNames =
    "库存现金,备用金,银行存款,其他货币资金,银行汇票存款,"
    "银行本票存款,信用卡存款,信用证保证金存款,存出投资款,外埠存款,"
    "交易性金融资产,短期投资,应收票据,商业承兑汇票,银行承兑汇票,"
    "应收账款,应收帐款,预付账款,预付帐款,应收股利,应收利息,"
    "其他应收款,坏账准备,坏帐准备,材料采购,在途物资,原材料,"
    "材料成本差异,库存商品,发出商品,商品进销差价,委托加工物资,"
    "周转材料,包装物,低值易耗品,存货跌价准备,长期股权投资,"
    "长期债权投资,长期投资减值准备,投资性房地产,长期应收款,"
    "固定资产,累计折旧,固定资产减值准备,在建工程,工程物资,"
    "固定资产清理,无形资产,累计摊销,无形资产减值准备,商誉,"
    "长期待摊费用,递延所得税资产,待处理财产损溢,短期借款,"
    "交易性金融负债,应付票据,应付账款,应付帐款,预收账款,预收帐款,"
    "应付职工薪酬,工资,福利费,社会保险费,住房公积金,工会经费,"
    "职工教育经费,非货币性福利,辞退福利,股份支付,应交税费,"
    "应交增值税,进项税额,已交税金,转出未交增值税,减免税款,销项税额,"
    "出口退税,进项税额转出,出口抵减内销产品应纳税额,"
    "转出多交增值税,未交增值税,应交营业税,应交消费税,应交资源税,"
    "应交所得税,应交土地增值税,应交城市维护建设税,应交房产税,"
    "应交土地使用税,应交车船使用税,应交个人所得税,教育费附加,"
    "矿产资源补偿费,排污费,应付利息,应付股利,其他应付款,递延收益,"
    "长期借款,应付债券,债券面值,债券溢价,债券折价,应计利息,"
    "长期应付款,专项应付款,递延所得税负债,实收资本,注册资本,"
    "资本公积,资本溢价,股本溢价,接受捐赠非现金资产准备,"
    "接受现金捐赠,股权投资准备,拨款转入,外币资本折算差额,"
    "其他资本公积,盈余公积,法定盈余公积,任意盈余公积,法定公益金,"
    "储备基金,企业发展基金,利润归还投资,本年利润,利润分配,其他转入,"
    "提取法定盈余公积,提取法定公益金,提取储备基金,"
    "提取企业发展基金,提取职工奖励及福利基金,利润归还投资,"
    "应付优先股股利,提取任意盈余公积,应付普通股股利,"
    "转作资本的普通股股利,未分配利润,库存股,生产成本,基本生产成本,"
    "辅助生产成本,制造费用,劳务成本,研发支出,研究支出,开发支出,"
    "工程施工,工程结算,机械作业,主营业务收入,产品销售收入,"
    "商品销售收入,服务收入,其他业务收入,投资收益,公允价值变动损益,"
    "资产处置损益,其他收益,营业外收入,政府补助,捐赠收入,"
    "主营业务成本,产品销售成本,商品销售成本,其他业务成本,"
    "税金及附加,销售费用,广告费,展览费,运输费,装卸费,包装费,保险费,"
    "销售佣金,经营租赁费,销售服务费,管理费用,公司经费,董事会费,"
    "咨询费,审计费,诉讼费,业务招待费,办公费,差旅费,邮电费,绿化费,"
    "管理人员工资,福利费,折旧费,修理费,物料消耗,低值易耗品摊销,"
    "无形资产摊销,长期待摊费用摊销,研究费用,财务费用,利息支出,"
    "利息收入,汇兑损益,银行手续费,资产减值损失,信用减值损失,"
    "营业外支出,捐赠支出,罚款支出,非常损失,所得税费用,"
    "以前年度损益调整,清算损益";

// Endings of company names, matched after lower-casing and without blanks.
constexpr const char* kCompanyNameSuffixes =
    "有限公司|有限责任公司|股份公司|集团公司|控股公司|总公司|"
    "分公司|子公司|实业公司|开发公司|有限公司.|有限责任公司.|"
    "股份公司.|集团公司.|co.,ltd|co., ltd|co ltd|co.ltd.|inc.|inc |corp.|corp |corp.,|"
    "company|company limited|limited company|group|group co.|holdings|holding|厂|工厂|"
    "制造厂|加工厂|店|商店|专卖店|连锁店|行|商行|贸易行|拍卖行|所|"
    "事务所|律师事务所|会计师事务所|部|销售部|经营部|营业部|中心|"
    "中心店|服务中心|研发中心";

// Empty pieces are passed on too, so the callback has to filter them: "a,,b" gives "a", "" and
// "b", and an empty text gives one empty piece. The views point into AText, so a callback must
// copy what it keeps.
template <typename TAdd>
void SplitAt(std::string_view AText, char ASep, TAdd AAdd) {
  size_t from = 0;
  for (;;) {
    const size_t p = AText.find(ASep, from);
    AAdd(AText.substr(from, p == std::string_view::npos ? std::string_view::npos : p - from));
    if (p == std::string_view::npos) return;
    from = p + 1;
  }
}

}  // namespace

const std::unordered_set<std::string>& StandardAccountNames() {
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> out;
    SplitAt(kStandardAccountNames, ',', [&out](std::string_view APart) {
      const std::string_view t = TrimBlanks(APart);
      // The emplace builds an owning string from the view. Names listed twice, such as 福利费,
      // collapse into one entry.
      if (!t.empty()) out.emplace(t);
    });
    return out;
  }();
  return names;
}

const std::unordered_set<std::string>& CompanyNameSuffixes() {
  static const std::unordered_set<std::string> suffixes = [] {
    std::unordered_set<std::string> out;
    SplitAt(kCompanyNameSuffixes, '|', [&out](std::string_view APart) {
      std::string key;
      // Spaces inside an ending go as well, so "co., ltd" and "co.,ltd" share one key. Comparing
      // single bytes works in UTF-8, where a space byte is never part of a longer character.
      for (char c : utf8LowerCase(TrimBlanks(APart)))
        if (c != ' ') key += c;
      if (!key.empty()) out.insert(std::move(key));
    });
    return out;
  }();
  return suffixes;
}
