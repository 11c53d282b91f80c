#pragma once
// Initial letters of the pinyin of Chinese characters ("应收账款" → "YSZK"), for
// finding entries by typing. Common characters (GB2312 level 1, by GBK code range) give
// upper-case letters; the per-character table gives lower case except for 124 entries.
// Characters without an initial are copied. Thread-safe.
#include <string>
#include <string_view>

// Works unit by unit over the text's UTF-16 form.
std::string getPinyinInitials(std::string_view text);
// gbk: one character's GBK bytes (one or two); ' ' when it has no initial.
char getPinyinInitial(std::string_view gbk);
// The per-character table; ' ' when it has no entry.
char lookupPinyinInitial(char16_t unit);
