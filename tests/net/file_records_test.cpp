/*
 * Pins the byte layout of the two upload records, the file header and the numbered piece, by
 * writing them, reading them back and damaging them in one respect at a time. The helpers build a
 * record, and a test then changes either its fields before writing or its bytes afterwards. A
 * refused packet must give a fixed error text and leave the record in its empty state, and the
 * throwing reader must refuse it as well. The last test passes the bytes through a separate codec,
 * so that a mistake shared by writer and reader here would still show.
 */
#include "net/file_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/net_test_util.h"

namespace {

// Takes out-of-range values as they are. The table of malformed packets relies on toBuff writing
// them unchecked, because refusing them is the reader's job.
TFileNetPices Piece(const std::string& sn, int32_t index, size_t length) {
  TFileNetPices p;
  p.sn = sn;
  p.index = index;
  p.info.assign(length, 0x5A);
  return p;
}

void Put32(TBytes& b, size_t at, uint32_t v) { SetUInt32LE(b.data() + at, v); }

TFileNetHeader Header(int32_t totalSize) {
  TFileNetHeader h;
  h.fileName = "plus/wqf/应收台账.wqf";
  h.SN = "up-2026_0001";
  h.user_id = 17;
  h.shop_id = 3;
  h.totalSize = totalSize;
  // The count follows from the size given here, so a test that changes totalSize later has to set
  // PicesCount itself.
  h.PicesCount = FilePieceCount(totalSize);
  h.is_plus = 1;
  h.plus_style = 2;
  h.plus_classify = 9;
  h.plus_free = 1;
  h.plus_ico = "icon-table";
  h.ico_size = 24;
  h.plus_color = "#333";
  h.plus_bgovercolor = "#EEF";
  h.functioninfo = "function list(){}";
  h.haveListFunction = 1;
  return h;
}

}  // namespace

