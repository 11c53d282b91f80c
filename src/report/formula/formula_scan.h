#pragma once
// Scanning a report table's cell-formula list into its function calls, and the text
// rewrites of calls: ASCII parentheses, an explicit month range. Nothing is computed here.
//
// A call is a prefix character, zero or more name characters, "(" or "（", the arguments
// and the matching ")" or "）". In the arguments a quoted run (" ' “ ”) ends at the next
// unescaped (no backslash before it) occurrence of its quote; parentheses in it do not count.
// Positions in this interface count code points from 1.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/vek_array.h"

// Separates the pieces "index:formula" of a cell-formula list.
inline constexpr std::string_view kCellFormulaSeparator = "\uE796";

// One call of a cell.
struct TPlusOneFunctionData {
  int32_t index = 0;    // the cell index
  std::string fun;      // the call as scanned (normalised)
  std::string realFun;  // the call as evaluated (with its period range)
  std::string value;    // the result

  // Empty, or "0" for an amount function (ids 101 and 2000..4999) of a real cell.
  void setDedaultValue();
  bool operator==(const TPlusOneFunctionData&) const = default;
};

// One data row of a list.
struct TPlusTableFunctionListData {
  int32_t id = 0;
  uint64_t sn = 0;
  std::string fieldValue;
  bool operator==(const TPlusTableFunctionListData&) const = default;
};

extern template class TVekArray<TPlusOneFunctionData>;
extern template class TVekArray<TPlusTableFunctionListData>;

// A scanned table. The owner brackets every use with Initialize and Finalize of the
// arrays (TPlusTableFunctionsGuard does both).
struct TPlusTableFunctions {
  int32_t plus_id = 0;
  int32_t plus_edition_group_id = 0;
  std::string plus_name;
  int32_t ac_model_id = 0;
  bool have_list_function = false;             // a list anchor $列表(...) was met
  TVekArray<TPlusOneFunctionData> fun_Normal;  // ordinary calls in scan order
  TVekArray<std::string> fun_list;             // "[lc=N]" list-column formulas, stray $列表取数 calls
  TVekArray<TPlusOneFunctionData> fun_list_value;
  std::string fun_list_code;           // the anchor call
  std::string list_scene, list_field;  // the anchor's arguments
  int32_t list_col = 0, list_row = 0;  // the anchor cell; 0 when unknown
  TVekArray<TPlusTableFunctionListData> list_data;
  TVekArray<std::string> save_Sql;

  void Initialize();
  void Finalize();
};

// Initialises a table's arrays for a scope and finalises them on every way out.
class TPlusTableFunctionsGuard {
 public:
  explicit TPlusTableFunctionsGuard(TPlusTableFunctions& table) : FTable(table) { FTable.Initialize(); }
  ~TPlusTableFunctionsGuard() { FTable.Finalize(); }
  TPlusTableFunctionsGuard(const TPlusTableFunctionsGuard&) = delete;
  TPlusTableFunctionsGuard& operator=(const TPlusTableFunctionsGuard&) = delete;

 private:
  TPlusTableFunctions& FTable;
};

// Every call, nested ones included, gets ASCII parentheses; other parentheses keep
// their form.
std::string NormalizeFunctionCalls(std::string_view text);
// One call: its outer parentheses become ASCII, its arguments are normalised; text
// after the matching parenthesis is dropped. Unchanged when it has no matching pair.
std::string NormalizeFunctionCall(std::string_view callText);
// When a call starts at position (matching only its own kind of parenthesis): the
// position of its closing parenthesis, and the normalised call. Otherwise -1 and "".
int32_t ReadFunctionCallAt(std::string_view text, int32_t position, std::string& callText);
// "[lc=N,lr=M]rest": true with N, M (0 when missing or no number) and rest.
// Otherwise false, 0, 0 and "".
bool ParseListCellPrefix(std::string_view text, int32_t& lc, int32_t& lr, std::string& rest);
// Trimmed; one pair of matching " or ' around a longer text dropped, then trimmed again.
std::string UnquoteArgument(std::string_view text);
// The anchor's scene (lower case, without "cs_") and field.
void ParseListAnchor(std::string_view callText, std::string& scene, std::string& field);
// Resets the table's scan fields and fills them from a cell-formula list.
void ParseCellFunctions(std::string_view funInfo, TPlusTableFunctions& table);
// Whether a prefix, at least one name character and "(" or "（" follow each other.
bool HasFunctionCall(std::string_view text);
// An amount call (ids 2011..2013, 4001) gets first-last as its second argument:
// $借方发生额(1001) -> $借方发生额(1001,1-3). Any other text comes back unchanged; an
// empty argument list gives $name(,first-last).
std::string AddPeriodRange(std::string_view callText, uint8_t firstMonth, uint8_t lastMonth);
