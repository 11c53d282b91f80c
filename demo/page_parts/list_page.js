function say(t){
message=t;
setHtmlText("msg", t);
setHtmlText("note", "");
}
function done(t){
message="";
setHtmlText("msg", "");
setHtmlText("note", t);
}
// The note of a save made in a child form, unless a refusal was heard while the form closed:
// that stays, or the page would say the server has what it refused.
function savedNote(heard, t){
if (heard != "") {
say(heard);
return;
}
done(t);
// A refusal this page heard while the note was made (another thread runs it) stays said.
if (refusal_said != "") {
say(refusal_said);
}
}
// What the child form hears as it closes may come after the close was handled: it is looked
// for a few seconds longer.
function listenLate(){
heard_tries=0;
setTimeout(heardLate(), 300);
}
function heardLate(){
var late=getStorage(heard_key);
if (late != "") {
setStorage(heard_key, "");
refusal_said=late;
say(late);
return;
}
heard_tries=heard_tries + 1;
if (heard_tries < 30) {
setTimeout(heardLate(), 300);
}
}
function heardAsItClosed(){
var late=getStorage(heard_key);
if (late == "") {
return message;
}
setStorage(heard_key, "");
refusal_said=late;
return late;
}
function start(kind){
pending=kind;
pending_at=now();
}
function busy(){
if (pending != "") {
if (secondsApart(pending_at, now()) < 10) {
say("上一步还在保存，请稍候");
return 1;
}
pending="";
}
return 0;
}
function askBox(kind, text){
ask_kind=kind;
setHtmlText("ask_text", text);
setDomInfo("ask_box", "display", "block");
}
function askChose(n){
var kind=ask_kind;
ask_kind="";
setDomInfo("ask_box", "display", "none");
if (n != 1) {
done("已取消删除");
return;
}
if (kind == "delete") {
deleteNow();
}
if (kind == "bulk") {
deleteCheckedNow();
}
}
function rowRefused(s, shop, year, sn, msg, ids){
if (voucherWaits() == 1) {
endSpin();
pending="";
refusalHeard(s, shop, year, sn, msg, ids);
refusal_said="服务器没有保存：" + msg + "；凭证录入里有被拒绝的数据等待选择，请在那里依次重试或放弃";
say(refusal_said);
return;
}
abandonCashSync();
refusedByServer(s, msg, ids);
}
function refusedByServer(s, msg, ids){
endSpin();
pending="";
refusal_said="服务器没有保存：" + msg;
say(refusal_said);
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
// The row a menu was opened on (menu_sn, or menu_id for a row without a serial), found again
// when an entry is chosen: the list may have been filled again or re-sorted meanwhile, and a new
// row's local id gives way to the server's. "" once it has left the list.
function menuRow(table){
var n=getLayuiDataListCount();
var i=0;
while (i < n) {
var sn=getLayuiFieldValueFromDataListRow(i, "client_sn");
var id=getLayuiFieldValueFromDataListRow(i, "id");
var same=0;
if (menu_sn != "" && menu_sn != "0") {
if (sn == menu_sn) {
same=1;
}
}
if (menu_sn == "" || menu_sn == "0") {
if (id == menu_id) {
same=1;
}
}
if (same == 1) {
var now=dataSnToId(table, sn);
if (now != "0" && now != "") {
id=now;
}
return id;
}
i=i + 1;
}
return "";
}
