#pragma once
// A recording page host for the cache engine's conversation: the current page (its file name,
// published element ids, account-area layouts, picture re-checks), page storage, style-change
// commands and queued built-in page functions. Installed while it lives.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cache/cache_hooks.h"

class TFakeHost : public TCachePage {
 public:
  TFakeHost();
  ~TFakeHost() override;

  // The page: none while pageOpen is false.
  bool pageOpen = true;
  std::string file = "home.html";
  std::set<std::string> elements{"book_list"};

  std::string ExcelDomID() override { return {}; }
  std::shared_ptr<TCacheGrid> getExcelByDomID(const std::string&) override { return nullptr; }
  void updateAccountArea() override { note("layout"); }
  std::string fileName() override { return file; }
  bool hasPublishedElement(const std::string& id) override { return elements.count(id) > 0; }
  void markPicturesNeedRecheck() override { note("pictures"); }

  // "style <id> <key> <mode>" with the value kept in lastStyleValue; "js <function> <ttl>".
  std::vector<std::string> events();
  std::string lastStyleValue();
  std::string storage(const std::string& key);
  void setStorage(const std::string& key, const std::string& value);
  void clear();

 private:
  void note(const std::string& event);
  std::mutex FLock;
  std::vector<std::string> FEvents;
  std::string FStyleValue;
  std::map<std::string, std::string> FStorage;
};
