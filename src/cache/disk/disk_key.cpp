/*
 * Gives a folder its 32-byte data key and a copy of it encrypted under an RSA public key.
 * CashDiskEnsureKey reads or creates the key under the key file's lock, then releases it and wraps
 * the key, or just checks that the public key imports. On disk the key is encrypted under a second
 * key derived from the machine's id, so protecting and unprotecting both go through DeriveKek.
 * g_cryptoLock guards the imported public key, the test overrides and the last derivation.
 */
#include "cache/disk/disk_key.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "cache/disk/disk_bytes.h"
#include "cache/disk/disk_replace.h"

namespace {

#include "cache/disk/disk_public_key_blob.inc"

// Fixed for good: changing either orphans every key file.
const char kKdfSalt[] = "QingheBooks cdd.key machine binding salt v1";
const char kKdfInfo[] = "QingheBooks cdd.key data key protection v1";
constexpr uint8_t kProtectVersion = 1;
// Version 1, nonce 12, tag 16 and the encrypted key 32 make 61 bytes, as GCM does not lengthen its
// input.
constexpr size_t kProtectedSize = 1 + 12 + 16 + 32;

// The crypto lock: the imported public key, the test seams and each wrap.
std::recursive_mutex g_cryptoLock;
EVP_PKEY* g_publicKey = nullptr;
std::string g_testBlob;
// A separate flag, since an empty g_testSecret is a valid override and cannot mean "not set".
bool g_secretOverridden = false;
std::string g_testSecret;

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The first source with a non-blank text wins. Trimming keeps a trailing newline out of the
// derivation, so the same id gives the same key from either path.
std::string MachineSecret() {
  {
    std::lock_guard<std::recursive_mutex> g(g_cryptoLock);
    if (g_secretOverridden) return g_testSecret;
  }
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string id = Trim(ss.str());
    if (!id.empty()) return id;
  }
  return "";
}

// The lock is not held while deriving. Two threads may derive at once, but equal secrets give
// equal keys, so it does not matter which of them stores last.
bool DeriveKek(std::string& kek) {
  const std::string secret = MachineSecret();
  if (secret.empty()) return false;
  // The derivation depends on the secret alone: the last one is kept.
  static std::string lastSecret, lastKek;
  {
    std::lock_guard<std::recursive_mutex> g(g_cryptoLock);
    if (!lastKek.empty() && lastSecret == secret) {
      kek = lastKek;
      return true;
    }
  }
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (!kdf) return false;
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  if (!ctx) return false;
  // The minus 1 leaves the closing zero byte of the C strings out of salt and info.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(kKdfSalt), sizeof kKdfSalt - 1),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kKdfInfo), sizeof kKdfInfo - 1),
      OSSL_PARAM_construct_end()};
  kek.assign(32, '\0');
  bool ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(kek.data()), 32, params) == 1;
  EVP_KDF_CTX_free(ctx);
  if (!ok) {
    kek.clear();
    return false;
  }
  std::lock_guard<std::recursive_mutex> g(g_cryptoLock);
  lastSecret = secret;
  lastKek = kek;
  return true;
}

// Expects 24 bytes of magic and little-endian integers, then the exponent at 24 and the modulus at
// 27, both big-endian: 24 + 3 + 256 = 283. The caller owns the returned key.
EVP_PKEY* ImportBlob(const std::string& blob) {
  if (blob.size() != 283 || blob.compare(0, 4, "RSA1") != 0 || D05GetLE(blob, 4, 4) != 2048 ||
      D05GetLE(blob, 8, 4) != 3 || D05GetLE(blob, 12, 4) != 256 || D05GetLE(blob, 16, 4) != 0 ||
      D05GetLE(blob, 20, 4) != 0)
    return nullptr;
  const auto* p = reinterpret_cast<const unsigned char*>(blob.data());
  BIGNUM* e = BN_bin2bn(p + 24, 3, nullptr);
  BIGNUM* n = BN_bin2bn(p + 27, 256, nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY* pkey = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  if (e && n && bld && ctx && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) == 1 && (params = OSSL_PARAM_BLD_to_param(bld)) &&
      EVP_PKEY_fromdata_init(ctx) == 1)
    if (EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) != 1) pkey = nullptr;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(n);
  BN_free(e);
  return pkey;
}

