#pragma once
// The data-table ("layui") state of a grid: column records, query entries, the table state
// held inline in every grid, and the readers every data-table operation shares for its JSON
// rows (ids, levels, codes, texts, the tree relation and the duplicate keys).
//
// A row is one JSON object owned jointly by the lists that hold it: the shown list holds
// the same objects as the data list, and a row may stand under two parents. The record has
// no lock of its own: its owner, the grid, guards it (see excel.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <unordered_set>
#include <vector>

#include "page/model/common_enum.h"
#include "page/model/geometry.h"
#include "page/model/value_types.h"

using TLayuiRow = std::shared_ptr<nlohmann::ordered_json>;
using TLayuiRows = std::vector<TLayuiRow>;

struct TLayuiCell;
using PTLayuiCell = TLayuiCell*;

// One column definition; made and recycled only through the grid pool (excel_pool.h). A
// group column owns its children.
struct TLayuiCell {
  std::string title;
  std::string field;
  int32_t width = 0;
  int32_t n_width = 0;
  TInputDataType datatype = dt_text;
  int32_t icosize = 0;
  TDomLayout align = dl_left;
  int32_t fontsize = 0;
  std::string fontname;
  bool fontBold = false, fontItalic = false, fontUnderline = false, fontStrikeOut = false;
  TAlphaColor fontcolor = 0;
  std::string textbuttom;
  bool tree = false;
  std::vector<PTLayuiCell> child;
  bool wordwarp_text = false;
  bool wordwarp_title = false;
  bool onlySelectInCombobox = false;
  bool onlySelectLeaf = false;
  bool textUseCombobox = false;
  std::string dataformat;
  std::string itemformat;
  std::string query_field;
  bool micrometer = false;
  std::string negative_color;
  uint8_t decimal_places = 0;
  uint8_t zero_style = 0;
  bool negative_Parentheses = false;
  std::string textClick;
  bool textClickUnderline = true;
  std::string combobox_ico;
  std::string dim_ico;

  // Empties and zeroes everything but the font (size, name and the four styles), which the
  // set-up assigns for every leaf it parses; underlined click texts by default. The children
  // are only forgotten: whoever resets a record gave them back first.
  void init();
};

struct TQueryInfo {
  std::string key;    // lower case
  std::string value;  // trimmed, never empty
};

struct TLayuiStyle {
  bool enable = false;
  TAlphaColor title_background = 0;
  int32_t title_size = 0;
  TAlphaColor title_color = 0;
  std::string title_Name;
  bool title_Bold = false;
  int32_t header_rowheight = 0;
  int32_t header_line_height = 0;
  int32_t row_count = 0;
  int32_t max_draw_cell_area_height = 0;
  int32_t height = 0;
  std::string df;
  std::string scene;
  std::string where;
  bool run_now = false;
  bool loadAllTree = false;
  bool codeTypeRoot = false;
  TAlphaColor row_color = 0, row_over_color = 0, row_check_color = 0;
  bool cell_can_edit = false;
  int32_t left_ico_width = 0;
  int32_t header_rows = 0;
  int32_t colCount = 0;
  std::vector<PTLayuiCell> cells;        // owned, top level
  std::vector<PTLayuiCell> UseCellList;  // the leaves in display order, into cells
  bool isPage = false;
  std::string excepandTreeCode;
  // page, limit and limitList are the pager's: the grid reads and writes them under its
  // state lock, never under its grid lock alone (the main thread reads them).
  int32_t page = 0;
  int32_t pagecount = 0;
  int32_t limit = 0;
  std::vector<int32_t> limitList;
  TLayuiRows dataList;
  TLayuiRows showdataList;
  bool allcheck = false;
  int32_t cell_font_size = 0;
  TAlphaColor border_color = 0;
  bool showNotData = false;
  std::vector<TQueryInfo> queryInfo;
  std::string treeCodeFormat;
  // Made on first use; dupSyncedCount is -1 while they are freed.
  std::unique_ptr<std::unordered_set<int32_t>> dupId;
  std::unique_ptr<std::unordered_set<std::string>> dupParentKey;
  int32_t dupSyncedCount = 0;
  // The rows reconciliation can change (a local id, parent id or id-path part), for the data
  // list of localSyncedCount rows; -1 while it must be rebuilt.
  TLayuiRows localRows;
  int32_t localSyncedCount = -1;
  // Runs the current page's "OnLayuiDataUpdated"; the grid sets it.
  std::function<void()> onDataUpdated;

