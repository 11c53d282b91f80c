/*
 * Builds the frames sent to the server and cuts the received byte stream back into messages.
 * Outgoing text is compact-encoded, perhaps LZ4-packed, and wrapped between a start and an end
 * marker with big-endian numbers. Incoming bytes collect in a TReceiveBuffer, from which
 * parseServerFrame takes one whole frame per successful call, skipping damaged input. The
 * directions share G_PeerLz4: a server frame that announces LZ4 turns it on, and packing of text
 * frames starts after that.
 */
#include "net/frame.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "net/lz4.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/switches.h"
#include "runtime/utf.h"

std::atomic<bool> G_PeerLz4{false};

namespace {

const uint8_t kStartMarker[4] = {'o', 'o', '_', '_'};
const uint8_t kEndMarker[4] = {'_', '_', 'O', 'O'};
// 20 bytes of head, the 4-byte end marker and 4 bytes after it that stay zero.
constexpr std::size_t kClientOverhead = 28;
constexpr std::size_t kServerHead = 24;
constexpr std::size_t kCompressLogFrom = 512;
const char* const kLz4Channel = "紧凑LZ4";
const char* const kFrameChannel = "网络帧";

std::mutex g_refLock;
int32_t g_refCounter = 0;

// The length field holds the payload as sent, thus the packed size when it was compressed. The
// frame is zero-filled first, which supplies the last four bytes.
void writeClientFrame(TBytes& frame, int32_t kind, int32_t ref, uint32_t word, const uint8_t* payload, std::size_t n) {
  frame.assign(n + kClientOverhead, 0);
  uint8_t* p = frame.data();
  std::memcpy(p, kStartMarker, 4);
  SetUInt32BE(p + 4, uint32_t(kind));
  SetUInt32BE(p + 8, uint32_t(ref));
  SetUInt32BE(p + 12, uint32_t(n));
  SetUInt32BE(p + 16, word);
  if (n) std::memcpy(p + 20, payload, n);
  std::memcpy(p + 20 + n, kEndMarker, 4);
}

}  // namespace

int32_t NextFrameReference() {
  std::lock_guard<std::mutex> lock(g_refLock);
  // References run from 1 to 2147483646 and then start at 1 again, so they stay positive and 0 is
  // not handed out.
  g_refCounter = g_refCounter >= 2147483646 ? 1 : g_refCounter + 1;
  return g_refCounter;
}

void SetFrameReferenceForTest(int32_t value) {
  std::lock_guard<std::mutex> lock(g_refLock);
  g_refCounter = value;
}

uint32_t CapabilityTextHash(std::string_view text) {
  uint32_t h = 0;
  // Rotates left by 5 and mixes in each UTF-16 unit, not each UTF-8 byte. For "ab", 97 becomes
  // 3104 after the rotation, and xor with 98 gives 3138.
  for (char16_t u : utf8ToUtf16(text)) h = ((h << 5) | (h >> 27)) ^ u;
  return h;
}

void buildStringFrame(TBytes& frame, TNetWindex kind, std::string_view text, int32_t& ref) {
  ref = NextFrameReference();
  TBytes payload = EncodeCompactText(text);
  uint32_t word;
  if (isM6Enabled()) {
    bool lz4 = isLz4Enabled();
    word = kNetCapMagic | kNetCapCompact;
    // Our own LZ4 support is announced in heart frames alone.
    if (lz4 && kind == nw_heart) word |= kNetCapPeerLz4;
    TBytes packed;
    // Packing needs the local switch, the peer's announcement, a payload of sufficient size and a
    // successful pack; otherwise the payload goes out plain and the packed bit stays clear.
    if (lz4 && G_PeerLz4.load() && payload.size() >= kLz4MinPackInput &&
        LZ4PackBuffer(payload.data(), payload.size(), packed)) {
      word |= kNetCapLz4Packed;
      if (payload.size() >= kCompressLogFrom)
        WriteLog("lz4 c2s raw=" + std::to_string(payload.size()) + " wire=" + std::to_string(packed.size()),
                 kLz4Channel, 2);
      payload.swap(packed);
    }
  } else {
    word = CapabilityTextHash(text);
  }
  writeClientFrame(frame, kind, ref, word, payload.data(), payload.size());
}

void buildBytesFrame(TBytes& frame, TNetWindex kind, const TBytes& bytes, int32_t& ref) {
  ref = NextFrameReference();
  writeClientFrame(frame, kind & 0xFF, ref, 0, bytes.data(), bytes.size());
}

void TServerMessage::clear() {
  windex = 0;
  ref = 0;
  msg.clear();
  buf.clear();
  netCap = 0;
  next = nullptr;
}

void TReceiveBuffer::Append(const uint8_t* data, std::size_t length) {
  if (length == 0) return;
  // Compact before the vector would have to grow: the front is reclaimed instead.
  if (head_ > 0 && bytes_.size() + length > bytes_.capacity()) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(head_));
    head_ = 0;
  }
  bytes_.insert(bytes_.end(), data, data + length);
}

