// An independent reader of the store, written from the file layout alone (own parsing, EVP,
// liblz4, zlib), reads what the product saved; the data key comes from unwrapping keyWrap with
// the test's private key. Also the compression thresholds of sealed rows.
#include <gtest/gtest.h>

#include <lz4.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdlib>

#include "cache/disk/disk_key.h"
#include "disk_test_support.h"
#include "net/lz4.h"

namespace {

// Reads n bytes as a little-endian number, highest byte first: bytes 02 01 give 1 << 8 | 2 = 258.
// at() throws on a file that is too short instead of reading past its end.
uint64_t Le(const std::string& b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
  return v;
}

// Uses zlib's crc32 over the first n bytes, so the product's own CRC code is not checked against
// itself.
uint32_t Crc(const std::string& b, size_t n) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(n)));
}

// Unwraps the key with the openssl command line, using OAEP with SHA-256 for both digests. A
// failed command gives an empty string, which the caller notices by the missing 32 bytes.
std::string Unwrap(const std::string& wrap) {
  TTempDir d;
  WriteWholeFile(d.file("wrap.bin"), wrap);
  const std::string cmd = "openssl pkeyutl -decrypt -inkey '" + TestRsa().privatePem +
                          "' -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256 -in '" +
                          d.file("wrap.bin") + "' -out '" + d.file("key.bin") + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return "";
  return ReadWholeFile(d.file("key.bin"));
}

// Opens one AES-256-GCM message with a 12-byte nonce, 24 bytes of associated data and a 16-byte
// tag. The associated data must go in before the ciphertext and the tag before the final call,
// since that call does the comparison. On false, out may already hold bytes that were not
// authenticated.
bool GcmOpen(const std::string& key, const std::string& nonce, const std::string& aad, const std::string& cipher,
             const std::string& tag, std::string& out) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  // GCM adds no padding, so the plaintext is exactly as long as the ciphertext.
  out.assign(cipher.size(), '\0');
  int n = 0, f = 0;
  bool ok = EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
            EVP_DecryptInit_ex(c, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                               reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
            EVP_DecryptUpdate(c, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()), 24) == 1 &&
            EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &n,
                              reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(tag.data())) == 1 &&
            EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(out.data()) + n, &f) == 1;
  EVP_CIPHER_CTX_free(c);
  return ok;
}

struct TReadRow {
  int32_t id;
  uint64_t sn;
  std::string node, plain;
  bool compressed;
};

// Reads every occupied slot of a store; fails the test on any mismatch of the layout.
std::vector<TReadRow> ReadIndependently(const std::string& dataPath, const std::string& indexPath, int nodeBytes,
                                        std::string& dataKey) {
  const std::string idx = ReadWholeFile(indexPath), dat = ReadWholeFile(dataPath);
  std::vector<TReadRow> rows;
  EXPECT_EQ(Le(idx, 0, 8), 20261013u);
  EXPECT_EQ(Le(idx, 8, 1), 1u);
  EXPECT_EQ(Le(idx, 1088, 4), Crc(idx, 1088));
  const int32_t shop = static_cast<int32_t>(Le(idx, 9, 4));
  const uint16_t year = static_cast<uint16_t>(Le(idx, 13, 2)), scene = static_cast<uint16_t>(Le(idx, 15, 2));
  const uint32_t count = static_cast<uint32_t>(Le(idx, 25, 4));
  const size_t slotSize = Le(idx, 29, 2);
  EXPECT_EQ(slotSize, static_cast<size_t>(nodeBytes + 33));
  // The size must match exactly: the index holds the header and its slots, with nothing after
  // them.
  EXPECT_EQ(idx.size(), 1092 + count * slotSize);
  EXPECT_EQ(Le(dat, 0, 8), 20261014u);
  // Bytes 9 to 12 of the data file repeat the number at 55 in the index; this ties the two files
  // to the same save.
  EXPECT_EQ(Le(dat, 9, 4), Le(idx, 55, 4));
  dataKey = Unwrap(idx.substr(64, 256));
  EXPECT_EQ(dataKey.size(), 32u);
  for (uint32_t i = 0; i < count; ++i) {
    const std::string s = idx.substr(1092 + i * slotSize, slotSize);
    // The CRC is tested before free slots are skipped, so a freed slot must carry a valid one too.
    EXPECT_EQ(Le(s, slotSize - 4, 4), Crc(s, slotSize - 4));
    if (s[0] != 1) continue;
    const uint64_t off = Le(s, 1, 8), size = Le(s, 13, 4);
    const std::string blob = dat.substr(off, size);
    // The associated data is shop, year, scene, slot number, id and sn, 4 + 2 + 2 + 4 + 4 + 8 = 24
    // bytes. A blob copied to another slot or book therefore does not open, even with the right
    // key.
    std::string aad(24, '\0');
    for (int k = 0; k < 4; ++k) aad[k] = static_cast<char>((static_cast<uint32_t>(shop) >> (8 * k)) & 0xFF);
    aad[4] = static_cast<char>(year & 0xFF), aad[5] = static_cast<char>(year >> 8);
    aad[6] = static_cast<char>(scene & 0xFF), aad[7] = static_cast<char>(scene >> 8);
    for (int k = 0; k < 4; ++k) aad[8 + k] = static_cast<char>((i >> (8 * k)) & 0xFF);
    aad.replace(12, 12, s.substr(17, 12));  // id and sn as stored in the slot
    std::string payload;
    // A blob is 1 flag byte, 4 bytes of plain length, 12 of nonce and 16 of tag, so the ciphertext
    // starts at 33.
    EXPECT_TRUE(GcmOpen(dataKey, blob.substr(5, 12), aad, blob.substr(33), blob.substr(17, 16), payload)) << i;
    const uint32_t plainLen = static_cast<uint32_t>(Le(blob, 1, 4));
    TReadRow row{static_cast<int32_t>(Le(s, 17, 4)), Le(s, 21, 8), s.substr(29, nodeBytes), "", blob[0] == 1};
    if (row.compressed) {
      // The length in front of the LZ4 block is big-endian, unlike the numbers in the headers and
      // slots, and must agree with the plain length stored outside the ciphertext.
      const uint32_t framed = (uint32_t(uint8_t(payload[0])) << 24) | (uint32_t(uint8_t(payload[1])) << 16) |
                              (uint32_t(uint8_t(payload[2])) << 8) | uint8_t(payload[3]);
      EXPECT_EQ(framed, plainLen);
      row.plain.assign(plainLen, '\0');
      EXPECT_EQ(LZ4_decompress_safe(payload.data() + 4, row.plain.data(), static_cast<int>(payload.size() - 4),
                                    static_cast<int>(plainLen)),
                static_cast<int>(plainLen));
    } else {
      row.plain = payload;
    }
    EXPECT_EQ(row.plain.size(), plainLen);
    rows.push_back(row);
  }
  return rows;
}