  // Fills an empty page-size list with 5, 10, 15, 20, 30, 50.
  void ensureLimitList();
  void freeDupIndex();
  // The data list changed in place: the local-identity set is rebuilt at next use.
  void forgetLocalRows() { localSyncedCount = -1; }

  // ---- tree rows ----
  void noteDupItem(const nlohmann::ordered_json* item);
  void ensureDupIndex();
  // Refreshes every row's identities from the cache, then the item's; true when any changed.
  bool reconcileCashIdentities(nlohmann::ordered_json* item);
  // Inserts the row at its tree place; false for a duplicate or a parentless deeper row.
  bool jsonItemInsertToDataList(const TLayuiRow& item);
  void ReAccountParentChildCountAndExcepand(const nlohmann::ordered_json* item, bool excepandThisParentNode,
                                            bool hideOtherNode);
  void ReAccountParentChildCountAndExcepand(int32_t level, const std::string& code, bool excepandThisParentNode,
                                            bool hideOtherNode);
  void ReAccountNodeChildById(int32_t id);
  void ExpandParentChainByParentId(int32_t parentId);

  // ---- the shown list and the query ----
  void AccountShowList(const nlohmann::ordered_json* excepandjson, bool notCallOnLayuiDataUpdated);
  void AccountShowList(int32_t id, bool notCallOnLayuiDataUpdated);
  std::string getQueryText(const nlohmann::ordered_json* item) const;
  bool findquery(const std::string& querytext) const;
  void AccountShowListQuery(const std::string& query, int32_t highlightID);
  // True when the three row colours are not all equal.
  bool rowColorDiffers() const { return !(row_color == row_over_color && row_over_color == row_check_color); }
};

// ---- the row readers (null rows read as empty) ----
// The field as text: empty for no object, no name or no such field (null too); integers in
// decimal, strings unchanged, anything else as compact JSON.
std::string getJsonFieldText(const nlohmann::ordered_json* obj, const std::string& name);
// An integer field: missing 0, a numeric text its number.
int32_t layuiRowInt(const nlohmann::ordered_json* row, const std::string& name);
int32_t layuiRowId(const nlohmann::ordered_json* row);
int32_t layuiRowParentId(const nlohmann::ordered_json* row);
// The tree level; missing, 0 or negative counts as 1.
int32_t layuiRowLevel(const nlohmann::ordered_json* row);
std::string layuiRowCode(const nlohmann::ordered_json* row);
// "text", or "title" when the text is empty, trimmed.
std::string layuiRowText(const nlohmann::ordered_json* row);

// Whether child stands under parent: by the child's "parent_id" when it is above 0 (1 when
// it names the parent's id, else 0), otherwise by code (CodeIsChildOf with the format: 1 a
// direct child, 2 deeper, 0 unrelated).
int32_t layuiRowChildOf(const nlohmann::ordered_json* child, const nlohmann::ordered_json* parent,
                        const std::string& treeCodeFormat);

// The duplicate keys of a row under its parent: the parent id, a tab, "c" and the code, and
// the parent id, a tab, "t" and the text (each only when not empty); none for a row whose
// "parent_id" is not above 0.
std::string layuiDupKeyCode(int32_t parentId, const std::string& code);
std::string layuiDupKeyText(int32_t parentId, const std::string& text);
std::vector<std::string> layuiRowDupParentKeys(const nlohmann::ordered_json* row);

// Ids of 1000000000 and above are given here and not yet confirmed by the server.
inline constexpr int32_t kLayuiLocalId = 1000000000;
// Every "-"-separated part a plain positive decimal, at least one of them a local id.
bool layuiCodeHoldsLocalId(const std::string& code);
// Whether reconciliation can change the row.
bool layuiRowHasLocalIdentity(const nlohmann::ordered_json* row);
// "client_sn" (text or integer) as a 64-bit number; 0 when missing.
int64_t layuiRowClientSn(const nlohmann::ordered_json* row);
