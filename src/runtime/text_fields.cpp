#include "runtime/text_fields.h"

#include <algorithm>
#include <array>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {
constexpr std::string_view kOpen = "<d>";
constexpr std::string_view kClose = "</d>";

// The bytes that open or close a quoted, bracketed or block stretch ("<" may begin a tag).
constexpr auto kStructure = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("\"`()[]{}<")) t[c] = true;
  return t;
}();

bool isStructure(char c) { return kStructure[static_cast<unsigned char>(c)]; }

// Finds the bytes a top-level scan must look at: structure bytes and a and b (the
// separator's first byte in either case). It keeps a bit mask of those bytes in a window of
// 16, so a run of plain bytes costs one comparison per window instead of a branch per byte.
class TStopFinder {
 public:
  TStopFinder(std::string_view text, char a, char b) : FText(text), FA(a), FB(b) {
#ifdef __SSE2__
    FVA = _mm_set1_epi8(a);
    FVB = _mm_set1_epi8(b);
#endif
  }

  // The first stop at or after p; the text's size when there is none.
  std::size_t next(std::size_t p) {
    const std::size_t size = FText.size();
    while (p < size) {
      if (p < FBase || p - FBase >= kWindow) load(p);
      if (const uint32_t m = FMask & (~0u << (p - FBase))) return FBase + static_cast<std::size_t>(__builtin_ctz(m));
      p = FBase + kWindow;
    }
    return size;
  }

  // Whether the stop at p (just returned by next) holds a or b; known without reading it.
  bool isAB(std::size_t p) const { return (FABMask >> (p - FBase)) & 1u; }

 private:
  static constexpr std::size_t kWindow = 16;

  // The stops among the (up to) 16 bytes from at, as bits from bit 0.
  void load(std::size_t at) {
    FBase = at;
    const char* d = FText.data() + at;
    const std::size_t n = std::min(kWindow, FText.size() - at);
    uint32_t mask = 0, abMask = 0;
#ifdef __SSE2__
    // A window that would run past the end is read as the text's last 16 bytes, its mask
    // shifted to start at the window; only a text shorter than 16 is copied.
    std::size_t shift = 0;
    __m128i v;
    if (n == kWindow) {
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    } else if (FText.size() >= kWindow) {
      shift = kWindow - n;
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d - shift));
    } else {
      alignas(16) char tail[kWindow] = {};
      std::memcpy(tail, d, n);
      v = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
    }
    const __m128i ab = _mm_or_si128(_mm_cmpeq_epi8(v, FVA), _mm_cmpeq_epi8(v, FVB));
    __m128i hit = ab;
    for (char c : {'"', '`', '(', ')', '[', ']', '{', '}', '<'})
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    mask = static_cast<uint32_t>(_mm_movemask_epi8(hit)) >> shift;
    abMask = static_cast<uint32_t>(_mm_movemask_epi8(ab)) >> shift;
#else
    for (std::size_t i = 0; i < n; ++i) {
      if (d[i] == FA || d[i] == FB) abMask |= 1u << i;
      if (isStructure(d[i])) mask |= 1u << i;
    }
    mask |= abMask;
#endif
    const uint32_t valid = n < kWindow ? (1u << n) - 1 : ~0u;
    FMask = mask & valid;
    FABMask = abMask & valid;
  }

  std::string_view FText;
  char FA, FB;
#ifdef __SSE2__
  __m128i FVA, FVB;
#endif
  std::size_t FBase = std::string_view::npos;  // no window loaded yet
  uint32_t FMask = 0, FABMask = 0;
};

bool tagAt(std::string_view text, std::size_t p, std::string_view tag, bool ignoreCase) {
  if (tag.empty() || p > text.size() || text.size() - p < tag.size()) return false;
  if (text[p] != tag[0] && (!ignoreCase || asciiLowerChar(text[p]) != asciiLowerChar(tag[0]))) return false;
  if (!ignoreCase) return text.compare(p, tag.size(), tag) == 0;
  for (std::size_t i = 0; i < tag.size(); ++i)
    if (asciiLowerChar(text[p + i]) != asciiLowerChar(tag[i])) return false;
  return true;
}

// With "<" at p: 1 where "<d>" stands, -1 where "</d>" stands, else 0 (as tagAt would say).
int blockTagAt(std::string_view text, std::size_t p, bool ignoreCase) {
  const std::size_t left = text.size() - p;
  auto isD = [&](char c) { return c == 'd' || (ignoreCase && c == 'D'); };
  if (left >= 3 && isD(text[p + 1]) && text[p + 2] == '>') return 1;
  if (left >= 4 && text[p + 1] == '/' && isD(text[p + 2]) && text[p + 3] == '>') return -1;
  return 0;
}

