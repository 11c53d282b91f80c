/*
 * Fills a THtmlEditInfo with non-default values, calls init() and checks what is left: the DomBase
 * fields set beforehand survive, the other fields checked go back to their defaults, and the caret
 * tick is taken from the clock.
 */
#include <gtest/gtest.h>

#include "page/model/html_edit_info.h"
#include "runtime/clock.h"

namespace {

TEST(HtmlEditInfo, InitKeepsTheEditedElementAndStampsTheCaret) {
  // The fake clock stands at 5000, so the stamp that init() puts in cursorTick can be compared
  // exactly.
  TFakeClock clock(5000);
  THtmlEditInfo info;
  info.enable = true;
  info.vclID = "r1";
  info.DomBase.ID = "amount";
  info.DomBase.FInputDataType = dt_password;
  info.font.size = 30;
  info.text = "123";
  info.textpositon = info.lineIndex = info.cursorX = info.cursorY = info.treeLeftNullWidth = 7;
  info.signleTreeNullWidth = 7;
  info.textAlign = dl_bottomRight;
  info.wordwarp = true;
  info.editArea = {1, 2, 3, 4, 5, 6};
  info.init();
  EXPECT_EQ(info.DomBase.ID, "amount");
  EXPECT_EQ(info.DomBase.FInputDataType, dt_password);
  EXPECT_EQ(info.cursorTick, 5000u);
  EXPECT_EQ(info.vclID, "");
  EXPECT_EQ(info.font.size, TDomStyleFont().size);
  EXPECT_EQ(info.text, "");
  EXPECT_EQ(info.textpositon + info.lineIndex + info.cursorX + info.cursorY + info.treeLeftNullWidth +
                info.signleTreeNullWidth,
            0);
  EXPECT_EQ(info.textAlign, dl_left);
  EXPECT_FALSE(info.wordwarp || info.enable);
  EXPECT_EQ(info.editArea.width, 0);
}

}  // namespace
