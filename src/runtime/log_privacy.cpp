/*
 * Decides what a text or an amount may look like in a log line at the current LogLevel. LogData
 * and LogAmount ask LogKeepsBookData on each call: at the diagnostic level a text passes through
 * HideSecretParams, below it LogShape builds a summary by trying JSON, then a row, then the bare
 * length. The functions keep no state of their own, and the level is all they read besides their
 * arguments.
 */
#include "runtime/log_privacy.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>

#include "runtime/log.h"
#include "runtime/utf.h"

namespace {
constexpr std::size_t kNameLimit = 24;
constexpr int kNamesListed = 40;

// Gates what a shape may quote, so a text with blanks, punctuation or more than 24 bytes is not
// taken for a name. The unsigned char matters, as isalnum is undefined for negative values.
bool plainName(std::string_view s) {
  if (s.empty() || s.size() > kNameLimit) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '_') return false;
  return true;
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

class TNameList {
 public:
  void add(std::string_view name) {
    if (!plainName(name)) return;
    // The 41st plain name adds ",…" and moves FCount to 41; the test below then drops all later
    // ones, so the mark appears once.
    if (FCount == kNamesListed) {
      FText += ",…";
      ++FCount;
      return;
    }
    if (FCount > kNamesListed) return;
    if (FCount > 0) FText += ',';
    FText.append(name);
    ++FCount;
  }
  const std::string& text() const { return FText; }

 private:
  std::string FText;
  int FCount = 0;
};

std::string lengthPart(std::string_view text) { return "len=" + std::to_string(utf8Length(text)); }

bool jsonShape(std::string_view text, std::string& out) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Bare numbers and quoted strings are valid JSON too; they are turned away here, before the cost
  // of a parse.
  if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) return false;
  // The last argument turns exceptions off: broken JSON gives a discarded value and the caller
  // goes on to the other shapes. The ordered type lists keys as they stand in the text.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) return false;
  if (j.is_object()) {
    TNameList keys;
    for (const auto& item : j.items()) keys.add(item.key());
    out = "<" + lengthPart(text) + " keys=" + keys.text() + ">";
    return true;
  }
  if (j.is_array()) {
    out = "<" + lengthPart(text) + " items=" + std::to_string(j.size()) + ">";
    return true;
  }
  return false;
}

