/*
 * Lets a test run script calls and then look at what they would have sent. SetUp fills the server
 * seam with functions that use the fixture's own members, a test reads the outcome through
 * calls(), and TearDown resets the seam so that it does not keep a pointer to a fixture that is
 * gone.
 */
#pragma once
// Built-ins installed over the small test page of the script suite, with the server seam
// recording every call instead of sending it.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/server_seam.h"
#include "support/script_fixture.h"

struct TRecordedCall {
  std::string control, postData, success, error;
  uint64_t idSuccess = 0, idError = 0;
};

class BuiltinsTest : public ::testing::Test {
 protected:
  static constexpr const char* kCommon = "token=&seller_id=7&shop_id=3&user_id=5&month=4&year=2024";

  TTestPage page;
  TScriptTestEnv env{&page};
  TFunction* f2 = page.addFunction("function f2() {", {});
  TFunction* f1 = page.addFunction("static function f1() {", {});
  std::mutex lock;
  std::vector<TRecordedCall> sent;
  bool connected = true;

  void SetUp() override {
    TBuiltinServerSeam seam;
    seam.buildServerQueryParams = [] { return std::string(kCommon); };
    seam.isClientConnected = [this] { return connected; };
    seam.jsAjax = [this](const std::string& c, const std::string& d, const std::string& ok, const std::string& err,
                         uint64_t idOk, uint64_t idErr) {
      // A refused call leaves no record, so a test can tell it from one that went out.
      if (!connected) return false;
      std::lock_guard<std::mutex> g(lock);
      sent.push_back({c, d, ok, err, idOk, idErr});
      return true;
    };
    installBuiltinServerSeam(std::move(seam));
    registerScriptBuiltins();
  }
  void TearDown() override { resetBuiltinServerSeam(); }

  // Gives a copy made under the lock, so a call arriving later does not change what the test is
  // reading.
  std::vector<TRecordedCall> calls() {
    std::lock_guard<std::mutex> g(lock);
    return sent;
  }
};
