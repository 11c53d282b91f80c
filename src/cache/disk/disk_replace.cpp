/*
 * Replaces a store's data file and index as a pair so that an interruption can be repaired, and
 * provides the lock for a store. D05Compact backs up the live pair, writes length and digest of
 * the old and new files to a journal, and installs the new pair with two renames. While a journal
 * exists, D05Recover compares the files on disk with it and settles on a complete new or old pair.
 * Both rely on the caller's checker to tell whether a pair is usable, and both clean up only after
 * the live pair has been verified.
 */
#include "cache/disk/disk_replace.h"

#include <openssl/evp.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "cache/disk/disk_bytes.h"
#include "runtime/hex_text.h"

namespace {

std::mutex g_hookLock;
TD05FaultHook g_hook;

constexpr uint64_t kJournalMagic = 0x44303554584E3031ULL;
// 224 bytes of fields and the 32-byte digest over them. Four fingerprints of 40 bytes each start
// at 64, 104, 144 and 184, and the last ends at 224.
constexpr size_t kJournalSize = 256;

std::string Sha256(const void* data, size_t n) {
  unsigned char md[32];
  unsigned int len = 0;
  if (EVP_Digest(data, n, md, &len, EVP_sha256(), nullptr) != 1 || len != 32)
    throw std::runtime_error("D05 digest failed");
  return std::string(reinterpret_cast<char*>(md), 32);
}

// Locks held by this thread, by identity: the descriptor and the depth of re-entry.
struct THeldLock {
  int fd = -1;
  int depth = 0;
};
// Kept per thread because flock belongs to the open descriptor: another thread opens the lock file
// anew and waits as another process would.
thread_local std::map<std::string, THeldLock> t_held;

std::string IndexOf(const std::string& P) { return CashDiskIndexPath(P); }

}  // namespace

void D05SetFaultHookForTest(TD05FaultHook hook) {
  std::lock_guard<std::mutex> g(g_hookLock);
  g_hook = std::move(hook);
}

void D05FaultPoint(const std::string& point, const std::string& path) {
  TD05FaultHook hook;
  {
    std::lock_guard<std::mutex> g(g_hookLock);
    hook = g_hook;
  }
  if (hook) hook(point, path);
}

// Only a dot in the last path part counts as the start of an extension. /d/s.cdd gives /d/s.cdi,
// while in /d.1/s the last dot belongs to the folder and the result is /d.1/s.cdi.
std::string CashDiskIndexPath(const std::string& P) {
  size_t slash = P.find_last_of('/');
  size_t dot = P.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return P + ".cdi";
  return P.substr(0, dot) + ".cdi";
}

std::string CashDiskKeyPath(const std::string& P) { return D05FolderOf(P) + "cdd.key"; }

std::string D05JournalPath(const std::string& P) { return P + ".d05-journal"; }

std::vector<std::string> CashDiskStoreFiles(const std::string& P) {
  const std::string I = IndexOf(P);
  const std::string all[] = {P,          I,           I + ".tmp",          P + ".d05-journal", P + ".d05-journal.tmp",
                             P + ".new", I + ".new",  P + ".d05-old",      I + ".d05-old",     P + ".d05-install",
                             I + ".d05-install"};
  std::vector<std::string> found;
  for (const auto& f : all)
    if (D05Ops().exists(f)) found.push_back(f);
  return found;
}

// Digest of the absolute path with a to z upper-cased, so /d/s.cdd and /D/S.CDD share one lock.
// Links and dot segments are not resolved, so callers must spell a path the same way each time.
// The journal holds this value too and is refused after the store has moved to another path.
std::string D05PathIdentity(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) D05RaiseSystemError(".", errno);
    std::string cwd = buf;
    if (cwd.back() != '/') cwd += '/';
    full = cwd + full;
  }
  for (char& c : full)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Sha256(full.data(), full.size());
}

TD05LockHandle D05LockFile(const std::string& path) {
  const std::string identity = D05PathIdentity(path);
  const std::string key =
      HexBytes(reinterpret_cast<const unsigned char*>(identity.data()), identity.size(), false);
  // A thread that already holds the lock only raises the depth. Locking again through a new
  // descriptor would make it wait for itself.
  auto it = t_held.find(key);
  if (it != t_held.end()) {
    ++it->second.depth;
    return {key};
  }
  const std::string folder = D05FolderOf(path) + ".d05-locks/";
  D05ForceFolder(folder);
  const std::string lockPath = folder + key + ".lock";
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) D05RaiseSystemError(lockPath, errno);
  int rc;
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    throw std::runtime_error("D05 scene lock failed");
  }
  t_held[key] = THeldLock{fd, 1};
  return {key};
}

