function openingLock(){
var y=getUserInfo("cur_year");
var by=getShopInfo("begin_year");
if (bookConfig("begin_balance_lock") == "1") {
return "期初余额只能查看：这个账套由导入建立时跳过了期初余额并锁定";
}
if (getLastOverMonth() >= 1) {
return "期初余额只能查看：" + y + " 年已有结账的月份，期初余额已经用在账里；要改请先反结账到第一个月";
}
if (by >= 2000) {
if (y > by) {
return "期初余额只能查看：" + y + " 年的期初余额由上年年末结账结转而来，要改请在上年的账里改";
}
}
return "";
}
function lockSheet(why){
ExcelReadOnly(1);
setDomInfo("hint", "color", "#C62828");
setHtmlText("hint", why);
}
