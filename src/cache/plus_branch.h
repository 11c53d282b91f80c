#pragma once
// Plug-in data branches: the rows of each plug-in table of the open book live in a branch
// (a TCashSceneData of their own) keyed by scene, book, year and the table's "water" key,
// kept in a store file of their own. The engine's operations on branches are declared with
// TCashData; these are the plain rules they share.
//
// A branch is shared-owned: the registry holds one reference, every caller that got the
// branch holds another, so a reader keeps a valid branch after a book switch dropped it.
// Lock order: a fixed slot's FLock, then FPlusBranchLock, then a branch's FLock.
#include <cstdint>
#include <string>
#include <string_view>

#include "cache/scenes.h"

// Reads the meta of the table from a plug-in row text ("table_name", "alias", "level",
// "water", else "group_code" + "_" + alias). True for a valid meta: alias above 0, level 2
// or 3, a water key holding "_" that is safe as part of a file name. An invalid one is
// logged ("plus_meta reject table=").
bool parsePlusTableMeta(const std::string& text, const std::string& tableName, int32_t& level, std::string& waterKey);
// A water key may name a file: no "/", "\", "..", NUL or other control character.
bool plusWaterKeySafe(std::string_view waterKey);
// scene "|" book "|" year "|" lower-case water key.
std::string plusBranchKey(TCashSceneStyle scene, int32_t book, uint16_t year, const std::string& waterKey);
// The branch's store: cash folder + cashSceneFileKey(book, year, scene) + "_" + water + ".cdd".
std::string plusBranchFileName(TCashSceneStyle scene, int32_t book, uint16_t year, const std::string& waterKey);
