// Bytes of the store: CRC, aad, sealed rows, the key file and the key wrap.
#include <gtest/gtest.h>

#include "cache/disk/disk_bytes.h"
#include "cache/disk/disk_key.h"
#include "cache/disk/disk_replace.h"
#include "disk_test_support.h"
#include "support/test_paths.h"

namespace {

// Stands in for a store key; the wrong-key check below uses another 32-byte string, so only the
// value differs and not the length.
const std::string kKey(32, '\x5A');

TEST(DiskFormat, Crc32AndAad) {
  // 0xCBF43926 is the standard CRC-32 check value for the nine digits.
  EXPECT_EQ(CashDiskCrc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(CashDiskCrc32("123456789xyz", 9), 0xCBF43926u);   // first n bytes
  EXPECT_EQ(CashDiskCrc32("123456789", 100), 0xCBF43926u);    // all of a shorter buffer
  // The fields are packed little-endian without padding: shop 4 bytes, year 2, scene 2, slot 4, id
  // 4, sn 8, which makes 24. Shop -2 becomes FE FF FF FF and year 0x0102 becomes 02 01.
  const std::string aad = CashDiskRowAad(-2, 0x0102, 0x0304, 5, 0x11223344, 0x8877665544332211ULL);
  // The explicit length is needed because the bytes contain zeros; without it the string would end
  // after the ninth byte.
  const std::string expected("\xFE\xFF\xFF\xFF\x02\x01\x04\x03\x05\x00\x00\x00\x44\x33\x22\x11"
                             "\x11\x22\x33\x44\x55\x66\x77\x88", 24);
  EXPECT_EQ(aad, expected);
}

TEST(DiskFormat, EmptyRowSealsTo33BytesAndOpensEmpty) {
  const std::string aad = CashDiskRowAad(1, 2, 3, 0, 4, 5);
  // plain starts non-empty so that the last check proves the open cleared it.
  std::string sealed, plain = "x";
  ASSERT_TRUE(CashDiskSealRow(kKey, aad, "", sealed));
  // Byte 0 is a form flag and bytes 1 to 4 hold the plain length, so an empty row still carries 28
  // bytes after that header.
  EXPECT_EQ(sealed.size(), 33u);
  EXPECT_EQ(sealed[0], 0);
  ASSERT_TRUE(CashDiskOpenRow(kKey, aad, sealed, plain));
  EXPECT_TRUE(plain.empty());
}

TEST(DiskFormat, SealedRowIsBoundToStoreSlotAndRow) {
  const std::string plain = PlainFor(9, 2, 300);
  std::string sealed, out;
  ASSERT_TRUE(CashDiskSealRow(kKey, CashDiskRowAad(7, 2026, 61, 3, 9, 90), plain, sealed));
  ASSERT_TRUE(CashDiskOpenRow(kKey, CashDiskRowAad(7, 2026, 61, 3, 9, 90), sealed, out));
  EXPECT_EQ(out, plain);
  // Each aad differs from the sealed one in a single field, in this order: slot, shop, year,
  // scene, id, sn. A blob copied to another place or paired with another row version must not
  // open.
  const std::string others[] = {CashDiskRowAad(7, 2026, 61, 4, 9, 90), CashDiskRowAad(8, 2026, 61, 3, 9, 90),
                                CashDiskRowAad(7, 2025, 61, 3, 9, 90), CashDiskRowAad(7, 2026, 62, 3, 9, 90),
                                CashDiskRowAad(7, 2026, 61, 3, 10, 90), CashDiskRowAad(7, 2026, 61, 3, 9, 91)};
  for (const auto& aad : others) {
    EXPECT_FALSE(CashDiskOpenRow(kKey, aad, sealed, out));
    // out still held the text of the successful open above, so this shows that a failed open
    // leaves no earlier plain text behind.
    EXPECT_TRUE(out.empty());
  }
  EXPECT_FALSE(CashDiskOpenRow(std::string(32, 'Q'), CashDiskRowAad(7, 2026, 61, 3, 9, 90), sealed, out));
  // One bit is flipped in every byte in turn, header included, so no part of the blob may go
  // unauthenticated.
  for (size_t i = 0; i < sealed.size(); ++i) {
    std::string bad = sealed;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    EXPECT_FALSE(CashDiskOpenRow(kKey, CashDiskRowAad(7, 2026, 61, 3, 9, 90), bad, out)) << "byte " << i;
  }
  // 32 bytes is one less than the smallest sealed row.
  EXPECT_FALSE(CashDiskOpenRow(kKey, CashDiskRowAad(7, 2026, 61, 3, 9, 90), sealed.substr(0, 32), out));
}

TEST(DiskFormat, PlainLengthOver16MiBIsRefused) {
  std::string sealed;
  // 16777217 is 16 * 1024 * 1024 + 1, the first length past the limit.
  EXPECT_FALSE(CashDiskSealRow(kKey, CashDiskRowAad(1, 1, 1, 0, 1, 1), std::string(16777217, 'a'), sealed));
  // A header that claims more than 16 MiB is refused before its payload is looked at.
  std::string forged(33, '\0');
  D05PutLE(forged, 1, 16777217, 4);
  std::string out;
  EXPECT_FALSE(CashDiskOpenRow(kKey, CashDiskRowAad(1, 1, 1, 0, 1, 1), forged, out));
  forged[0] = 1;
  // Read as a signed 32-bit number this length would be -1 and pass an upper limit, so it has to
  // be treated as unsigned.
  D05PutLE(forged, 1, 0xFFFFFFFFu, 4);
  EXPECT_FALSE(CashDiskOpenRow(kKey, CashDiskRowAad(1, 1, 1, 0, 1, 1), forged, out));
  forged[0] = 2;
  // The length is back in range here, so the size limit is not what refuses flag 2.
  D05PutLE(forged, 1, 0, 4);
  EXPECT_FALSE(CashDiskOpenRow(kKey, CashDiskRowAad(1, 1, 1, 0, 1, 1), forged, out));
}

TEST(DiskFormat, EmbeddedPublicKeyBlobHasTheLayout) {
  const std::string blob = CashDiskEmbeddedPublicKeyBlob();
  // 24 header bytes, a 3-byte exponent and a 256-byte modulus add up to 283. The exponent 01 00 01
  // at offset 24 is 65537.
  ASSERT_EQ(blob.size(), 283u);
  EXPECT_EQ(blob.substr(0, 4), "RSA1");
  EXPECT_EQ(D05GetLE(blob, 4, 4), 2048u);
  EXPECT_EQ(D05GetLE(blob, 8, 4), 3u);
  EXPECT_EQ(D05GetLE(blob, 12, 4), 256u);
  EXPECT_EQ(blob.substr(24, 3), std::string("\x01\x00\x01", 3));
  // Ties the embedded bytes to the PEM in the source tree: changing one without the other fails
  // here.
  EXPECT_EQ(BlobFromPublicPem(std::string(QhTestSourceDir()) + "/src/cache/disk/disk_public_key.pem"), blob);
  CashDiskSetPublicKeyBlobForTest("");
  CashDiskSetMachineSecretForTest(std::nullopt);
  std::string wrap;
  EXPECT_TRUE(CashDiskWrapKey(kKey, wrap));
  // RSA output is as long as the modulus: 2048 bits are 256 bytes.
  EXPECT_EQ(wrap.size(), 256u);
  CashDiskSetPublicKeyBlobForTest(std::string(283, '\0'));
  EXPECT_FALSE(CashDiskWrapKey(kKey, wrap));
  CashDiskSetPublicKeyBlobForTest("");
}

TEST(DiskFormat, IndexWriteKeepsAShortKeyWrapOutAndSpansPieces) {
  TTempDir dir;
  const std::string P = dir.file("w.cdd"), I = dir.file("w.cdi");
  {
    auto f = D05Ops().create(P);
    CashDiskWriteDataHeader(*f, 3);
  }
  TDiskState st;
  st.shop = kShop;
  st.year = kYear;
  st.scene = kScene;
  st.generation = 3;
  st.nodeBytes = 288;
  st.dataSize = 13;
  // The wrap field takes 256 bytes at offset 64. These 10 bytes do not fill it, so the field is
  // written as zeros and the index still loads.
  st.keyWrap = std::string(10, '\x7F');
  st.slots.resize(4000);  // more than one 1 MiB piece
  for (size_t i = 0; i < st.slots.size(); ++i) {
    st.slots[i].id = static_cast<int32_t>(i + 1);
    st.slots[i].sn = i * 3;
    st.slots[i].node = std::string(i % 2 ? 288 : 5, static_cast<char>(i));  // a short node is written as zeros
  }
  ASSERT_TRUE(CashDiskWriteIndex(I, st));
  const std::string bytes = ReadWholeFile(I);
  // A 1092-byte head, then 321 bytes per slot, of which 288 are the node: 1285092 bytes, past the
  // 1 MiB mark.
  ASSERT_EQ(bytes.size(), 1092u + 4000u * 321u);
  EXPECT_EQ(bytes.substr(64, 256), std::string(256, '\0'));
  TDiskState back;
  ASSERT_TRUE(LoadState(P, 288, kShop, kYear, kScene, true, back).ok);
  ASSERT_EQ(back.slots.size(), 4000u);
  // The first MiB of the file ends 61 bytes into slot 3263, so slot 3265 lies just behind that
  // boundary; the others are the two ends.
  for (size_t i : {size_t(0), size_t(1), size_t(3265), size_t(3999)}) {
    EXPECT_EQ(back.slots[i].id, static_cast<int32_t>(i + 1));
    EXPECT_EQ(back.slots[i].sn, i * 3);
    EXPECT_EQ(back.slots[i].node, i % 2 ? st.slots[i].node : std::string(288, '\0'));
  }
  EXPECT_EQ(back.generation, 3u);
  EXPECT_EQ(back.keyWrap, std::string(256, '\0'));
}

class DiskKeyTest : public TDiskStoreTest {};

// Loading must never create a key; only a save may do that.
TEST_F(DiskKeyTest, LoadInEmptyFolderAnswersKeyMissingAndCreatesNothing) {
  TCashDiskLoadResult r = CashDiskLoadAll(P_, kShop, kYear, kScene, kNode);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "D05 key missing");
  EXPECT_EQ(r.kind, TCashDiskOutcome::absent);
  TCashDiskRowResult row = CashDiskLoadRow(P_, kShop, kYear, kScene, 1, 0, kNode);
  EXPECT_EQ(row.message, "D05 key missing");
  EXPECT_EQ(row.kind, TCashDiskOutcome::absent);
  EXPECT_TRUE(StoreFolderNames(dir_.path()).empty());
}

TEST_F(DiskKeyTest, FirstSaveCreatesKeyDataFileWithGenerationOneAndIndex) {
  TStoreModel model{{1, {11, NodeFor(1, 11, 0), PlainFor(1, 0, 100)}}};
  TCashDiskSaveResult s = save(model, 5);
  ASSERT_TRUE(s.ok) << s.message;
  EXPECT_EQ(s.message, "");
  EXPECT_EQ(StoreFolderNames(dir_.path()), (std::vector<std::string>{"cdd.key", "store.cdd", "store.cdi"}));
  uint32_t generation = 0;
  ASSERT_TRUE(CashDiskReadDataHeader(P_, generation));
  EXPECT_EQ(generation, 1u);
  const std::string key = ReadWholeFile(dir_.file("cdd.key"));
  // The key file is an 8-byte value, a 4-byte count N and then N payload bytes, here 61.
  EXPECT_EQ(key.size(), 12u + 61u);
  EXPECT_EQ(D05GetLE(key, 0, 8), 0x01352897u);
  EXPECT_EQ(D05GetLE(key, 8, 4), 61u);
  EXPECT_EQ(CompareStore(P_, model), "");
  // A second store of the folder shares the key.
  const std::string other = dir_.file("other.cdd");
  ASSERT_TRUE(CashDiskSave(other, kShop, kYear, kScene, 1, kNode, BatchOf(model)).ok);
  // The key belongs to the folder, not to one store. Rewriting it would cut the first store off
  // from its rows, so the file must stay byte for byte the same.
  EXPECT_EQ(ReadWholeFile(dir_.file("cdd.key")), key);
}

// n is the count the head claims and payload the number of bytes that follow. They are separate so
// they can disagree: (61, 62) gives a 74-byte file whose head calls for 73.
std::string KeyFileBytes(uint32_t n, size_t payload) {
  std::string f(12, '\0');
  D05PutLE(f, 0, 0x01352897u, 8);
  D05PutLE(f, 8, n, 4);
  return f + std::string(payload, '\x33');
}

TEST_F(DiskKeyTest, UnreadableKeyFilesPreserveEverything) {
  // Key file forms that do not give a key, each with and without an index in the folder.
  InstallTestCrypto("machine-B");
  // A well-formed key file made under another machine secret. The default crypto must be installed
  // again before the cases run, or this file would open.
  const std::string otherMachine = [&] {
    TTempDir d;
    CashDiskSave(d.file("x.cdd"), kShop, kYear, kScene, 1, kNode, {}).ok;
    return ReadWholeFile(d.file("cdd.key"));
  }();
  InstallTestCrypto();
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"N 0", KeyFileBytes(0, 0)},
      {"N over 65536", KeyFileBytes(65537, 65537)},
      {"length not 12 + N", KeyFileBytes(61, 62)},
      {"shorter than 12", std::string("\x97\x28\x35\x01", 4)},
      {"another machine", otherMachine},
  };
  for (const auto& c : cases) {
    // The index belongs to another store of the folder. The answer must be the same with and
    // without it: a damaged key file is never replaced, even when no index depends on it.
    for (bool withIndex : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (withIndex ? " with index" : " without index"));
      TTempDir d;
      const std::string P = d.file("s.cdd");
      WriteWholeFile(d.file("cdd.key"), c.bytes);
      if (withIndex) WriteWholeFile(d.file("other.cdi"), "x");
      const auto before = StoreFolderNames(d.path());
      TCashDiskLoadResult l = CashDiskLoadAll(P, kShop, kYear, kScene, kNode);
      EXPECT_EQ(l.message, "D05 key unavailable; existing files preserved");
      EXPECT_EQ(l.kind, TCashDiskOutcome::keyUnavailable);
      TCashDiskSaveResult s = CashDiskSave(P, kShop, kYear, kScene, 1, kNode, {});
      EXPECT_FALSE(s.ok);
      EXPECT_EQ(s.message, "D05 key unavailable; existing files preserved");
      EXPECT_EQ(s.kind, TCashDiskOutcome::keyUnavailable);
      EXPECT_EQ(ReadWholeFile(d.file("cdd.key")), c.bytes);
      EXPECT_EQ(StoreFolderNames(d.path()), before);
    }
  }
}

