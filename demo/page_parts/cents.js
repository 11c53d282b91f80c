function digitsOnly(t){
var n=length(t);
var i=0;
if (n < 1) {
return 0;
}
while (i < n) {
if (indexOf(substring(t, i, 1), "0123456789") < 0) {
return 0;
}
i=i + 1;
}
return 1;
}
// A list's done event may run after the next list is in, over texts it already wrote in money
// form: only a text still in hundredths is converted.
function isCents(v){
if (digitsOnly(v) == 1) {
return 1;
}
if (substring(v, 0, 1) != "-") {
return 0;
}
return digitsOnly(substring(v, 1));
}
