/*
 * Turns the font families Qt reports into the ordered list offered to the user, with the ordering
 * kept apart from the query so that it works on any list of names.
 */
#include "platform/system_fonts.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>
#include <map>

#include "runtime/int_text.h"
#include "runtime/strings.h"

namespace {

bool startsWithAsciiLetter(std::string_view s) {
  return !s.empty() && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

}  // namespace

std::vector<std::string> orderSystemFontList(const std::vector<std::string>& names) {
  std::map<std::string, std::string> sorted;  // folded name -> first name so folded
  for (const std::string& name : names)
    if (name.empty() || name[0] != '@') sorted.emplace(asciiLowerCase(name), name);
  std::vector<std::string> out;
  // Other names are taken from the back of the map, ASCII ones from the front: Arial, arial, 宋体,
  // 黑体 gives 黑体, 宋体, Arial.
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    const std::string_view name = TrimBlanks(it->second);
    if (!name.empty() && !startsWithAsciiLetter(name)) out.emplace_back(name);
  }
  for (const auto& [folded, raw] : sorted) {
    const std::string_view name = TrimBlanks(raw);
    if (startsWithAsciiLetter(name)) out.emplace_back(name);
  }
  return out;
}

std::vector<std::string> GetSystemFontList() {
  std::vector<std::string> names;
  for (const QString& family : QFontDatabase::families()) names.push_back(family.toStdString());
  return orderSystemFontList(names);
}
