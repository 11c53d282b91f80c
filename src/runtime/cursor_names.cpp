#include "runtime/cursor_names.h"

#include "runtime/strings.h"

namespace {
struct TCursorName {
  std::string_view name;
  int16_t code;
};

// Looked up in this order, the first equal name winning. "cesizenwse" and "cesizewe"
// are spelled so in stored pages; a name is prefixed with "cr" before the look-up,
// so they are reachable by code only.
constexpr TCursorName kNames[] = {
    {"crhandpoint", -21}, {"crpointer", -21}, {"crdrag", -12},      {"crnone", -1},       {"crarrow", -2},
    {"crcross", -3},      {"cribeam", -4},    {"crsize", -22},      {"crsizenesw", -6},   {"crsizens", -7},
    {"cesizenwse", -8},   {"cesizewe", -9},   {"cruparrow", -10},   {"crhourglass", -11}, {"crnodrop", -13},
    {"crhsplit", -14},    {"crvsplit", -15},  {"crmultidrag", -16}, {"crsqlwait", -17},   {"crno", -18},
    {"crappstart", -19},  {"crhelp", -20},    {"crsizeall", -22},
};
}  // namespace

int16_t cursorNameToValue(std::string_view name) {
  if (name.empty()) return 0;
  std::string n = asciiLowerCase(name);
  if (n.compare(0, 2, "cr") != 0) n.insert(0, "cr");
  for (const TCursorName& e : kNames)
    if (e.name == n) return e.code;
  return 0;
}

std::string cursorValueToName(int16_t code) {
  if (code == -22) return "crsizeall";
  if (code == -21) return "crhandpoint";
  for (const TCursorName& e : kNames)
    if (e.code == code && e.name != "crpointer" && e.name != "crsize") return std::string(e.name);
  return {};
}
