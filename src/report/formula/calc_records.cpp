/*
 * Turns list data into its flat text and back, and rewrites the calls kept in it to ASCII
 * punctuation. asString and parse mirror each other: both rely on the same six "_F5_" fields in
 * the same order, so a change to one needs the same change in the other. Only the reading side
 * normalises, and only the ordinary calls; the anchor call and the results are taken over as they
 * stand. The object itself is the only state, and parse replaces all of it.
 */
#include "report/formula/calc_records.h"

#include "report/formula/text_walk.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"

using namespace reportwalk;

namespace {
constexpr std::string_view kF5 = "_F5_", kF6 = "_F6_", kF7 = "_F7_", kF8 = "_F8_";

template <typename List, typename Text>
std::string join(const List& items, std::string_view sep, Text&& text) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += text(items[i]);
  }
  return out;
}

// An empty field has no elements.
std::vector<std::string_view> elements(std::string_view field, std::string_view sep) {
  // join writes an empty list and a list holding one empty string alike, as empty text; both read
  // back as no elements.
  if (field.empty()) return {};
  return split(field, sep);
}

bool isListNameChar(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
         (c >= 0x4E00 && c <= 0x9FA5);
}
}  // namespace

std::string TFunctionListData::asString() const {
  const auto same = [](const std::string& s) -> const std::string& { return s; };
  const auto number = [](int32_t v) { return std::to_string(v); };
  std::string out = listfunction;
  out += kF5;
  out += std::to_string(listCol);
  out += kF6;
  out += std::to_string(listRow);
  out += kF5;
  out += join(colIndex, kF6, number);
  out += kF5;
  out += join(withoutmapFuntion, kF6, same);
  out += kF5;
  out += join(withoutmapResult, kF6, same);
  out += kF5;
  out += join(rowData, kF6, [&](const TFunctionListRow& row) {
    std::string r = std::to_string(row.id);
    r += kF7;
    r += std::to_string(row.client_sn);
    r += kF7;
    r += row.listData;
    r += kF7;
    r += join(row.mapData, kF8, same);
    return r;
  });
  return out;
}

void TFunctionListData::parse(std::string_view text) {
  *this = TFunctionListData{};
  if (text.empty()) return;
  const auto fields = split(text, kF5);
  // Checked before anything is stored, so a text with missing or extra fields leaves the cleared
  // object rather than a half-filled one.
  if (fields.size() != 6) return;
  listfunction = std::string(fields[0]);
  const auto pos = elements(fields[1], kF6);
  if (pos.size() > 0) listCol = TextToInt32Def(pos[0], 0);
  if (pos.size() > 1) listRow = TextToInt32Def(pos[1], 0);
  for (std::string_view c : elements(fields[2], kF6)) colIndex.push_back(TextToInt32Def(c, 0));
  for (std::string_view f : elements(fields[3], kF6)) {
    std::string call(f);
    withoutmapFuntion.push_back(std::move(NormalizeListFunction(call)));
  }
  for (std::string_view r : elements(fields[4], kF6)) withoutmapResult.emplace_back(r);
  for (std::string_view part : elements(fields[5], kF6)) {
    // The row is added before its pieces are counted, so a malformed row still takes its place and
    // later rows keep their position.
    TFunctionListRow& row = rowData.emplace_back();
    const auto pieces = split(part, kF7);
    if (pieces.size() != 4) continue;
    row.id = TextToInt32Def(pieces[0], 0);
    uint64_t sn = 0;
    row.client_sn = TextToUInt64(pieces[1], sn) ? sn : 0;
    row.listData = std::string(pieces[2]);
    for (std::string_view v : elements(pieces[3], kF8)) row.mapData.emplace_back(v);
  }
}

std::string& NormalizeListFunction(std::string& text) {
  std::size_t p = 0, next;
  while (p < text.size()) {
    const std::size_t dollar = text.find('$', p);
    if (dollar == npos || dollar + 1 >= text.size()) break;
    p = dollar + 1;
    if (!isListNameChar(at(text, p, next))) {
      p = next;
      continue;
    }
    // Name characters up to "（"; anything else resumes the walk after it.
    char32_t c = 0;
    while (p < text.size()) {
      c = at(text, p, next);
      if (!isListNameChar(c)) break;
      p = next;
    }
    if (p >= text.size()) break;
    if (c != U'\uFF08') {
      p = next;
      continue;
    }
    const std::size_t close = matchParen(text, p, TParens::WideOnly);
    if (close == npos) {
      p = next;
      continue;
    }
    // "（" and "）" are three bytes each; "(" and ")" one.
    text.replace(close, 3, ")");
    // The closing one was replaced first because this replacement shifts everything behind it by
    // two bytes.
    text.replace(p, 3, "(");
    // In "$a（b）" close is 6; shortening the opening parenthesis moved the ")" to 4, so the walk
    // goes on at 5. Calls nested in the arguments are therefore not visited.
    p = close - 2 + 1;
  }
  replaceAllText(text, "｜", "|");
  replaceAllText(text, "，", ",");
  text = std::string(TrimBlanks(text));
  return text;
}
