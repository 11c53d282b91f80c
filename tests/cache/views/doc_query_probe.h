#pragma once
// A voucher list closure that counts its calls and tells when every copy of it is gone, and a
// views object that records the voucher list queries the worker runs.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "book_fixture.h"
#include "cache/views/cash_data_views.h"

struct TClosureProbe {
  std::atomic<int> calls{0};
  std::weak_ptr<int> alive;
  TGetCashDataPro make() {
    auto token = std::make_shared<int>(0);
    alive = token;
    return [this, token](const std::vector<TCashDataNode>&, int32_t, const std::string&) { ++calls; };
  }
  bool released() const { return alive.expired(); }
};

class TRecordingViews : public TCashDataViews {
 public:
  using TCashDataViews::TCashDataViews;
  struct TRun {
    int kind;  // 1 main, 2 entry-line
    std::string where;
    int32_t page, limit, retry;
    TGetCashDataPro callback;
  };
  std::vector<TRun> runs;
  void runQueryDocumentMainInLink(const std::string& where, int32_t page, int32_t limit, int32_t retry,
                                  const TGetCashDataPro& callback) override {
    runs.push_back({1, where, page, limit, retry, callback});
  }
  void runQueryDocumentFenluInLink(const std::string& where, int32_t page, int32_t limit, int32_t retry,
                                   const TGetCashDataPro& callback) override {
    runs.push_back({2, where, page, limit, retry, callback});
  }
};

// The book opened over a recording views object, its coverage loaded, nothing recorded yet.
class RecordingViewsTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    real = std::make_unique<TRecordingViews>(*engine);
    engine->setViewHooks(real.get());
    openTheBook();
    v().loadDocCover(kShop, kYear);
    server->clear();
    log->Clear();
  }
  TRecordingViews& rec() { return static_cast<TRecordingViews&>(v()); }
};
