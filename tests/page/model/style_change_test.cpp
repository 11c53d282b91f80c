/*
 * Checks the style-change command record, its enums and the text form of a status set. Filled
 * builds a record whose fields all differ from the defaults that ExpectDefault reads, so a field
 * that init() forgets makes the reset test fail. The copy test counts the owners of a shared
 * pointer to follow the stored closure through copy, reset, move and destruction.
 */
#include <gtest/gtest.h>

#include <memory>

#include "page/model/style_change.h"

namespace {

void ExpectDefault(const TSytleChangeLink& c) {
  EXPECT_EQ(c.mode, scm_none);
  EXPECT_EQ(c.op, 0);
  EXPECT_EQ(c.DomID, "");
  EXPECT_EQ(c.VclID, "");
  EXPECT_EQ(c.mouse_X, 0);
  EXPECT_EQ(c.mouse_Y, 0);
  EXPECT_EQ(c.key, "");
  EXPECT_EQ(c.value, "");
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(c.strArr[i], "");
    EXPECT_EQ(c.int32[i], 0);
    EXPECT_EQ(c.float_[i], 0);
    EXPECT_FALSE(c.bool_[i]);
  }
  EXPECT_EQ(c.runRef, 0);
  EXPECT_FALSE(c.nextTickPro);
  EXPECT_EQ(c.excelKey, "");
}

TSytleChangeLink Filled(std::function<void()> pro) {
  TSytleChangeLink c;
  c.mode = scm_nexttick;
  c.op = 3;
  c.DomID = "grid1";
  c.VclID = "grid1_2_3";
  c.mouse_X = 1.5f;
  c.mouse_Y = 2.5f;
  c.key = "k";
  c.value = "v";
  for (int i = 0; i < 8; ++i) {
    c.strArr[i] = "s" + std::to_string(i);
    // Counting from 1, and from 0.5 below, keeps slot 0 non-zero, so a reset that misses the first
    // slot is noticed too.
    c.int32[i] = i + 1;
    c.float_[i] = i + 0.5f;
    c.bool_[i] = true;
  }
  c.runRef = 1;
  c.nextTickPro = std::move(pro);
  c.excelKey = "work|grid1";
  return c;
}

TEST(StyleChangeLink, InitEqualsDefaultConstructed) {
  ExpectDefault(TSytleChangeLink());
  TSytleChangeLink c = Filled([] {});
  c.init();
  ExpectDefault(c);
  TNodeInfo n{"x", 5, scm_addDom};
  n.init();
  EXPECT_EQ(n.domID, "");
  EXPECT_EQ(n.treeNodeIndex, -1);
  EXPECT_EQ(n.model, scm_none);
}

TEST(StyleChangeLink, CopyKeepsItsOwnProcedure) {
  // The counter's use count tells how many closures still hold it: each must go exactly once.
  auto counter = std::make_shared<int>(0);
  {
    TSytleChangeLink source = Filled([counter] { ++*counter; });
    TSytleChangeLink copy = source;
    // Three owners: the local pointer, the closure in source and the closure in copy. Had the two
    // commands shared one closure, the count would be 2.
    EXPECT_EQ(counter.use_count(), 3);
    source.init();
    EXPECT_EQ(counter.use_count(), 2);
    ASSERT_TRUE(copy.nextTickPro);
    copy.nextTickPro();
    EXPECT_EQ(*counter, 1);
    EXPECT_EQ(copy.excelKey, "work|grid1");
    EXPECT_EQ(copy.strArr[7], "s7");
    TSytleChangeLink moved = std::move(copy);
    moved.nextTickPro();
    EXPECT_EQ(*counter, 2);
    copy.init();  // a moved-from command can be reused
    ExpectDefault(copy);
  }
  EXPECT_EQ(counter.use_count(), 1);
}

// Spot checks spread along the enums: an enumerator slipped in before one of these pushes its
// number up by one, unless the values are written out.
TEST(StyleChangeLink, ModeNumbering) {
  EXPECT_EQ(scm_pickerScroll, 31);
  EXPECT_EQ(scm_DomMouseOver, 34);
  EXPECT_EQ(scm_rePaintByOneCell, 36);
  EXPECT_EQ(scm_setRows, 63);
  EXPECT_EQ(scm_PageInfoRePaint, 89);
  EXPECT_EQ(scm_alertOpenOrClose, 91);
  EXPECT_EQ(scm_vifvfor, 94);
  EXPECT_EQ(dt_money, 16);
  EXPECT_EQ(esas_pagePickerShowHide, 27);
  EXPECT_EQ(dmos_mouse_out, 2);
  EXPECT_EQ(os_serverRunOver, 2);
  EXPECT_EQ(ss_Normal, 1);
}

TEST(StyleAccountStatus, Text) {
  struct Case { TStyleAccountStatuss set; const char* want; };
  const Case cases[] = {
      {StatusBit(esas_size) | StatusBit(esas_rowsChange), "esas_size,esas_rowsChange"},
      {StatusBit(esas_rowsChange) | StatusBit(esas_size), "esas_size,esas_rowsChange"},
      {StatusBit(esas_Min), "esas_Min"},
      {0, ""},
      {StatusBit(esas_Max), "esas_Max"},
      {0xE0000000u, ""},  // bits 29 to 31 carry nothing
      {0xE0000000u | StatusBit(esas_scroolY), "esas_scroolY"},
  };
  for (const Case& c : cases) EXPECT_EQ(StyleAccountStatusText(c.set), c.want);
  const std::string all = StyleAccountStatusText(0xFFFFFFFFu);
  EXPECT_TRUE(all.starts_with("esas_Min,esas_dom_load,"));
  EXPECT_TRUE(all.ends_with(",esas_pagePickerShowHide,esas_Max"));
  // The 29 names of bits 0 to 28 need 28 commas, so bits 29 to 31 add neither a name nor an empty
  // entry.
  EXPECT_EQ(std::count(all.begin(), all.end(), ','), 28);
}

}  // namespace
