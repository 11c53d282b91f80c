/*
 * Checks how client frames are built, how server frames are parsed out of a receive buffer, and
 * how the LZ4 switch, the m6 switch and the peer flag change the bytes. The fixture resets those
 * globals around a test and collects log lines, so a test can assert the logged reason for a
 * dropped frame as well as the bytes. Hand-built streams go into a TReceiveBuffer, Drain pulls
 * messages out until the parser reports none, and Describe turns them into text for comparison.
 * Later tests exchange streams with a Python peer in both directions and push multi-megabyte
 * frames through in pieces.
 */
#include "net/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "net/lz4.h"
#include "net/net_test_util.h"
#include "runtime/log.h"
#include "runtime/switches.h"

namespace {

// Holds owned copies, because the sink receives string_views whose characters need not outlive the
// call.
struct LogLine {
  std::string text, channel;
};

// Captures log lines and restores switches, the peer flag and the log sink afterwards.
class FrameTest : public testing::Test {
 protected:
  // The switches and G_PeerLz4 are globals, so a value left by an earlier test would change the
  // words and the compression seen here.
  void SetUp() override {
    resetSwitches();
    G_PeerLz4 = false;
    SetLogSinkForTest([this](std::string_view text, std::string_view channel, uint8_t) {
      logs.push_back({std::string(text), std::string(channel)});
    });
  }
  // The sink lambda captures this, so it has to be removed before the fixture is destroyed; a
  // later log call would otherwise write into a dead object.
  void TearDown() override {
    SetLogSinkForTest({});
    resetSwitches();
    G_PeerLz4 = false;
  }
  // rfind with position 0 can match at the start alone, which makes it a starts-with test; callers
  // can thus leave out the varying wire size at the end of a line. The log is not cleared within a
  // test, so a check that something was not logged must come before the step that logs it.
  bool Logged(const std::string& prefix, const std::string& channel) const {
    for (const auto& l : logs)
      if (l.text.rfind(prefix, 0) == 0 && l.channel == channel) return true;
    return false;
  }
  std::vector<LogLine> logs;
};

// Builds a server frame by hand, independently of the product code apart from the text encoder and
// the big-endian writer. The 24-byte header holds the head "oo__" at 0, kind at 4, ref at 8,
// message length at 12, buffer length at 16 and the capability word at 20; message, buffer and the
// end marker "__OO" follow. The lengths count encoded bytes, not characters. A negative ref goes
// out as its two's complement, so -3 is written as FF FF FF FD.
TBytes ServerFrame(int32_t kind, int32_t ref, const std::string& msg, const TBytes& buf, uint32_t word) {
  TBytes m = EncodeCompactText(msg), f(24);
  std::memcpy(f.data(), "oo__", 4);
  SetUInt32BE(f.data() + 4, uint32_t(kind));
  SetUInt32BE(f.data() + 8, uint32_t(ref));
  SetUInt32BE(f.data() + 12, uint32_t(m.size()));
  SetUInt32BE(f.data() + 16, uint32_t(buf.size()));
  SetUInt32BE(f.data() + 20, word);
  f.insert(f.end(), m.begin(), m.end());
  f.insert(f.end(), buf.begin(), buf.end());
  for (char c : std::string("__OO")) f.push_back(uint8_t(c));
  return f;
}

TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Stops at the first false, so the parser itself has to step over a faulty frame and return the
// next good one; returning false at the fault would lose the frames behind it.
std::vector<TServerMessage> Drain(TReceiveBuffer& rb) {
  std::vector<TServerMessage> out;
  TServerMessage m;
  while (parseServerFrame(rb, m)) out.push_back(m);
  return out;
}

// One line per message in the form kind/ref/msg/buf hex/word, the same form the expected strings
// use, so one string comparison covers order, count and content.
std::string Describe(const std::vector<TServerMessage>& ms) {
  std::string s;
  for (const auto& m : ms)
    s += std::to_string(m.windex) + "/" + std::to_string(m.ref) + "/" + m.msg + "/" + ToHex(m.buf) + "/" +
         std::to_string(uint32_t(m.netCap)) + "\n";
  return s;
}

// The upper half 4D36 marks a word as valid and bit value 1 is set in the words built while m6 is
// on. The tests add 2 for an LZ4 payload and 4 for the announcement that LZ4 is understood.
constexpr uint32_t kCompactWord = 0x4D360001;

}  // namespace

