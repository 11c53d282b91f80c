#pragma once
// Report grids beside the report book: real grids on the grid suite's fake page host (pages
// that record their script functions, a command queue drained as the draw thread would),
// page options read through the script seam, and page functions run through the net seam
// as the page engine installs it.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "grid_fixture.h"
#include "report_book.h"
#include "script/script_hooks.h"

// The grid suite's fixture, run beside the book's.
class TGridSide : public GridTest {
 public:
  void TestBody() override {}
  void up() { GridTest::SetUp(); }
  void down() { GridTest::TearDown(); }
  using GridTest::current;
  using GridTest::hookLock;
  using GridTest::drain;
  using GridTest::openPage;
  using GridTest::queued;
  using GridTest::sizedGrid;
  using GridTest::storage;
  using GridTest::takeQueued;
  using GridTest::toasts;
};

// Page variables as the script seam answers them.
class TOptionPage : public TScriptPage {
 public:
  void set(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> g(FLock);
    FValues[name] = value;
  }
  void assign(std::map<std::string, std::string> values) {
    std::lock_guard<std::mutex> g(FLock);
    FValues = std::move(values);
  }
  TJsValue* FJsData() override { return nullptr; }
  bool getHtmlValValue(TFunction*, const std::string& name, std::string& value, std::string& json) override {
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FValues.find(name);
    if (it == FValues.end()) return false;
    value = json = it->second;
    return true;
  }
  bool getHtmlValValue(TFunction*, const std::string& name) override {
    std::lock_guard<std::mutex> g(FLock);
    return FValues.count(name) > 0;
  }
  bool setHtmlValValue(TFunction*, const std::string&, const std::string&) override { return false; }
  TFunction* getOneFunction(const std::string&) override { return nullptr; }
  void callJavaScriptFunction(TFunction*, const std::vector<std::string>&) override {}
  std::string getJavaScriptFunctionResult(const std::string&) override { return {}; }

 private:
  std::mutex FLock;
  std::map<std::string, std::string> FValues;
};

class ReportGridTest : public ReportBookTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh grid of rows x cols on the page "report.html", which defines the notification.
  std::shared_ptr<TExcel> reportGrid(int32_t rows, int32_t cols);
  static void setCell(TExcel& grid, int32_t row, int32_t col, const std::string& text);
  // The live cell's value, or its formula with "f:" in front when it has no value.
  static std::string valueOf(TExcel& grid, int32_t row, int32_t col);
  static std::string formulaOf(TExcel& grid, int32_t row, int32_t col);
  int doneCount();
  std::vector<std::string> toasts();

  TGridSide grids;
  std::shared_ptr<TOptionPage> options = std::make_shared<TOptionPage>();
};