// Any failure while reading means "no key".
bool ReadKeyFile(const std::string& path, std::string& key) {
  key.clear();
  try {
    if (!D05Ops().exists(path)) return false;
    auto f = D05Ops().openRead(path);
    int64_t len = f->length();
    if (len < 12) return false;
    std::string head(12, '\0');
    if (f->readAt(0, head.data(), 12) != 12) return false;
    uint64_t n = D05GetLE(head, 8, 4);
    // The length is bounded before prot is allocated and must match the file to the byte. A file
    // from WriteKeyFile has n = 61 and is 73 bytes long.
    if (D05GetLE(head, 0, 8) != kCashDiskKeyMagic || n < 1 || n > 65536 || len != static_cast<int64_t>(12 + n))
      return false;
    std::string prot(n, '\0');
    if (f->readAt(12, prot.data(), n) != n) return false;
    return CashDiskUnprotectKey(prot, key) && key.size() == 32;
  } catch (const std::exception&) {
    key.clear();
    return false;
  }
}

// The bytes go to a .tmp neighbour first, so a write that fails leaves the file at path as it was.
// The inner block closes the temporary file before the replacement.
void WriteKeyFile(const std::string& path, const std::string& prot) {
  D05ForceFolder(D05FolderOf(path));
  std::string bytes(12, '\0');
  D05PutLE(bytes, 0, kCashDiskKeyMagic, 8);
  D05PutLE(bytes, 8, prot.size(), 4);
  bytes += prot;
  const std::string tmp = path + ".tmp";
  {
    auto f = D05CreateFile(tmp);
    D05WriteAll(*f, 0, bytes.data(), bytes.size());
    D05FlushFile(*f);
  }
  D05ReplaceFile(tmp, path);
}

// An index means that rows may already be sealed under a key, and a new key could not open them.
// The length test keeps size() - 4 from wrapping on short names.
bool FolderHasIndex(const std::string& folder) {
  for (const std::string& name : D05Ops().listFolder(folder))
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".cdi") == 0) return true;
  return false;
}

void RemoveQuietly(const std::string& path) {
  try {
    if (D05Ops().exists(path)) D05Ops().remove(path);
  } catch (const std::exception&) {
  }
}

}  // namespace

std::string CashDiskEmbeddedPublicKeyBlob() {
  return std::string(reinterpret_cast<const char*>(kEmbeddedPublicKeyBlob), sizeof kEmbeddedPublicKeyBlob);
}

// The old import is dropped under the lock, so no wrap is using it, and the next
// PublicKeyImports() reads the new blob.
void CashDiskSetPublicKeyBlobForTest(const std::string& blob) {
  std::lock_guard<std::recursive_mutex> g(g_cryptoLock);
  g_testBlob = blob;
  EVP_PKEY_free(g_publicKey);
  g_publicKey = nullptr;
}

void CashDiskSetMachineSecretForTest(std::optional<std::string> secret) {
  std::lock_guard<std::recursive_mutex> g(g_cryptoLock);
  g_secretOverridden = secret.has_value();
  g_testSecret = secret.value_or("");
}

// Byte 0 is the version, 1 to 12 the nonce, 13 to 28 the tag and 29 to 60 the encrypted key. The
// version byte doubles as aad, so altering it fails the tag. A failing random source raises
// instead of returning false.
bool CashDiskProtectKey(const std::string& key, std::string& protectedBytes) {
  protectedBytes.clear();
  std::string kek;
  if (key.size() != 32 || !DeriveKek(kek)) return false;
  const std::string aad(1, static_cast<char>(kProtectVersion));
  std::string nonce = CashDiskRandomBytes(12), cipher, tag;
  if (!CashDiskGcmEncrypt(kek, nonce, aad, key, cipher, tag)) return false;
  protectedBytes = aad + nonce + tag + cipher;
  return true;
}