TEST_F(FrameTest, HeartbeatAndByteFrames) {
  // The builder advances the stored reference before using it, so 6 here makes the first frame
  // carry 7.
  SetFrameReferenceForTest(6);
  TBytes frame;
  int32_t ref = 0;
  buildStringFrame(frame, nw_heart, "c", ref);
  EXPECT_EQ(ref, 7);
  // Client layout: head, kind 1, ref 7, length 1, word 4D360005, the byte 63 for "c", the end
  // marker and four zero bytes. Unlike a server frame there is a single length field, and the word
  // sits at offset 16.
  EXPECT_EQ(ToHex(frame), "6F 6F 5F 5F 00 00 00 01 00 00 00 07 00 00 00 01 4D 36 00 05 63 5F 5F 4F 4F 00 00 00 00");

  // With LZ4 off the heartbeat no longer announces it, so the word falls from 4D360005 to
  // 4D360001, the same word an ordinary ajax frame carries.
  setLz4Enabled(0);
  buildStringFrame(frame, nw_heart, "c", ref);
  EXPECT_EQ(ToHex(TBytes(frame.begin() + 16, frame.begin() + 20)), "4D 36 00 01");
  buildStringFrame(frame, nw_ajax, "c", ref);
  EXPECT_EQ(ToHex(TBytes(frame.begin() + 16, frame.begin() + 20)), "4D 36 00 01");

  // With m6 off the word is a hash of the text instead of the 4D36 flags, even though LZ4 is
  // enabled and announced by the peer. For the single character "c" the hash is its code, 0x63.
  setM6Enabled(0);
  setLz4Enabled(1);
  G_PeerLz4 = true;
  buildStringFrame(frame, nw_heart, "c", ref);
  EXPECT_EQ(ToHex(TBytes(frame.begin() + 16, frame.begin() + 20)), "00 00 00 63");
  // Worked through: 0x61 << 5 is 0xC20, and xor with 0x62 gives 0xC42.
  EXPECT_EQ(CapabilityTextHash("ab"), (uint32_t('a') << 5) ^ 'b');
  EXPECT_EQ(CapabilityTextHash("中"), 0x4E2Du);  // UTF-16 units, not UTF-8 bytes
  std::string big(300, 'x');
  buildStringFrame(frame, nw_ajax, big, ref);  // m6 off: never compressed
  // The overhead of 28 is the 20-byte header, the 4-byte end marker and the 4 trailing zero bytes.
  EXPECT_EQ(frame.size(), 300u + 28);

  SetFrameReferenceForTest(9);
  buildBytesFrame(frame, nw_postFilePices, {1, 2, 3}, ref);
  EXPECT_EQ(ref, 10);
  // A bytes frame has the same layout as a text frame but carries the word 0 and the payload
  // unchanged.
  EXPECT_EQ(ToHex(frame), "6F 6F 5F 5F 00 00 00 06 00 00 00 0A 00 00 00 03 00 00 00 00 01 02 03 5F 5F 4F 4F 00 00 00 00");
}

TEST_F(FrameTest, ReferencesWrapAndNeverUseZero) {
  // The largest reference handed out is 2147483646, one below the int32 maximum; the next one
  // restarts at 1, so neither 0 nor a negative number appears at the wrap.
  SetFrameReferenceForTest(2147483645);
  EXPECT_EQ(NextFrameReference(), 2147483646);
  EXPECT_EQ(NextFrameReference(), 1);
  EXPECT_EQ(NextFrameReference(), 2);
}

