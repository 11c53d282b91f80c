// The stream form of the user code store, stored with plug-in table files:
//   header  count (int32) | string area start (int32) | string area size (int32)
//   entries 32 bytes each: codekey, vclID locators (int64) | isUserCode | codetype | 6 zero
//           bytes | code locator (int64)
//   string area: compact texts in entry order (codekey, vclID, code)
// All little-endian; a locator is offset << 32 | length, 0 for an empty text.
#include <atomic>
#include <stdexcept>

#include "app/console/user_js_code.h"
#include "net/wire.h"

namespace {
constexpr uint64_t kHeaderSize = 12;
constexpr uint64_t kEntrySize = 32;
std::atomic<uint64_t> gAreaLimit{2147483647u};
const char* const kTooLarge = "用户脚本代码超过2GB,无法保存";

int32_t readInt32(const TBytes& b, uint64_t pos) { return static_cast<int32_t>(GetUInt32LE(b.data() + pos)); }

// The text a locator names inside the stream; empty when any part of it lies outside.
std::string readText(const TBytes& stream, int64_t locator, int32_t areaStart) {
  const int32_t length = LocatorLength(locator);
  if (length <= 0) return {};
  const int64_t begin = static_cast<int64_t>(areaStart) + static_cast<int64_t>(LocatorOffset(locator));
  const int64_t end = begin + length;
  if (begin < 0 || end > static_cast<int64_t>(stream.size())) return {};
  return DecodeCompactText(stream.data() + begin, static_cast<std::size_t>(length));
}

int64_t appendText(TMemoryStream& area, const std::string& text) {
  if (text.empty()) return 0;
  const int64_t locator = area.Size() <= gAreaLimit.load() ? AppendCompactText(&area, text) : 0;
  // A text that no longer fits would be stored empty: refuse the whole save instead.
  if (locator == 0) throw std::runtime_error(kTooLarge);
  return locator;
}
}  // namespace

void SetUserCodeAreaLimitForTest(uint64_t bytes) { gAreaLimit.store(bytes ? bytes : 2147483647u); }

void TUserJsCode::saveToStream(TBytes* stream) const {
  if (!stream) return;
  TBytes out(kHeaderSize, 0);
  TMemoryStream area;
  int32_t count = 0;
  {
    std::lock_guard<std::mutex> g(FLock);
    count = static_cast<int32_t>(FList.size());
    out.resize(kHeaderSize + kEntrySize * FList.size(), 0);
    uint8_t* entry = out.data() + kHeaderSize;
    for (const auto& unit : FList) {
      SetUInt64LE(entry, static_cast<uint64_t>(appendText(area, unit.codekey)));
      SetUInt64LE(entry + 8, static_cast<uint64_t>(appendText(area, unit.vclID)));
      entry[16] = unit.isUserCode ? 1 : 0;
      entry[17] = static_cast<uint8_t>(unit.codetype);
      SetUInt64LE(entry + 24, static_cast<uint64_t>(appendText(area, unit.code)));
      entry += kEntrySize;
    }
  }
  if (area.Size() > 2147483647u) throw std::runtime_error(kTooLarge);
  if (count > 0) {
    SetUInt32LE(out.data() + 4, static_cast<uint32_t>(out.size()));
    SetUInt32LE(out.data() + 8, static_cast<uint32_t>(area.Size()));
    out.insert(out.end(), area.Bytes().begin(), area.Bytes().end());
  }
  SetUInt32LE(out.data(), static_cast<uint32_t>(count));
  *stream = std::move(out);
}

void TUserJsCode::loadFromStream(const TBytes* stream) {
  std::lock_guard<std::mutex> g(FLock);
  FList.clear();
  FIndex.clear();
  if (!stream || stream->size() <= kHeaderSize) return;
  const TBytes& s = *stream;
  const int32_t count = readInt32(s, 0), areaStart = readInt32(s, 4), areaSize = readInt32(s, 8);
  // The header comes from a file: compare in 64 bits so that no product or sum wraps.
  if (count < 0 || areaSize < 0) return;
  if (s.size() != kHeaderSize + kEntrySize * static_cast<uint64_t>(count) + static_cast<uint64_t>(areaSize))
    return;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* entry = s.data() + kHeaderSize + kEntrySize * static_cast<uint64_t>(i);
    TUserJsCodeUnit unit;
    unit.codekey = readText(s, static_cast<int64_t>(GetUInt64LE(entry)), areaStart);
    unit.vclID = readText(s, static_cast<int64_t>(GetUInt64LE(entry + 8)), areaStart);
    unit.isUserCode = entry[16] == 1;
    unit.codetype = static_cast<TUserCodeType>(entry[17]);
    unit.code = readText(s, static_cast<int64_t>(GetUInt64LE(entry + 24)), areaStart);
    put(std::move(unit));  // keys as read
  }
}
