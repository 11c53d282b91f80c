function OnBookYears(r){
book_years=getKeyValueFromJsonString(r, "data");
if (book_years != "" && indexOf("," + work_year + ",", "," + book_years + ",") < 0) {
book_years=book_years + "," + work_year;
}
if (book_years != "") {
setHtmlText("years_hint", "可查年份：" + book_years);
}
}
function OnReportViewYearReady(y, ok){
if (y != waiting_year) {
return;
}
waiting_year=0;
endDomLoading("showbtn");
if (ok != "1") {
year=0;
setHtmlText("status", y + " 年的账读取失败，请重试");
return;
}
showNow();
}
function OnLayuiGetListDataDone(){
rows=getLayuiShowListCount();
showMoney();
setHtmlText("status", year + " 年 共 " + rows + " 行");
if (rows == 0 && year != work_year) {
if (getConnectStatus() != "1") {
setHtmlText("status", "服务器没有连上，" + year + " 年的账读不到，请连上后再查");
}
if (getConnectStatus() == "1") {
setHtmlText("status", year + " 年这个科目没有发生额和余额");
}
}
shown=shown + 1;
}
function showMoney(){
// The grid's money columns show only the *_text fields written here: its cells are written
// before this done event runs, and the rows' own amounts are hundredths.
var i=0;
var last=rows - 1;
var redraw="0";
var v="";
while (i < rows) {
if (i == last) {
redraw="1";
}
v=moneyText(getLayuiFieldValueFromShowListRow(i, "jie"));
setLayuiFieldValueToShowListRow(i, "jie", v, "0");
setLayuiFieldValueToShowListRow(i, "jie_text", v, "0");
v=moneyText(getLayuiFieldValueFromShowListRow(i, "dai"));
setLayuiFieldValueToShowListRow(i, "dai", v, "0");
setLayuiFieldValueToShowListRow(i, "dai_text", v, "0");
v=moneyText(getLayuiFieldValueFromShowListRow(i, "yue_abs"));
setLayuiFieldValueToShowListRow(i, "yue_abs", v, "0");
setLayuiFieldValueToShowListRow(i, "yue_text", v, redraw);
i=i + 1;
}
}
function moneyText(v){
if (v == "") {
return "";
}
if (v == "0") {
return "";
}
if (isCents(v) == 0) {
return v;
}
return bigNumber2SmallStr(v, places, 1);
}
function goHome(){
if (year != work_year) {
clearReportViewYear();
}
// Met again, the page shows its old data until it has loaded: none of it counts as shown.
shown=0;
nativeTo("home.html");
}
