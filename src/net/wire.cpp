/*
 * Converts text between UTF-8, UTF-16 and a compact byte form, and stores that form in byte
 * streams. The top bits of a lead byte tell how many bytes a UTF-16 unit takes. Appending writes
 * at the stream's current end and returns a locator made of offset and length, which the reading
 * functions take back together with a base. The UTF-8 functions convert and leave the work to
 * their UTF-16 counterparts.
 */
#include "net/wire.h"

#include <cstring>
#include <stdexcept>

#include "runtime/utf.h"

// Surrogates are encoded as separate units, so a pair takes six bytes. For example, 0x0416 becomes
// 84 16 and 0x4E2D becomes A0 4E 2D. The buffer starts at the worst case of three bytes per unit,
// which is why the loop writes without bounds checks.
TBytes EncodeCompactText16(std::u16string_view text) {
  TBytes out(text.size() * 3);
  uint8_t* o = out.data();
  for (char16_t u : text) {
    uint32_t c = u;
    if (c < 0x80) {
      *o++ = uint8_t(c);
    } else if (c < 0x2000) {
      *o++ = uint8_t(0x80 | c >> 8);
      *o++ = uint8_t(c);
    } else {
      *o++ = 0xA0;
      *o++ = uint8_t(c >> 8);
      *o++ = uint8_t(c);
    }
  }
  out.resize(std::size_t(o - out.data()));
  return out;
}

// Never fails: an invalid lead byte (111xxxxx) or a form running past the end ends the text.
std::u16string DecodeCompactText16(const uint8_t* data, std::size_t length) {
  std::u16string out;
  if (data == nullptr || length == 0) return out;
  // Every form uses at least one byte per unit, so length units are always enough.
  out.resize(length);
  char16_t* o = out.data();
  std::size_t i = 0;
  while (i < length) {
    uint8_t b = data[i];
    if (b < 0x80) {
      *o++ = b;
      i += 1;
      continue;
    }
    uint8_t form = b & 0xE0;
    // The four-byte form is accepted although the encoder above never writes it; its second byte
    // is skipped.
    std::size_t need = form == 0x80 ? 2 : form == 0xA0 ? 3 : form == 0xC0 ? 4 : 0;
    if (need == 0 || length - i < need) break;
    if (form == 0x80) *o++ = char16_t((b & 0x1F) << 8 | data[i + 1]);
    else if (form == 0xA0) *o++ = char16_t(data[i + 1] << 8 | data[i + 2]);
    else *o++ = char16_t(data[i + 2] << 8 | data[i + 3]);
    i += need;
  }
  out.resize(std::size_t(o - out.data()));
  return out;
}

TBytes EncodeCompactText(std::string_view text) { return EncodeCompactText16(utf8ToUtf16(text)); }

std::string DecodeCompactText(const uint8_t* data, std::size_t length) {
  return utf16ToUtf8(DecodeCompactText16(data, length));
}

std::string DecodeCompactText(const TBytes& bytes) { return DecodeCompactText(bytes.data(), bytes.size()); }

void WriteInt32BE(TBytes& bytes, int32_t value, int64_t pos) {
  // Never grows the array: a value that would not fit entirely leaves it unchanged.
  if (pos < 0 || uint64_t(pos) + 4 > bytes.size()) return;
  SetUInt32BE(bytes.data() + pos, uint32_t(value));
}

void PutBytesAt(const TBytes& source, TBytes& dest, std::size_t pos) {
  if (source.empty()) return;
  if (dest.size() < pos + source.size()) dest.resize(pos + source.size());
  std::memcpy(dest.data() + pos, source.data(), source.size());
}

void TMemoryStream::WriteAt(uint64_t pos, const uint8_t* data, std::size_t length) {
  if (length == 0) return;
  if (bytes_.size() < pos + length) bytes_.resize(pos + length);
  std::memcpy(bytes_.data() + pos, data, length);
}

void TMemoryStream::ReadAt(uint64_t pos, uint8_t* data, std::size_t length) const {
  // Subtracting instead of adding keeps a huge pos or length from wrapping. With 10 bytes, pos 8
  // and length 3, 3 > 2 throws.
  if (pos > bytes_.size() || length > bytes_.size() - pos) throw std::out_of_range("stream read past the end");
  if (length) std::memcpy(data, bytes_.data() + pos, length);
}

void TByteView::WriteAt(uint64_t, const uint8_t*, std::size_t) { throw std::logic_error("read-only byte view"); }

void TByteView::ReadAt(uint64_t pos, uint8_t* data, std::size_t length) const {
  if (pos > size_ || length > size_ - pos) throw std::out_of_range("stream read past the end");
  if (length) std::memcpy(data, data_ + pos, length);
}

int64_t AppendCompactText16(TByteStream* stream, std::u16string_view text) {
  if (stream == nullptr || text.empty()) return 0;
  uint64_t size = stream->Size();
  // The offset, like the length below, must fit a signed 32-bit half; 0 means nothing was written.
  if (size > 2147483647u) return 0;
  TBytes encoded = EncodeCompactText16(text);
  // 3 bytes per unit: a text this long cannot be named by a 32-bit length.
  if (encoded.size() > 2147483647u) return 0;
  stream->WriteAt(size, encoded.data(), encoded.size());
  return MakeLocator(size, encoded.size());
}

int64_t AppendCompactText(TByteStream* stream, std::string_view text) {
  if (stream == nullptr || text.empty()) return 0;
  return AppendCompactText16(stream, utf8ToUtf16(text));
}

std::u16string ReadCompactText16(const TByteStream* stream, int64_t locator, uint64_t base) {
  int32_t length = LocatorLength(locator);
  if (stream == nullptr || length <= 0) return {};
  uint64_t pos = uint64_t(LocatorOffset(locator)) + base;
  uint64_t size = stream->Size();
  // A locator reaching past the end yields empty text here, before ReadAt could throw.
  if (pos > size || uint64_t(length) > size - pos) return {};
  TBytes bytes(static_cast<std::size_t>(length));
  stream->ReadAt(pos, bytes.data(), bytes.size());
  return DecodeCompactText16(bytes.data(), bytes.size());
}

std::string ReadCompactText(const TByteStream* stream, int64_t locator, uint64_t base) {
  return utf16ToUtf8(ReadCompactText16(stream, locator, base));
}
