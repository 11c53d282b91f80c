/*
 * Prepares what the disk store tests share: an RSA public key blob from a fresh key pair, a
 * fixture with its own store paths, and ways to disturb or replay file work. SetUp installs hooks
 * and layers that outlive the test object, so TearDown removes them. TInterceptOps can fail a file
 * operation before it happens, while FaultAt acts at a named point in the store's code. Counting
 * the points first and restoring a folder snapshot between runs lets a test stop the same
 * operation at different points.
 */
#include <gtest/gtest.h>

#include "disk_test_support.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <unistd.h>
#include <memory>

#include "cache/disk/disk_key.h"
#include "cache/disk/disk_replace.h"

std::string BlobFromPublicPem(const std::string& pemPath) {
  FILE* f = std::fopen(pemPath.c_str(), "r");
  if (!f) throw std::runtime_error("cannot open " + pemPath);
  EVP_PKEY* pkey = PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!pkey) throw std::runtime_error("not a public key: " + pemPath);
  BIGNUM* n = nullptr;
  EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n);
  // Lengths are spelled out because the literals hold zero bytes, at which a plain C string would
  // end. With the modulus, padded on the left to 256 bytes, the blob has 4 + 12 + 8 + 3 + 256 =
  // 283 bytes.
  std::string blob = std::string("RSA1") + std::string("\x00\x08\x00\x00\x03\x00\x00\x00\x00\x01\x00\x00", 12) +
                     std::string(8, '\0') + std::string("\x01\x00\x01", 3);
  std::string mod(256, '\0');
  BN_bn2binpad(n, reinterpret_cast<unsigned char*>(mod.data()), 256);
  BN_free(n);
  EVP_PKEY_free(pkey);
  return blob + mod;
}

const TTestRsa& TestRsa() {
  // The initializer succeeds once per process, even with several threads calling; if it throws,
  // the next call tries again. The object is never deleted, so references to it stay valid.
  static TTestRsa* rsa = [] {
    // Kept for the life of the process; removed at exit by the temp folder's owner.
    static TTempDir dir;
    auto* r = new TTestRsa;
    r->privatePem = dir.file("test_rsa.pem");
    r->publicPem = dir.file("test_rsa_pub.pem");
    std::string cmd = "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + r->privatePem +
                      "' 2>/dev/null && openssl pkey -in '" + r->privatePem + "' -pubout -out '" + r->publicPem +
                      "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl genpkey failed");
    r->blob = BlobFromPublicPem(r->publicPem);
    return r;
  }();
  return *rsa;
}

void InstallTestCrypto(const std::string& secret) {
  CashDiskSetPublicKeyBlobForTest(TestRsa().blob);
  CashDiskSetMachineSecretForTest(secret);
}

void TDiskStoreTest::SetUp() {
  InstallTestCrypto();
  // These tests never lose the page cache: flushes reaching the device would only cost time.
  SetThreadFileOps(&NoSyncOps());
  P_ = dir_.file("store.cdd");
  I_ = dir_.file("store.cdi");
}

void TDiskStoreTest::TearDown() {
  SetThreadFaultHook(nullptr);
  SetThreadFileOps(nullptr);
  D05SetFaultHookForTest(nullptr);
  D05SetFileOpsForTest(nullptr);
  CashDiskSetTrace(nullptr);
}

TCashDiskSaveResult TDiskStoreTest::save(const TStoreModel& model, uint64_t updatedKey) {
  return CashDiskSave(P_, kShop, kYear, kScene, updatedKey, kNode, BatchOf(model));
}

namespace {

// Reports to the layer before a read, write, length or flush reaches the inner file, so a callback
// that throws leaves that operation undone. Holds the layer by reference: it must outlive the
// files it wrapped.
class TInterceptFile final : public TPassThroughFile {
 public:
  TInterceptFile(TInterceptOps& ops, std::unique_ptr<TD05File> inner) : TPassThroughFile(std::move(inner)), ops_(ops) {}
  size_t readAt(int64_t offset, void* buf, size_t n) override {
    ops_.call("read", path());
    return TPassThroughFile::readAt(offset, buf, n);
  }
  size_t writeAt(int64_t offset, const void* buf, size_t n) override {
    ops_.call("write", path());
    return TPassThroughFile::writeAt(offset, buf, n);
  }
  int64_t length() override {
    ops_.call("length", path());
    return TPassThroughFile::length();
  }
  void flush() override {
    ops_.call("flush", path());
    TPassThroughFile::flush();
  }

