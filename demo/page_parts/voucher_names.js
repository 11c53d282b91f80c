// A saved voucher's whole name (word, date, memo, amount) stays for a restart in the user's
// settings of the book, which the local cache keeps encrypted; the page storage on disk holds no
// more than its word and date. The last 30 saved are kept, and the one refused last.
function keepWholeName(id, full){
var kw_k=getUserInfo("voucher_ring_next");
if (kw_k == "") {
kw_k=0;
}
kw_k=kw_k * 1;
setUserKeyValue("voucher_ring_" + kw_k, id + "|" + full);
kw_k=kw_k + 1;
if (kw_k >= 30) {
kw_k=0;
}
setUserKeyValue("voucher_ring_next", kw_k);
}
function ringName(entry, id){
var rn_k=indexOf("|", entry);
if (rn_k < 1) {
return "";
}
if (substring(entry, 0, rn_k) != id) {
return "";
}
return substring(entry, rn_k + 1, -1);
}
// The newest name a voucher was saved under; its word and date alone when nothing more is kept.
function wholeName(id){
var wn_t=getStorage("voucher_full_" + id);
if (wn_t != "") {
return wn_t;
}
wn_t=ringName(getUserInfo("voucher_ring_refused"), id);
if (wn_t != "") {
return wn_t;
}
var wn_k=getUserInfo("voucher_ring_next");
if (wn_k == "") {
wn_k=0;
}
wn_k=wn_k * 1;
var wn_n=0;
while (wn_n < 30) {
wn_k=wn_k - 1;
if (wn_k < 0) {
wn_k=29;
}
wn_t=ringName(getUserInfo("voucher_ring_" + wn_k), id);
if (wn_t != "") {
return wn_t;
}
wn_n=wn_n + 1;
}
return getStorage("voucher_name_" + id);
}
// A refused voucher keeps its whole name however many are saved after it.
function keepRefusedWholeName(id){
var kr_t=wholeName(id);
if (kr_t != "") {
setUserKeyValue("voucher_ring_refused", id + "|" + kr_t);
}
}
