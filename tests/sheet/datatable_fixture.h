#pragma once
// Data tables on the fake page host of grid_fixture.h, with a fake cache source: rows per
// scene, stored counts, cached identities by client serial number, and deliveries made at
// once or held until the test (or a thread of its own) releases them.
#include <nlohmann/json.hpp>

#include <algorithm>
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
  // By cache scene number: every row (the index list), and the rows the fetches answer from.
  std::map<int32_t, std::vector<TLayuiSourceRow>> sceneRows;
  int32_t fetchCode = 0;  // the code fetches answer with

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
  bool listDataCall(const std::string& name, const std::string& data, uint64_t) override {
    std::lock_guard<std::mutex> g(FLock);
    FCalls.push_back(name + "?" + data);
    return true;
  }
  void getSourceDataChild(int32_t scene, int32_t parentId, const TLayuiSourceCallback& callback) override {
    std::vector<TLayuiSourceRow> answer;
    for (const TLayuiSourceRow& r : rowsOfScene(scene))
      if (r.parentId == parentId && parentId != 0) answer.push_back(r);
    deliverFetch("child " + std::to_string(scene) + " " + std::to_string(parentId), answer, callback);
  }
  void getSourceData(int32_t scene, const std::vector<int32_t>& ids, const TLayuiSourceCallback& callback) override {
    std::vector<TLayuiSourceRow> answer;
    std::string asked;
    for (int32_t id : ids) asked += " " + std::to_string(id);
    for (const TLayuiSourceRow& r : rowsOfScene(scene))
      if (ids.empty() || std::find(ids.begin(), ids.end(), r.id) != ids.end()) answer.push_back(r);
    deliverFetch("data " + std::to_string(scene) + asked, answer, callback);
  }
  // Rows whose code lies under the code: one level deeper only when asked, by code length
  // (the fixture's codes grow by two characters a level).
  std::vector<TLayuiSourceRow> getChildLevelData(int32_t scene, const std::string& code, bool onlyFirstLevel) override {
    std::vector<TLayuiSourceRow> out;
    for (const TLayuiSourceRow& r : rowsOfScene(scene)) {
      if (r.code.size() <= code.size() || r.code.compare(0, code.size(), code) != 0) continue;
      if (onlyFirstLevel && r.code.size() != code.size() + 2) continue;
      out.push_back(r);
    }
    return out;
  }
  std::vector<TLayuiSourceRow> getIndexList(int32_t scene) override { return rowsOfScene(scene); }

 private:
  std::vector<TLayuiSourceRow> rowsOfScene(int32_t scene) {
    std::lock_guard<std::mutex> g(FLock);
    const auto it = sceneRows.find(scene);
    return it == sceneRows.end() ? std::vector<TLayuiSourceRow>{} : it->second;
  }
  void deliverFetch(const std::string& request, const std::vector<TLayuiSourceRow>& answer,
                    const TLayuiSourceCallback& callback) {
    const int32_t code = fetchCode;
    std::function<void()> deliver = [callback, answer, code] { callback(answer, code); };
    {
      std::lock_guard<std::mutex> g(FLock);
      FRequests.push_back(request);
      if (holdDeliveries) return FHeld.push_back(std::move(deliver));
    }
    deliver();
  }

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
  r.id = row.contains("id") && row["id"].is_number_integer() ? row["id"].get<int32_t>() : 0;
  r.parentId = row.contains("parent_id") && row["parent_id"].is_number_integer() ? row["parent_id"].get<int32_t>() : 0;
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
