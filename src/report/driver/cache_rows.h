#pragma once
// How the report loader reads cached rows: which rows count, their packed text and its
// "name:value" pairs, and the scene's client-ext fields by name.
#include <cstdint>
#include <string>
#include <string_view>

#include "cache/cash_engine.h"
#include "cache/cash_node.h"

namespace report_load {

// Deleted, dropped, abandoned or stopped rows never reach a report.
bool excludedRow(const TCashDataNode& row);
// Deleted, dropped or abandoned rows: a stopped account still has its history, which every
// statement keeps.
bool goneRow(const TCashDataNode& row);
// data_json, then "|" and index_more when there is one.
std::string packedText(const TCashDataNode& row);
// The value of the first "name:value" piece whose name equals name ignoring ASCII case.
std::string pairValue(std::string_view packed, std::string_view name);
int32_t pairInt(std::string_view packed, std::string_view name);
int64_t pairInt64(std::string_view packed, std::string_view name);
// The row's client-ext field of that name in its scene; "" when the scene has no such field.
std::string clientExt(TCashData& engine, int32_t scene, const TCashDataNode& row, std::string_view name);
int64_t clientExtInt(TCashData& engine, int32_t scene, const TCashDataNode& row, std::string_view name);
// The scene of "cs_" + table, -1 when the cache has none.
int32_t sceneNamed(std::string_view table);

}  // namespace report_load
