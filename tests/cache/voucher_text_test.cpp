/*
 * Exercises the compact voucher text in both directions: fixed texts against hand-filled vouchers,
 * vouchers against expected texts, and random input for both sides. Expected vouchers start from
 * the real initializer through voucher() and gain lines through addLine(), so a test states just
 * the slots that differ from the defaults. Vouchers are compared with diff(), where an empty
 * string means equal and anything else names the first differing slot. The header-only decoder is
 * held to the full decoder's header, result and report. The round-trip test predicts its outcome
 * from the slot rules in expectedSlot(), not from what the decoder returned.
 */
#include "cache/voucher_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// First difference between two vouchers, or empty.
std::string diff(const TVoucherNewADoc& a, const TVoucherNewADoc& b) {
  for (int i = 0; i < kVoucherHeaderSlots; ++i) {
    if (a.num[i] != b.num[i]) return "header num " + std::to_string(i) + ": " + std::to_string(a.num[i]) + " vs " + std::to_string(b.num[i]);
    if (a.txt[i] != b.txt[i]) return "header txt " + std::to_string(i) + ": [" + a.txt[i] + "] vs [" + b.txt[i] + "]";
  }
  // The sizes must match before the loop, which indexes b.entry by a's size.
  if (a.entry.size() != b.entry.size()) return "line count " + std::to_string(a.entry.size()) + " vs " + std::to_string(b.entry.size());
  for (size_t j = 0; j < a.entry.size(); ++j) {
    const TVoucherNewAEntry &x = a.entry[j], &y = b.entry[j];
    for (int i = 0; i < kVoucherEntrySlots; ++i) {
      if (x.num[i] != y.num[i]) return "line " + std::to_string(j) + " num " + std::to_string(i) + ": " + std::to_string(x.num[i]) + " vs " + std::to_string(y.num[i]);
      if (x.txt[i] != y.txt[i]) return "line " + std::to_string(j) + " txt " + std::to_string(i) + ": [" + x.txt[i] + "] vs [" + y.txt[i] + "]";
    }
    // Auxiliary items are compared by position, so the same items in another order count as a
    // difference.
    if (x.aux.size() != y.aux.size()) return "line " + std::to_string(j) + " aux count";
    for (size_t k = 0; k < x.aux.size(); ++k)
      if (x.aux[k].kind != y.aux[k].kind || x.aux[k].item != y.aux[k].item) return "line " + std::to_string(j) + " aux " + std::to_string(k);
  }
  return {};
}

// The voucher goes in without InitVoucherNewADoc, so the decoder itself has to put the default
// values in place. The level option is off here; tests that need it call the decoder directly.
TVoucherNewADoc decoded(std::string_view text, bool* ok = nullptr, std::string* report = nullptr) {
  TVoucherNewADoc doc;
  std::string r;
  bool result = DecodeVoucherNewA(text, doc, r, false);
  if (ok) *ok = result;
  if (report) *report = r;
  return doc;
}

TVoucherNewADoc voucher(const std::function<void(TVoucherNewADoc&)>& fill) {
  TVoucherNewADoc doc;
  // Runs before fill, so the slots that fill leaves alone hold the defaults a decoded voucher
  // would have.
  InitVoucherNewADoc(doc, false);
  fill(doc);
  return doc;
}

// The reference points into doc.entry, so callers finish with one line before adding the next,
// which may move the elements.
TVoucherNewAEntry& addLine(TVoucherNewADoc& doc) { return doc.entry[size_t(AddVoucherNewAEntry(doc, false))]; }

}  // namespace

