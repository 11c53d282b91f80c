#pragma once
// A book of the cache views suite (Book: ViewsTest or one of its fixtures) beside the grids'
// fake page host, with scripts run on a small test page and log lines captured.
#include <memory>
#include <string>

#include "datatable_fixture.h"
#include "builtins/builtins.h"
#include "support/log_capture.h"
#include "support/script_fixture.h"

template <class Book>
class BookGridTest : public Book {
 protected:
  // The grids' fake host, set up after the book.
  struct Grids : DataTableTest {
    void TestBody() override {}
    using DataTableTest::SetUp;
    using DataTableTest::TearDown;
    using DataTableTest::table;
    using DataTableTest::openPage;
    using DataTableTest::bind;
    using DataTableTest::takeQueued;
    using DataTableTest::runJsEvents;
    using GridTest::current;
    using GridTest::toasts;
  };
  Grids grids;
  TTestPage page;
  std::unique_ptr<TScriptTestEnv> env;
  TFunction* f = nullptr;
  std::unique_ptr<TLogCapture> lines;
  uint8_t savedLevel = 0;

  void setUpGrids() {
    grids.SetUp();
    env = std::make_unique<TScriptTestEnv>(&page);
    f = page.addFunction("static function f() {", {});
    registerScriptBuiltins();
    savedLevel = LogLevel.load();
    LogLevel = 2;
    lines = std::make_unique<TLogCapture>();
  }
  void TearDown() override {
    lines.reset();
    LogLevel = savedLevel;
    env.reset();
    grids.TearDown();
    Book::TearDown();
  }
  std::string run(const std::string& text) { return runOne(f, text); }
};
