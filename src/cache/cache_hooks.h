#pragma once
// Seams through which the cache model reaches subsystems built later: the page host's
// developer console and the cache engine's scene slots. Each is installed once by its owner
// (tests install fakes); calls made while nothing is installed do nothing.
#include <cstdint>
#include <functional>
#include <string_view>

#include "cache/schema.h"

// What the row-text operations read of a scene slot. The slot record carries these fields
// under the same names; they change only when a book or year is switched.
struct TSceneSlotView {
  TCashSceneStyle FSceneIndex = cs_none;
  TExtNameArray FClientExtName;  // the scene's five client-ext field names
  uint16_t FYear = 0;
};

// The developer console line of the page host (text, colour as ARGB).
using TConsoleLogHook = std::function<void(std::string_view text, uint32_t argb)>;
void setCacheConsoleLogHook(TConsoleLogHook hook);
// True when a console is installed and the line was handed to it.
bool cacheConsoleLog(std::string_view text, uint32_t argb);

// The engine's slot of a scene (its entry of the slot dictionary), or null.
using TEngineSlotHook = std::function<const TSceneSlotView*(uint16_t scene)>;
void setEngineSlotHook(TEngineSlotHook hook);
const TSceneSlotView* engineSlotOfScene(uint16_t scene);