TEST(VoucherText, KeysAndRules) {
  EXPECT_EQ(voucherNewAHeaderKey(0), 'A');
  EXPECT_EQ(voucherNewAHeaderKey(26), '@');
  EXPECT_EQ(voucherNewAHeaderKey(30), ';');
  EXPECT_EQ(voucherNewAHeaderKey(51), '`');
  EXPECT_EQ(voucherNewAEntryKey(26), '0');
  EXPECT_EQ(voucherNewAEntryKey(35), '9');
  // Rule 10 lets header slot 30 fall back to slot 29, rule 4 marks a text slot, and rule 8 lets
  // slot 22 of a line fall back to the line's position. expectedSlot() below spells out the effect
  // of each rule on a value.
  EXPECT_EQ(voucherNewAHeaderRule(30), 10);
  EXPECT_EQ(voucherNewAHeaderRule(47), 4);
  EXPECT_EQ(voucherNewAEntryRule(22), 8);
  EXPECT_EQ(voucherNewAEntryRule(25), 5);
  // This check is looser than the decoder: "~" and "~2|A1" pass here, yet DecodeVoucherNewA
  // refuses both in NotTheCompactForm.
  EXPECT_TRUE(IsVoucherNewAText("~"));
  EXPECT_TRUE(IsVoucherNewAText("~2|A1"));
  EXPECT_FALSE(IsVoucherNewAText(""));
  EXPECT_FALSE(IsVoucherNewAText("I1|~1"));
}