class DiskReaderTest : public TDiskStoreTest {};

TEST_F(DiskReaderTest, AnIndependentReaderGetsEveryRowBack) {
  TStoreModel model;
  for (int id = 1; id <= 12; ++id)
    model[id] = {uint64_t(id) * 3, NodeFor(id, id * 3, 0), PlainFor(id, static_cast<uint32_t>(id), 40 * id)};
  ASSERT_TRUE(save(model, 4).ok);
  model.erase(3);  // a freed slot in the middle
  model[5].plain = PlainFor(5, 9, 5000);
  std::vector<TCashDiskInRow> batch;
  // Only row 5 brings its node and plain; the others are named with empty fields, and the
  // comparison below shows that the save kept their stored contents. Row 3 is missing from the
  // batch, which frees its slot.
  for (const auto& [id, row] : model)
    batch.push_back({id, row.sn, true, id == 5, id == 5 ? row.node : "", id == 5 ? row.plain : ""});
  ASSERT_TRUE(CashDiskSave(P_, kShop, kYear, kScene, 5, kNode, batch).ok);

  std::string dataKey;
  const auto rows = ReadIndependently(P_, I_, kNode, dataKey);
  ASSERT_EQ(rows.size(), model.size());
  int compressed = 0;
  for (const auto& r : rows) {
    ASSERT_TRUE(model.count(r.id));
    EXPECT_EQ(model[r.id].sn, r.sn);
    EXPECT_EQ(model[r.id].node, r.node);
    EXPECT_EQ(model[r.id].plain, r.plain);
    compressed += r.compressed;
  }
  // Both kinds must occur, or one branch of the reader would go untested. Row 1 with 40 bytes is
  // below the compression threshold, while some longer rows shrink.
  EXPECT_GT(compressed, 0);
  EXPECT_LT(compressed, static_cast<int>(rows.size()));
  // The key unwrapped with the private key is the one protected in "cdd.key".
  const std::string keyFile = ReadWholeFile(dir_.file("cdd.key"));
  std::string protectedKey;
  // The protected key follows 12 leading bytes in the key file.
  ASSERT_TRUE(CashDiskUnprotectKey(keyFile.substr(12), protectedKey));
  EXPECT_EQ(protectedKey, dataKey);
}

TEST(DiskCompression, SixtyFourBytesAreTheThresholdAndTheBlockMustSaveFiveBytes) {
  const std::string key(32, 'k');
  const std::string aad = CashDiskRowAad(1, 2, 3, 4, 5, 6);
  std::string sealed;
  // 63 equal bytes would shrink well but are below the threshold, so they are stored as they are,
  // with the 33 bytes of blob header in front.
  ASSERT_TRUE(CashDiskSealRow(key, aad, std::string(63, 'a'), sealed));
  EXPECT_EQ(sealed[0], 0);
  EXPECT_EQ(sealed.size(), 33u + 63u);
  ASSERT_TRUE(CashDiskSealRow(key, aad, std::string(64, 'a'), sealed));
  EXPECT_EQ(sealed[0], 1);
  // 64-byte rows with a growing random head: the row is compressed exactly when its block
  // is at most 59 bytes, and both sides of the edge occur.
  bool sawEdge59 = false, sawEdge60 = false;
  for (int head = 0; head <= 64; ++head) {
    // The row stays 64 bytes long while its random part grows at the cost of the repeated tail,
    // which moves the block size across the limit.
    std::string plain = PlainFor(head, 0, static_cast<size_t>(head)) + std::string(static_cast<size_t>(64 - head), 'z');
    TBytes block;
    LZ4CompressBlock(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), block);
    ASSERT_TRUE(CashDiskSealRow(key, aad, plain, sealed));
    // The block carries a 4-byte length, so 59 bytes cost 63 and save one byte on a 64-byte row,
    // while 60 would cost 64 and save nothing.
    EXPECT_EQ(sealed[0] == 1, block.size() <= 59) << "head " << head << " block " << block.size();
    sawEdge59 |= block.size() == 59;
    sawEdge60 |= block.size() == 60;
    std::string back;
    ASSERT_TRUE(CashDiskOpenRow(key, aad, sealed, back));
    EXPECT_EQ(back, plain);
  }
  // Without this, the loop could pass although no block ever came to 59 or 60 bytes, and a limit
  // that is off by one would go unnoticed.
  EXPECT_TRUE(sawEdge59 && sawEdge60);
}

}  // namespace
