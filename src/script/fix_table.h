#pragma once
// Isolation of the fixed-asset plug-in tables: who may read or write which table.
#include <cstdint>
#include <string>
#include <string_view>

struct TFixTableMeta {
  std::string tableName;
  std::string groupCode;
  std::string ownerPlugin;
  int32_t kind = 0;   // 0 private table of its owner, 1 service table of the group
  int32_t alias = 0;  // 1..13
};

// Group and plug-in name from a page path (".../plus/html/<group>/.../<name>.html").
bool pluginIdentityFromPath(std::string_view path, std::string& group, std::string& name);
bool getFixTableMeta(std::string_view tableName, TFixTableMeta& meta);
// Access decision; message empty when allowed.
bool checkFixTableWrite(std::string_view group, std::string_view plugin, std::string_view table, bool isWrite,
                        std::string& message);
