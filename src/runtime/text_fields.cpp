#include "runtime/text_fields.h"


#include "runtime/int_text.h"
#include "runtime/utf.h"

namespace {
constexpr std::string_view kOpen = "<d>";
constexpr std::string_view kClose = "</d>";

char foldAZ(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool tagAt(std::string_view text, std::size_t p, std::string_view tag, bool ignoreCase) {
  if (tag.empty() || p > text.size() || text.size() - p < tag.size()) return false;
  if (text[p] != tag[0] && (!ignoreCase || foldAZ(text[p]) != foldAZ(tag[0]))) return false;
  if (!ignoreCase) return text.compare(p, tag.size(), tag) == 0;
  for (std::size_t i = 0; i < tag.size(); ++i)
    if (foldAZ(text[p + i]) != foldAZ(tag[i])) return false;
  return true;
}

// The writers' cut: every "|" outside <d> blocks. An empty row has no parts.
std::vector<std::string_view> cutRow(std::string_view row) {
  std::vector<std::string_view> parts;
  if (row.empty()) return parts;
  std::size_t depth = 0, from = 0, p = 0;
  while (p < row.size()) {
    if (tagAt(row, p, kClose, true)) {
      if (depth > 0) --depth;
      p += kClose.size();
    } else if (tagAt(row, p, kOpen, true)) {
      ++depth;
      p += kOpen.size();
    } else {
      if (depth == 0 && row[p] == '|') {
        parts.push_back(row.substr(from, p - from));
        from = p + 1;
      }
      ++p;
    }
  }
  parts.push_back(row.substr(from));
  return parts;
}

void joinParts(std::string& out, std::string_view part) {
  if (!out.empty()) out += '|';
  out += part;
}

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Keys are ASCII in practice: spare them the locale-aware mapping.
std::string upperCase(std::string_view s) {
  if (!isAscii(s)) return utf8UpperCase(s);
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string lowerCase(std::string_view s) {
  if (!isAscii(s)) return utf8LowerCase(s);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string readerKey(std::string_view key) {
  std::string k(TrimBlanks(upperCase(key)));
  if (k.empty()) return k;
  if (k.back() == ':') k.pop_back();
  if (utf8Length(k) == 1) return k;
  std::string lower(TrimBlanks(lowerCase(k)));
  lower += ':';
  return lower;
}

std::string writerKey(std::string_view key) {
  std::string k = lowerCase(TrimBlanks(key));
  if (k.empty()) return k;
  if (utf8Length(k) == 1) return upperCase(k);
  k += ':';
  return k;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

template <typename T>
T clampTo(int64_t v) {
  if (v < 0) return 0;
  if (v > static_cast<int64_t>(static_cast<T>(-1))) return static_cast<T>(-1);
  return static_cast<T>(v);
}
}  // namespace

std::size_t findTopLevelSeparator(std::string_view text, std::string_view separator, std::size_t start,
                                  bool ignoreCase, std::size_t& sepLen) {
  sepLen = 0;
  int block = 0, paren = 0, square = 0, curly = 0;
  bool inDouble = false, inBacktick = false;
  std::size_t p = start;
  while (p < text.size()) {
    const char c = text[p];
    if (c == '<') {
      if (tagAt(text, p, kClose, ignoreCase)) {
        if (block > 0) --block;
        p += kClose.size();
        continue;
      }
      if (tagAt(text, p, kOpen, ignoreCase)) {
        ++block;
        p += kOpen.size();
        continue;
      }
    }
    if (block > 0) {
      ++p;
      continue;
    }
    if (inDouble) {
      if (c == '"') inDouble = false;
    } else if (inBacktick) {
      if (c == '`') inBacktick = false;
    } else if (c == '"') {
      inDouble = true;
    } else if (c == '`') {
      inBacktick = true;
    } else if (c == '(') {
      ++paren;
    } else if (c == '[') {
      ++square;
    } else if (c == '{') {
      ++curly;
    } else if (c == ')') {
      if (paren > 0) --paren;
    } else if (c == ']') {
      if (square > 0) --square;
    } else if (c == '}') {
      if (curly > 0) --curly;
    } else if (paren == 0 && square == 0 && curly == 0 && tagAt(text, p, separator, ignoreCase)) {
      sepLen = separator.size();
      return p;
    }
    ++p;
  }
  return std::string_view::npos;
}

std::vector<std::string> splitSkipQuoted(std::string_view text, std::string_view separator, bool ignoreCase) {
  std::vector<std::string> pieces;
  if (text.empty() || separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t from = 0, len = 0;
  for (std::size_t p = findTopLevelSeparator(text, separator, from, ignoreCase, len); p != std::string_view::npos;
       p = findTopLevelSeparator(text, separator, from, ignoreCase, len)) {
    pieces.emplace_back(text.substr(from, p - from));
    from = p + len;
  }
  pieces.emplace_back(text.substr(from));
  return pieces;
}

namespace {
bool nextToken(std::string_view& text, std::string_view& token) {
  token = {};
  if (text.empty()) return false;
  if (text[0] == '|') text.remove_prefix(1);
  if (text.empty()) return false;
  std::size_t len = 0;
  const std::size_t p = findTopLevelSeparator(text, "|", 0, true, len);
  if (p == std::string_view::npos) {
    token = text;
    text = {};
  } else {
    token = text.substr(0, p);
    text.remove_prefix(p + len);
  }
  return !token.empty();
}
}  // namespace

bool takeNextToken(std::string_view& text, std::string& token) {
  std::string_view view;
  const bool ok = nextToken(text, view);
  token.assign(view);
  return ok;
}

std::size_t findDataBlockEnd(std::string_view text, std::size_t pos, bool ignoreCase) {
  if (!tagAt(text, pos, kOpen, ignoreCase)) return std::string_view::npos;
  int depth = 1;
  std::size_t p = pos + kOpen.size();
  while (p < text.size()) {
    if (tagAt(text, p, kClose, ignoreCase)) {
      if (depth == 1) return p;
      --depth;
      p += kClose.size();
    } else if (tagAt(text, p, kOpen, ignoreCase)) {
      ++depth;
      p += kOpen.size();
    } else {
      ++p;
    }
  }
  return std::string_view::npos;
}

std::string unwrapDataBlock(std::string_view text, bool ignoreCase) {
  const std::size_t e = findDataBlockEnd(text, 0, ignoreCase);
  if (e == std::string_view::npos) return std::string(text);
  return std::string(text.substr(kOpen.size(), e - kOpen.size()));
}

std::string unwrapData(std::string_view text) { return unwrapDataBlock(text, true); }

std::vector<std::string> splitPackRow(std::string_view row) {
  std::vector<std::string> fields;
  std::string_view token;
  while (nextToken(row, token)) fields.emplace_back(token);
  return fields;
}

std::string getPackValue(std::string_view row, std::string_view key, std::string_view def) {
  const std::string k = readerKey(key);
  if (k.empty()) return std::string(def);
  std::string_view token;
  while (nextToken(row, token))
    if (startsWith(token, k)) return unwrapData(token.substr(k.size()));
  return std::string(def);
}

std::string getPackValueInArr(const std::vector<std::string>& fields, std::string_view key, std::string_view def) {
  const std::string k = readerKey(key);
  if (k.empty()) return std::string(def);
  for (const std::string& f : fields)
    if (!f.empty() && startsWith(f, k)) return unwrapData(std::string_view(f).substr(k.size()));
  return unwrapData(def);
}

int32_t getPackInt(std::string_view row, std::string_view key, int32_t def) {
  return TextToInt32Def(getPackValue(row, key, {}), def);
}

int32_t getPackIntInArr(const std::vector<std::string>& fields, std::string_view key, int32_t def) {
  return TextToInt32Def(getPackValueInArr(fields, key, {}), def);
}

int64_t getPackInt64(std::string_view row, std::string_view key, int64_t def) {
  return TextToInt64Def(getPackValue(row, key, {}), def);
}

int64_t strToInt64Ex(std::string_view text, int64_t def) {
  text = TrimBlanks(text);
  if (text.empty()) return def;
  if (text[0] == '-') {
    const int64_t v = TextToInt64Def(text, 0);
    if (v < 0) return v;
  }
  uint64_t u = 0;
  if (!TextToUInt64(text, u)) return def;
  return static_cast<int64_t>(u);
}

int64_t getPackInt64Ex(std::string_view row, std::string_view key, int64_t def) {
  return strToInt64Ex(getPackValue(row, key, {}), def);
}

uint16_t getPackWord(std::string_view row, std::string_view key, uint16_t def) {
  return clampTo<uint16_t>(getPackInt64(row, key, def));
}

uint8_t getPackByte(std::string_view row, std::string_view key, uint8_t def) {
  return clampTo<uint8_t>(getPackInt64(row, key, def));
}

bool getPackBool(std::string_view row, std::string_view key) { return getPackInt64(row, key, 0) == 1; }

void setPackValue(std::string& row, std::string_view key, std::string_view value) {
  const std::string k = writerKey(key);
  if (k.empty()) return;
  std::string field = k;
  field += value;
  std::string out;
  bool replaced = false;
  for (std::string_view part : cutRow(row)) {
    if (!replaced && startsWith(part, k)) {
      joinParts(out, field);
      replaced = true;
    } else {
      joinParts(out, part);
    }
  }
  if (!replaced) joinParts(out, field);
  row = std::move(out);
}

void setPackInt(std::string& row, std::string_view key, int32_t value) {
  setPackValue(row, key, std::to_string(value));
}

void deletePackValue(std::string& row, std::string_view key) {
  const std::string k = writerKey(key);
  if (k.empty()) return;
  std::string out;
  for (std::string_view part : cutRow(row))
    if (!part.empty() && !startsWith(part, k)) joinParts(out, part);
  row = std::move(out);
}

std::string pickPackValue(std::string& row, std::string_view key) {
  const std::string k = writerKey(key);
  if (k.empty()) return {};
  std::string out, value;
  for (std::string_view part : cutRow(row)) {
    if (part.empty()) continue;
    if (startsWith(part, k))
      value.assign(part.substr(k.size()));
    else
      joinParts(out, part);
  }
  row = std::move(out);
  return value;
}
