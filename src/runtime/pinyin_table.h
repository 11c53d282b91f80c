#pragma once
// The per-character pinyin initials (GB2312 level 2 and five further GBK characters),
// sorted by code point. Generated data: see scripts/gen_pinyin_table.py.
#include <cstddef>

struct TPinyinEntry {
  char16_t code;
  char letter;
};

extern const TPinyinEntry kPinyinTable[];
extern const std::size_t kPinyinTableSize;