// Texts and the vouchers they stand for; "canonical" texts are also what the encoder writes.
TEST(VoucherText, TextsAndFields) {
  struct Case {
    const char* text;
    bool canonical;
    std::function<void(TVoucherNewADoc&)> fill;
    // Keys met more than once within the header or within one line, joined by commas. Repeated
    // auxiliary items are not reported.
    const char* report;
  };
  const Case cases[] = {
      {"~1", true, [](TVoucherNewADoc&) {}, ""},
      {"~1|", false, [](TVoucherNewADoc&) {}, ""},
      {"~1|I5", true, [](TVoucherNewADoc& d) { d.num[8] = 5; d.num[4] = 5; }, ""},
      {"~1|E0|I5", false, [](TVoucherNewADoc& d) { d.num[8] = 5; }, ""},
      {"~1|I5|E0", false, [](TVoucherNewADoc& d) { d.num[8] = 5; }, ""},
      {"~1|E9|I5", true, [](TVoucherNewADoc& d) { d.num[8] = 5; d.num[4] = 9; }, ""},
      {"~1|$100", true, [](TVoucherNewADoc& d) { d.num[29] = 100; d.num[30] = 100; }, ""},
      {"~1|$100|;80", true, [](TVoucherNewADoc& d) { d.num[29] = 100; d.num[30] = 80; }, ""},
      {"~1|$100|&80", false, [](TVoucherNewADoc& d) { d.num[29] = 100; d.num[30] = 80; }, ""},
      {"~1|>I8|Z", true, [](TVoucherNewADoc& d) { auto& l = addLine(d); l.num[8] = 8; l.num[4] = 8; l.num[25] = 2; }, ""},
      {"~1|>I8", true, [](TVoucherNewADoc& d) { auto& l = addLine(d); l.num[8] = 8; l.num[4] = 8; }, ""},
      {"~1|>|>W5", true, [](TVoucherNewADoc& d) { addLine(d); addLine(d).num[22] = 5; }, ""},
      {"~1|>I8|;-3.15|;4.7|;4.7", false,
       [](TVoucherNewADoc& d) {
         // In a line, ";" adds an auxiliary item, split at the dot: "-3.15" is kind -3, item 15.
         // The decoder keeps the repeated 4.7 but the encoder writes it once, so this text is not
         // canonical.
         auto& l = addLine(d);
         l.num[8] = l.num[4] = 8;
         l.aux = {{-3, 15}, {4, 7}, {4, 7}};
       }, ""},
      {"~1|>;5.0|;0.9|;.|;x", false, [](TVoucherNewADoc& d) { addLine(d).aux = {{5, 0}, {0, 9}}; }, ""},
      {"~1|I5|I6", false, [](TVoucherNewADoc& d) { d.num[8] = 6; d.num[4] = 6; }, "I"},
      {"~1|I5|I6|>I1|I2|>I3|I4", false,
       [](TVoucherNewADoc& d) {
         d.num[8] = d.num[4] = 6;
         auto& a = addLine(d);
         a.num[8] = a.num[4] = 2;
         auto& b = addLine(d);
         b.num[8] = b.num[4] = 4;
       }, "I,I,I"},
      {"~1|;5|&6", false, [](TVoucherNewADoc& d) { d.num[30] = 6; }, "&"},
      {"~1|Cab\\|c\\\\d", true, [](TVoucherNewADoc& d) { d.txt[2] = "ab|c\\d"; }, ""},
      {"~1|M1x2", false, [](TVoucherNewADoc& d) { d.num[12] = 12; }, ""},
      {"~1|M-", false, [](TVoucherNewADoc&) {}, ""},
      {"~1|M99999999999999999999", false, [](TVoucherNewADoc& d) { d.num[12] = kMax; }, ""},
      {"~1|M-9223372036854775808", false, [](TVoucherNewADoc& d) { d.num[12] = -kMax; }, ""},
      {"~1|M9223372036854775807", true, [](TVoucherNewADoc& d) { d.num[12] = kMax; }, ""},
      {"~1|D7|I1", false, [](TVoucherNewADoc& d) { d.num[8] = d.num[4] = 1; }, ""},
      {"~1|S", true, [](TVoucherNewADoc& d) { d.num[18] = 1; }, ""},
      {"~1|S5", true, [](TVoucherNewADoc& d) { d.num[18] = 5; }, ""},
      {"~1|C", false, [](TVoucherNewADoc&) {}, ""},
      {"~1|~5|I1", false, [](TVoucherNewADoc& d) { d.num[8] = d.num[4] = 1; }, ""},
      {"~1|>Z0|W1", false, [](TVoucherNewADoc& d) { addLine(d).num[25] = 0; }, ""},
      {"~1|>Z3", true, [](TVoucherNewADoc& d) { addLine(d).num[25] = 3; }, ""},
      {"~1|>G\\\\|1ab>c", true, [](TVoucherNewADoc& d) { auto& l = addLine(d); l.txt[27] = "ab>c"; l.txt[6] = "\\"; }, ""},
      {"~1|>G\\|>x", true, [](TVoucherNewADoc& d) { addLine(d).txt[6] = "|>x"; }, ""},
      {"~1|>M1\\", false, [](TVoucherNewADoc& d) { addLine(d).num[12] = 1; }, ""},
      {"~1|H1|I7|M3|>I8|J5000|R12|Z", true,
       [](TVoucherNewADoc& d) {
         d.num[7] = 1;
         d.num[8] = d.num[4] = 7;
         d.num[12] = 3;
         auto& l = addLine(d);
         l.num[8] = l.num[4] = 8;
         l.num[9] = 5000;
         l.num[17] = 12;
         // A Z without digits reads as 2, while a bare S in the header reads as 1.
         l.num[25] = 2;
       }, ""},
      {"~1|#模板𠀀", true, [](TVoucherNewADoc& d) { d.txt[47] = "模板𠀀"; }, ""},
  };
  for (const Case& c : cases) {
    TVoucherNewADoc expected = voucher(c.fill);
    bool ok = false;
    std::string report;
    TVoucherNewADoc got = decoded(c.text, &ok, &report);
    // Malformed fields such as "M-" do not fail the decoding; once the "~1" prefix is accepted,
    // they are just dropped or read in part.
    EXPECT_TRUE(ok) << c.text;
    EXPECT_EQ(diff(got, expected), "") << c.text;
    EXPECT_EQ(report, c.report) << c.text;
    if (c.canonical) {
      // Encodes the hand-filled voucher and not the decoded one, so a decoder error cannot hide an
      // encoder error.
      EXPECT_EQ(EncodeVoucherNewA(expected, false), c.text);
    }
    // The header alone: the same header and report, no lines.
    TVoucherNewADoc header;
    std::string headerReport;
    EXPECT_TRUE(DecodeVoucherNewAHeader(c.text, header, headerReport, false)) << c.text;
    // With the lines removed, the expected voucher is what the header decoder must give.
    expected.entry.clear();
    EXPECT_EQ(diff(header, expected), "") << c.text;
    // The header decoder still reports repeats inside the lines it leaves out: the "I,I,I" case
    // applies here too.
    EXPECT_EQ(headerReport, c.report) << c.text;
  }
}