 private:
  TInterceptOps& ops_;
};

}  // namespace

std::unique_ptr<TD05File> TInterceptOps::wrap(std::unique_ptr<TD05File> f, const std::string&) {
  return std::make_unique<TInterceptFile>(*this, std::move(f));
}
std::unique_ptr<TD05File> TInterceptOps::openRead(const std::string& path) {
  call("openRead", path);
  return TPassThroughOps::openRead(path);
}
std::unique_ptr<TD05File> TInterceptOps::openReadWrite(const std::string& path) {
  call("openReadWrite", path);
  return TPassThroughOps::openReadWrite(path);
}
std::unique_ptr<TD05File> TInterceptOps::create(const std::string& path) {
  call("create", path);
  return TPassThroughOps::create(path);
}
bool TInterceptOps::exists(const std::string& path) {
  call("exists", path);
  return TPassThroughOps::exists(path);
}
void TInterceptOps::rename(const std::string& from, const std::string& to) {
  // Only the target path is reported, so a callback matching on the old name won't see the rename.
  call("rename", to);
  TPassThroughOps::rename(from, to);
}
void TInterceptOps::remove(const std::string& path) {
  call("remove", path);
  TPassThroughOps::remove(path);
}
void TInterceptOps::makeFolder(const std::string& path) {
  call("makeFolder", path);
  TPassThroughOps::makeFolder(path);
}
std::vector<std::string> TInterceptOps::listFolder(const std::string& path) {
  call("listFolder", path);
  return TPassThroughOps::listFolder(path);
}
void TInterceptOps::syncFolder(const std::string& path) {
  call("syncFolder", path);
  TPassThroughOps::syncFolder(path);
}

std::vector<std::string> StoreFolderNames(const std::string& folder) {
  std::vector<std::string> names;
  // Goes to the POSIX layer directly, so looking at a folder fires no TInterceptOps callback. The
  // sort below is needed because directory order is not fixed.
  for (auto& n : D05PosixOps().listFolder(folder))
    if (n != ".d05-locks") names.push_back(n);
  std::sort(names.begin(), names.end());
  return names;
}

void FaultAt(const std::string& point, int hit, std::function<void()> what) {
  // Copies of the hook share this counter. Passages of other points don't raise it, and the test
  // for equality makes the action fire once: with hit 2, the first and third passages do nothing.
  auto count = std::make_shared<int>(0);
  SetThreadFaultHook([=](const std::string& p, const std::string&) {
    if (p == point && ++*count == hit) what();
  });
}

std::vector<std::pair<std::string, int>> CountFaultPoints(const std::function<void()>& fn) {
  std::vector<std::pair<std::string, int>> hits;
  SetThreadFaultHook([&](const std::string& p, const std::string&) {
    // Searching a vector keeps first-hit order, which a map would lose: passages a, b, a give (a,
    // 2), (b, 1).
    for (auto& h : hits)
      if (h.first == p) {
        ++h.second;
        return;
      }
    hits.push_back({p, 1});
  });
  fn();
  SetThreadFaultHook(nullptr);
  return hits;
}

std::map<std::string, std::string> FolderSnapshot(const std::string& folder) {
  std::map<std::string, std::string> snap;
  // Folder and name are joined without a separator, so the folder has to end with a slash.
  for (const auto& name : StoreFolderNames(folder)) snap[name] = ReadWholeFile(folder + name);
  return snap;
}

void RestoreSnapshot(const std::string& folder, const std::map<std::string, std::string>& snapshot) {
  // Emptied first, so that files created after the snapshot don't survive it; the lock folder is
  // not listed and stays.
  for (const auto& name : StoreFolderNames(folder)) ::unlink((folder + name).c_str());
  for (const auto& [name, bytes] : snapshot) WriteWholeFile(folder + name, bytes);
}