// Must run on the thread that locked, since another thread's map has no such entry. Clearing the
// key makes a second unlock of the same handle do nothing. The lock file stays, because deleting
// it could let two holders lock different files of one name.
void D05UnlockFile(TD05LockHandle& handle) {
  if (handle.key.empty()) return;
  auto it = t_held.find(handle.key);
  handle.key.clear();
  if (it == t_held.end()) return;
  if (--it->second.depth > 0) return;
  ::flock(it->second.fd, LOCK_UN);
  ::close(it->second.fd);
  t_held.erase(it);
}

std::unique_ptr<TD05File> D05CreateFile(const std::string& path) {
  D05FaultPoint("create", path);
  return D05Ops().create(path);
}

void D05WriteAll(TD05File& file, int64_t offset, const void* buf, size_t count) {
  D05FaultPoint("write", file.path());
  if (file.writeAt(offset, buf, count) != count) {
    size_t slash = file.path().find_last_of('/');
    throw TD05IoError("D05 short write " + file.path().substr(slash == std::string::npos ? 0 : slash + 1));
  }
}

void D05FlushFile(TD05File& file) {
  D05FaultPoint("flush", file.path());
  file.flush();
}

// The source must be flushed beforehand: syncing the folder makes the new name durable, not the
// file's contents.
void D05ReplaceFile(const std::string& source, const std::string& target) {
  D05FaultPoint("replace", target);
  D05Ops().rename(source, target);
  D05Ops().syncFolder(D05FolderOf(target));
}

namespace {

// A buffer for passing over a whole file in pieces of at most 64 KiB, no larger than the file.
std::string PieceBuffer(TD05File& file) {
  return std::string(static_cast<size_t>(std::clamp<int64_t>(file.length(), 1, 65536)), '\0');
}

}  // namespace

void D05CopyFile(const std::string& source, const std::string& target) {
  auto in = D05Ops().openRead(source);
  auto out = D05CreateFile(target);
  std::string buf = PieceBuffer(*in);
  int64_t pos = 0;
  for (;;) {
    size_t n = in->readAt(pos, buf.data(), buf.size());
    if (n == 0) break;
    D05WriteAll(*out, pos, buf.data(), n);
    pos += static_cast<int64_t>(n);
  }
  D05FlushFile(*out);
}

TD05FileFingerprint D05FileFingerprint(const std::string& path) {
  auto in = D05Ops().openRead(path);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    throw std::runtime_error("D05 digest failed");
  }
  std::string buf = PieceBuffer(*in);
  int64_t pos = 0;
  bool ok = true;
  // The context is freed by hand on each way out, also when a read throws. The length returned is
  // the number of bytes hashed.
  try {
    for (;;) {
      size_t n = in->readAt(pos, buf.data(), buf.size());
      if (n == 0) break;
      ok = ok && EVP_DigestUpdate(ctx, buf.data(), n) == 1;
      pos += static_cast<int64_t>(n);
    }
  } catch (...) {
    EVP_MD_CTX_free(ctx);
    throw;
  }
  unsigned char md[32];
  unsigned int len = 0;
  ok = ok && EVP_DigestFinal_ex(ctx, md, &len) == 1 && len == 32;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("D05 digest failed");
  return {pos, std::string(reinterpret_cast<char*>(md), 32)};
}

