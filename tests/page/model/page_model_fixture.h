#pragma once
// Clean page-model globals per test, a fake page and a log capture.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "runtime/app_flags.h"
#include "runtime/log.h"

struct TLogLine {
  std::string text, channel;
};

// A page with style classes and functions; records what it runs.
class TFakePage : public TPageModelPage {
 public:
  std::map<std::string, std::map<std::string, std::string>> classes;  // class -> key -> value
  std::map<std::string, PTFunction> functions;
  bool jsData = true, jsRoot = true;
  std::vector<std::pair<std::string, std::vector<std::string>>> calls;

  bool getClassStyle(const std::string& className, const std::string& key, std::string& value) override {
    const auto c = classes.find(className);
    if (c == classes.end()) return false;
    const auto k = c->second.find(key);
    if (k == c->second.end()) return false;
    value = k->second;
    return true;
  }
  bool haveOneStyleInClass(const std::string& className, const std::string& styleName) override {
    std::string v;
    return getClassStyle(className, styleName, v);
  }
  PTFunction getOneFunction(const std::string& name) override {
    const auto it = functions.find(name);
    return it == functions.end() ? nullptr : it->second;
  }
  void callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) override {
    calls.emplace_back(function->name, params);
  }
  bool hasJsData() override { return jsData; }
  bool hasJsDataRoot() override { return jsRoot; }
};

class PageModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appClosing = false;
    g_cPool.init();
    g_domTree.init();
    InitAtferEventList();
    ResetPageModelHooks();
    g_pageModelHooks.hostExists = [] { return true; };
    g_pageModelHooks.CurHtml = [this]() -> TPageModelPage* { return curPage; };
    g_pageModelHooks.CurMainHtml = [this]() -> TPageModelPage* { return mainPage; };
    g_pageModelHooks.surfaceWidth = [] { return 800.0f; };
    g_pageModelHooks.surfaceHeight = [] { return 600.0f; };
    SetLogSinkForTest([this](std::string_view text, std::string_view channel, uint8_t) {
      std::lock_guard<std::mutex> g(logLock);
      logs.push_back({std::string(text), std::string(channel)});
    });
  }
  void TearDown() override {
    SetLogSinkForTest(nullptr);
    ResetPageModelHooks();
    FinalizeAtferEventList();
    g_domTree.Finalize();
    g_cPool.Finalize();
    appClosing = false;
  }


 public:
  // A live element under parent (the root when -1), registered by id.
  PTDom add(const std::string& id, const std::string& label = "div", int32_t parent = -1) {
    PTDom d = g_domTree.addChildNULLNode(parent < 0 ? g_domTree.rootNodeIndexB() : parent);
    d->base.ID = id;
    d->base.LabelName = label;
    g_domTree.updateDict(d->FTreeNodeIndex);
    return d;
  }
  std::vector<TLogLine> logOn(const std::string& channel) {
    std::lock_guard<std::mutex> g(logLock);
    std::vector<TLogLine> out;
    for (const auto& l : logs)
      if (l.channel == channel) out.push_back(l);
    return out;
  }

  TFakePage* curPage = nullptr;
  TFakePage* mainPage = nullptr;
  std::mutex logLock;
  std::vector<TLogLine> logs;
};
