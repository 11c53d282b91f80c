#pragma once
// The built-ins over the real cache engine and views with the book of the cache views suite,
// scripts run on a small test page, server calls recorded by the seam.
#include <memory>
#include <string>
#include <vector>

#include "cache/views/book_fixture.h"
#include "builtins/builtins.h"
#include "builtins/server_seam.h"
#include "support/script_fixture.h"

struct TSeamAjax {
  std::string control, postData;
  bool markAnswered = false;
};

class BookBuiltinsTest : public ViewsTest {
 protected:
  static constexpr const char* kCommon = "token=&seller_id=0&shop_id=1234&user_id=7&month=5&year=2024";
  TTestPage page;
  std::unique_ptr<TScriptTestEnv> env;
  TFunction* f = nullptr;
  std::vector<TSeamAjax> ajaxCalls;

  void SetUp() override {
    ViewsTest::SetUp();
    env = std::make_unique<TScriptTestEnv>(&page);
    f = page.addFunction("static function f() {", {});
    TBuiltinServerSeam seam;
    seam.buildServerQueryParams = [] { return std::string(kCommon); };
    seam.ajax = [this](const std::string& c, const std::string& d, TAjaxPro, TAjaxPro, bool answered) {
      ajaxCalls.push_back({c, d, answered});
      return true;
    };
    seam.jsAjax = [](const std::string&, const std::string&, const std::string&, const std::string&, uint64_t,
                     uint64_t) { return true; };
    installBuiltinServerSeam(std::move(seam));
    registerScriptBuiltins();
    openTheBook();
    chart();
  }
  void TearDown() override {
    resetBuiltinServerSeam();
    env.reset();
    ViewsTest::TearDown();
  }
  std::string run(const std::string& text) { return runOne(f, text); }
};
