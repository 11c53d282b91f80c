/*
 * Turns icon spec texts into icon records. parseIcoStyleSpec clears the results and chooses
 * between two syntaxes: key:value pairs, or tokens that are applied one after another. Each token
 * writes the look into the style and the rest into a working state, whose "#" colours are laid
 * over the style after the last token. The list parsers cut their text at ";", run each piece
 * through the same parser, then add their own rules for layout, hover and which items to keep.
 */
#include "page/model/ico_style.h"

#include <algorithm>

#include "page/model/color.h"
#include "page/model/style_text.h"
#include "runtime/cursor_names.h"
#include "runtime/strings.h"

void TDomIcoStyle::assigned(const TDomIcoStyle& v) {
  name = v.name;
  size = v.size;
  layout = v.layout;
  color = v.color;
  colorOver = v.colorOver;
  colorDown = v.colorDown;
  area.assigned(v.area);
}

void TCellDimIco::assigned(const TCellDimIco& v) {
  ico.assigned(v.ico);
  clickFunction = v.clickFunction;
  hint = v.hint;
  cursor = v.cursor;
  id = v.id;
  text = v.text;
  showOnHover = v.showOnHover;
}

void TComIcoStyleState::init() {
  clickFunction.clear();
  hint.clear();
  id.clear();
  plainText.clear();
  cursor = 0;
  hashColorCount = 0;
}

std::vector<std::string> splitIcoList(std::string_view text) {
  // Blank text gives an empty list; the pieces are left untrimmed, and ParseIcoList trims them and
  // skips the blank ones.
  const std::string_view t = TrimBlanks(text);
  if (t.empty()) return {};
  return splitAtChar(t, ';');
}

std::vector<std::string> splitIcoTokens(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  if (t.empty()) return {};
  // One "|" anywhere makes it the only separator, so blanks inside a token survive:
  // "fa-search|hint-Find it" gives the two tokens "fa-search" and "hint-Find it".
  if (t.find('|') != std::string_view::npos) return splitAtChar(t, '|');
  std::string single;  // one pass: four blanks become two
  for (std::size_t i = 0; i < t.size(); ++i) {
    single.push_back(t[i]);
    if (t[i] == ' ' && i + 1 < t.size() && t[i + 1] == ' ') ++i;
  }
  // Longer runs of blanks can still leave empty tokens here; applyIcoToken ignores them.
  return splitAtChar(single, ' ');
}

namespace {

// "open#3,4" calls open(3,4).
std::string RewriteClickFunction(std::string_view f) {
  const std::size_t hash = f.find('#');
  if (hash == std::string_view::npos) return std::string(f);
  // The first "#" divides and later ones stay in the arguments; "open#" becomes "open()".
  return std::string(f.substr(0, hash)) + "(" + std::string(f.substr(hash + 1)) + ")";
}

// Text that is no integer reads as 0 and ends at the minimum: "12" gives 12, "5" and "big" give 7.
float IcoSize(std::string_view number) { return static_cast<float>(std::max(TextToInt32Def(number, 0), 7)); }

}  // namespace

void applyIcoToken(TDomIcoStyle& style, std::string_view rawToken, TComIcoStyleState& state) {
  const std::string_view token = TrimBlanks(rawToken);
  if (token.empty()) return;
  // The lower-case copy serves only to recognise the token; values are cut from the original, so
  // hints, ids and function names keep their case.
  const std::string lower = asciiLowerCase(token);
  const std::size_t dash = token.find('-');
  // Cut at the first dash, so "id-row-3" yields "row-3".
  const std::string_view value = dash == std::string_view::npos ? std::string_view() : token.substr(dash + 1);
  auto begins = [&](std::string_view prefix) { return lower.starts_with(prefix); };
  if (begins("fa-")) {
    style.name = std::string(token.substr(3));
  } else if (begins("size")) {
    // Both "size-12" and "size12" are accepted; a bare "size" leaves no number and gives 7.
    style.size = IcoSize(token.substr(token.size() > 4 && token[4] == '-' ? 5 : 4));
  } else if (begins("align-")) {
    const uint8_t layout = value.empty() ? kNoLayout : DomLayoutFromWord(value);
    // An unknown or missing word keeps the layout set before.
    if (layout != kNoLayout) style.layout = static_cast<TDomLayout>(layout);
  } else if (begins("color-")) {
    // This sets all three colours, so an "overcolor-" or "downcolor-" token takes effect only when
    // it follows.
    style.color = style.colorOver = style.colorDown = ParseColorText(value);
  } else if (begins("overcolor-")) {
    style.colorOver = ParseColorText(value);
  } else if (begins("downcolor-")) {
    style.colorDown = ParseColorText(value);
  } else if (begins("hint-")) {
    state.hint = std::string(value);
  } else if (begins("cursor-")) {
    state.cursor = cursorNameToValue(value);
  } else if (begins("id-")) {
    state.id = std::string(value);
  } else if (begins("@click-")) {
    // Must be tested before the bare "@", which would otherwise take "click-" as part of the
    // function name.
    state.clickFunction = RewriteClickFunction(value);
  } else if (begins("@")) {
    state.clickFunction = RewriteClickFunction(token.substr(1));
  } else if (begins("#")) {
    // The limit of 4 is the size of hashColors; further colours are ignored.
    if (state.hashColorCount < 4) state.hashColors[state.hashColorCount++] = ParseColorText(token);
  } else if (lower == "hover") {
    // read by the list parsers themselves
  } else {
    // Each unrecognised token replaces the one before, so a text of several words needs the "|"
    // form.
    state.plainText = std::string(token);
  }
}

