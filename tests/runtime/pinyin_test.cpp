/*
 * Checks how Chinese text is reduced to the initials of its pinyin, for whole UTF-8 texts, for
 * single GBK codes and for the per-character table. Common characters get an upper-case letter
 * from code ranges; the others are looked up one by one and mostly give a lower-case letter. A
 * lookup without result answers with a blank, whereas the whole-text routine keeps the original
 * character.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "runtime/pinyin.h"
#include "runtime/pinyin_table.h"
#include "runtime/utf.h"

// Each character has one fixed letter whatever the word: 重庆 gives "ZQ" although 重 is read with C
// there.
TEST(Pinyin, InitialsOfTexts) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"银行存款", "YXCK"}, {"应收账款", "YSZK"}, {"会计科目", "HJKM"}, {"主营业务收入", "ZYYWSR"},
      {"重庆", "ZQ"},       {"学费", "XF"},       {"选修", "XX"},       {"丌兀", "jw"},
      {"吡啶", "BD"},       {"啫喱", "Zl"},       {"ABC 123", "ABC 123"}, {"a\\b|c`", "a\\b|c`"},
      {"甲（乙）", "J（Y）"}, {"￥100", "￥100"},   {"㐀", "㐀"},         {"", ""},
      {"😀啊", "😀A"},      {"\t座", "\tZ"},
  };
  for (const auto& c : cases) EXPECT_EQ(getPinyinInitials(c.in), c.out) << c.in;
}

// The argument is GBK bytes, not UTF-8. D7F9 ends the ranges, and D8A2 already needs the table.
TEST(Pinyin, RangeBoundsAndGbkCodes) {
  EXPECT_EQ(getPinyinInitial("\xB0\xA1"), 'A');  // 啊, the first code
  EXPECT_EQ(getPinyinInitial("\xB0\xC5"), 'B');
  EXPECT_EQ(getPinyinInitial("\xD7\xF9"), 'Z');  // 座, the last code
  EXPECT_EQ(getPinyinInitial("\xD8\xA2"), 'j');  // 丌: the per-character table
  EXPECT_EQ(getPinyinInitial("\xA3\xA4"), ' ');  // ￥
  EXPECT_EQ(getPinyinInitial("A"), ' ');
  EXPECT_EQ(getPinyinInitial(""), ' ');
}

TEST(Pinyin, PerCharacterTable) {
  ASSERT_EQ(kPinyinTableSize, 3013u);
  std::size_t upper = 0;
  for (std::size_t i = 0; i < kPinyinTableSize; ++i) {
    const char l = kPinyinTable[i].letter;
    ASSERT_TRUE(std::isalpha(static_cast<unsigned char>(l))) << i;
    // No pinyin syllable starts with i, u or v, so such a letter would be a damaged entry.
    ASSERT_TRUE(l != 'i' && l != 'u' && l != 'v' && l != 'I' && l != 'U' && l != 'V') << i;
    if (i > 0) {
      ASSERT_LT(kPinyinTable[i - 1].code, kPinyinTable[i].code) << "sorted, no duplicates";
    }
    if (std::isupper(static_cast<unsigned char>(l))) ++upper;
  }
  EXPECT_EQ(upper, 124u);

  // All of these take a single UTF-16 unit, so index i pairs each with its letter.
  const std::u16string telling = utf8ToUtf16("亍丌兀邸唷喱琛稹鼾齄啫噁媞焗癥吡豉");
  const std::string letters = "cjwdylczhzZETJZBC";
  ASSERT_EQ(telling.size(), letters.size());
  for (std::size_t i = 0; i < telling.size(); ++i)
    EXPECT_EQ(lookupPinyinInitial(telling[i]), letters[i]) << utf16ToUtf8(telling.substr(i, 1));
  EXPECT_EQ(lookupPinyinInitial(u'啊'), ' ');  // level 1 is the range table's
  EXPECT_EQ(lookupPinyinInitial(u'A'), ' ');
}
