#pragma once
// Data tables on the fake page host of grid_fixture.h, with a fake cache source: rows per
// scene, stored counts, cached identities by client serial number, and deliveries made at
// once or held until the test (or a thread of its own) releases them.
#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <mutex>

#include "grid_fixture.h"
#include "runtime/switches.h"
#include "sheet/datatable/layui_source.h"

class TFakeLayuiSource : public TLayuiCacheSource {
 public:
  bool engine = true;
  bool holdDeliveries = false;
  int32_t changePageTo = 0;  // the page the cache answers for, when set
  std::map<std::string, std::vector<TLayuiSourceRow>> rows;  // by scene name
  std::map<std::string, int32_t> counts;                      // "scene|key"
  std::map<uint64_t, TLayuiCachedIdentity> identities;       // by client serial number
  std::map<int32_t, uint8_t> treeStyles;
  std::map<std::string, std::string> userValues;
  int32_t user = 0;

  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> g(FLock);
    return FRequests;
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> g(FLock);
    return FCalls;
  }
  // Runs the held deliveries, oldest first; answers how many ran.
  int32_t release() {
    std::deque<std::function<void()>> held;
    {
      std::lock_guard<std::mutex> g(FLock);
      held.swap(FHeld);
    }
    for (auto& d : held) d();
    return static_cast<int32_t>(held.size());
  }

  bool engineExists() override { return engine; }
  void getLayuiDataList(const std::string& sceneName, int32_t& page, int32_t limit, const std::string& where,
                        const TLayuiSourceCallback& callback, bool loadAll) override {
    std::vector<TLayuiSourceRow> answer;
    {
      std::lock_guard<std::mutex> g(FLock);
      FRequests.push_back(sceneName + " page=" + std::to_string(page) + " limit=" + std::to_string(limit) +
                          " where=" + where + (loadAll ? " all" : ""));
      if (const auto it = rows.find(sceneName); it != rows.end()) answer = it->second;
    }
    if (changePageTo > 0) page = changePageTo;
    auto deliver = [callback, answer] { callback(answer, 7); };
    if (!holdDeliveries) return deliver();
    std::lock_guard<std::mutex> g(FLock);
    FHeld.push_back(deliver);
  }
  int32_t getLayuiTableLimitDataCount(int32_t scene, const std::string& key) override {
    const auto it = counts.find(std::to_string(scene) + "|" + key);
    return it == counts.end() ? 0 : it->second;
  }
  int32_t plusBranchScene(const std::string&) override { return 0; }
  TLayuiCachedIdentity getCashIndexExBySN(int32_t, uint64_t sn) override {
    const auto it = identities.find(sn);
    return it == identities.end() ? TLayuiCachedIdentity{} : it->second;
  }
  uint8_t sceneTreeStyle(int32_t scene) override {
    const auto it = treeStyles.find(scene);
    return it == treeStyles.end() ? 0 : it->second;
  }
  std::string UserValue(const std::string& key) override {
    const auto it = userValues.find(key);
    return it == userValues.end() ? std::string() : it->second;
  }
  int32_t loggedInUser() override { return user; }
  void listDataCall(const std::string& name, const std::string& data) override {
    std::lock_guard<std::mutex> g(FLock);
    FCalls.push_back(name + "?" + data);
  }

 private:
  std::mutex FLock;
  std::vector<std::string> FRequests, FCalls;
  std::deque<std::function<void()>> FHeld;
};

// A row the cache delivers: its JSON text and the fields the delivery filters on.
inline TLayuiSourceRow sourceRow(const nlohmann::ordered_json& row, bool gone = false) {
  TLayuiSourceRow r;
  r.json = row.dump();
  r.text = row.value("text", "");
  r.code = row.contains("code") && row["code"].is_string() ? row["code"].get<std::string>() : "";
  r.deletedOrHidden = gone;
  return r;
}

inline TLayuiRow layuiRow(const std::string& json) {
  return std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json::parse(json));
}

class DataTableTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    source = std::make_shared<TFakeLayuiSource>();
    setLayuiCacheSource(source);
    setM10Enabled(1);
  }
  void TearDown() override {
    setLayuiCacheSource(nullptr);
    setLoadedSheetHooks({});
    setM10Enabled(1);
    GridTest::TearDown();
  }
  // A grid "g1" on "main.html" set up from the description; the set-up command applied.
  std::shared_ptr<TExcel> table(const std::string& desc, float w = 400) {
    if (!current) openPage("main.html");
    const auto grid = bind("g1", w);
    takeQueued();
    grid->Layuiinit(desc, false);
    drain();
    return grid;
  }
  // The texts of the sheet's cells of a 1-based row.
  std::vector<std::string> rowTexts(TExcel& grid, int32_t row) {
    TExcel::TLock g(grid);
    std::vector<std::string> out;
    for (int32_t c = 0; c < grid.FGrid.getColCountInMain(); ++c) {
      const TCell* cell = grid.FGrid.getCellInMain(row - 1, c, false);
      out.push_back(cell && !cell->isDefault ? cell->FValue : "");
    }
    return out;
  }
  static std::vector<int32_t> ids(const TLayuiRows& rows) {
    std::vector<int32_t> out;
    for (const TLayuiRow& r : rows) out.push_back(layuiRowId(r.get()));
    return out;
  }

  std::shared_ptr<TFakeLayuiSource> source;
};