namespace {

struct TFingerPair {
  TD05FileFingerprint data, index;
};

// The fingerprints show that these are the files the journal names, the checker that they can be
// used. The digests are compared first, and an error counts as no match, so recovery can go on to
// its next candidate.
bool Matches(const std::string& d, const std::string& i, const TFingerPair& f, const TD05PairChecker& checker) {
  try {
    if (!D05Ops().exists(d) || !D05Ops().exists(i)) return false;
    TD05FileFingerprint fd = D05FileFingerprint(d), fi = D05FileFingerprint(i);
    if (fd.length != f.data.length || fd.digest != f.data.digest) return false;
    if (fi.length != f.index.length || fi.digest != f.index.digest) return false;
    return checker(d, i);
  } catch (const std::exception&) {
    return false;
  }
}

void PutPrint(std::string& j, size_t at, const TD05FileFingerprint& f) {
  D05PutLE(j, at, static_cast<uint64_t>(f.length), 8);
  j.replace(at + 8, 32, f.digest);
}

TD05FileFingerprint GetPrint(const std::string& j, size_t at) {
  return {static_cast<int64_t>(D05GetLE(j, at, 8)), j.substr(at + 8, 32)};
}

// The digest is computed anew on each write because the state at offset 12 changes. Writing under
// a temporary name keeps a half-written journal from appearing where recovery looks for it.
void WriteJournal(const std::string& P, std::string& journal) {
  D05FaultPoint("journal", P);
  journal.replace(224, 32, Sha256(journal.data(), 224));
  const std::string tmp = P + ".d05-journal.tmp";
  {
    auto f = D05CreateFile(tmp);
    D05WriteAll(*f, 0, journal.data(), journal.size());
    D05FlushFile(*f);
  }
  // No folder flush before the rename: should the journal outlive a power cut while the
  // backups or the new pair it names do not, the live pair is still the old one (it is
  // replaced only after this rename is durable) and recovery keeps it.
  D05ReplaceFile(tmp, D05JournalPath(P));
}

// Installs a source pair over the live pair through install copies; the sources stay until
// the cleanup, so a crash here makes the next recovery take the same choice.
void InstallPair(const std::string& P, const std::string& srcData, const std::string& srcIndex, const char* dataPoint,
                 const char* indexPoint) {
  // Both copies are complete and flushed before the first rename. Between the two renames the live
  // files belong to different pairs, which the journal written earlier lets recovery put right.
  const std::string I = IndexOf(P);
  D05CopyFile(srcData, P + ".d05-install");
  D05CopyFile(srcIndex, I + ".d05-install");
  D05ReplaceFile(P + ".d05-install", P);
  D05FaultPoint(dataPoint, P);
  D05ReplaceFile(I + ".d05-install", I);
  if (indexPoint) D05FaultPoint(indexPoint, P);
}

}  // namespace

void D05Cleanup(const std::string& P) {
  const std::string I = IndexOf(P);
  // The journal is removed last. If the loop stops early, the next recovery still finds it, sees
  // that the live pair matches and repeats the cleanup.
  const std::string files[] = {P + ".d05-old",     I + ".d05-old",     P + ".new",
                               I + ".new",         P + ".d05-install", I + ".d05-install",
                               P + ".d05-journal.tmp", P + ".d05-journal"};
  // Not flushed: deletions lost to a power cut leave leftovers beside a complete pair, which
  // the next recovery or compaction handles, and the next publication flushes the folder.
  for (const auto& f : files) {
    D05FaultPoint("cleanup", P);
    if (D05Ops().exists(f)) D05Ops().remove(f);
  }
}

TD05Result D05Recover(const std::string& P, const TD05PairChecker& checker) {
  const std::string I = IndexOf(P);
  const std::string J = D05JournalPath(P);
  TD05Result r;
  std::string journal;
  int state = 0;
  try {
    if (!D05Ops().exists(J)) {
      // Without a journal nothing vouches for the .new files. They are left alone when the live
      // pair passes the checker, and otherwise no choice is made between the two.
      if (!D05Ops().exists(P + ".new") && !D05Ops().exists(I + ".new")) return {true, ""};
      if (checker(P, I)) return {true, ""};
      throw std::runtime_error("D05 legacy compact leftovers require manual recovery");
    }
    {
      auto f = D05Ops().openRead(J);
      if (f->length() != static_cast<int64_t>(kJournalSize)) throw std::runtime_error("D05 invalid journal length");
      journal.assign(kJournalSize, '\0');
      if (f->readAt(0, journal.data(), kJournalSize) != kJournalSize)
        throw std::runtime_error("D05 invalid journal length");
    }
    // The recorded state is only checked for its range. The choice below rests on the files
    // themselves, because an interruption can come before the state is updated.
    uint32_t st = static_cast<uint32_t>(D05GetLE(journal, 12, 4));
    if (D05GetLE(journal, 0, 8) != kJournalMagic || D05GetLE(journal, 8, 4) != 1 || st < 1 || st > 3 ||
        Sha256(journal.data(), 224) != journal.substr(224, 32) || journal.substr(16, 32) != D05PathIdentity(P))
      throw std::runtime_error("D05 invalid journal identity/checksum");

    D05FaultPoint("recover-start", P);
    const TFingerPair oldPair{GetPrint(journal, 64), GetPrint(journal, 104)};
    const TFingerPair newPair{GetPrint(journal, 144), GetPrint(journal, 184)};
    std::string srcData, srcIndex;
    // The new pair is preferred, in place or from .new, and the old one is the fallback, from the
    // backup or in place. After a stop between the two renames the live files match neither pair,
    // so .new is installed again (state 2); if .new is damaged, the backup restores the old pair
    // (state 3).
    if (Matches(P, I, newPair, checker)) {
      state = 2;
    } else if (Matches(P + ".new", I + ".new", newPair, checker)) {
      state = 2;
      srcData = P + ".new";
      srcIndex = I + ".new";
    } else if (Matches(P + ".d05-old", I + ".d05-old", oldPair, checker)) {
      state = 3;
      srcData = P + ".d05-old";
      srcIndex = I + ".d05-old";
    } else if (Matches(P, I, oldPair, checker)) {
      state = 3;
    } else {
      throw std::runtime_error("D05 no complete recovery pair; originals preserved");
    }
    if (!srcData.empty()) InstallPair(P, srcData, srcIndex, "recover-data-replaced", nullptr);
    if (state == 2 && !Matches(P, I, newPair, checker)) throw std::runtime_error("D05 installed new pair invalid");
    if (state == 3 && !Matches(P, I, oldPair, checker)) throw std::runtime_error("D05 installed old pair invalid");
    D05PutLE(journal, 12, static_cast<uint64_t>(state), 4);
    WriteJournal(P, journal);
    D05FaultPoint("recover-complete", P);
  } catch (const std::exception& e) {
    return {false, std::string("RECOVERY_REQUIRED: ") + e.what()};
  }
  // The live pair is verified by now, so a failed deletion is reported in the message while ok
  // stays true.
  r.ok = true;
  try {
    D05Cleanup(P);
  } catch (const std::exception& e) {
    r.message = std::string("COMMITTED_CLEANUP_PENDING: ") + e.what();
  }
  return r;
}

