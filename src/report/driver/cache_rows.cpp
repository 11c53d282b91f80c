/*
 * Reads what the report loader needs from cached rows: a filter on state flags, lookups in the
 * packed "name:value" text, and fields found through the scene's list of names. The integer
 * readers sit on the text readers, so a missing field and one that is not a number both read as 0.
 */
#include "report/driver/cache_rows.h"

#include "cache/scene_slot.h"
#include "cache/scenes.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"

namespace report_load {

bool goneRow(const TCashDataNode& row) {
  constexpr uint16_t kGone = cdf_ClientDelete | cdf_ClientDeleted | cdf_ServerDropped | cdf_PostAbandoned;
  return (row.d.base.flag & kGone) != 0;
}

bool excludedRow(const TCashDataNode& row) { return goneRow(row) || row.d.base.is_stop == 1; }

std::string packedText(const TCashDataNode& row) {
  const TCashDataStr& s = row.strValue;
  return s.index_more.empty() ? s.data_json : s.data_json + "|" + s.index_more;
}

// Walks the pieces between "|" and splits each at its first colon, so in "a:1|b:2:3" the name "B"
// gives "2:3". A piece without a colon or with nothing before it is skipped. A missing name and an
// empty value both return "".
std::string pairValue(std::string_view packed, std::string_view name) {
  size_t start = 0;
  while (start <= packed.size()) {
    size_t end = packed.find('|', start);
    if (end == std::string_view::npos) end = packed.size();
    const std::string_view piece = packed.substr(start, end - start);
    const size_t colon = piece.find(':');
    if (colon != std::string_view::npos && colon > 0 && asciiSameText(piece.substr(0, colon), name))
      return std::string(piece.substr(colon + 1));
    start = end + 1;
  }
  return {};
}

int32_t pairInt(std::string_view packed, std::string_view name) { return TextToInt32Def(pairValue(packed, name), 0); }

int64_t pairInt64(std::string_view packed, std::string_view name) {
  return TextToInt64Def(pairValue(packed, name), 0);
}

std::string clientExt(TCashData& engine, int32_t scene, const TCashDataNode& row, std::string_view name) {
  const TCashSceneData* slot = engine.sceneSlot(scene);
  const TSceneSlotView* view = slot ? slot->view() : nullptr;
  if (!view) return {};
  // Names and values match by position; a row with fewer values than the scene has names ends the
  // search early.
  for (size_t i = 0; i < view->FClientExtName.size() && i < row.strValue.fetch_client_ext.size(); ++i)
    if (view->FClientExtName[i] == name) return row.strValue.fetch_client_ext[i];
  return {};
}

int64_t clientExtInt(TCashData& engine, int32_t scene, const TCashDataNode& row, std::string_view name) {
  return TextToInt64Def(clientExt(engine, scene, row, name), 0);
}

int32_t sceneNamed(std::string_view table) {
  const int scene = cashSceneByName("cs_" + std::string(table));
  return scene < 0 || isUnknownSceneByIndex(scene) ? -1 : scene;
}

}  // namespace report_load