TEST(VoucherText, NotTheCompactForm) {
  // After "~1" the text must end or go on with a bar, so "~1A" and "~1>" are refused.
  for (const char* text : {"~2|A1", "~", "~1A", "", "I1|E2", "~1>"}) {
    // The voucher and the report start out filled, to show that a refusal resets both instead of
    // leaving old content behind.
    TVoucherNewADoc doc = voucher([](TVoucherNewADoc& d) { d.num[8] = 3; addLine(d); });
    std::string report = "x";
    EXPECT_FALSE(DecodeVoucherNewA(text, doc, report, false)) << text;
    EXPECT_EQ(diff(doc, voucher([](TVoucherNewADoc&) {})), "") << text;
    EXPECT_EQ(report, "");
  }
}

TEST(VoucherText, EncodingRules) {
  EXPECT_EQ(EncodeVoucherNewA(voucher([](TVoucherNewADoc& d) { d.num[8] = 7; d.num[4] = 7; }), false), "~1|I7");
  // A slot 4 left at 0 gives the same text as one equal to slot 8, so it reads back as 7 and not
  // as 0.
  EXPECT_EQ(EncodeVoucherNewA(voucher([](TVoucherNewADoc& d) { d.num[8] = 7; }), false), "~1|I7");
  EXPECT_EQ(EncodeVoucherNewA(voucher([](TVoucherNewADoc& d) {
              d.num[8] = 7;
              d.num[4] = 7;
              d.num[29] = 100;
              d.num[30] = 100;
            }), false),
            "~1|I7|$100");
  // Repeated auxiliary items are written once; the first thing of a line has no "|".
  EXPECT_EQ(EncodeVoucherNewA(voucher([](TVoucherNewADoc& d) { addLine(d).aux = {{4, 7}, {-3, 15}, {4, 7}}; }), false),
            "~1|>;4.7|;-3.15");
  // Rule 2 writes only positive values; rule 9 depends on the level option.
  TVoucherNewADoc d = voucher([](TVoucherNewADoc& v) { v.num[15] = -4; v.num[11] = 1; });
  // The -4 in slot 15 is missing from all three texts. A 1 in slot 11 is left out just when the
  // level option is on, because the decoder then supplies it; a 2 is written either way.
  EXPECT_EQ(EncodeVoucherNewA(d, false), "~1|L1");
  EXPECT_EQ(EncodeVoucherNewA(d, true), "~1");
  d.num[11] = 2;
  EXPECT_EQ(EncodeVoucherNewA(d, true), "~1|L2");
  // With the option on, the decoder must fill slot 11 with 1 in the header and in the line, though
  // the text has no L.
  TVoucherNewADoc lv;
  std::string report;
  ASSERT_TRUE(DecodeVoucherNewA("~1|>I1", lv, report, true));
  EXPECT_EQ(lv.num[11], 1);
  EXPECT_EQ(lv.entry[0].num[11], 1);
  // Line numbers equal to the position and an E equal to I stay out.
  TVoucherNewADoc lines = voucher([](TVoucherNewADoc& v) {
    // 1 is the position of the first line, so W is left out and only ">" remains. The second line
    // has 7 where its position is 2, so W7 is written.
    addLine(v).num[22] = 1;
    auto& b = addLine(v);
    b.num[22] = 7;
    b.num[8] = b.num[4] = 3;
  });
  EXPECT_EQ(EncodeVoucherNewA(lines, false), "~1|>|>I3|W7");
}

