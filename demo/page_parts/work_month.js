function bookWorkMonth(y){
var m=getLastOverMonth() + 1;
var w=0;
if (getShopInfo("work_year") == y) {
w=getShopInfo("work_month");
if (w >= 1) {
if (w <= 12) {
m=w;
}
}
}
if (m > 12) {
m=12;
}
if (m < 1) {
m=1;
}
return m;
}
