#pragma once
// What the server told the client about the current account book and menu, the page
// layout values, and small services for request and page texts. The records are
// process-wide and guarded; readers get copies.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct TShopYearInfo {
  uint16_t year = 0;
  int32_t doc_count_total = 0;
  int32_t doc_count_total_1 = 0;
};

struct TShop {
  int32_t id = 0;
  int32_t seller_id = 0;
  std::string name;
  std::string sn;
  int32_t logo_id = 0;
  int32_t manage_wx_user = 0;
  int32_t manage_user = 0;
  std::string beginusertime;
  int32_t is_stop = 0;
  uint16_t workYear = 0;
  uint8_t workMonth = 0;
  uint16_t last_use_year = 0;
  int32_t fa_simple_retired = 0;
  std::vector<TShopYearInfo> yeardata;

  void init() { *this = TShop(); }
  // One field as text by its key (lower-cased and trimmed); empty for any other key.
  std::string keyValue(const std::string& key) const;
  // Sets id and asks the cache engine for that book's row.
  void update(int32_t shop_id);
};

struct TMenuUnit {
  int32_t id = 0;
  int32_t parent_id = 0;
  std::string code;
  int32_t level = 0;
  std::string text;
  std::string icon;
  std::string htmlname;
  int32_t sort = 0;
  int32_t child_count = 0;

  std::string asString() const;
  // One compact JSON object; quotes, backslashes and control characters are escaped.
  std::string asJsonStr() const;
};

struct TMenuList {
  std::vector<TMenuUnit> list;
  std::string asJson() const;
};

struct THistory {
  std::string url;
  int32_t count = 0;
};

// The current book: a copy, and a change made under the lock.
TShop currentShop();
void changeCurrentShop(const std::function<void(TShop&)>& change);
// The current book's update (id set, row requested).
void updateCurrentShop(int32_t shop_id);

TMenuList currentMenuList();
void setCurrentMenuList(TMenuList list);
bool menuListExists();  // g_menuListExist
void setMenuListExists(bool exists);

// Page layout values ("main_left_width" = "300", "main_top_height" = "40" at start);
// a key not there gives "".
std::string layoutValue(const std::string& key);
void setLayoutValue(const std::string& key, const std::string& value);
// Back to the start-up state (tests, and the program's start).
void resetServerData();

// "token=&seller_id=…&shop_id=…&user_id=…&month=…&year=…".
std::string buildServerQueryParams();
// Substitutes "{{key}}" placeholders; true when a user, book or page value was inserted.
bool replacePageTemplateVars(std::string& text);
// A reply whose "data" is function name "|" argument calls that page function.
void callPageFunctionFromData(const std::string& text);
// Replaces every occurrence of marker, letters compared ignoring case.
void replaceAllIgnoreCase(std::string& text, const std::string& marker, const std::string& value);
