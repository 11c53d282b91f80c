// The element text drawing reaches the host's inline spinners through the engine hooks.
#include "host_fixture.h"
#include "page/engine/engine_hooks.h"

using SpinnerHooksTest = HostTest;

// Starts an inline spinner on one page and reads it back through the engine's hook table. The
// lookup ignores the case of the element id, fills in size and text when it finds a spinner, and
// answers false for the same id on another page.
TEST_F(SpinnerHooksTest, InlineSpinnerAndItsColourReachTheEngine) {
  THtml& h = *FHost;
  std::shared_ptr<TWebHtml> page = newPage("a.html");
  const TPageEngineHooks::TInlineSpinners& spinners = PageEngineHooks().inlineSpinners;
  ASSERT_TRUE(spinners.inlineProgress && spinners.progressColor);
  int32_t size = -1;
  std::string text = "x";
  EXPECT_FALSE(spinners.inlineProgress(*page, "btn", size, text));
  h.startInlineProgress(page.get(), "btn", 18, "保存中");
  ASSERT_TRUE(spinners.inlineProgress(*page, "BTN", size, text));
  EXPECT_EQ(size, 18);
  EXPECT_EQ(text, "保存中");
  std::shared_ptr<TWebHtml> other = newPage("b.html");
  EXPECT_FALSE(spinners.inlineProgress(*other, "btn", size, text)) << "another page's element";
  EXPECT_EQ(spinners.progressColor(2), h.getProgressColor(2));
}