// A header text holding "|>" is written with "\>" so that it reads back whole; texts without
// "|>" are written as before and "\>" has always read as ">".
TEST(VoucherText, HeaderTextWithBarAndGreaterThan) {
  TVoucherNewADoc doc = voucher([](TVoucherNewADoc& d) {
    d.txt[47] = "a|>b";
    d.txt[28] = "|>|>";
    // This ">" does not follow a bar, so it stays unescaped in the expected text.
    d.txt[43] = "x>y|z";
    addLine(d).num[8] = 4;
  });
  std::string text = EncodeVoucherNewA(doc, false);
  EXPECT_EQ(text, "~1|+\\|\\>\\|\\>|^x>y\\|z|#a\\|\\>b|>I4");
  TVoucherNewADoc back = decoded(text);
  // The line was built with slot 8 alone; decoding also fills slot 4 from it, so the expectation
  // needs the 4 before the comparison.
  doc.entry[0].num[4] = 4;
  EXPECT_EQ(diff(back, doc), "");
  // The old form still decodes as it always did: the text ends before ">".
  TVoucherNewADoc old = decoded("~1|#a\\|>I4");
  EXPECT_EQ(old.txt[47], "a|");
  ASSERT_EQ(old.entry.size(), 1u);
  EXPECT_EQ(old.entry[0].num[8], 4);
  EXPECT_EQ(decoded("~1|#a\\>b").txt[47], "a>b");
}

namespace {

std::string randomText(std::mt19937_64& rng) {
  // Mostly separators, escapes and digits, so that texts often look like syntax. The rest includes
  // characters of three and four bytes, each added whole, so the result stays valid UTF-8.
  static const std::vector<std::string> pieces = {"|", ">", "\\", ";", ".", "&", "0", "7", "9", "-", "账", "凭证",
                                                  "𠀀", "😀", "a", "~"};
  std::uniform_int_distribution<int> len(0, 8);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::string out;
  for (int n = len(rng); n > 0; --n) out += pieces[pick(rng)];
  return out;
}

int64_t randomNumber(std::mt19937_64& rng) {
  // Zero, the small values and the two limits get one draw in eight each, since defaults and
  // clamping turn on them. A plain 64-bit draw would hardly hit them.
  switch (rng() % 8) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return kMin;
    case 4: return kMax;
    case 5: return -int64_t(rng() % 100);
    case 6: return int64_t(rng() % 1000);
    default: return int64_t(rng());
  }
}

// The voucher the decoder must give back for an encoded one, from the write rules alone.
int64_t expectedSlot(int rule, int64_t v, int64_t ruleRef, bool level) {
  if (v == kMin) v = -kMax;  // the decoder clamps the magnitude
  // Rule 0 is not carried by the text at all, and rule 2 only when positive. Rules 7, 8 and 10
  // turn 0 into the reference: with a reference of 100, 0 comes back as 100 and 80 stays 80. Under
  // rule 9 with the level option, anything below 2 comes back as 1.
  switch (rule) {
    case 0: return 0;
    case 2: return v > 0 ? v : 0;
    case 7: case 8: case 10: return v == 0 ? ruleRef : v;
    case 9: return level && v < 2 ? 1 : v;
    default: return v;
  }
}

}  // namespace