// "I12|E5|jh:3" gives "<len=11 id=12 fields=I,E,jh>": two fields are named by their capital, the
// last by the text before its colon.
std::string rowShape(std::string_view text) {
  TNameList fields;
  std::string id;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    const std::string_view field = text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    const std::size_t colon = field.find(':');
    if (colon != std::string_view::npos && plainName(field.substr(0, colon))) {
      fields.add(field.substr(0, colon));
    } else if (!field.empty() && std::isupper(static_cast<unsigned char>(field[0]))) {
      fields.add(field.substr(0, 1));
      // Only an "I" followed by nothing but digits counts as the id, and the first one wins, so
      // words that start with "I" do not get in.
      if (field[0] == 'I' && id.empty() && allDigits(field.substr(1))) id = field.substr(1);
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return "<" + lengthPart(text) + (id.empty() ? "" : " id=" + id) + " fields=" + fields.text() + ">";
}

// "p" is the password of a sign-up call's query; as a member name it is left alone.
bool secretName(std::string_view name, bool query) {
  static constexpr std::array<std::string_view, 5> kNames = {"password", "password2", "oldpassword", "pwd", "passwd"};
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Matches by prefix, so "login_password2" is caught too; the names in kNames must match whole,
  // whatever their letter case.
  if (lower.rfind("login_password", 0) == 0 || (query && lower == "p")) return true;
  for (std::string_view n : kNames)
    if (lower == n) return true;
  return false;
}

bool nameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Query fields: "name=value" after "&", "?", a quote or the start; the value ends at "&", a
// quote, a backslash (an escape of the text around it) or a blank.
void hideQueryValues(std::string& s) {
  for (std::size_t eq = s.find('='); eq != std::string::npos; eq = s.find('=', eq + 1)) {
    std::size_t begin = eq;
    while (begin > 0 && nameChar(s[begin - 1])) --begin;
    if (begin == eq || !secretName(std::string_view(s).substr(begin, eq - begin), true)) continue;
    if (begin > 0 && s[begin - 1] != '&' && s[begin - 1] != '?' && s[begin - 1] != '"') continue;
    std::size_t end = eq + 1;
    while (end < s.size() && s[end] != '&' && s[end] != '"' && s[end] != '\\' && s[end] != ' ' && s[end] != '\r' &&
           s[end] != '\n')
      ++end;
    if (end == eq + 1) continue;
    // "a=1&password=abc&b=2" becomes "a=1&password=***&b=2". Only text after eq changes, so eq
    // stays valid for the next search.
    s.replace(eq + 1, end - eq - 1, "***");
  }
}

// JSON members ("password": value, also inside an escaped JSON text) and row fields
// ("|password:value").
void hideMemberValues(std::string& s) {
  for (std::size_t at = 0; (at = s.find(':', at)) != std::string::npos; ++at) {
    std::size_t nameEnd = at;
    while (nameEnd > 0 && s[nameEnd - 1] == ' ') --nameEnd;
    // In JSON held inside another JSON string the name is followed by a backslash and a quote, so
    // both are stepped over to reach its last letter.
    bool quoted = nameEnd > 0 && s[nameEnd - 1] == '"';
    if (quoted) --nameEnd;
    bool escaped = quoted && nameEnd > 0 && s[nameEnd - 1] == '\\';
    if (escaped) --nameEnd;
    std::size_t begin = nameEnd;
    while (begin > 0 && nameChar(s[begin - 1])) --begin;
    if (begin == nameEnd || !secretName(std::string_view(s).substr(begin, nameEnd - begin), false)) continue;
    if (quoted && (begin == 0 || s[begin - 1] != '"')) continue;
    if (!quoted) {
      // A row field: "|name:" or the row's start.
      if (begin > 0 && s[begin - 1] != '|') continue;
      std::size_t end = at + 1;
      while (end < s.size() && s[end] != '|' && s[end] != '"' && s[end] != '\\') ++end;
      if (end > at + 1) s.replace(at + 1, end - at - 1, "***");
      continue;
    }
    std::size_t v = at + 1;
    while (v < s.size() && s[v] == ' ') ++v;
    // Only blanks follow this colon, so there is no later one to look for.
    if (v >= s.size()) break;
    // An escaped value ends at the next backslash-quote pair, a plain string at the first quote
    // that is not itself escaped, and a bare value such as 123 at a comma, closing bracket or
    // blank.
    std::size_t from = v, end = v;
    if (escaped && s.compare(v, 2, "\\\"") == 0) {
      from = v + 2;
      end = s.find("\\\"", from);
    } else if (s[v] == '"') {
      from = v + 1;
      end = from;
      while (end < s.size() && s[end] != '"') end += s[end] == '\\' ? 2 : 1;
    } else {
      while (end < s.size() && s[end] != ',' && s[end] != '}' && s[end] != ']' && s[end] != ' ') ++end;
    }
    // An unclosed value gives npos, or an end one past the text when its last character is a
    // backslash; it is then hidden up to the end.
    if (end == std::string::npos || end > s.size()) end = s.size();
    if (end > from) s.replace(from, end - from, "***");
  }
}
}  // namespace

bool LogKeepsBookData() { return LogLevel.load(std::memory_order_relaxed) >= kLogDiagnosticLevel; }

std::string LogShape(std::string_view text) {
  if (text.empty()) return "<len=0>";
  std::string out;
  // JSON goes first, as its strings may hold "|" and would be read as a row. Text that fails to
  // parse falls through.
  if (jsonShape(text, out)) return out;
  if (text.find('|') != std::string_view::npos) return rowShape(text);
  return "<" + lengthPart(text) + ">";
}

std::string LogData(std::string_view text) { return LogKeepsBookData() ? HideSecretParams(text) : LogShape(text); }

// Cuts before hiding, so limit counts characters of the original and a value that loses its end is
// still masked up to the cut.
std::string LogData(std::string_view text, std::size_t limit) {
  if (!LogKeepsBookData()) return LogShape(text);
  return HideSecretParams(utf8Copy(text, 0, limit));
}

std::string LogAmount(int64_t amount) {
  if (LogKeepsBookData() || amount == 0) return std::to_string(amount);
  return amount < 0 ? "<-amount>" : "<amount>";
}

std::string HideSecretParams(std::string_view text) {
  std::string s(text);
  hideQueryValues(s);
  hideMemberValues(s);
  return s;
}