// An index without a key means rows may exist that a new key could not open, so the save refuses.
// The index is empty and belongs to another store: its presence in the folder is enough.
TEST_F(DiskKeyTest, NoKeyButAnIndexMakesNoNewKey) {
  WriteWholeFile(dir_.file("a.cdi"), "");
  TCashDiskSaveResult s = save({}, 1);
  EXPECT_EQ(s.message, "D05 key unavailable; existing files preserved");
  EXPECT_EQ(s.kind, TCashDiskOutcome::keyUnavailable);
  EXPECT_EQ(StoreFolderNames(dir_.path()), std::vector<std::string>{"a.cdi"});
}

TEST_F(DiskKeyTest, KeyThatCannotBeReadBackIsRemovedAndTheNextSaveTriesAgain) {
  TInterceptOps ops;
  ops.before = [](const std::string& op, const std::string& path) {
    // Only opening the key file for reading fails; writing it still works. The size test comes
    // first because size() - 7 would wrap around on a shorter path.
    if (op == "openRead" && path.size() >= 7 && path.compare(path.size() - 7, 7, "cdd.key") == 0)
      throw TD05IoError(path + ": injected read failure");
  };
  D05SetFileOpsForTest(&ops);
  TStoreModel model{{1, {1, NodeFor(1, 1, 0), "a"}}};
  TCashDiskSaveResult s = save(model, 1);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.message, "D05 key persistence failed");
  EXPECT_EQ(s.kind, TCashDiskOutcome::passing);
  // The unconfirmed key file is gone, so the next save starts from an empty folder instead of
  // meeting a key it must preserve.
  EXPECT_TRUE(StoreFolderNames(dir_.path()).empty());
  D05SetFileOpsForTest(nullptr);
  ASSERT_TRUE(save(model, 1).ok);
  EXPECT_EQ(CompareStore(P_, model), "");
}

TEST_F(DiskKeyTest, WithoutMachineIdNothingIsWritten) {
  CashDiskSetMachineSecretForTest(std::string());
  TCashDiskSaveResult s = save({}, 1);
  EXPECT_EQ(s.message, "D05 key persistence failed");
  EXPECT_EQ(s.kind, TCashDiskOutcome::passing);
  EXPECT_TRUE(StoreFolderNames(dir_.path()).empty());
}

TEST_F(DiskKeyTest, WrapFailureIsReported) {
  // The length is right but the layout is not, so the save gets as far as the wrap and answers
  // with the wrap's own message, not the one for key persistence.
  CashDiskSetPublicKeyBlobForTest(std::string(283, '\x01'));
  TCashDiskSaveResult s = save({}, 1);
  EXPECT_EQ(s.message, "D05 key wrap failed");
  EXPECT_EQ(s.kind, TCashDiskOutcome::passing);
}

}  // namespace