TEST(VoucherText, RoundTripProperty) {
  // The fixed seed makes a failure repeatable with the same standard library;
  // uniform_int_distribution may give other values in another one.
  std::mt19937_64 rng(20261212);
  for (int round = 0; round < 3000; ++round) {
    bool level = round % 2 == 1;
    TVoucherNewADoc doc;
    InitVoucherNewADoc(doc, level);
    for (int i = 0; i < kVoucherHeaderSlots; ++i) {
      // About a third of the slots keep their initial value, so defaults are covered along with
      // random values.
      if (rng() % 3 == 0) continue;
      if (voucherNewAHeaderRule(i) == 4) doc.txt[size_t(i)] = randomText(rng);
      else doc.num[size_t(i)] = randomNumber(rng);
    }
    for (int n = int(rng() % 5); n > 0; --n) {
      TVoucherNewAEntry& line = doc.entry[size_t(AddVoucherNewAEntry(doc, level))];
      for (int i = 0; i < kVoucherEntrySlots; ++i) {
        if (rng() % 2 == 0) continue;
        if (voucherNewAEntryRule(i) == 4) line.txt[size_t(i)] = randomText(rng);
        else line.num[size_t(i)] = randomNumber(rng);
      }
      // Kinds run from -4 to 4 and two thirds of the items from 0 to 4, so repeats do occur within
      // a line.
      for (int k = int(rng() % 4); k > 0; --k)
        line.aux.push_back({int32_t(int64_t(rng() % 9) - 4), rng() % 3 == 0 ? randomNumber(rng) : int64_t(rng() % 5)});
    }

    TVoucherNewADoc expected = doc;
    // The references pass through the same clamp as the slots. If slot 8 is kMin it reads back as
    // -kMax, and a slot 4 of 0 must then become -kMax as well.
    int64_t headerI = expectedSlot(1, doc.num[8], 0, level);
    int64_t headerDebit = expectedSlot(3, doc.num[29], 0, level);
    for (int i = 0; i < kVoucherHeaderSlots; ++i) {
      int rule = voucherNewAHeaderRule(i);
      // A slot holds either a number or a text according to its rule, so the other half is
      // cleared. Text slots stay as copied from doc.
      expected.num[size_t(i)] = rule == 4 ? 0 : expectedSlot(rule, doc.num[size_t(i)], rule == 10 ? headerDebit : headerI, level);
      if (rule != 4) expected.txt[size_t(i)].clear();
    }
    for (size_t j = 0; j < doc.entry.size(); ++j) {
      const TVoucherNewAEntry& src = doc.entry[j];
      TVoucherNewAEntry& dst = expected.entry[j];
      int64_t lineI = expectedSlot(1, src.num[8], 0, level);
      for (int i = 0; i < kVoucherEntrySlots; ++i) {
        int rule = voucherNewAEntryRule(i);
        // Positions count from 1, hence j + 1 as the reference for rule 8.
        dst.num[size_t(i)] = rule == 4 ? 0 : expectedSlot(rule, src.num[size_t(i)], rule == 8 ? int64_t(j + 1) : lineI, level);
        if (rule != 4) dst.txt[size_t(i)].clear();
      }
      dst.aux.clear();
      for (const TVoucherNewAAux& a : src.aux) {
        bool repeat = false;
        // Repeats are judged on the clamped item and the first occurrence keeps its place, as in
        // the encoded text.
        for (const TVoucherNewAAux& b : dst.aux) repeat |= b.kind == a.kind && b.item == expectedSlot(1, a.item, 0, level);
        if (!repeat) dst.aux.push_back({a.kind, expectedSlot(1, a.item, 0, level)});
      }
    }

    std::string text = EncodeVoucherNewA(doc, level);
    TVoucherNewADoc back;
    std::string report;
    // Encoding and decoding must use the same level option, because values dropped under it are
    // supplied again only under it.
    ASSERT_TRUE(DecodeVoucherNewA(text, back, report, level)) << text;
    ASSERT_EQ(diff(back, expected), "") << text;
    EXPECT_EQ(report, "") << text;
  }
}

TEST(VoucherText, RandomTextsNeverBreakTheDecoder) {
  std::mt19937_64 rng(7);
  // The last three bytes form one UTF-8 character but are drawn singly, so the decoder also meets
  // broken sequences.
  const std::string alphabet = "~1|>\\;&.-0123456789AEIZWHM@*+$#`'xy\xe5\x87\xad";
  for (int round = 0; round < 20000; ++round) {
    std::string text = round % 4 == 0 ? "" : "~1|";
    for (int n = int(rng() % 40); n > 0; --n) text += alphabet[rng() % alphabet.size()];
    TVoucherNewADoc doc;
    std::string report;
    bool ok = DecodeVoucherNewA(text, doc, report, round % 3 == 0);
    // The result is not looked at; the call shows that whatever was decoded can be encoded.
    if (ok) EncodeVoucherNewA(doc, false);
    // A line needs at least its own ">" in the text, which bounds the number of lines by the text
    // length.
    EXPECT_LE(doc.entry.size(), text.size());
    TVoucherNewADoc header;
    std::string headerReport;
    // Both decoders must agree on refusal too, and the comparisons below also run for refused
    // texts.
    ASSERT_EQ(DecodeVoucherNewAHeader(text, header, headerReport, round % 3 == 0), ok) << text;
    doc.entry.clear();
    ASSERT_EQ(diff(header, doc), "") << text;
    ASSERT_EQ(headerReport, report) << text;
  }
}
