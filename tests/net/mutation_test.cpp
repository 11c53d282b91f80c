// A bounded random-mutation loop over every reader of outside bytes. Fixed seed and count:
// the point is that no input crashes, hangs or allocates without bound (ASan aborts on an
// allocation above the limit set below).
#include <gtest/gtest.h>

#include <random>

#include "net/endpoint.h"
#include "net/file_records.h"
#include "net/file_transfer.h"
#include "net/frame.h"
#include "net/lz4.h"
#include "net/net_hooks.h"
#include "net/net_test_util.h"
#include "net/resource_cache.h"
#include "net/web_file_info.h"
#include "runtime/log.h"
#include "support/temp_dir.h"

// The ASan runtime calls this at startup and takes its options from the text. The 200 MB cap stays
// above the 67108864 bytes allowed to LZ4Unpack below, so a legal unpack passes and a larger
// request driven by a corrupted length aborts the run.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=200"; }

namespace {

constexpr int kIterations = 3000;

// Flips, overwrites with boundary values, inserts, deletes and truncates.
TBytes Mutate(TBytes b, std::mt19937& rng) {
  // Applies one to four edits, each on the result of the one before. The offset is drawn again
  // from the current size every time, because an insert, erase or truncation may have moved the
  // end. On an empty buffer the offset is 0 and an insert is the one edit that still changes
  // anything.
  int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    size_t at = b.empty() ? 0 : rng() % b.size();
    switch (rng() % 6) {
      case 0:
        if (!b.empty()) b[at] ^= uint8_t(1u << (rng() % 8));
        break;
      case 1:
        if (!b.empty()) b[at] = uint8_t(rng());
        break;
      case 2:
        // Skipped when fewer than four bytes remain from the offset, so this edit never grows the
        // buffer.
        if (b.size() >= at + 4) {
          // Mostly edges of signed and unsigned 32-bit lengths; 0x04000001 is 67108865, one more
          // than the unpack limit used below.
          static const uint32_t extremes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x04000001, 40960, 13108};
          uint32_t v = extremes[rng() % 8];
          for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * (rng() % 2 ? k : 3 - k)));
        }
        break;
      case 3:
        b.insert(b.begin() + std::ptrdiff_t(at), uint8_t(rng()));
        break;
      case 4:
        if (!b.empty()) b.erase(b.begin() + std::ptrdiff_t(at));
        break;
      case 5:
        // The offset is below the size of a non-empty buffer, so this drops at least the last byte
        // and may empty it.
        b.resize(at);
        break;
    }
  }
  return b;
}

}  // namespace

// Builds one well-formed image per reader, then feeds every reader a freshly mutated copy in each
// round. Starting from valid bytes lets many inputs get past the first checks. Most return values
// are ignored, since accepting and refusing are both fine; surviving the call is the result.
TEST(Mutation, HostileBytesNeverCrashHangOrBalloon) {
  SetLogSinkForTest([](std::string_view, std::string_view, uint8_t) {});
  std::mt19937 rng(20260310);

  TBytes packed;
  std::string text(3000, 'x');
  // The index stops at 5, so of the three UTF-8 bytes of the last character the first alone is
  // used. The text is a repeating six-byte pattern, which gives the packer matches to encode.
  for (size_t i = 0; i < text.size(); ++i) text[i] = "abcab中"[i % 6];
  ASSERT_TRUE(LZ4Pack(AsBytes(text), packed));

  TBytes frames;
  for (const TBytes& payload : {AsBytes("{\"ok\":1}"), packed}) {
    // One frame is these 16 bytes, a big-endian payload length, a further word, the byte 'm', the
    // payload and the closing "__OO". The 8-byte JSON payload therefore makes a frame of 16 + 8 +
    // 1 + 8 + 4 = 37 bytes.
    TBytes f = HexBytes("6F 6F 5F 5F 00 00 00 02 00 00 00 07 00 00 00 01");
    TBytes tail(8);
    SetUInt32BE(tail.data(), uint32_t(payload.size()));
    SetUInt32BE(tail.data() + 4, 0x4D360003);
    f.insert(f.end(), tail.begin(), tail.end());
    f.push_back('m');
    f.insert(f.end(), payload.begin(), payload.end());
    for (char c : std::string("__OO")) f.push_back(uint8_t(c));
    frames.insert(frames.end(), f.begin(), f.end());
  }

  TFileNetPices piece;
  piece.sn = "sn-1";
  piece.index = 2;
  piece.info.assign(300, 7);
  TBytes pieceBytes = piece.toBuff();
  TFileNetHeader header;
  header.fileName = "plus/wqf/表.wqf";
  header.SN = "s1";
  header.user_id = header.shop_id = 1;
  header.totalSize = 5;
  header.PicesCount = 1;
  header.plus_ico = "i";
  header.functioninfo = "f()";
  TBytes headerBytes = header.ToBuff();

  TEndpointFile endpoint;
  TBytes endpointBytes(104, 0);
  SetUInt64LE(endpointBytes.data(), TEndpointFileHeader::kMagic);
  SetUInt32LE(endpointBytes.data() + 76, 80);
  // The entries at 80, 88 and 96 hold an offset in the high half and a length in the low half,
  // counted from the text at byte 104. Offset 25 with length 4 is "host", 0 with 17 the leading
  // digits, and 17 with 8 the digits between them.
  SetUInt64LE(endpointBytes.data() + 80, uint64_t(25) << 32 | 4);
  SetUInt64LE(endpointBytes.data() + 88, 17);
  SetUInt64LE(endpointBytes.data() + 96, uint64_t(17) << 32 | 8);
  for (char c : std::string("2026030109080700620260301host")) endpointBytes.push_back(uint8_t(c));

  TReceiveBuffer rb;
  TServerMessage m;
  std::string error;
  for (int i = 0; i < kIterations; ++i) {
    TBytes stream = Mutate(frames, rng);
    for (size_t at = 0; at < stream.size();) {
      // Chunks of 1 to 64 bytes split frames at arbitrary places. The parser is drained after each
      // chunk, so one that kept returning true without consuming input would hang here.
      size_t n = std::min(stream.size() - at, size_t(1 + rng() % 64));
      rb.Append(stream.data() + at, n);
      at += n;
      while (parseServerFrame(rb, m)) {
      }
    }
    // What is left unparsed may exceed the stream by at most three bytes; the margin also lets an
    // empty stream pass, as 0 < 4.
    ASSERT_LT(rb.Size(), stream.size() + 4);
    // Without this, leftovers of one round would be read as the start of the next stream.
    rb.Reset();

    TBytes raw;
    TBytes block = Mutate(packed, rng);
    // A mutated block may still unpack; then the output must be exactly as long as the big-endian
    // length in its first four bytes says.
    if (LZ4Unpack(block, 67108864, raw)) {
      ASSERT_EQ(int64_t(raw.size()), int64_t(GetUInt32BE(block.data())));
    }
    piece.TryReadFromBuff(Mutate(pieceBytes, rng), error);
    header.TryReadFromBuff(Mutate(headerBytes, rng), error);
    LoadEndpointFile(Mutate(endpointBytes, rng), "20260305", endpoint);
  }
  SetLogSinkForTest({});
}

