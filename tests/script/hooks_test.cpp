// The partial installers keep the entries they do not set.
#include <gtest/gtest.h>

#include "script/script_hooks.h"
#include "support/script_fixture.h"

namespace {

// Installs a full set of script hooks, then a frame set and a page set over it, and checks after
// each step which entries changed. The frame installer must leave the current page alone even when
// its argument carries one, and the page installer must leave the frame entries alone. The hooks
// are process-wide, so the order of the installs matters.
TEST(ScriptHooks, FrameAndPageEntriesInstallAlone) {
  TTestPage page, other;
  TScriptHooks all;
  all.curHtml = [&page] { return borrowedScriptPage(&page); };
  all.isJs2Context = [] { return false; };
  installScriptHooks(all);

  TScriptHooks frames;
  frames.curHtml = [&other] { return borrowedScriptPage(&other); };  // not taken
  frames.isJs2Context = [] { return true; };
  frames.resolveIntValue = [](const std::string&, int32_t& v) {
    v = 42;
    return true;
  };
  installScriptFrameHooks(frames);
  EXPECT_EQ(scriptCurHtml().get(), &page);
  EXPECT_TRUE(scriptIsJs2Context());
  int32_t v = 0;
  EXPECT_TRUE(scriptResolveIntValue("x", v));
  EXPECT_EQ(v, 42);

  TScriptHooks pages;
  pages.curHtml = [&other] { return borrowedScriptPage(&other); };
  installScriptPageHooks(pages);
  EXPECT_EQ(scriptCurHtml().get(), &other);
  EXPECT_TRUE(scriptIsJs2Context());  // the frame entries stay
  scriptConsoleLog("no console installed: nothing happens");

  // Empty hooks replace the lambdas, which hold references to the local pages and must not outlive
  // them.
  installScriptHooks(TScriptHooks{});
}

}  // namespace