TD05Result D05Compact(const std::string& P, int32_t shop, uint16_t year, uint16_t scene, uint32_t oldGeneration,
                      uint32_t newGeneration, const TD05PairChecker& checker) {
  const std::string I = IndexOf(P);
  try {
    // Going on would overwrite the pending journal and the backups it names.
    if (D05Ops().exists(D05JournalPath(P))) throw std::runtime_error("D05 pending recovery must finish before compact");
    if (!checker(P, I) || !checker(P + ".new", I + ".new"))
      throw std::runtime_error("D05 compact pair validation failed");
    D05CopyFile(P, P + ".d05-old");
    D05CopyFile(I, I + ".d05-old");

    std::string journal(kJournalSize, '\0');
    D05PutLE(journal, 0, kJournalMagic, 8);
    D05PutLE(journal, 8, 1, 4);
    D05PutLE(journal, 12, 1, 4);
    journal.replace(16, 32, D05PathIdentity(P));
    D05PutLE(journal, 48, static_cast<uint32_t>(shop), 4);
    D05PutLE(journal, 52, year, 2);
    D05PutLE(journal, 54, scene, 2);
    D05PutLE(journal, 56, oldGeneration, 4);
    D05PutLE(journal, 60, newGeneration, 4);
    // The live files are measured after the backup was copied, and the backup is then held against
    // these values, so a faulty copy stops the run before a live file is replaced.
    const TFingerPair oldPair{D05FileFingerprint(P), D05FileFingerprint(I)};
    const TFingerPair newPair{D05FileFingerprint(P + ".new"), D05FileFingerprint(I + ".new")};
    PutPrint(journal, 64, oldPair.data);
    PutPrint(journal, 104, oldPair.index);
    PutPrint(journal, 144, newPair.data);
    PutPrint(journal, 184, newPair.index);
    if (!Matches(P + ".d05-old", I + ".d05-old", oldPair, checker))
      throw std::runtime_error("D05 backup pair validation failed");

    // The turning point: a stop before this leaves the live pair untouched, and once the journal
    // is in place recovery prefers the new pair.
    WriteJournal(P, journal);
    D05FaultPoint("compact-prepared", P);
    InstallPair(P, P + ".new", I + ".new", "compact-data-replaced", "compact-index-replaced");
    if (!Matches(P, I, newPair, checker)) throw std::runtime_error("D05 compact post-publish validation failed");
    D05PutLE(journal, 12, 2, 4);
    WriteJournal(P, journal);
    D05FaultPoint("compact-complete", P);
  } catch (const std::exception& e) {
    // With a journal present recovery runs at once and may complete the install, so a false result
    // does not tell which pair is live and the caller has to load the store again. Without a
    // journal the live pair was not touched.
    TD05Result r{false, std::string("COMPACT_PENDING: ") + e.what()};
    try {
      if (D05Ops().exists(D05JournalPath(P))) {
        TD05Result rec = D05Recover(P, checker);
        if (!rec.ok) r.message = rec.message;
      }
    } catch (const std::exception& e2) {
      r.message = std::string("RECOVERY_REQUIRED: ") + e2.what();
    }
    return r;
  }
  TD05Result r{true, ""};
  try {
    D05Cleanup(P);
  } catch (const std::exception& e) {
    r.message = std::string("COMMITTED_CLEANUP_PENDING: ") + e.what();
  }
  return r;
}