namespace {
TBytes Mutate(const std::string& s, std::mt19937& rng) { return Mutate(TBytes(s.begin(), s.end()), rng); }
std::string AsText(const TBytes& b) { return std::string(b.begin(), b.end()); }

// A download-by-id message of the server: type, file 5 of a plug-in, then its fields.
TBytes ByIdMessage(uint8_t type, const TBytes& fields) {
  // The header takes ten bytes, so fields start at 10 and text behind eight bytes of fields starts
  // at 18, the offset the error message below carries.
  TBytes m{0, 0, 0, 0, type, 5, 0, 0, 0, 1};
  m.insert(m.end(), fields.begin(), fields.end());
  return m;
}
}  // namespace

TEST(Mutation, CacheFilesDownloadsAndPageRepliesNeverCrashHangOrBalloon) {
  TTempWorkspace workspace;
  SetLogSinkForTest([](std::string_view, std::string_view, uint8_t) {});
  std::mt19937 rng(20260311);

  auto info = TWebFileInfo::Create("webhtml", true);
  info->LoadFromCash();
  info->updateWebVersionInfo("Tp.html|C1;Tq.html|C2;Tr.html|C3", false);
  // Reports each request as sent without sending it; the loop hands in the reply itself.
  TWebFileInfo::SetGetWebFileSenderForTest([](const std::string&) { return true; });
  const std::string webImage = info->saveToBytes();
  const std::string reply = "0|1|___|<div><include q.html x=1>文本<include r.html></div><include :c>";

  resetResourceCacheForTest();
  checkNeedDownFile("img/a.png");
  checkNeedDownFile("img/b.png");
  alignResourceVersion("img\\a.png", "3");
  const std::string sfiImage = serverFileInfoBytes();

  TBytes begin = ByIdMessage(2, {3, 0, 0, 0, 0, 0, 0, 0});
  TBytes piece = ByIdMessage(3, {1, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'});
  TBytes error = ByIdMessage(1, {4, 0, 0, 0, 18, 0, 0, 0});  // the text at 18, 4 bytes long
  for (char c : std::string("oops")) error.push_back(uint8_t(c));

  for (int i = 0; i < kIterations; ++i) {
    info->loadFromBytes(AsText(Mutate(webImage, rng)));
    resetResourceCacheForTest();
    loadServerFileInfoFromBytes(AsText(Mutate(sfiImage, rng)));

    // The id matches the 5 that ByIdMessage writes, so every round begins with a job for these
    // messages.
    addDownloadJobForTest(5, 1, nullptr);
    // The piece comes again after the error message, and about half of the messages stay intact so
    // that later steps are reached too.
    for (const TBytes* m : {&begin, &piece, &error, &piece})
      downFileFromServerPieces(rng() % 2 ? Mutate(*m, rng) : *m);

    info->LoadFromCash();
    info->updateWebVersionInfo("Tp.html|C1;Tq.html|C2;Tr.html|C3", false);
    ASSERT_TRUE(info->openHtml("p.html", 0, nullptr));
    // The generation is read after openHtml, so the mutated reply belongs to the current opening
    // and is not dropped as a late one.
    info->getWebFileReply(info->openingGeneration(), "p.html", AsText(Mutate(reply, rng)));
  }
  // The sender, caches, transfers and log sink outlive this test, so they are reset for the tests
  // that follow.
  TWebFileInfo::SetGetWebFileSenderForTest(nullptr);
  info.reset();
  resetResourceCacheForTest();
  resetFileTransfersForTest();
  SetLogSinkForTest({});
}