TEST(FilePiece, WritesAndReadsTheKnownPacket) {
  TFileNetPices p = Piece("123", 0, 0);
  p.info = {1, 2, 3, 4, 5};
  TBytes b = p.toBuff();
  // The head is five little-endian 32-bit numbers: serial length 3, serial offset 20, data offset
  // 23 (20 + 3), index 0 and data length 5. The serial and the data follow without a gap.
  EXPECT_EQ(ToHex(b), "03 00 00 00 14 00 00 00 17 00 00 00 00 00 00 00 05 00 00 00 31 32 33 01 02 03 04 05");
  TFileNetPices back;
  // Starts non-empty because a successful read has to clear it.
  std::string error = "x";
  ASSERT_TRUE(back.TryReadFromBuff(b, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(back.sn, "123");
  EXPECT_EQ(back.index, 0);
  EXPECT_EQ(back.info, p.info);
  EXPECT_TRUE(back.flag);
  // The largest packet: 128-character serial, last index, a full piece.
  TFileNetPices big = Piece(std::string(128, 'Z'), kMaxPieceIndex, kFilePieceSize);
  TBytes bb = big.toBuff();
  // 20 bytes of head, 128 of serial and 40960 of data make 41108, one less than the 41109 bytes
  // refused in the next test.
  EXPECT_EQ(bb.size(), kMaxPiecePacketSize);
  EXPECT_NO_THROW(back.readFromBuff(bb));
  EXPECT_EQ(back.index, kMaxPieceIndex);
}

TEST(FilePiece, RejectsMalformedPackets) {
  TBytes good = Piece("ab-9_Z", 4, 10).toBuff();  // sn at 20..25, data offset 26
  // A 512 MiB file needs 13108 pieces (536870912 / 40960 = 13107.2), so index 13108 is one past
  // the last. In the gap case the data offset is moved to 27 along with the data, so the locators
  // are right and only the unused byte after the serial makes the packet invalid.
  struct Case {
    const char* what;
    TBytes buff;
  } cases[] = {
      {"19 bytes", TBytes(good.begin(), good.begin() + 19)},
      {"41109 bytes", [] { TBytes b = Piece("a", 0, kFilePieceSize).toBuff(); b.resize(41109); return b; }()},
      {"index 13108", Piece("a", 13108, 5).toBuff()},
      {"negative index", Piece("a", -1, 5).toBuff()},
      {"length 0", Piece("a", 0, 0).toBuff()},
      {"length 40961", Piece("a", 0, 40961).toBuff()},
      {"gap after sn", [&] { TBytes b = good; Put32(b, 8, 27); b.insert(b.begin() + 26, 0); Put32(b, 16, 10); return b; }()},
      {"trailing byte", [&] { TBytes b = good; b.push_back(0); return b; }()},
      {"space in sn", Piece("a b", 0, 5).toBuff()},
      {"dot in sn", Piece("a.b", 0, 5).toBuff()},
      {"129 characters", Piece(std::string(129, 'a'), 0, 5).toBuff()},
      {"empty sn", Piece("", 0, 5).toBuff()},
      {"sn not at 20", [&] { TBytes b = good; Put32(b, 4, 21); return b; }()},
      {"sn length 0 at offset 20", [&] { TBytes b = good; Put32(b, 0, 0); return b; }()},
      {"negative locator", [&] { TBytes b = good; Put32(b, 4, 0x80000014u); return b; }()},
      {"data offset past the end", [&] { TBytes b = good; Put32(b, 8, 0x7FFFFFFF); return b; }()},
  };
  for (const auto& c : cases) {
    // The record starts with content, so the checks below show that a refused read empties it. The
    // index becomes -1 because 0 is a valid piece.
    TFileNetPices p = Piece("keep", 3, 3);
    p.flag = true;
    std::string error;
    EXPECT_FALSE(p.TryReadFromBuff(c.buff, error)) << c.what;
    EXPECT_EQ(error, "invalid piece") << c.what;
    EXPECT_TRUE(p.sn.empty() && p.info.empty() && p.index == -1 && !p.flag) << c.what;
    // A plain try block is used so that the message can be compared as well as the type.
    try {
      p.readFromBuff(c.buff);
      ADD_FAILURE() << c.what << " did not throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "invalid piece");
    }
  }
}

TEST(FileHeader, WritesTheLayoutAndReadsItBack) {
  TFileNetHeader h = Header(100000);
  TBytes b = h.ToBuff();
  ASSERT_GE(b.size(), kUploadHeaderHeadSize);
  TMemoryStream s(b);
  // Texts follow the head in the string-area order; empty ones take no bytes.
  int64_t fileLoc = int64_t(GetUInt64LE(b.data() + 0));
  EXPECT_EQ(LocatorOffset(fileLoc), 104u);
  EXPECT_EQ(ReadCompactText(&s, fileLoc), h.fileName);
  int64_t snLoc = int64_t(GetUInt64LE(b.data() + 8));
  // The serial begins exactly where the file name ends; the area has no padding.
  EXPECT_EQ(LocatorOffset(snLoc), 104u + uint32_t(LocatorLength(fileLoc)));
  EXPECT_EQ(GetUInt64LE(b.data() + 64), 0u);  // plus_overcolor is empty
  EXPECT_EQ(GetUInt32LE(b.data() + 24), 3u);
  EXPECT_EQ(GetUInt32LE(b.data() + 48), 24u);
  // One byte each for is_plus 1, plus_style 2, plus_classify 9 and plus_free 1, then four zero
  // bytes.
  EXPECT_EQ(ToHex(TBytes(b.begin() + 32, b.begin() + 40)), "01 02 09 01 00 00 00 00");
  EXPECT_EQ(b[96], 1);

  TFileNetHeader back;
  back.readFromBuff(b);
  EXPECT_EQ(back.fileName, h.fileName);
  EXPECT_EQ(back.SN, h.SN);
  EXPECT_EQ(back.plus_ico, h.plus_ico);
  EXPECT_EQ(back.plus_bgovercolor, h.plus_bgovercolor);
  EXPECT_EQ(back.functioninfo, h.functioninfo);
  // Writing the record again must give the same bytes, which also covers the fields that aren't
  // compared one by one.
  EXPECT_EQ(back.ToBuff(), b);

  TFileNetHeader fresh;
  fresh.init();
  // The empty state has an icon size of 20, not 0, and a refused read must return to the same
  // value.
  EXPECT_EQ(fresh.ico_size, 20);
  EXPECT_TRUE(fresh.fileName.empty());
}

TEST(FileHeader, RejectsMalformedHeaders) {
  // Texts the UTF-8 writer cannot produce are put in as raw bytes.
  auto rawColor = [](const char* hex) {
    TFileNetHeader h = Header(5);
    // An empty color takes no bytes, so the raw text can be inserted at the point where
    // plus_bgovercolor starts.
    h.plus_color = "";
    TBytes b = h.ToBuff(), text = HexBytes(hex);
    // plus_color is the last text before functioninfo: rebuild the tail by hand.
    int64_t fn = int64_t(GetUInt64LE(b.data() + 88)), bo = int64_t(GetUInt64LE(b.data() + 80));
    size_t at = LocatorOffset(bo);  // plus_bgovercolor comes right after plus_color
    // The insertion moves plus_bgovercolor and functioninfo back by the length of the text. Their
    // locators are therefore rewritten with new offsets and unchanged lengths, while the texts
    // before this point stay where they are.
    b.insert(b.begin() + at, text.begin(), text.end());
    SetUInt64LE(b.data() + 56, uint64_t(MakeLocator(at, text.size())));
    SetUInt64LE(b.data() + 80, uint64_t(MakeLocator(at + text.size(), uint64_t(LocatorLength(bo)))));
    SetUInt64LE(b.data() + 88, uint64_t(MakeLocator(LocatorOffset(fn) + text.size(), uint64_t(LocatorLength(fn)))));
    return b;
  };
  TBytes good = Header(40960).ToBuff();
  // Takes the header by value and changes its fields before writing, so the locators still fit the
  // changed texts.
  auto with = [](TFileNetHeader h, auto change) { change(h); return h.ToBuff(); };
  int64_t snLoc = int64_t(GetUInt64LE(good.data() + 8));
  // The oversized case carries the right count for its size, since 536870913 / 40960 rounds up to
  // 13108, so only the size limit can refuse it. The two count cases sit on either side of the
  // step from one piece to two.
  struct Case {
    const char* what;
    TBytes buff;
  } cases[] = {
      {"103 bytes", TBytes(good.begin(), good.begin() + 103)},
      {"one piece for 40961 bytes", with(Header(40961), [](TFileNetHeader& h) { h.PicesCount = 1; })},
      {"two pieces for 40960 bytes", with(Header(40960), [](TFileNetHeader& h) { h.PicesCount = 2; })},
      {"size above 512 MiB", with(Header(1), [](TFileNetHeader& h) { h.totalSize = 536870913; h.PicesCount = 13108; })},
      {"user_id 0", with(Header(5), [](TFileNetHeader& h) { h.user_id = 0; })},
      {"shop_id negative", with(Header(5), [](TFileNetHeader& h) { h.shop_id = -2; })},
      {"plus_style 3", with(Header(5), [](TFileNetHeader& h) { h.plus_style = 3; })},
      {"empty SN", with(Header(5), [](TFileNetHeader& h) { h.SN = ""; })},
      {"empty fileName", with(Header(5), [](TFileNetHeader& h) { h.fileName = ""; })},
      {"dot in SN", with(Header(5), [](TFileNetHeader& h) { h.SN = "a.b"; })},
      {"trailing byte", [&] { TBytes b = good; b.push_back(0); return b; }()},
      {"plus_ico before SN", [&] {
         // Swap the SN and plus_ico texts in the area and point the locators at them.
         TFileNetHeader h = Header(40960);
         // Both texts are three characters long, so they can trade places without moving anything
         // else. Each locator still finds its own text, and only the order in the area is wrong.
         h.plus_ico = "ico";
         h.SN = "sn1";
         TBytes b = h.ToBuff();
         int64_t s = int64_t(GetUInt64LE(b.data() + 8)), i = int64_t(GetUInt64LE(b.data() + 40));
         std::swap_ranges(b.begin() + LocatorOffset(s), b.begin() + LocatorOffset(s) + 3, b.begin() + LocatorOffset(i));
         SetUInt64LE(b.data() + 8, uint64_t(i));
         SetUInt64LE(b.data() + 40, uint64_t(s));
         return b;
       }()},
      {"four-byte C0 form", [&] {
         TFileNetHeader h = Header(5);
         // Four plain characters make room for the four raw bytes below without shifting any other
         // text.
         h.plus_color = "abcd";
         TBytes b = h.ToBuff();
         size_t at = LocatorOffset(int64_t(GetUInt64LE(b.data() + 56)));
         b[at] = 0xC0; b[at + 1] = 0; b[at + 2] = 0x41; b[at + 3] = 0x42;
         return b;
       }()},
      {"lone DC00", rawColor("A0 DC 00")},
      {"high surrogate at the end", rawColor("41 A0 D8 00")},
      {"code unit 0", with(Header(5), [](TFileNetHeader& h) { h.plus_color = std::string("a\0b", 3); })},
      {"overlong two-byte form", rawColor("80 41")},
      {"SN length 0 with an offset", [&] { TBytes b = good; SetUInt64LE(b.data() + 8, uint64_t(snLoc) & ~0xFFFFFFFFull); return b; }()},
      {"SN of 129 characters", with(Header(5), [](TFileNetHeader& h) { h.SN = std::string(129, 'a'); })},
  };
  {
    // Shows that a header patched by rawColor is accepted when its text is valid, so the raw cases
    // in the table fail because of their text. The bytes are the units D83D and DE00, each after
    // A0, which together make one emoji.
    TFileNetHeader ok;
    std::string error;
    EXPECT_TRUE(ok.TryReadFromBuff(rawColor("A0 D8 3D A0 DE 00"), error)) << "a surrogate pair is fine";
    EXPECT_EQ(ok.plus_color, "😀");
  }
  for (const auto& c : cases) {
    // Starts filled in, so the checks below prove that the old content was cleared.
    TFileNetHeader h = Header(77);
    std::string error;
    EXPECT_FALSE(h.TryReadFromBuff(c.buff, error)) << c.what;
    EXPECT_EQ(error, "invalid upload header") << c.what;
    EXPECT_TRUE(h.fileName.empty() && h.SN.empty() && h.functioninfo.empty() && h.user_id == 0 && h.totalSize == 0 &&
                h.ico_size == 20)
        << c.what;
    EXPECT_THROW(h.readFromBuff(c.buff), EFileNetRecordError) << c.what;
  }
  TFileNetHeader h;
  std::string error;
  EXPECT_TRUE(h.TryReadFromBuff(good, error));
  EXPECT_EQ(h.PicesCount, 1);
  EXPECT_TRUE(h.TryReadFromBuff(Header(40961).ToBuff(), error));
  EXPECT_EQ(h.PicesCount, 2);
}

TEST(FileRecordsPeer, PeerReadsWhatWeWriteAndBack) {
  TFileNetPices p = Piece("sn-7_Q", 12, 3000);
  // The bytes vary with their position, so a shifted or dropped stretch would show.
  for (size_t i = 0; i < p.info.size(); ++i) p.info[i] = uint8_t(i * 7);
  TBytes pb = p.toBuff();
  auto piece = nlohmann::json::parse(RunPeer("codec.py", {"read-piece"}, std::string(pb.begin(), pb.end())));
  ASSERT_FALSE(piece.contains("error")) << piece.dump();
  EXPECT_EQ(piece["sn"], p.sn);
  EXPECT_EQ(piece["index"], 12);
  EXPECT_EQ(HexBytes(piece["info"].get<std::string>()), p.info);
  // The peer writes the piece again from its own JSON, and the result must match byte for byte.
  TBytes peerPiece = AsBytes(RunPeer("codec.py", {"write-piece"}, piece.dump()));
  EXPECT_EQ(peerPiece, pb);

  TFileNetHeader h = Header(81921);
  h.plus_bgcolor = "rgba(1,2,3,0.5)";
  TBytes hb = h.ToBuff();
  auto head = nlohmann::json::parse(RunPeer("codec.py", {"read-upload-header"}, std::string(hb.begin(), hb.end())));
  ASSERT_FALSE(head.contains("error")) << head.dump();
  EXPECT_EQ(head["fileName"], h.fileName);
  EXPECT_EQ(head["SN"], h.SN);
  // 81921 is 2 * 40960 + 1, so the last byte needs a third piece.
  EXPECT_EQ(head["PicesCount"], 3);
  EXPECT_EQ(head["plus_bgcolor"], h.plus_bgcolor);
  EXPECT_EQ(head["ico_size"], 24);
  EXPECT_EQ(head["plus_classify"], 9);
  TBytes peerHeader = AsBytes(RunPeer("codec.py", {"write-upload-header"}, head.dump()));
  EXPECT_EQ(peerHeader, hb);
  TFileNetHeader back;
  back.readFromBuff(peerHeader);
  EXPECT_EQ(back.functioninfo, h.functioninfo);

  // A record the strict reader refuses is refused by the peer too.
  TBytes bad = Piece("a.b", 0, 5).toBuff();
  auto refused = nlohmann::json::parse(RunPeer("codec.py", {"read-piece"}, std::string(bad.begin(), bad.end())));
  EXPECT_TRUE(refused.contains("error"));
}
