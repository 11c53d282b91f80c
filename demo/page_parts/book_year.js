// A year the book keeps, up to the work year; "" when it may be asked for. The page keeps
// work_year and book_years (the server's list with the work year).
function yearRefused(y){
if (y == work_year) {
return "";
}
if (length(y) != 4 || digitsOnly(y) == 0) {
return "年份应为 2000 到 " + work_year;
}
if (y < 2000 || y > work_year) {
return "年份应为 2000 到 " + work_year;
}
if (book_years != "") {
if (indexOf("," + y + ",", "," + book_years + ",") < 0) {
return "这本账没有 " + y + " 年，可查年份：" + book_years;
}
}
return "";
}