void TReceiveBuffer::Reserve(std::size_t length) {
  // Consumed bytes in front don't count as room, because the wanted length is measured from head_.
  if (bytes_.capacity() - head_ >= length) return;
  if (head_ > 0) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(head_));
    head_ = 0;
  }
  bytes_.reserve(length);
}

void TReceiveBuffer::TakeFront(std::size_t offset, std::size_t length, std::size_t consumed, TBytes& out) {
  constexpr std::size_t kHandOverFrom = 1 << 20;
  // Small bodies are copied. From 1 MiB, with nothing consumed in front and no more bytes behind
  // the frame than the body holds, the whole vector is handed over and just the remainder is
  // copied.
  if (length < kHandOverFrom || head_ != 0 || bytes_.size() - consumed > length) {
    out.assign(Data() + offset, Data() + offset + length);
    Consume(consumed);
    return;
  }
  TBytes rest(bytes_.begin() + std::ptrdiff_t(consumed), bytes_.end());
  out.swap(bytes_);
  out.erase(out.begin(), out.begin() + std::ptrdiff_t(offset));
  out.resize(length);
  bytes_.swap(rest);
  head_ = 0;
}

void TReceiveBuffer::Reset() {
  bytes_.clear();
  head_ = 0;
}

void TReceiveBuffer::Consume(std::size_t length) {
  head_ += std::min(length, Size());
  if (head_ == bytes_.size()) {
    bytes_.clear();
    head_ = 0;
  } else if (head_ >= 65536 && head_ >= bytes_.size() / 2) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(head_));
    head_ = 0;
  }
}

bool parseServerFrame(TReceiveBuffer& buffer, TServerMessage& message) {
  message.clear();
  for (;;) {
    const uint8_t* d = buffer.Data();
    std::size_t n = buffer.Size();
    // Find a start marker; what lies before it starts no frame and goes at once, except
    // the last three bytes, which may begin a marker still arriving.
    std::size_t pos = 0;
    while (pos + 4 <= n) {
      // The search stops three bytes before the end, so each hit has four bytes to compare.
      const void* hit = std::memchr(d + pos, 'o', n - 3 - pos);
      if (hit == nullptr) {
        pos = n - 3;
        break;
      }
      pos = std::size_t(static_cast<const uint8_t*>(hit) - d);
      if (std::memcmp(d + pos, kStartMarker, 4) == 0) break;
      ++pos;
    }
    if (pos > 0) {
      buffer.Consume(std::min(pos, n > 3 ? n - 3 : 0));
      if (pos + 4 > n) return false;
      continue;
    }
    if (n < kServerHead) return false;

    // Widened to 64 bits so that the sum of two large lengths can't wrap and slip under the limit.
    uint64_t m = GetUInt32BE(d + 12), b = GetUInt32BE(d + 16);
    if (m + b > kMaxServerFrameBody) {
      WriteLog("frame length out of range m=" + std::to_string(m) + " b=" + std::to_string(b) + ", skipped",
               kFrameChannel, 2);
      // Dropping one byte breaks the false marker, and the search resumes right behind it; a real
      // frame inside the skipped range can still be found.
      buffer.Consume(1);
      continue;
    }
    // For m=10 and b=5 the total is 43, with the end marker at offset 39.
    uint64_t total = kServerHead + m + b + 4;
    if (total > n) {
      // Makes room for the whole frame at once. This may move the storage, so d is invalid
      // afterwards.
      buffer.Reserve(std::size_t(total));
      return false;
    }
    if (std::memcmp(d + kServerHead + m + b, kEndMarker, 4) != 0) {
      WriteLog("frame end marker missing m=" + std::to_string(m) + " b=" + std::to_string(b) + ", skipped",
               kFrameChannel, 2);
      buffer.Consume(1);
      continue;
    }

    message.windex = int32_t(GetUInt32BE(d + 4));
    message.ref = int32_t(GetUInt32BE(d + 8));
    uint32_t word = GetUInt32BE(d + 20);
    message.netCap = int32_t(word);
    // The text must be decoded before the body is taken, since TakeFront and Consume may move or
    // release the bytes d points to.
    message.msg = std::string(TrimBlanks(DecodeCompactText(d + kServerHead, std::size_t(m))));
    const uint8_t* bufStart = d + kServerHead + m;
    bool packed = netCapIsLz4Packed(word);
    if (netCapPeerLz4(word)) G_PeerLz4.store(true);
    if (!packed) {
      buffer.TakeFront(std::size_t(kServerHead + m), std::size_t(b), std::size_t(total), message.buf);
      return true;
    }
    // Unpacks straight from the receive buffer, so the frame is consumed only afterwards, whether
    // or not that worked. On failure the loop goes on with the next frame.
    bool ok = LZ4UnpackBuffer(bufStart, std::size_t(b), kMaxServerBufferRaw, message.buf);
    buffer.Consume(std::size_t(total));
    if (ok) {
      if (message.buf.size() >= kCompressLogFrom)
        WriteLog("lz4 s2c raw=" + std::to_string(message.buf.size()) + " wire=" + std::to_string(b), kLz4Channel, 2);
      return true;
    }
    WriteLog("lz4 unpack fail wire=" + std::to_string(b), kLz4Channel, 2);
    message.clear();
  }
}