TEST_F(FrameTest, CompressesOnlyWhenAllowedAndWorthIt) {
  TBytes frame;
  int32_t ref;
  std::string s63(63, 'a'), s64(64, 'a'), s600(600, 'b');
  // Reads the word of whatever frame was built last, so it has to be called after each build and
  // before the next.
  auto word = [&] { return GetUInt32BE(frame.data() + 16); };

  buildStringFrame(frame, nw_ajax, s64, ref);  // the peer has not announced LZ4
  EXPECT_EQ(word(), kCompactWord);
  G_PeerLz4 = true;
  buildStringFrame(frame, nw_ajax, s63, ref);
  EXPECT_EQ(word(), kCompactWord);
  buildStringFrame(frame, nw_ajax, s64, ref);
  EXPECT_EQ(word(), kCompactWord | 2);
  // The slice drops the 20-byte header and the 8 bytes after the payload. What remains is the raw
  // length 0x40 = 64, then one literal "a", a match of 4 + 15 + 0x27 = 58 at offset 1, and five
  // closing literals: 1 + 58 + 5 = 64.
  EXPECT_EQ(ToHex(TBytes(frame.begin() + 20, frame.end() - 8)), "00 00 00 40 1F 61 01 00 27 50 61 61 61 61 61");
  // Packing 64 bytes leaves no log line, while the 600 bytes below do.
  EXPECT_FALSE(Logged("lz4 c2s", "紧凑LZ4"));
  buildStringFrame(frame, nw_ajax, s600, ref);
  EXPECT_TRUE(Logged("lz4 c2s raw=600 wire=", "紧凑LZ4"));
  std::string distinct;
  // The first 100 characters are 50 pairs whose first character differs from pair to pair, so no
  // four bytes repeat and LZ4 finds no match.
  for (int i = 0; i < 100; ++i) distinct += char(0x21 + i % 90), distinct += char('A' + i % 26);
  buildStringFrame(frame, nw_ajax, distinct.substr(0, 100), ref);  // does not shrink
  EXPECT_EQ(word(), kCompactWord);
  // The local switch overrides the peer flag: the 600 bytes that were packed above now go out
  // plain.
  setLz4Enabled(0);
  buildStringFrame(frame, nw_ajax, s600, ref);
  EXPECT_EQ(word(), kCompactWord);
}

// Parses a fixed reply, then checks which words set G_PeerLz4 and that an invalid word leaves the
// payload alone.
TEST_F(FrameTest, ParsesTheKnownReplyAndThePeerFlag) {
  TReceiveBuffer rb;
  TBytes reply = HexBytes("6F 6F 5F 5F 00 00 00 02 00 00 00 07 00 00 00 00 00 00 00 02 4D 36 00 01 7B 7D 5F 5F 4F 4F");
  rb.Append(reply.data(), reply.size());
  TServerMessage m;
  ASSERT_TRUE(parseServerFrame(rb, m));
  EXPECT_EQ(m.windex, nw_ajax);
  EXPECT_EQ(m.ref, 7);
  EXPECT_EQ(std::string(m.buf.begin(), m.buf.end()), "{}");
  EXPECT_EQ(m.msg, "");
  EXPECT_EQ(uint32_t(m.netCap), kCompactWord);
  EXPECT_EQ(rb.Size(), 0u);
  EXPECT_FALSE(G_PeerLz4);

  struct Case {
    uint32_t word;
    bool sets;
  } words[] = {{0x4D360004, true}, {0x4D360005, true}, {0x00000004, false}, {0x4D370004, false}, {0x4D360001, false}};
  for (const auto& c : words) {
    G_PeerLz4 = false;
    TBytes f = ServerFrame(1, 1, "", {}, c.word);
    rb.Append(f.data(), f.size());
    ASSERT_TRUE(parseServerFrame(rb, m));
    EXPECT_EQ(G_PeerLz4.load(), c.sets) << std::hex << c.word;
  }
  // Bit 1 under an invalid word: delivered untouched.
  TBytes f = ServerFrame(2, 3, "  hi\n", {0, 0, 0, 9, 1}, 0x00000002);
  rb.Append(f.data(), f.size());
  ASSERT_TRUE(parseServerFrame(rb, m));
  EXPECT_EQ(ToHex(m.buf), "00 00 00 09 01");
  EXPECT_EQ(m.msg, "hi");
  // Ten bytes are less than a header, so this leaves a partial frame for Reset to discard.
  rb.Append(f.data(), 10);
  rb.Reset();
  EXPECT_EQ(rb.Size(), 0u);
}

// A recorded stream, fed whole, split at every offset and byte by byte, always yields the
// same messages in order; faults lose only their own frame.
struct StreamCase {
  const char* name;
  TBytes stream;
  std::vector<std::string> expect;  // "kind/ref/msg/buf hex/word"
  // Null where no log line is checked; otherwise its first letter also selects the channel in the
  // test.
  const char* logPrefix;
};

class FrameStreamTest : public FrameTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(FrameStreamTest, SameMessagesHoweverTheBytesArrive) {
  const StreamCase& c = GetParam();
  std::string expected;
  for (const auto& e : c.expect) expected += e + "\n";

