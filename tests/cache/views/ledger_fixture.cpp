/*
 * Fills the book with subledger and general-ledger rows for the ledger page tests and turns a
 * page's JSON into a line that is easy to compare. Accounts must be in the chart before
 * setAccountFx is called, and rows are added through ledgerRow with their bodies.
 * tickWhileSleeping replaces the sleep function, so that waiting code moves the test clock and the
 * worker instead of real time.
 */
#include "ledger_fixture.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "runtime/clock.h"

void LedgerTest::SetUp() {
  ViewsTest::SetUp();
  buildBook();
}

void LedgerTest::TearDown() {
  // The sleep hook holds a pointer to this fixture, so it is removed before the base fixture is
  // torn down.
  SetSleepForTest(nullptr);
  ViewsTest::TearDown();
}

void LedgerTest::setAccountFx(int32_t id, const std::string& fx) {
  TCashSceneData& chartSlot = slot(cs_ac_code);
  std::lock_guard lock(chartSlot.FLock);
  TCashDataNode* row = chartSlot.getCachIndex(id, false);
  // ASSERT_NE leaves just this helper when the account is missing; the calling test goes on with a
  // recorded failure.
  ASSERT_NE(row, nullptr);
  chartSlot.setRowClientExt(*row, 2, fx, 0);
}

void LedgerTest::ledgerRow(TCashSceneStyle scene, int32_t id, int32_t codeId, int64_t jie, int64_t dai, int32_t month,
                           int32_t level, const std::string& body) {
  indexRow(scene, "I" + std::to_string(id) + "|E" + std::to_string(90000 + id) + "|L" + std::to_string(level) +
                      "|ac_code_id:" + std::to_string(codeId) + "|jie:" + std::to_string(jie) +
                      "|dai:" + std::to_string(dai) + "|month:" + std::to_string(month));
  // With no body given, the row stays an index row whose body a test can let the worker fetch.
  if (!body.empty()) bodyOf(scene, id, body);
}

void LedgerTest::ledgerBook() {
  for (int32_t id : {2, 3, 4}) setAccountFx(id, "1");
  const TCashSceneStyle sub = cs_ac_subledger, gen = cs_ac_generalledger;
  ledgerRow(sub, 1001, 2, 50000, 0, 0, 1, "memo:|day:0");
  ledgerRow(sub, 1002, 3, 10000, 0, 1, 1, "memo:收\"款\"\t备注|day:5|document_type_id:1|document_no:7");
  ledgerRow(sub, 1003, 4, 0, 3000, 3, 1, "memo:三月|day:9|document_type_id:1|document_no:12345");
  ledgerRow(sub, 1004, 2, 200, 0, 5, 1, "memo:五月|day:2|document_type_id:1|document_no:0");
  ledgerRow(sub, 1005, 3, 0, 100, 12, 1, "memo:腊月|document_type_id:2|document_no:3");
  ledgerRow(sub, 1006, 3, 999, 0, 3, 1, "memo:failed");
  ledgerRow(sub, 1007, 1, 777, 0, 1, 1, "memo:cash");
  {
    TCashSceneData& s = slot(sub);
    std::lock_guard lock(s.FLock);
    s.getCachIndex(1006, false)->d.base.flag |= 0x4000;
  }
  ledgerRow(gen, 2001, 2, 800, 0, 0, 1, "memo:");
  ledgerRow(gen, 2002, 2, 100, 0, 2, 1, "memo:二月|day:3");
  ledgerRow(gen, 2003, 2, 0, 40, 2, 1, "memo:2月月结");
  ledgerRow(gen, 2004, 2, 5, 0, 2, 2, "memo:level two");
  ledgerRow(gen, 2005, 2, 0, 10, 4, 1, "memo:四月|day:30");
}

void LedgerTest::tickWhileSleeping() {
  SetSleepForTest([this](uint32_t ms) {
    // The clock moves first, so the tick already sees the time at which the sleep would have
    // ended.
    clock->Advance(ms);
    std::thread([this] { engine->cashWorkerTick(); }).join();
  });
}

std::string ledgerLineSig(const std::string& msg) {
  // Parsing is told not to throw; broken text gives a value that is no object and ends as "<bad
  // json>". An empty data array gives an empty string, so the two cases stay apart.
  const auto doc = nlohmann::ordered_json::parse(msg, nullptr, false);
  if (!doc.is_object() || !doc.contains("data")) return "<bad json>";
  std::string out;
  for (const auto& line : doc["data"]) {
    if (!out.empty()) out += "|";
    out += std::to_string(line["style"].get<int>()) + ":" + line["memo"].get<std::string>() + ":" +
           std::to_string(line["jie"].get<int64_t>()) + ":" + std::to_string(line["dai"].get<int64_t>()) + ":" +
           std::to_string(line["yue"].get<int64_t>());
  }
  return out;
}