bool CashDiskUnprotectKey(const std::string& protectedBytes, std::string& key) {
  key.clear();
  std::string kek;
  // The size is tested first, which makes the index and the substr calls below valid.
  if (protectedBytes.size() != kProtectedSize || static_cast<uint8_t>(protectedBytes[0]) != kProtectVersion ||
      !DeriveKek(kek))
    return false;
  return CashDiskGcmDecrypt(kek, protectedBytes.substr(1, 12), protectedBytes.substr(0, 1), protectedBytes.substr(29),
                            protectedBytes.substr(13, 16), key);
}

namespace {

// Imports on first use and keeps the result; a failed import leaves null and is tried again next
// time. CashDiskWrapKey calls this with the lock held, so the mutex has to be recursive.
bool PublicKeyImports() {
  std::lock_guard<std::recursive_mutex> g(g_cryptoLock);
  if (!g_publicKey) g_publicKey = ImportBlob(g_testBlob.empty() ? CashDiskEmbeddedPublicKeyBlob() : g_testBlob);
  return g_publicKey != nullptr;
}

}  // namespace

// The lock lasts for the whole wrap, because the test setter frees g_publicKey. OAEP with SHA-256
// on a 2048-bit key takes up to 256 - 2 * 32 - 2 = 190 bytes, so a 32-byte key fits.
bool CashDiskWrapKey(const std::string& key, std::string& wrap) {
  wrap.clear();
  std::lock_guard<std::recursive_mutex> g(g_cryptoLock);
  if (!PublicKeyImports()) return false;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, g_publicKey, nullptr);
  size_t outLen = 0;
  bool ok = ctx && EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1 &&
            EVP_PKEY_encrypt(ctx, nullptr, &outLen, reinterpret_cast<const unsigned char*>(key.data()), key.size()) == 1;
  if (ok) {
    wrap.assign(outLen, '\0');
    ok = EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(wrap.data()), &outLen,
                          reinterpret_cast<const unsigned char*>(key.data()), key.size()) == 1;
    wrap.resize(outLen);
  }
  EVP_PKEY_CTX_free(ctx);
  // The index header has exactly 256 bytes for the wrap; CashDiskWriteIndex leaves zeros there for
  // another size.
  if (!ok || wrap.size() != 256) {
    wrap.clear();
    return false;
  }
  return true;
}

TCashDiskKey CashDiskEnsureKey(const std::string& dataPath, bool create, bool wrap) {
  TCashDiskKey r;
  const std::string keyPath = CashDiskKeyPath(dataPath);
  {
    TD05ScopedLock lock(keyPath);
    if (!ReadKeyFile(keyPath, r.key)) {
      // Comes before the test of create: a key file copied from another machine exists but does
      // not decrypt, and a new key in its place could not open the rows sealed under the old one.
      if (D05Ops().exists(keyPath) || FolderHasIndex(D05FolderOf(dataPath))) {
        r.message = "D05 key unavailable; existing files preserved";
        r.kind = TCashDiskOutcome::keyUnavailable;
        return r;
      }
      if (!create) {
        r.message = "D05 key missing";
        r.kind = TCashDiskOutcome::absent;
        return r;
      }
      std::string fresh = CashDiskRandomBytes(32), prot;
      bool written = false;
      if (CashDiskProtectKey(fresh, prot)) {
        try {
          WriteKeyFile(keyPath, prot);
          // Reading back shows that the file decrypts to the same key before the caller can seal a
          // row under it.
          written = ReadKeyFile(keyPath, r.key) && r.key == fresh;
        } catch (const std::exception&) {
          written = false;
        }
      }
      if (!written) {
        // Nothing can have used a key this call just wrote (under the key lock the folder held
        // neither key nor index), and one left behind would block the folder for good.
        RemoveQuietly(keyPath + ".tmp");
        RemoveQuietly(keyPath);
        r.key.clear();
        r.message = "D05 key persistence failed";
        r.kind = TCashDiskOutcome::passing;
        return r;
      }
    }
  }
  // Runs after the key file's lock is released. On failure the caller gets no key, but the key
  // file stays and the next call reads it.
  if (!(wrap ? CashDiskWrapKey(r.key, r.keyWrap) : PublicKeyImports())) {
    r.key.clear();
    r.message = "D05 key wrap failed";
    r.kind = TCashDiskOutcome::passing;
    return r;
  }
  r.ok = true;
  return r;
}