// The writers' cut: every "|" outside <d> blocks, each part handed to visit in order. An
// empty row has no parts.
template <typename Visit>
void forEachCutPart(std::string_view row, Visit&& visit) {
  if (row.empty()) return;
  std::size_t depth = 0, from = 0, p = 0;
  while (p < row.size()) {
    if (row[p] == '<' && tagAt(row, p, kClose, true)) {
      if (depth > 0) --depth;
      p += kClose.size();
    } else if (row[p] == '<' && tagAt(row, p, kOpen, true)) {
      ++depth;
      p += kOpen.size();
    } else {
      if (depth == 0 && row[p] == '|') {
        visit(row.substr(from, p - from));
        from = p + 1;
      }
      ++p;
    }
  }
  visit(row.substr(from));
}

std::vector<std::string_view> cutRow(std::string_view row) {
  std::vector<std::string_view> parts;
  forEachCutPart(row, [&](std::string_view part) { parts.push_back(part); });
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
  return isAscii(s) ? asciiUpperCase(s) : utf8UpperCase(s);
}

std::string lowerCase(std::string_view s) {
  return isAscii(s) ? asciiLowerCase(s) : utf8LowerCase(s);
}

// Room for a normalised reader key: ASCII keys that fit (every key in use) stay in the
// local buffer, so reading a field allocates nothing for them.
struct TKeyBuffer {
  char local[40];
  std::string heap;
};

std::string_view readerKey(std::string_view key, TKeyBuffer& buf) {
  if (key.size() == 1 && key[0] > ' ' && key[0] != ':') {  // the usual one-letter key
    buf.local[0] = asciiUpperChar(key[0]);
    return std::string_view(buf.local, 1);
  }
  if (key.size() >= sizeof buf.local || !isAscii(key)) {
    std::string k(TrimBlanks(upperCase(key)));
    if (!k.empty() && k.back() == ':') k.pop_back();
    if (k.empty() || utf8Length(k) == 1) {
      buf.heap = std::move(k);
    } else {
      buf.heap.assign(TrimBlanks(lowerCase(k)));
      buf.heap += ':';
    }
    return buf.heap;
  }
  char* const out = buf.local;
  std::size_t n = 0;
  for (char c : key) out[n++] = asciiUpperChar(c);
  std::string_view k = TrimBlanks(std::string_view(out, n));
  if (k.empty()) return k;
  if (k.back() == ':') k.remove_suffix(1);
  if (k.size() == 1) return k;
  const std::size_t from = static_cast<std::size_t>(k.data() - out);
  for (std::size_t i = from; i < from + k.size(); ++i) out[i] = asciiLowerChar(out[i]);
  k = TrimBlanks(std::string_view(out + from, k.size()));
  const std::size_t end = static_cast<std::size_t>(k.data() - out) + k.size();
  out[end] = ':';  // end < key.size() < sizeof local
  return std::string_view(k.data(), k.size() + 1);
}

std::string writerKey(std::string_view key) {
  std::string k = lowerCase(TrimBlanks(key));
  if (k.empty()) return k;
  if (utf8Length(k) == 1) return upperCase(k);
  k += ':';
  return k;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  if (prefix.empty()) return true;
  if (s.size() < prefix.size() || s[0] != prefix[0]) return false;
  return prefix.size() == 1 || s.substr(1, prefix.size() - 1) == prefix.substr(1);
}

template <typename T>
T clampTo(int64_t v) {
  if (v < 0) return 0;
  if (v > static_cast<int64_t>(static_cast<T>(-1))) return static_cast<T>(-1);
  return static_cast<T>(v);
}
}  // namespace

namespace {
// The top-level scan. Bytes that neither change the state nor can begin the separator are
// passed over (TStopFinder); every other byte goes through the full rules. Sep gives the
// separator's first byte in either case (first, other) and its length where it stands (at).
// Every separator found stands at top level, where the scan state is all zero, so one
// scanner may go on finding from just after it (or one byte later) as a fresh scan would.
template <typename Sep>
class TTopLevelScanner {
 public:
  TTopLevelScanner(std::string_view text, bool ignoreCase, const Sep& sep)
      : FText(text),
        FIgnoreCase(ignoreCase),
        FSep(sep),
        FSepPlain(!isStructure(sep.first) && !isStructure(sep.other)),
        FStops(text, sep.first, sep.other) {}

