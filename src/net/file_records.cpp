/*
 * Packs and unpacks the two binary records of a file upload: the header describing a file, and one
 * numbered piece of its bytes. Each has a fixed little-endian head whose locators point to
 * compact-encoded texts behind it. Writers append the texts in a set order, and readers insist on
 * that order without gaps, carrying a running offset from one text to the next. The readers reset
 * the record first and fill it only after every check has passed, so a refused buffer leaves an
 * empty record. Writers check nothing themselves.
 */
#include "net/file_records.h"

namespace {

const char* const kInvalidPiece = "invalid piece";
const char* const kInvalidHeader = "invalid upload header";

// No bounds check: callers must have tested the buffer size against the head first.
int32_t getInt32(const TBytes& b, std::size_t pos) { return int32_t(GetUInt32LE(b.data() + pos)); }
void putInt32(TBytes& b, std::size_t pos, int32_t v) { SetUInt32LE(b.data() + pos, uint32_t(v)); }

// The strict form of the compact encoding: no four-byte or overlong forms, no code unit 0,
// surrogates only in pairs.
bool isStrictCompact(const uint8_t* p, std::size_t n) {
  // True while the previous unit was a high surrogate, so that the next one has to be a low one.
  bool wantLow = false;
  std::size_t i = 0;
  while (i < n) {
    uint8_t lead = p[i];
    uint32_t unit;
    if (lead <= 0x7F) {
      unit = lead;
      i += 1;
    } else if (lead <= 0x9F) {
      if (n - i < 2) return false;
      // Five bits of the lead and eight of the next byte: 0x83 0xA9 gives 0x3A9. The most this
      // form holds is 0x1FFF, which is why the three-byte form must start at 0x2000.
      unit = uint32_t(lead & 0x1F) << 8 | p[i + 1];
      if (unit < 0x80) return false;
      i += 2;
    } else if (lead == 0xA0) {
      if (n - i < 3) return false;
      unit = uint32_t(p[i + 1]) << 8 | p[i + 2];
      if (unit < 0x2000) return false;
      i += 3;
    } else {
      return false;
    }
    if (unit == 0) return false;
    bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
    // One test for both faults: a high surrogate without its low one, and a low one with no high
    // one before it.
    if (wantLow != low) return false;
    wantLow = high;
  }
  return !wantLow;
}

// Texts must follow one another in order without gaps, starting at `running`.
bool checkLocator(const TBytes& buff, int64_t locator, int64_t maxLength, uint64_t& running) {
  // Locator 0 stands for an empty text, which takes no bytes and leaves running where it is.
  if (locator == 0) return true;
  if (locator < 0) return false;
  int32_t length = LocatorLength(locator);
  uint64_t offset = LocatorOffset(locator);
  if (length < 1 || length > maxLength) return false;
  if (offset != running) return false;
  // The offset is tested first so that the subtraction can't wrap, and subtracting avoids an
  // overflow of offset + length.
  if (offset > buff.size() || uint64_t(length) > buff.size() - offset) return false;
  if (!isStrictCompact(buff.data() + offset, std::size_t(length))) return false;
  running += uint64_t(length);
  return true;
}

// Trusts the locator, so checkLocator must have accepted it for this same buffer.
std::string readText(const TBytes& buff, int64_t locator) {
  if (locator == 0) return {};
  return DecodeCompactText(buff.data() + LocatorOffset(locator), std::size_t(LocatorLength(locator)));
}

bool isSerialNumber(const std::string& s) {
  if (s.empty() || s.size() > 128) return false;
  for (char c : s) {
    bool ok = c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Rounds up: one byte more than kFilePieceSize makes two pieces. The sum is 64-bit, so it can't
// overflow for sizes that fit the header's 32-bit field.
int32_t FilePieceCount(int64_t totalSize) {
  return totalSize <= 0 ? 0 : int32_t((totalSize + kFilePieceSize - 1) / kFilePieceSize);
}

void TFileNetPices::clear() {
  sn.clear();
  index = -1;
  info.clear();
  flag = false;
}

// Head of 20 bytes: serial number locator at 0, data offset at 8, index at 12, data length at 16.
// The serial number follows, then the piece's bytes.
TBytes TFileNetPices::toBuff() const {
  TMemoryStream s(TBytes(20, 0));
  TBytes& b = s.Bytes();
  putInt32(b, 12, index);
  putInt32(b, 16, int32_t(info.size()));
  int64_t loc = AppendCompactText(&s, sn);
  SetUInt64LE(b.data(), uint64_t(loc));
  // Known only once the serial number is appended: five ASCII characters put the data at 25. Must
  // be taken before the data goes in.
  putInt32(b, 8, int32_t(b.size()));
  b.insert(b.end(), info.begin(), info.end());
  // b is a reference, so without the move the whole piece would be copied.
  return std::move(b);
}

bool TFileNetPices::TryReadFromBuff(const TBytes& buff, std::string& error) {
  clear();
  error = kInvalidPiece;
  if (buff.size() < 20 || buff.size() > kMaxPiecePacketSize) return false;
  int64_t snLoc = int64_t(GetUInt64LE(buff.data()));
  int32_t dataOffset = getInt32(buff, 8), idx = getInt32(buff, 12), dataLength = getInt32(buff, 16);
  if (idx < 0 || idx > kMaxPieceIndex || dataLength < 1 || dataLength > kFilePieceSize) return false;
  uint64_t running = 20;
  if (!checkLocator(buff, snLoc, 128, running)) return false;
  // The data must start right behind the serial number and, by the next check, run exactly to the
  // buffer's end, so no stray bytes fit in between or after.
  if (dataOffset < 0 || uint64_t(dataOffset) != running) return false;
  if (uint64_t(dataLength) != buff.size() - running) return false;
  std::string serial = readText(buff, snLoc);
  if (!isSerialNumber(serial)) return false;
  sn = std::move(serial);
  index = idx;
  info.assign(buff.begin() + dataOffset, buff.end());
  flag = true;
  error.clear();
  return true;
}

void TFileNetPices::readFromBuff(const TBytes& buff) {
  std::string error;
  if (!TryReadFromBuff(buff, error)) throw EFileNetRecordError(error);
}

void TFileNetHeader::init() { *this = TFileNetHeader{}; }

TBytes TFileNetHeader::ToBuff() const {
  // Only reserves room for the head, so that the locators count from the start of the buffer. The
  // real head is built apart and copied over this room at the end, out of reach of the stream's
  // growth.
  TMemoryStream s(TBytes(kUploadHeaderHeadSize, 0));
  TBytes head(kUploadHeaderHeadSize, 0);
  putInt32(head, 16, user_id);
  putInt32(head, 20, shop_id);
  putInt32(head, 24, PicesCount);
  putInt32(head, 28, totalSize);
  head[32] = is_plus;
  head[33] = plus_style;
  head[34] = plus_classify;
  head[35] = plus_free;
  putInt32(head, 48, ico_size);
  head[96] = haveListFunction;
  // Each text with the head offset of its locator. The order here is the order of the texts in the
  // buffer and must match the table in TryReadFromBuff, whose gap check refuses any other.
  const std::pair<const std::string*, std::size_t> texts[] = {
      {&fileName, 0},      {&SN, 8},              {&plus_ico, 40},         {&plus_color, 56},
      {&plus_overcolor, 64}, {&plus_bgcolor, 72}, {&plus_bgovercolor, 80}, {&functioninfo, 88}};
  for (const auto& [text, at] : texts) SetUInt64LE(head.data() + at, uint64_t(AppendCompactText(&s, *text)));
  TBytes& b = s.Bytes();
  std::copy(head.begin(), head.end(), b.begin());
  return std::move(b);
}

bool TFileNetHeader::TryReadFromBuff(const TBytes& buff, std::string& error) {
  init();
  error = kInvalidHeader;
  if (buff.size() < kUploadHeaderHeadSize || buff.size() > kMaxUploadHeaderSize) return false;
  int32_t total = getInt32(buff, 28), count = getInt32(buff, 24);
  int32_t user = getInt32(buff, 16), shop = getInt32(buff, 20);
  if (total < 1 || total > kMaxUploadFileSize) return false;
  // The piece count is redundant with the size, and both must agree.
  if (count < 1 || count > kMaxPieceIndex + 1 || count != FilePieceCount(total)) return false;
  if (user <= 0 || shop <= 0) return false;
  if (buff[32] > 1 || buff[33] > 2 || buff[96] > 1) return false;

  // One row per text: where its locator stands, its longest encoded length in bytes (not
  // characters), and the field it fills.
  struct Text {
    std::size_t at;
    int64_t maxLength;
    std::string TFileNetHeader::*field;
  };
  static const Text texts[] = {
      {0, 2048, &TFileNetHeader::fileName},        {8, 128, &TFileNetHeader::SN},
      {40, 65536, &TFileNetHeader::plus_ico},      {56, 256, &TFileNetHeader::plus_color},
      {64, 256, &TFileNetHeader::plus_overcolor},  {72, 256, &TFileNetHeader::plus_bgcolor},
      {80, 256, &TFileNetHeader::plus_bgovercolor}, {88, 2097152, &TFileNetHeader::functioninfo}};
  int64_t locators[8];
  uint64_t running = kUploadHeaderHeadSize;
  // All eight locators are checked before any text is decoded. An absent text has locator 0 and is
  // skipped without disturbing the running offset.
  for (int k = 0; k < 8; ++k) {
    locators[k] = int64_t(GetUInt64LE(buff.data() + texts[k].at));
    if (!checkLocator(buff, locators[k], texts[k].maxLength, running)) return false;
  }
  // The last text must end at the buffer's end. File name and serial number are the two texts that
  // may not be empty.
  if (running != buff.size() || locators[0] == 0 || locators[1] == 0) return false;
  std::string serial = readText(buff, locators[1]);
  if (!isSerialNumber(serial)) return false;
  for (int k = 0; k < 8; ++k) this->*texts[k].field = readText(buff, locators[k]);
  user_id = user;
  shop_id = shop;
  PicesCount = count;
  totalSize = total;
  is_plus = buff[32];
  plus_style = buff[33];
  plus_classify = buff[34];
  plus_free = buff[35];
  ico_size = getInt32(buff, 48);
  haveListFunction = buff[96];
  error.clear();
  return true;
}

void TFileNetHeader::readFromBuff(const TBytes& buff) {
  std::string error;
  if (!TryReadFromBuff(buff, error)) throw EFileNetRecordError(error);
}
