// A sentence ending in a file's path, whole on a line `room` pixels wide in a font of `size`: a
// path too long for it gives up characters from its middle for "…", keeping its start and,
// before all, the file's name, so the sentence never loses its end.
function sentenceWithPath(before, path, room, size){
// Counted by hand: length() reads a text that is no number as an expression.
var n=0;
while (substring(path, n) != "") {
n=n + 1;
}
var keep=n;
var head=0;
var from=0;
var over=0;
var shown=path;
var text=before + shown;
var limit=room - 8;
var w=getTextWidth(text, size);
while (w > limit) {
if (keep <= 2) {
return text;
}
// Far over, several characters go at a time.
over=w - limit;
if (over > 60) {
keep=keep - 5;
}
keep=keep - 1;
if (keep < 2) {
keep=2;
}
head=0;
if (keep >= 16) {
head=4;
}
if (keep >= 40) {
head=12;
}
from=n - keep;
from=from + head;
shown="…" + substring(path, from);
if (head > 0) {
shown=substring(path, 0, head) + shown;
}
text=before + shown;
w=getTextWidth(text, size);
}
return text;
}
