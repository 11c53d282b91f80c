#pragma once
// The schema model of the cached business tables: built once from the schema text when the
// cache engine is created (before its worker starts) and read without a lock afterwards.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cache/scenes.h"

// The five extension positions of a scene and its rows.
using TExtNameArray = std::array<std::string, 5>;
using TExtValueArray = std::array<std::string, 5>;
using TExtInt64Array = std::array<int64_t, 5>;
using TExtDictArray = std::array<std::unordered_map<int64_t, int32_t>, 5>;

struct TDovField {
  std::string name;      // lower case
  std::string datatyle;  // "INTEGER" or "TEXT"
  int32_t long_ = 0;     // "long"; the loader leaves it 0
  bool isKey = false;
  bool isExt = false;    // "[ext]": travels in the row's index text
  bool isD = false;      // "[d]": wrapped in <d>...</d> inside the packed text
  std::string extKey;    // "[k:..]" packet key, lower case
  std::string default_;  // the word after DEFAULT, as written
  void init();
};

struct TDovIndex {
  std::string indexName;
  std::string columnName;  // column list as written between the parentheses
  bool isUnique = false;
  std::string whereSql;
  void init();
  std::string toCreateSql(const std::string& tableName) const;
};

struct TDovTable {
  std::string Name;
  int32_t level = 0;  // 1 user, 2 book, 3 book and year
  std::vector<TDovField> fields;
  std::vector<TDovIndex> index;
  std::string FIndexSelectField;  // SQLite expression of the packed row's index text
  std::string FDataSelectField;   // SQLite expression of its data text; empty: no data column
  TExtNameArray FExtName;
  uint8_t treeStyle = 0;  // 0 flat, 1 tree, 2 account-code tree

  std::string toCreateNewTableSql(int32_t shopId, uint16_t year) const;
  std::string toCreateAllIndexSql(int32_t shopId, uint16_t year) const;
  std::string toAlterColumnSql(int32_t position) const;
};

struct TDovDatabase {
  std::vector<TDovTable> Tables;  // entry 0 is the empty table
  // "table\tcolumn" -> "integer" / "text"; none until the schema is loaded.
  std::unique_ptr<std::unordered_map<std::string, std::string>> fieldType;

  // Index of the first table of that name (lower-cased, not trimmed); 0 when none.
  uint8_t getTableIndex(std::string_view tableName) const;
  // 0 for placeholders, markers, plug-in scenes and scenes without a schema table.
  uint8_t getTableIndex(TCashSceneStyle scene) const;
  uint8_t getTableIndex(uint16_t scene) const;  // 0 outside 0..116

  // Field names are lower-cased and trimmed, one trailing ":" removed; a column matches by
  // name or by its packet key.
  bool fieldIsExt(int32_t tableIndex, std::string_view fieldName) const;
  bool fieldIsExt(uint16_t scene, std::string_view fieldName) const;
  bool fieldIsExt(TCashSceneStyle scene, std::string_view fieldName) const;
  std::string fieldPacketKey(int32_t tableIndex, std::string_view fieldName) const;
  std::string fieldPacketKey(uint16_t scene, std::string_view fieldName) const;
  std::string fieldPacketKey(TCashSceneStyle scene, std::string_view fieldName) const;

  bool hasField(std::string_view table, std::string_view field) const;
  std::string getFiledDataTyle(std::string_view table, std::string_view field) const;
  // Normalises book and year for the table's storage level; false when they do not fit it.
  bool getConShopIdAndYear(std::string_view table, int32_t& shopId, uint16_t& year) const;
};

extern TDovDatabase g_database;
extern std::string g_schemaText;

// Writes the 48 table definitions into g_schemaText.
void buildSchemaText();
// Builds the schema text and (re)builds g_database from it; the packed-row expressions follow
// the m5 switch as it stands at this call.
void LoadDatabaseSchema();
void buildFieldTypeDictionary();
// One packed column's entry of a packed-row expression.
std::string fieldPackExpression(const std::string& columnName, const std::string& packetKey, bool isInteger,
                                bool allInteger, bool delimited);
