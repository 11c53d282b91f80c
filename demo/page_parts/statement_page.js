// Opened beside the menu and hidden by 首页 before it calculates: nothing ends the ring of a hidden
// statement, and the ring would hold every click of the home page. The menu opens it anew.
function hiddenBeside(){
if (beside == "1") {
if (getStorage("demo_working") != "1") {
return 1;
}
}
return 0;
}
function moneyCell(r, c){
excelSelectCell(r, c);
ExcelSelectRowHeight(30);
ExcelSetDataInfo("decimal_places=2&bignumber=1&zreo_show=2");
setExcelCellData(r, c, "data_type", "money");
setExcelCellData(r, c, "text_align", "2");
}
// The month the report centre opened the statement for; the work month when none was given or
// it is later than the book has come to.
function askedMonth(m){
var a=trim(getUrlParamValue("month", ""));
if (a == "") {
return m;
}
if (a < 1) {
return m;
}
if (a > 12) {
return m;
}
if (a > getUserInfo("cur_month")) {
return m;
}
return a * 1;
}
function doQuery(){
var y=trim(getInputValueByID("year"));
if (y < 2000) {
setHtmlText("status", "年份应为 2000 到 " + work_year);
return;
}
if (y > work_year) {
setHtmlText("status", "年份应为 2000 到 " + work_year);
return;
}
var m=trim(getInputValueByID("month"));
if (m < 1) {
setHtmlText("status", "月份应为 1 到 12");
return;
}
if (m > 12) {
setHtmlText("status", "月份应为 1 到 12");
return;
}
if (y == work_year) {
if (m > getUserInfo("cur_month")) {
setInputValue("month", month);
setHtmlText("status", y + "年" + m + "月还没有到，账套期间是 " + work_year + "年" + getUserInfo("cur_month") + "月；结账到该月后才能查看它的报表");
return;
}
}
if (set_up == 0) {
if (y != work_year) {
setHtmlText("status", "报表正在准备，请稍候再查询");
return;
}
// The sheet being set up calculates the month just asked for.
month=m;
setHtmlText("status", "正在计算 " + month + " 月");
return;
}
month=m;
beginDomLoading("querybtn", "");
if (y == work_year) {
if (year != work_year) {
year=work_year;
clearReportViewYear();
setHtmlText("status", "正在回到 " + year + " 年…");
waiting_year=year;
prepareReportViewYear(year);
return;
}
fillReport();
return;
}
year=y;
setHtmlText("status", "正在读取 " + year + " 年的账…");
waiting_year=year;
prepareReportViewYear(year);
}
function OnReportViewYearReady(y, ok){
if (y != waiting_year) {
return;
}
waiting_year=0;
if (ok != "1") {
endDomLoading("querybtn");
setHtmlText("status", y + " 年的账读取失败，请重试");
return;
}
fillReport();
}
function goBack(){
if (year != work_year) {
clearReportViewYear();
}
// Met again, the page shows its old data until it has loaded: none of it counts as shown.
set_up=0;
shown_month=0;
// Back where it was opened from: the report centre, on the month chosen there, else home.
if (getUrlParamValue("from", "") == "tablemain.html") {
nativeTo("tablemain.html?back=1");
return;
}
nativeTo("home.html");
}
function askReportNotice(){
if (needShowTipBox("report_disclaimer") == "1") {
if (showTipBox("report_disclaimer") == "1") {
nativeTo("home.html");
}
}
}
function forgetShownMonth(){
done=0;
shown_month=0;
filled_month=0;
filled_year=0;
waiting_year=0;
ring="0";
}
// A line still holding its formula was not worked out: the book is still coming, and the page
// is calculated again once it has all come. Until then the sheet shows no figure at all.
function showSheetUnlessComing(cell){
if (indexOf("$", cell) >= 0) {
shown_month=0;
setDomInfo("report", "display", "none");
setHtmlText("status", "账套数据正在载入…，载入完整后自动计算");
return;
}
setDomInfo("report", "display", "block");
}
