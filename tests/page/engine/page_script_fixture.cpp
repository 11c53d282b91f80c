/*
 * Runs page scripts against the fixture's page. SetUp puts the engine's script hooks over the base
 * fixture and gives the interpreter a callback that reads current whenever it is asked. compile
 * turns lines into a script on a new page, while run and data work on current.
 */
#include "page/engine/page_script_fixture.h"

#include "page/engine/script/js_calls.h"
#include "page/model/js_frames.h"
#include "script/script_hooks.h"

void PageScriptTest::SetUp() {
  EngineTest::SetUp();
  installPageScriptHooks();
  installJsFrameHooks();
  TScriptHooks h;
  h.curHtml = [this]() -> std::shared_ptr<TScriptPage> { return current; };
  installScriptPageHooks(h);
  resetScriptVarLogSwitch();
}

void PageScriptTest::TearDown() {
  // The empty hook set goes in before the base teardown because the curHtml lambda captures this
  // fixture.
  installScriptHooks(TScriptHooks{});
  resetScriptVarLogSwitch();
  EngineTest::TearDown();
}

std::shared_ptr<TWebHtml> PageScriptTest::compile(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  std::shared_ptr<TWebHtml> page = newPage();
  page->compileScript(text, false);
  return page;
}

std::string PageScriptTest::run(const std::string& name, const std::vector<std::string>& args) {
  PTFunction f = current->getOneFunction(name);
  EXPECT_NE(f, nullptr) << name;
  callJavaScriptFunction(*current, f, args);
  return getJavaScriptFunctionResult(*current);
}

std::string PageScriptTest::data(const std::string& name) {
  std::string val, value;
  current->FJsData()->CheckValAndGetStringValue(name, current->FJsData()->FRoot, val, value);
  return value;
}