  TReceiveBuffer rb;
  rb.Append(c.stream.data(), c.stream.size());
  EXPECT_EQ(Describe(Drain(rb)), expected) << "coalesced";
  // Up to three bytes may stay behind, since they could be the start of a four-byte head. The
  // garbage_between stream ends in "oo" and leaves such a rest.
  EXPECT_LT(rb.Size(), 4u) << "leftover bytes";
  if (c.logPrefix) {
    EXPECT_TRUE(Logged(c.logPrefix, c.logPrefix[0] == 'l' ? "紧凑LZ4" : "网络帧"));
  }

  // The bounds are inclusive, so the stream also arrives as an empty piece followed by everything,
  // and the other way round. Messages from before and after the cut are joined, because a frame
  // ending before the cut is delivered at once.
  for (size_t cut = 0; cut <= c.stream.size(); ++cut) {
    rb.Reset();
    rb.Append(c.stream.data(), cut);
    auto got = Drain(rb);
    rb.Append(c.stream.data() + cut, c.stream.size() - cut);
    auto rest = Drain(rb);
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(Describe(got), expected) << "split at " << cut;
  }
  rb.Reset();
  std::vector<TServerMessage> got;
  for (uint8_t byte : c.stream) {
    rb.Append(&byte, 1);
    auto more = Drain(rb);
    got.insert(got.end(), more.begin(), more.end());
  }
  EXPECT_EQ(Describe(got), expected) << "byte by byte";
}

