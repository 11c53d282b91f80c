function rowRefused(s, shop, year, sn, msg, ids){
if (voucherWaits() == 1) {
endSpin();
pending="";
refusalHeard(s, shop, year, sn, msg, ids);
say("服务器没有保存：" + msg + "；凭证录入里有被拒绝的数据等待选择，请在那里依次重试或放弃");
return;
}
abandonCashSync();
refusedByServer(s, msg, ids);
}
function refusedByServer(s, msg, ids){
endSpin();
pending="";
say("服务器没有保存：" + msg);
restore_id=ids;
var at=indexOf("|", ids);
if (at >= 0) {
restore_id=substring(ids, 0, at);
}
restore_tries=0;
ajax("accounts/restoreRow", "scene=" + s + "&id=" + restore_id, "OnRowResent", "");
refused=refused + 1;
}
function OnRowResent(r){
restoreLater();
}
function restoreLater(){
restoring=1;
restore_tries=restore_tries + 1;
LayuiReShowCurPage();
}
function restoreCheck(){
var n=getLayuiDataListCount();
var i=0;
while (i < n) {
if (getLayuiFieldValueFromDataListRow(i, "id") == restore_id) {
restoring=0;
back=back + 1;
return;
}
i=i + 1;
}
if (restore_tries < 30) {
setTimeout(restoreLater(), 300);
}
}