  // The first top-level separator at or after p (its length in sepLen), or npos.
  std::size_t find(std::size_t p, std::size_t& sepLen) {
    const std::string_view text = FText;
    const std::size_t size = text.size();
    int block = 0, paren = 0, square = 0, curly = 0;
    bool inDouble = false, inBacktick = false;
    while ((p = FStops.next(p)) < size) {
      // Stopped only because the separator may begin here.
      if (FSepPlain && FStops.isAB(p)) {
        if ((block | paren | square | curly) == 0 && !inDouble && !inBacktick) {
          if (const std::size_t len = FSep.at(text, p)) {
            sepLen = len;
            return p;
          }
        }
        ++p;
        continue;
      }
      const char c = text[p];
      if (c == '<') {
        if (const int tag = blockTagAt(text, p, FIgnoreCase)) {
          if (tag > 0) {
            ++block;
            p += kOpen.size();
          } else {
            if (block > 0) --block;
            p += kClose.size();
          }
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
      } else if (paren == 0 && square == 0 && curly == 0 && (c == FSep.first || c == FSep.other)) {
        if (const std::size_t len = FSep.at(text, p)) {  // a separator beginning with "<"
          sepLen = len;
          return p;
        }
      }
      ++p;
    }
    return std::string_view::npos;
  }

 private:
  std::string_view FText;
  bool FIgnoreCase;
  Sep FSep;
  bool FSepPlain;  // the separator's first byte is no structure byte
  TStopFinder FStops;
};

struct TAnySeparator {
  char first, other;  // A–Z folded with the case flag
  std::string_view separator;
  bool ignoreCase;
  std::size_t at(std::string_view text, std::size_t p) const {
    return tagAt(text, p, separator, ignoreCase) ? separator.size() : 0;
  }
};

struct TBar {
  static constexpr char first = '|', other = '|';
  static std::size_t at(std::string_view, std::size_t) { return 1; }
};

// The fields of a packed row as takeNextToken takes them off one by one, in one scan.
class TFieldWalker {
 public:
  explicit TFieldWalker(std::string_view row) : FRow(row), FScan(row, true, TBar{}) {}

  // The next field (one leading "|" dropped first); false when it is empty.
  bool next(std::string_view& token) {
    token = {};
    if (FPos < FRow.size() && FRow[FPos] == '|') ++FPos;
    if (FPos >= FRow.size()) return false;
    std::size_t len = 0;
    const std::size_t bar = FScan.find(FPos, len);
    if (bar == std::string_view::npos) {
      token = FRow.substr(FPos);
      FPos = FRow.size();
    } else {
      token = FRow.substr(FPos, bar - FPos);
      FPos = bar + 1;
    }
    return !token.empty();
  }

  std::string_view rest() const { return FRow.substr(FPos); }

 private:
  std::string_view FRow;
  TTopLevelScanner<TBar> FScan;
  std::size_t FPos = 0;
};
}  // namespace

std::size_t findTopLevelSeparator(std::string_view text, std::string_view separator, std::size_t start,
                                  bool ignoreCase, std::size_t& sepLen) {
  sepLen = 0;
  if (separator.empty()) return std::string_view::npos;
  const char first = separator[0];
  char other = first;
  if (ignoreCase) other = first >= 'A' && first <= 'Z' ? asciiLowerChar(first) : asciiUpperChar(first);
  TTopLevelScanner scan(text, ignoreCase, TAnySeparator{first, other, separator, ignoreCase});
  return scan.find(start, sepLen);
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

bool takeNextToken(std::string_view& text, std::string& token) {
  TFieldWalker walker(text);
  std::string_view view;
  const bool ok = walker.next(view);
  text = walker.rest();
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
  TFieldWalker walker(row);
  std::string_view token;
  while (walker.next(token)) fields.emplace_back(token);
  return fields;
}

namespace {
// The value of a field read under reader key k.
std::string fieldValue(std::string_view token, std::string_view k) {
  const std::string_view value = token.substr(k.size());
  return value.empty() || value[0] != '<' ? std::string(value) : unwrapData(value);  // blocks open with "<"
}
}  // namespace

std::string getPackValue(std::string_view row, std::string_view key, std::string_view def) {
  TKeyBuffer buf;
  const std::string_view k = readerKey(key, buf);
  if (k.empty()) return std::string(def);
  TFieldWalker walker(row);
  std::string_view token;
  while (walker.next(token))
    if (startsWith(token, k)) return fieldValue(token, k);
  return std::string(def);
}

TPackFieldViews::TPackFieldViews(std::string_view row) {
  TFieldWalker walker(row);
  std::string_view token;
  while (walker.next(token)) FFields.push_back(token);
}

std::string TPackFieldViews::value(std::string_view key, std::string_view def) const {
  TKeyBuffer buf;
  const std::string_view k = readerKey(key, buf);
  if (k.empty()) return std::string(def);
  for (std::string_view token : FFields)
    if (startsWith(token, k)) return fieldValue(token, k);
  return std::string(def);
}

std::string getPackValueInArr(const std::vector<std::string>& fields, std::string_view key, std::string_view def) {
  TKeyBuffer buf;
  const std::string_view k = readerKey(key, buf);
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

void deletePackValue(std::string& row, std::string_view key) { TPackKeyDeleter({key}).apply(row); }

TPackKeyDeleter::TPackKeyDeleter(const std::vector<std::string_view>& keys) {
  FKeys.reserve(keys.size());
  for (std::string_view key : keys)
    if (std::string k = writerKey(key); !k.empty()) FKeys.push_back(std::move(k));
}

void TPackKeyDeleter::apply(std::string& row) const {
  // Every part that one delete keeps starts and (but for the last) ends outside a block, so
  // cutting the rejoined row again gives the same parts: one cut serves all keys.
  if (FKeys.empty()) return;
  std::string out;
  out.reserve(row.size());
  forEachCutPart(row, [&](std::string_view part) {
    if (part.empty()) return;
    for (const std::string& k : FKeys)
      if (startsWith(part, k)) return;
    joinParts(out, part);
  });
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
