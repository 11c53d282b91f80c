#pragma once
// Page scripts run for real: the engine's calls, variables and binding installed over the
// recording fixture, the interpreter's hooks pointing at the test's current page.
#include <string>
#include <vector>

#include "page/engine/engine_fixture.h"

class PageScriptTest : public EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A current page whose script is the lines given (joined with CR LF).
  std::shared_ptr<TWebHtml> compile(const std::vector<std::string>& lines);
  // Runs a function of the current page and gives its return value.
  std::string run(const std::string& name, const std::vector<std::string>& args = {});
  std::string data(const std::string& name);  // a page-data value, "" when missing
};
