#pragma once
// Where the checkout is, compiled into one small generated file so that the test sources
// themselves hold no absolute path (their compiled objects are shared between clones).
const char* QhTestSourceDir();