namespace {

TBytes Packed(const std::string& s) {
  TBytes framed;
  EXPECT_TRUE(LZ4Pack(AsBytes(s), framed));
  return framed;
}

// Overwrites both length fields and leaves the body as it was, so the declared and real sizes
// disagree.
TBytes WithLengths(TBytes f, uint32_t m, uint32_t b) {
  SetUInt32BE(f.data() + 12, m);
  SetUInt32BE(f.data() + 16, b);
  return f;
}

// These constants are initialised in the order written, and later ones read earlier ones: kLongHex
// needs kLong, so they cannot be reordered freely.
const std::string kLong(700, 'q');
const std::string kLongHex = ToHex(AsBytes(kLong));
// The spaces around the message are trimmed on parsing, which is why kADesc holds the bare
// character.
const TBytes kA = ServerFrame(2, 11, " 甲 ", AsBytes("{\"a\":1}"), kCompactWord);
const TBytes kB = ServerFrame(4, -3, "", {7, 8}, 0x4D360005);
const std::string kADesc = "2/11/甲/7B 22 61 22 3A 31 7D/" + std::to_string(kCompactWord);
const std::string kBDesc = "4/-3//07 08/" + std::to_string(0x4D360005u);

// Damages the last byte of "__OO"; the lengths stay right, so the fault shows up only at the end
// marker.
TBytes BadEnd() {
  TBytes f = ServerFrame(2, 99, "lost", {1}, kCompactWord);
  f[f.size() - 1] = 'X';
  return f;
}

// The faulty streams put a good frame behind the bad one to show that parsing recovers. In
// garbage_between the bytes "oo_oo" run into the real head and form "oo_oooo__", which a scanner
// that skips too far after a partial match would miss. In negative_length FFFFFFFB is -5 as a
// signed number. In both_lengths_wrap the two 80000000 lengths add up to 0 in 32 bits, so a narrow
// sum would take them for an empty frame. The over_64mib buffer claims 0x04000001 bytes, one more
// than 64 MiB.
std::vector<StreamCase> Streams() {
  return {
      {"two_frames", Cat({kA, kB}), {kADesc, kBDesc}, nullptr},
      {"empty_frame", Cat({ServerFrame(1, 5, "", {}, 0), kA}), {"1/5///0", kADesc}, nullptr},
      {"garbage_between", Cat({HexBytes("00 6F 6F 5F 01"), kA, HexBytes("6F 6F 5F 6F 6F"), kB, HexBytes("6F 6F")}),
       {kADesc, kBDesc}, nullptr},
      {"compressed", Cat({ServerFrame(2, 12, "", Packed(kLong), kCompactWord | 2), kB}),
       {"2/12//" + kLongHex + "/" + std::to_string(kCompactWord | 2), kBDesc}, "lz4 s2c raw=700 wire="},
      {"bad_end_marker", Cat({BadEnd(), kA}), {kADesc}, "frame end marker missing"},
      {"huge_length", Cat({WithLengths(kB, 0, 0x7FFFFFF0), kA}), {kADesc}, "frame length out of range"},
      {"negative_length", Cat({WithLengths(kB, 0xFFFFFFFB, 2), kA}), {kADesc}, "frame length out of range"},
      {"both_lengths_wrap", Cat({WithLengths(kB, 0x80000000, 0x80000000), kA}), {kADesc}, "frame length out of range"},
      {"empty_lz4", Cat({ServerFrame(2, 13, "x", {}, kCompactWord | 2), kA}), {kADesc}, "lz4 unpack fail wire=0"},
      {"corrupt_lz4", Cat({ServerFrame(2, 14, "", HexBytes("00 00 00 09 1F 41 01 00"), kCompactWord | 2), kA}), {kADesc},
       "lz4 unpack fail wire=8"},
      {"over_64mib", Cat({ServerFrame(2, 15, "", HexBytes("04 00 00 01 1F 41 01 00 FF FF"), kCompactWord | 2), kB}),
       {kBDesc}, "lz4 unpack fail wire=10"},
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Streams, FrameStreamTest, testing::ValuesIn(Streams()),
                         [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST_F(FrameTest, ReceiveBufferDropsGarbageAndStaysSmall) {
  TReceiveBuffer rb;
  // No complete head occurs here, so the buffer is cut down to its last three bytes, one less than
  // a head.
  TBytes junk(100000, 'o');
  rb.Append(junk.data(), junk.size());
  TServerMessage m;
  EXPECT_FALSE(parseServerFrame(rb, m));
  EXPECT_EQ(rb.Size(), 3u);
  // A declared frame within the limit is waited for; the head stays until it is complete.
  TBytes head = WithLengths(kA, 0, 1 << 20);
  // Only the 24 header bytes arrive, declaring a 1 MiB buffer. The length is within range, so the
  // parser returns false without dropping them.
  rb.Reset();
  rb.Append(head.data(), 24);
  EXPECT_FALSE(parseServerFrame(rb, m));
  EXPECT_EQ(rb.Size(), 24u);
}

// ---- cross-check with the independent Python codec -----------------------------------------

TEST_F(FrameTest, PeerDecodesOurClientFrames) {
  G_PeerLz4 = true;
  std::string json = R"({"f":"getVoucher","d":{"摘要":"收到货款","金额":125000},"user_id":3})";
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += json;
  TBytes stream, frame;
  struct Sent {
    int32_t kind, ref;
    std::string text;
    TBytes bytes;
  };
  std::vector<Sent> sent;
  auto addText = [&](TNetWindex kind, const std::string& text) {
    int32_t ref;
    buildStringFrame(frame, kind, text, ref);
    stream.insert(stream.end(), frame.begin(), frame.end());
    sent.push_back({kind, ref, text, {}});
  };
  addText(nw_heart, "c");
  addText(nw_ajax, json);
  addText(nw_ajax, longText);  // compressed
  addText(nw_downfile, "file\\a.png😀");
  int32_t ref;
  // The payload contains the bytes of "oo__", so a decoder that searched for heads instead of
  // trusting the length would split this frame.
  TBytes piece{0, 1, 2, 0x6F, 0x6F, 0x5F, 0x5F};
  buildBytesFrame(frame, nw_postFilePices, piece, ref);
  stream.insert(stream.end(), frame.begin(), frame.end());
  sent.push_back({nw_postFilePices, ref, "", piece});

  // The peer gets all frames as one stream on its input and returns one JSON entry per frame in
  // the same order.
  auto out = nlohmann::json::parse(RunPeer("codec.py", {"decode-client"}, std::string(stream.begin(), stream.end())));
  ASSERT_EQ(out.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i]["kind"], sent[i].kind);
    EXPECT_EQ(out[i]["ref"], sent[i].ref);
    if (sent[i].kind == nw_postFilePices) {
      EXPECT_EQ(out[i]["word"], 0);
      EXPECT_EQ(HexBytes(out[i]["bytes"].get<std::string>()), sent[i].bytes);
    } else {
      EXPECT_EQ(out[i]["text"], sent[i].text);
    }
  }
  EXPECT_EQ(out[0]["word"], 0x4D360005u);
  // One copy of the JSON text goes out plain although the peer flag is set; forty copies repeat
  // enough to be packed.
  EXPECT_EQ(out[1]["compressed"], false);
  EXPECT_EQ(out[2]["compressed"], true);
  EXPECT_EQ(out[2]["word"], kCompactWord | 2);
}

TEST_F(FrameTest, PeerServerStreamsParseAsDescribed) {
  // Six messages are mixed with seven faults, so a good frame follows a fault again and again. The
  // word 12345678 on kind 7 is not a 4D36 word and must be reported unchanged.
  nlohmann::json script = nlohmann::json::array({
      {{"kind", 2}, {"ref", 7}, {"buf", "{}"}},
      {{"fault", "garbage"}},
      {{"kind", 2}, {"ref", 8}, {"msg", "\t 中文 \n"}, {"buf", std::string(900, 'r')}, {"compress", true}},
      {{"fault", "bad_end"}, {"ref", 90}},
      {{"kind", 3}, {"ref", -2}, {"buf_hex", "00ff"}, {"word", 0x4D360004}},
      {{"fault", "huge_length"}},
      {{"kind", 2}, {"ref", 9}, {"msg", "m"}},
      {{"fault", "negative_length"}},
      {{"fault", "empty_lz4"}},
      {{"kind", 7}, {"ref", 10}, {"buf", "w"}, {"word", 0x12345678}},
      {{"fault", "corrupt_lz4"}, {"buf", std::string(300, 'z')}},
      {{"fault", "over_64mib"}},
      {{"kind", 2}, {"ref", 11}, {"buf", std::string(64, 's')}, {"compress", true}},
  });
  auto out = nlohmann::json::parse(RunPeer("codec.py", {"write-server"}, script.dump()));
  TBytes stream = HexBytes(out["stream"].get<std::string>());
  std::string expected;
  for (const auto& e : out["expect"])
    expected += std::to_string(e["kind"].get<int>()) + "/" + std::to_string(e["ref"].get<int>()) + "/" +
                e["msg"].get<std::string>() + "/" + ToHex(HexBytes(e["buf"].get<std::string>())) + "/" +
                std::to_string(e["word"].get<uint32_t>()) + "\n";
  ASSERT_EQ(out["expect"].size(), 6u);
  // The whole stream, single bytes, and pieces of 7 and 1000 cut frames at different places; the
  // minimum below shortens the last piece.
  for (size_t step : {stream.size(), size_t(1), size_t(7), size_t(1000)}) {
    TReceiveBuffer rb;
    std::vector<TServerMessage> got;
    for (size_t at = 0; at < stream.size(); at += step) {
      rb.Append(stream.data() + at, std::min(step, stream.size() - at));
      auto more = Drain(rb);
      got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_EQ(Describe(got), expected) << "pieces of " << step;
  }
}

TEST_F(FrameTest, LargeFramesHandOverTheirBytesIntact) {
  TBytes big(3u << 20);
  // The product alone repeats every 256 bytes. Adding i >> 12 changes the pattern from one 4 KiB
  // block to the next (offset 0 gives 0, offset 4096 gives 1), so swapped or shifted neighbouring
  // blocks are noticed.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 131 + (i >> 12));
  TBytes stream = Cat({ServerFrame(2, 21, "大", big, kCompactWord), kB, ServerFrame(2, 22, "", big, kCompactWord)});
  // Whole, then in pieces that leave a partial frame behind the large one.
  for (size_t piece : {stream.size(), size_t(65536), size_t(1000003)}) {
    TReceiveBuffer rb;
    std::vector<TServerMessage> got;
    for (size_t at = 0; at < stream.size(); at += piece) {
      rb.Append(stream.data() + at, std::min(piece, stream.size() - at));
      auto more = Drain(rb);
      got.insert(got.end(), more.begin(), more.end());
    }
    ASSERT_EQ(got.size(), 3u) << piece;
    EXPECT_EQ(got[0].msg, "大");
    EXPECT_TRUE(got[0].buf == big) << piece;
    EXPECT_EQ(got[1].ref, -3);
    EXPECT_EQ(ToHex(got[1].buf), "07 08");
    EXPECT_TRUE(got[2].buf == big) << piece;
    // Each stream ends exactly at a frame end, so nothing may remain buffered.
    EXPECT_EQ(rb.Size(), 0u);
  }
}
