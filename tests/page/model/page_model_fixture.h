/*
 * Gives page-model tests a controlled environment by setting up the global pool, DOM tree and
 * event list and pointing the hooks at fields of the fixture. A test steers the code by assigning
 * curPage, mainPage, hasGrid or lists, and the hooks read those fields when they are called. The
 * fake page and fake list manager answer from maps the test fills and record the calls made to
 * them. Log lines are collected under a lock and read back by channel.
 */
#pragma once
// Clean page-model globals per test, a fake page and a log capture.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "page/model/dom_tree.h"
#include "page/model/list_item.h"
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
  // Raw pointers: the test owns the functions and must keep them alive until queued callbacks have
  // run, since callJavaScriptFunction reads the name through the pointer.
  std::map<std::string, PTFunction> functions;
  bool jsData = true, jsRoot = true;
  std::vector<std::pair<std::string, std::vector<std::string>>> calls;

  bool getClassStyle(const std::string& className, const std::string& key, std::string& value) override {
    // Uses find rather than the index operator, so a miss adds no entry; value is left untouched
    // when false is returned.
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
    // Records the function's own name, not the key it was found under: with
    // functions["OnShopAndYearChanged"] = &save the entry reads "save".
    calls.emplace_back(function->name, params);
  }
  bool hasJsData() override { return jsData; }
  bool hasJsDataRoot() override { return jsRoot; }

  std::string workName;
  std::vector<std::string> tipsPlaced;  // ids of the bubbles placed
  std::string GetworkName() override { return workName; }
  void accountTipPlace(TDom* bubble) override { tipsPlaced.push_back(bubble->base.ID); }
};

// Display lists built in a test, found by key; check calls are recorded and answered.
class TFakeListManager {
 public:
  struct TItem {
    int32_t id = 0;
    std::string text, code;
    int32_t level = 1;
    uint8_t checked = 0;
    bool excepand = false;
    std::string data;
  };
  // This body runs before the members are destroyed, so both inner lists are finalized while
  // FItems still owns the items added to them.
  ~TFakeListManager() {
    for (auto& [key, list] : FLists) {
      list->list.Finalize();
      list->show.Finalize();
    }
  }
  TListItemInfoList* add(const std::string& key, const std::vector<TItem>& items) {
    auto& list = FLists[key];
    list = std::make_unique<TListItemInfoList>();
    list->init();
    for (const TItem& from : items) {
      auto item = std::make_unique<TListItemInfo>();
      item->id = from.id;
      item->text = item->jsonText = from.text;
      item->code = from.code;
      item->level = from.level;
      item->checked = from.checked;
      item->excepand = from.excepand;
      item->data = from.data;
      // The list gets the bare address and FItems takes ownership on the next line; moving the
      // unique_ptr does not move the item, so the address stays valid.
      list->list.Add(item.get());
      FItems.push_back(std::move(item));
    }
    return list.get();
  }
  TListItemInfoList* find(const std::string& key) {
    const auto it = FLists.find(key);
    return it == FLists.end() ? nullptr : it->second.get();
  }
  std::vector<std::string> checkCalls;  // "key#id" or "key#all=1"
  std::string checkedIds;               // what the check calls answer

 private:
  std::map<std::string, std::unique_ptr<TListItemInfoList>> FLists;
  std::vector<std::unique_ptr<TListItemInfo>> FItems;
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
    // Reads curPage on each call, so a test can switch pages or set it to nullptr between queueing
    // and dispatch.
    g_pageModelHooks.CurHtml = [this] { return borrowedPage(curPage); };
    g_pageModelHooks.CurMainHtml = [this] { return borrowedPage(mainPage); };
    g_pageModelHooks.surfaceWidth = [] { return 800.0f; };
    g_pageModelHooks.surfaceHeight = [] { return 600.0f; };
    g_pageModelHooks.curExcelParseStyleCode = [this] {
      // Counts each query, including those answered with false, so a test can tell how often the
      // style was asked for.
      ++gridStyleReads;
      return hasGrid;
    };
    g_pageModelHooks.findList = [this](const std::string& key) { return lists.find(key); };
    // The reply is whatever checkedIds holds, regardless of key and id; the checked state of the
    // items is not changed here.
    g_pageModelHooks.listItemCheckByID = [this](const std::string& key, int32_t id) {
      lists.checkCalls.push_back(key + "#" + std::to_string(id));
      return lists.checkedIds;
    };
    g_pageModelHooks.listItemCheckAll = [this](const std::string& key, bool all) {
      lists.checkCalls.push_back(key + "#all=" + (all ? "1" : "0"));
      return lists.checkedIds;
    };
    // The text and channel arrive as views, so they are copied into strings that outlive the call.
    // The lock is shared with logOn, which lets other threads log while a test reads.
    SetLogSinkForTest([this](std::string_view text, std::string_view channel, uint8_t) {
      std::lock_guard<std::mutex> g(logLock);
      logs.push_back({std::string(text), std::string(channel)});
    });
  }
  void TearDown() override {
    // The sink and the hooks capture this fixture, so they are detached before it goes away; the
    // globals are then finalized in the reverse order of SetUp.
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
    // Any negative parent selects the root, while 0 and above is passed on as a node index.
    PTDom d = g_domTree.addChildNULLNode(parent < 0 ? g_domTree.rootNodeIndexB() : parent);
    d->base.ID = id;
    d->base.LabelName = label;
    // Runs after ID is set, because the node is registered under that id.
    g_domTree.updateDict(d->FTreeNodeIndex);
    return d;
  }
  // Returns copies in logging order, so the caller can walk the result without holding the lock.
  std::vector<TLogLine> logOn(const std::string& channel) {
    std::lock_guard<std::mutex> g(logLock);
    std::vector<TLogLine> out;
    for (const auto& l : logs)
      if (l.channel == channel) out.push_back(l);
    return out;
  }

  TFakePage* curPage = nullptr;
  TFakePage* mainPage = nullptr;
  TFakeListManager lists;
  bool hasGrid = false;  // whether the current page has a current grid
  int gridStyleReads = 0;
  std::mutex logLock;
  std::vector<TLogLine> logs;
};
