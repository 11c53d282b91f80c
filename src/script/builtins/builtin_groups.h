/*
 * Each function returns its group's entries by value, so the caller owns a separate vector and may
 * extend or reorder it.
 */
#pragma once
// The group tables, one per source file.
#include <vector>

#include "script/builtins/builtins.h"

std::vector<TBuiltinEntry> serverCallBuiltins();
std::vector<TBuiltinEntry> userValueBuiltins();
std::vector<TBuiltinEntry> cacheDataBuiltins();
std::vector<TBuiltinEntry> listItemBuiltins();
std::vector<TBuiltinEntry> reportPlusBuiltins();
std::vector<TBuiltinEntry> glFlowBuiltins();
std::vector<TBuiltinEntry> workDateBuiltins();
