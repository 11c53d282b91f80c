function keepRefusal(scene, shop, year, sn, msg, ids){
var rf_n=getStorage("sync_heard_n");
if (rf_n == "") {
rf_n=0;
}
rf_n=rf_n * 1;
if (rf_n == 0) {
setStorage("sync_heard_scene", scene);
setStorage("sync_heard_shop", shop);
setStorage("sync_heard_year", year);
setStorage("sync_heard_sn", sn);
setStorage("sync_heard_msg", msg);
setStorage("sync_heard_ids", ids);
}
setStorage("sync_heard_n", rf_n + 1);
}
function voucherWaits(){
var w=getStorage("sync_blocked");
var h=getStorage("sync_heard_n");
if (w != "" && w != "0") {
return 1;
}
if (h != "" && h != "0") {
return 1;
}
return 0;
}
function keepVoucherName(id){
var kn_t=getStorage("voucher_name_" + id);
if (kn_t != "") {
setStorage("voucher_name_" + id, kn_t, 1);
}
keepRefusedWholeName(id);
}
function refusalHeard(scene, shop, year, sn, msg, ids){
keepRefusal(scene, shop, year, sn, msg, ids);
var rf_id=ids;
var rf_k=indexOf("|", ids);
if (rf_k != -1) {
rf_id=substring(ids, 0, rf_k);
}
var rf_what="一条数据";
if (scene == "63") {
keepVoucherName(rf_id);
rf_what="凭证";
var rf_name=wholeName(rf_id);
if (rf_name != "") {
rf_what="凭证 " + rf_name + " ";
}
}
alert(rf_what + "没有存到服务器：" + msg + "。之后保存的凭证在等它，请到凭证录入选择重试或放弃。", "", 0, "去凭证录入|@refusalOpen", "稍后", 1, "凭证未保存");
}
function refusalOpen(){
nativeTo("document.html");
}
