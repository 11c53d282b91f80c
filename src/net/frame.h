#pragma once
// Socket frames. Client frames: "oo__", kind, reference, payload length n, capability word,
// payload, "__OO", four zero bytes (n + 28 bytes). Server frames: "oo__", kind, reference,
// message length m, buffer length b, word, message, buffer, "__OO" (m + b + 28 bytes).
// Integers big-endian. Builders run on any sending thread; the parser on the receive thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/wire.h"
#include "runtime/net_cap.h"

enum TNetWindex : int32_t {
  nw_none = 0,
  nw_heart = 1,
  nw_ajax = 2,
  nw_downfile = 3,
  nw_downFileByID = 4,
  nw_postFileHeader = 5,
  nw_postFilePices = 6,
  nw_wechat = 7,
};

// Largest decompressed server buffer.
constexpr int64_t kMaxServerBufferRaw = 67108864;
// Largest m + b a server frame may declare: 64 MiB plus LZ4's worst-case growth and framing.
// Anything larger is not a frame and is skipped at once, never waited for.
constexpr uint64_t kMaxServerFrameBody = kMaxServerBufferRaw + kMaxServerBufferRaw / 255 + 16 + 4;

// Whether the server announced that it can decompress LZ4: set by the parser, cleared by the
// socket client at each connection attempt and disconnect; read by senders.
extern std::atomic<bool> G_PeerLz4;

// The next frame reference: 1 ... 2,147,483,646, then 1 again; never 0. Every frame takes one.
int32_t NextFrameReference();
// Test seam: the value the counter holds (the next reference is the one after it).
void SetFrameReferenceForTest(int32_t value);

// The capability word with m6_enable off: h = rotl(h, 5) xor u over the text's UTF-16 units.
uint32_t CapabilityTextHash(std::string_view text);

// A client frame for a text payload (compact-encoded; LZ4-framed when the switches, the peer
// and the size allow and it pays). ref receives the frame's reference.
void buildStringFrame(TBytes& frame, TNetWindex kind, std::string_view text, int32_t& ref);
// A client frame for a byte payload: no encoding, no compression, capability word 0.
void buildBytesFrame(TBytes& frame, TNetWindex kind, const TBytes& bytes, int32_t& ref);

// One received server frame.
struct TServerMessage {
  int32_t windex = 0;
  int32_t ref = 0;
  std::string msg;  // decoded, trimmed of characters at or below U+0020
  TBytes buf;       // decompressed when it came compressed
  int32_t netCap = 0;
  TServerMessage* next = nullptr;  // link in the socket client's queue

  void clear();
};

// The socket client's receive buffer: bytes are appended at the end and consumed from an
// advancing front that is compacted now and then, never erased per frame.
class TReceiveBuffer {
 public:
  void Append(const uint8_t* data, std::size_t length);
  // Drops everything: a new connection must not see a frame cut off by the old one.
  void Reset();
  const uint8_t* Data() const { return bytes_.data() + head_; }
  std::size_t Size() const { return bytes_.size() - head_; }
  void Consume(std::size_t length);
  // Makes room for `length` unconsumed bytes at once (a declared frame still arriving), so a
  // large frame is not copied through every doubling of the buffer.
  void Reserve(std::size_t length);
  // Moves bytes [offset, offset + length) of the front out and consumes `consumed` bytes.
  // A large frame hands over the buffer's own storage instead of copying it.
  void TakeFront(std::size_t offset, std::size_t length, std::size_t consumed, TBytes& out);

 private:
  TBytes bytes_;
  std::size_t head_ = 0;
};

// Takes the first complete frame out of the buffer; false when none is complete yet. Garbage,
// frames with a bad end marker or impossible lengths and frames whose compressed buffer does
// not unpack are dropped (and logged), so the stream never stalls. Call until false.
bool parseServerFrame(TReceiveBuffer& buffer, TServerMessage& message);