void applyIcoHashColors(TDomIcoStyle& style, const TComIcoStyleState& state) {
  // Called after the tokens, so "#" colours win over "color-" wherever they stand. A missing later
  // colour repeats the one before: with two, the first is the normal colour and the second serves
  // for over and down.
  const int32_t n = state.hashColorCount;
  if (n >= 1) style.color = style.colorOver = style.colorDown = state.hashColors[0];
  if (n >= 2) style.colorOver = style.colorDown = state.hashColors[1];
  if (n >= 3) style.colorDown = state.hashColors[2];
}

void parseIcoStyleKeyValues(TDomIcoStyle& style, std::string_view spec, std::string& clickFunction,
                            std::string& hint, TCursor& cursor, std::string& id) {
  style.init();
  clickFunction.clear();
  hint.clear();
  id.clear();
  cursor = 0;
  for (const std::string& piece : splitAtChar(spec, ';')) {
    const auto kv = splitAtChar(piece, ':');
    const std::string key = asciiLowerCase(TrimBlanks(kv[0]));
    // The value ends at a second ":"; a key without ":" gets an empty value.
    const std::string value(kv.size() > 1 ? TrimBlanks(kv[1]) : std::string_view());
    if (key == "fa") {
      style.name = value;
    } else if (key == "font-size") {
      style.size = IcoSize(value);
    } else if (key == "layout") {
      // An empty value means left. Unlike in applyIcoToken, the looked-up layout is stored without
      // a check.
      style.layout = static_cast<TDomLayout>(DomLayoutFromWord(value.empty() ? "left" : value));
    } else if (key == "color") {
      style.color = style.colorOver = style.colorDown = ParseColorText(value);
    } else if (key == "color-over") {
      style.colorOver = ParseColorText(value);
    } else if (key == "color-down") {
      style.colorDown = ParseColorText(value);
    } else if (key == "hint") {
      hint = value;
    } else if (key == "cursor") {
      cursor = cursorNameToValue(value);
    } else if (key == "id") {
      id = value;
    } else if (key == "@click" || key == "click") {
      // Taken as written: the "#" argument shorthand belongs to the token form.
      clickFunction = value;
    }
  }
}

void parseIcoStyleSpec(TDomIcoStyle& style, std::string_view spec, std::string& clickFunction, std::string& hint,
                       std::string& text, TCursor& cursor, std::string& id) {
  style.init();
  clickFunction.clear();
  hint.clear();
  text.clear();
  id.clear();
  cursor = 0;
  const std::string_view s = TrimBlanks(spec);
  if (s.empty()) return;
  // Tested on the trimmed text, so outer blanks do not matter but an inner one does:
  // "fa:search;color:red" is read as pairs, "fa:search; color:red" as tokens.
  const bool tokenForm = s.find('|') != std::string_view::npos || s.find(' ') != std::string_view::npos ||
                         s.find(':') == std::string_view::npos;
  if (!tokenForm) {
    parseIcoStyleKeyValues(style, s, clickFunction, hint, cursor, id);
    return;
  }
  TComIcoStyleState state;
  state.init();
  for (const std::string& token : splitIcoTokens(s)) applyIcoToken(style, token, state);
  applyIcoHashColors(style, state);
  clickFunction = state.clickFunction;
  hint = state.hint;
  text = state.plainText;
  cursor = state.cursor;
  id = state.id;
  // A colour of 0 counts as unset. Over must be filled before down, so that with both at 0 each
  // ends up with the normal colour.
  if (style.colorOver == 0) style.colorOver = style.color;
  if (style.colorDown == 0) style.colorDown = style.colorOver;
}

void parseIcoStyleText(TDomIcoStyle& style, std::string_view spec, std::string& clickFunction, std::string& hint,
                       TCursor& cursor, std::string& id) {
  std::string text;
  parseIcoStyleSpec(style, spec, clickFunction, hint, text, cursor, id);
}

namespace {

template <class Keep>
std::vector<TCellDimIco> ParseIcoList(std::string_view text, bool listItem, Keep keep) {
  std::vector<TCellDimIco> out;
  for (const std::string& raw : splitIcoList(text)) {
    const std::string_view spec = TrimBlanks(raw);
    if (spec.empty()) continue;
    TCellDimIco item;
    parseIcoStyleSpec(item.ico, spec, item.clickFunction, item.hint, item.text, item.cursor, item.id);
    const std::string lower = asciiLowerCase(spec);
    if (listItem) {
      // Any "align-" in the spec switches the right-hand default off, so with an unknown align
      // word the icon stays at the initial left.
      if (lower.find("align-") == std::string::npos) item.ico.layout = dl_right;
    } else {
      // The added bars let the first and last token match too: "fa-x|hover" becomes
      // "|fa-x|hover|". In a blank-separated spec "hover" is not found.
      item.showOnHover = ("|" + lower + "|").find("|hover|") != std::string::npos;
    }
    if (keep(item)) out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

std::vector<TCellDimIco> parseCellDimIcoList(std::string_view text) {
  return ParseIcoList(text, false, [](const TCellDimIco& i) { return !i.ico.name.empty(); });
}

std::vector<TCellDimIco> parseListItemIcoList(std::string_view text) {
  return ParseIcoList(text, true, [](const TCellDimIco& i) { return !i.ico.name.empty() || !i.text.empty(); });
}
