// The slot-file store beside its peers, like with like:
// - SQLite (WAL, synchronous=FULL, one transaction per save) holding the same sealed rows: a
//   save seals the changed rows (AES-256-GCM, liblz4) and stores them; a load reads every
//   sealed row and opens it into a fresh row;
// - the ceiling of a load: opening the same sealed rows held in memory (OpenSSL EVP with one
//   reused context, liblz4) into fresh rows, with no file, index or key work at all.
// Each iteration times the store, the peer and the ceiling one after the other; a ratio is the
// median of the per-iteration ratios, so no single cold timing decides it. The store's fsyncs
// (files and folders) per save are a counter.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "cache/disk/disk_bytes.h"
#include "cache/disk/disk_fileops.h"
#include "cache/disk/disk_format.h"
#include "cache/disk/disk_key.h"
#include "cache/disk/disk_read.h"
#include "cache/disk/disk_save.h"

namespace {

// Builds a store file in a temporary folder, reads its sealed rows back and copies them into an
// SQLite table, so that store and peers start from the same bytes. Each benchmark iteration then
// runs the store, SQLite and the in-memory ceiling on the same input and records three times, from
// which the ratios are taken. SQLite and the ceiling share one cipher object that uses the store's
// own key and row layout. For the save benchmarks a counting layer is put under the store's file
// operations once the first save is done, and taken out before the counters are reported.
constexpr int32_t kShop = 1, kNode = 288;
constexpr uint16_t kYear = 2026, kScene = 61;

// Counts the fsyncs of files and folders.
class TCountingOps final : public TD05FileOps {
 public:
  // Atomic, so flushes made on different threads would still add up.
  std::atomic<int64_t> syncs{0};
  class TFile final : public TD05File {
   public:
    // The base class is initialized before the members, so path() is read while f still holds the
    // file; only then does f_ take ownership. The counter's owner is held by reference and must
    // outlive every file it opened.
    TFile(TCountingOps& o, std::unique_ptr<TD05File> f) : TD05File(f->path()), o_(o), f_(std::move(f)) {}
    size_t readAt(int64_t off, void* b, size_t n) override { return f_->readAt(off, b, n); }
    size_t writeAt(int64_t off, const void* b, size_t n) override { return f_->writeAt(off, b, n); }
    int64_t length() override { return f_->length(); }
    void flush() override {
      // Counted before the call, so a flush that throws is still counted.
      ++o_.syncs;
      f_->flush();
    }

   private:
    TCountingOps& o_;
    std::unique_ptr<TD05File> f_;
  };
  // All real work goes to the POSIX operations; apart from the count, behaviour is unchanged.
  TD05FileOps& p = D05PosixOps();
  std::unique_ptr<TD05File> openRead(const std::string& x) override { return std::make_unique<TFile>(*this, p.openRead(x)); }
  std::unique_ptr<TD05File> openReadWrite(const std::string& x) override {
    return std::make_unique<TFile>(*this, p.openReadWrite(x));
  }
  std::unique_ptr<TD05File> create(const std::string& x) override { return std::make_unique<TFile>(*this, p.create(x)); }
  bool exists(const std::string& x) override { return p.exists(x); }
  void rename(const std::string& a, const std::string& b) override { p.rename(a, b); }
  void remove(const std::string& x) override { p.remove(x); }
  void makeFolder(const std::string& x) override { p.makeFolder(x); }
  std::vector<std::string> listFolder(const std::string& x) override { return p.listFolder(x); }
  void syncFolder(const std::string& x) override {
    ++syncs;
    p.syncFolder(x);
  }
};

// The same id, version and size give the same text, and a new version changes it. One record is
// repeated until the size is reached, so longer payloads compress well. For id 1 and version 1 the
// amount is 7919 + 104729 = 112648.
std::string Payload(int id, int version, size_t size) {
  std::string s;
  while (s.size() < size)
    s += "{\"id\":" + std::to_string(id) + ",\"v\":" + std::to_string(version) + ",\"摘要\":\"收到货款\",\"金额\":" +
         std::to_string((id * 7919 + version * 104729) % 1000003) + "},";
  // Cuts to the exact size, which may fall inside a record or a multi-byte character; the rows are
  // treated as plain bytes.
  s.resize(size);
  return s;
}

// The peers' sealing and opening: the store's row format (flag, plain length, nonce, tag,
// ciphertext of the big-endian length and one LZ4 block) done with OpenSSL EVP and liblz4.
class TPeerCipher {
 public:
  // The key is set up once per context, and later calls change only the nonce, so key expansion is
  // not paid for each row. The key must have the 32 bytes that AES-256 reads. The contexts and
  // buffers are shared by all calls, so one object cannot serve two threads at once.
  explicit TPeerCipher(const std::string& key) : enc_(EVP_CIPHER_CTX_new()), dec_(EVP_CIPHER_CTX_new()) {
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    if (EVP_EncryptInit_ex(enc_, EVP_aes_256_gcm(), nullptr, k, nullptr) != 1 ||
        EVP_DecryptInit_ex(dec_, EVP_aes_256_gcm(), nullptr, k, nullptr) != 1)
      throw std::runtime_error("peer cipher");
  }
  ~TPeerCipher() {
    EVP_CIPHER_CTX_free(enc_);
    EVP_CIPHER_CTX_free(dec_);
  }

  // The result has a 33-byte header: flag at 0, plain length at 1 to 4, nonce at 5 to 16, tag at
  // 17 to 32. The payload follows from 33.
  std::string seal(const std::string& aad, const std::string& plain) {
    const int n = static_cast<int>(plain.size());
    framed_.resize(4 + static_cast<size_t>(LZ4_compressBound(n)));
    // Rows under 64 bytes are not compressed. A result of 0, whether from that or from a failed
    // compression, means the plain bytes are stored.
    const int block = n >= 64 ? LZ4_compress_default(plain.data(), framed_.data() + 4, n, LZ4_compressBound(n)) : 0;
    // Packing must pay for its own 4-byte length. With 200 plain bytes a block of 195 is kept (199
    // < 200), while one of 196 is dropped.
    const bool packed = block > 0 && block + 4 < n;
    if (packed) {
      // Highest byte first: a length of 4096 is written as 00 00 10 00.
      for (int i = 0; i < 4; ++i) framed_[static_cast<size_t>(i)] = static_cast<char>(uint32_t(n) >> (24 - 8 * i));
      // The buffer was sized for the worst case; only the bytes in use may be sealed.
      framed_.resize(4 + static_cast<size_t>(block));
    }
    const std::string& payload = packed ? framed_ : plain;
    std::string sealed(33 + payload.size(), '\0');
    sealed[0] = packed ? 1 : 0;
    // This is the length before compression, which open needs to size its output.
    D05PutLE(sealed, 1, plain.size(), 4);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // Every sealing takes a new nonce, since GCM loses its protection when a nonce is used twice
    // under one key. Sealing the same row again therefore gives different bytes.
    RAND_bytes(out + 5, 12);
    int len = 0;
    // Null cipher and key keep those from the constructor; only the nonce is replaced.
    EVP_EncryptInit_ex(enc_, nullptr, nullptr, nullptr, out + 5);
    // A null output buffer marks this input as associated data: it is authenticated but not
    // stored. It has to go in before the payload.
    EVP_EncryptUpdate(enc_, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()), static_cast<int>(aad.size()));
    EVP_EncryptUpdate(enc_, out + 33, &len, reinterpret_cast<const unsigned char*>(payload.data()),
                      static_cast<int>(payload.size()));
    // GCM adds no bytes here, but the tag exists only after this call, so fetching it must come
    // last.
    EVP_EncryptFinal_ex(enc_, out + 33 + len, &len);
    EVP_CIPHER_CTX_ctrl(enc_, EVP_CTRL_GCM_GET_TAG, 16, out + 17);
    return sealed;
  }

  // Authenticates and unpacks into a fresh row; false on any failure.
  bool open(const std::string& aad, const char* sealed, size_t size, std::string& plain) {
    // Anything shorter than the header is turned down before its fields are read.
    if (size < 33) return false;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed);
    const size_t plainLen = static_cast<size_t>(D05GetLE(std::string(sealed, 5), 1, 4));
    const size_t n = size - 33;
    payload_.resize(n);
    auto* out = reinterpret_cast<unsigned char*>(payload_.data());
    int len = 0, fin = 0;
    // The nonce, associated data, ciphertext and tag go in first, and the final call checks the
    // tag. Until it succeeds the decrypted bytes stay in payload_ and the caller's plain is
    // untouched.
    if (EVP_DecryptInit_ex(dec_, nullptr, nullptr, nullptr, in + 5) != 1 ||
        EVP_DecryptUpdate(dec_, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(dec_, out, &len, in + 33, static_cast<int>(n)) != 1 ||
        EVP_CIPHER_CTX_ctrl(dec_, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(in + 17)) != 1 ||
        EVP_DecryptFinal_ex(dec_, out + len, &fin) != 1)
      return false;
    // Flag 0 means the payload is the row itself, so its size must equal the length in the header.
    if (sealed[0] == 0) {
      plain.assign(payload_.data(), n);
      return n == plainLen;
    }
    plain.resize(plainLen);
    // The block starts after the 4-byte length, so n must exceed 4. LZ4 returns the number of
    // bytes it wrote, or a negative value for a malformed block, and only the exact plain length
    // passes. On a false result plain may hold partial data and must not be used.
    return n > 4 && LZ4_decompress_safe(payload_.data() + 4, plain.data(), static_cast<int>(n - 4),
                                        static_cast<int>(plainLen)) == static_cast<int>(plainLen);
  }

 private:
  EVP_CIPHER_CTX* enc_;
  EVP_CIPHER_CTX* dec_;
  // Kept between calls so that most rows reuse the memory already allocated.
  std::string framed_, payload_;
};

// A sealed row as the store holds it.
struct TSealedRow {
  // The associated data is worked out in advance, so the ceiling load spends its time on opening
  // alone. It binds a row to its slot, id and sn, and opening fails if any of them differs.
  int32_t slot = 0, id = 0;
  uint64_t sn = 0;
  std::string node, aad, sealed;
};

// Owns the temporary folder with both databases in it, the peer cipher and the SQLite connection.
// The constructor's steps depend on each other: the first save creates the store, the key is
// fetched for it, its sealed rows are read, and those rows fill the peer's table.
struct TFixture {
  std::string dir, P, key;
  std::vector<TCashDiskInRow> rows;
  std::vector<TSealedRow> sealed;  // the store's rows, slot order
  std::unique_ptr<TPeerCipher> cipher;
  sqlite3* db = nullptr;
  int version = 0;

  TFixture(int n, size_t size) {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char tmpl[] = "/tmp/qh-bench-XXXXXX";
    dir = std::string(::mkdtemp(tmpl)) + "/";
    P = dir + "store.cdd";
    for (int i = 1; i <= n; ++i)
      rows.push_back({i, uint64_t(i), true, true, std::string(kNode, static_cast<char>(i)), Payload(i, 0, size)});
    if (!CashDiskSave(P, kShop, kYear, kScene, 1, kNode, rows).ok) throw std::runtime_error("first save");
    key = CashDiskEnsureKey(P, false).key;
    cipher = std::make_unique<TPeerCipher>(key);
    readSealed();
    sqlite3_open((dir + "peer.db").c_str(), &db);
    // In WAL mode with FULL, SQLite syncs the log at each commit, which makes its saves durable as
    // well.
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
         "CREATE TABLE r(id INTEGER PRIMARY KEY, sn INTEGER, slot INTEGER, node BLOB, sealed BLOB);");
    exec("BEGIN");
    sqlite3_stmt* st = prepare("INSERT INTO r VALUES(?,?,?,?,?)");
    for (const TSealedRow& r : sealed) bindRow(st, r.id, r.sn, r.slot, r.node, r.sealed);
    sqlite3_finalize(st);
    exec("COMMIT");
  }
  ~TFixture() {
    // The connection closes before its files are deleted.
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
  }

  void readSealed() {
    TDiskState st;
    if (!LoadState(P, kNode, kShop, kYear, kScene, true, st).ok) throw std::runtime_error("index");
    auto file = D05PosixOps().openRead(P);
    for (size_t i = 0; i < st.slots.size(); ++i) {
      const TSlotMem& s = st.slots[i];
      // Free slots are skipped, but i stays the real slot number. The associated data contains it,
      // so the position in sealed would not do in its place.
      if (s.occupied != 1) continue;
      TSealedRow r{static_cast<int32_t>(i), s.id, s.sn, s.node,
                   CashDiskRowAad(kShop, kYear, kScene, static_cast<int32_t>(i), s.id, s.sn),
                   std::string(static_cast<size_t>(s.blobSize), '\0')};
      // Reads the sealed bytes as they lie in the file, without opening them. This happens once,
      // in the constructor, so sealed keeps the state after the first save.
      file->readAt(s.blobOffset, r.sealed.data(), r.sealed.size());
      sealed.push_back(std::move(r));
    }
  }

  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    return st;
  }
  static void bindRow(sqlite3_stmt* st, int32_t id, uint64_t sn, int32_t slot, const std::string& node,
                      const std::string& blob) {
    sqlite3_bind_int(st, 1, id);
    sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(sn));
    sqlite3_bind_int(st, 3, slot);
    // SQLITE_STATIC means SQLite makes no copy, so node and blob must live until the step below
    // has run. A temporary passed by the caller lasts that long. The next call binds all five
    // values again before it steps.
    sqlite3_bind_blob(st, 4, node.data(), static_cast<int>(node.size()), SQLITE_STATIC);
    sqlite3_bind_blob(st, 5, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error("sqlite step");
    sqlite3_reset(st);
  }

  // The peer's save: seal the changed rows, store them in one transaction.
  void sqliteSave(const std::vector<TCashDiskInRow>& batch) {
    exec("BEGIN");
    sqlite3_stmt* st = prepare("INSERT OR REPLACE INTO r VALUES(?,?,?,?,?)");
    for (size_t i = 0; i < batch.size(); ++i) {
      const TCashDiskInRow& r = batch[i];
      // Unchanged rows keep what the table already has, and a changed one replaces the row with
      // the same id. A single commit covers the whole batch.
      if (!r.writeBlob) continue;
      // The slot is part of the associated data, so the same number has to be both sealed and
      // stored for the load to open the row.
      const int32_t slot = static_cast<int32_t>(i);
      bindRow(st, r.id, r.sn, slot, r.node,
              cipher->seal(CashDiskRowAad(kShop, kYear, kScene, slot, r.id, r.sn), r.plain));
    }
    sqlite3_finalize(st);
    exec("COMMIT");
  }

  // The peer's load: every sealed row read and opened into a fresh row.
  size_t sqliteLoad() {
    sqlite3_stmt* st = prepare("SELECT id, sn, slot, node, sealed FROM r ORDER BY slot");
    std::vector<TCashDiskOutRow> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      TCashDiskOutRow row;
      row.id = sqlite3_column_int(st, 0);
      row.sn = static_cast<uint64_t>(sqlite3_column_int64(st, 1));
      const int32_t slot = sqlite3_column_int(st, 2);
      row.node.assign(static_cast<const char*>(sqlite3_column_blob(st, 3)), static_cast<size_t>(sqlite3_column_bytes(st, 3)));
      // The associated data is rebuilt from the columns of this row. The blob pointers hold only
      // until the next step, so the row is opened before moving on.
      if (!cipher->open(CashDiskRowAad(kShop, kYear, kScene, slot, row.id, row.sn),
                        static_cast<const char*>(sqlite3_column_blob(st, 4)),
                        static_cast<size_t>(sqlite3_column_bytes(st, 4)), row.plain))
        throw std::runtime_error("peer open");
      out.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return out.size();
  }

  // The ceiling of a load: the same sealed rows opened from memory into fresh rows.
  size_t ceilingLoad() {
    std::vector<TCashDiskOutRow> out;
    out.reserve(sealed.size());
    for (const TSealedRow& r : sealed) {
      // The id, sn and node are copied as well, so the ceiling produces the same finished rows as
      // a real load.
      TCashDiskOutRow row{r.id, r.sn, r.node, {}};
      if (!cipher->open(r.aad, r.sealed.data(), r.sealed.size(), row.plain)) throw std::runtime_error("ceiling open");
      out.push_back(std::move(row));
    }
    return out.size();
  }

  // Sealing the changed rows in memory: the work a save cannot avoid.
  void ceilingSave(const std::vector<TCashDiskInRow>& batch) {
    for (size_t i = 0; i < batch.size(); ++i)
      if (batch[i].writeBlob)
        benchmark::DoNotOptimize(cipher->seal(
            CashDiskRowAad(kShop, kYear, kScene, static_cast<int32_t>(i), batch[i].id, batch[i].sn), batch[i].plain));
  }

  // The next batch: `changed` rows get new content, the rest are named unchanged.
  std::vector<TCashDiskInRow> next(size_t changed) {
    // A new version for every batch, so changed rows never repeat the content of the batch before.
    ++version;
    // Starts from the rows as first built, which stay untouched. With changed = 1 and 100 rows, id
    // 1 gets a new payload of the same size and the other 99 go out with empty plain and node.
    std::vector<TCashDiskInRow> batch = rows;
    for (size_t i = 0; i < batch.size(); ++i) {
      batch[i].writeBlob = i < changed;
      if (i < changed) batch[i].plain = Payload(batch[i].id, version, batch[i].plain.size());
      else batch[i].plain.clear(), batch[i].node.clear();
    }
    return batch;
  }
};

// Per-iteration timings of the store and its peers; ratios are medians of per-iteration ratios.
struct TTimings {
  // One entry per iteration in each list; the same index means the same iteration, which report
  // relies on.
  std::vector<double> store, sqlite, ceiling;
  void report(benchmark::State& state) {
    std::vector<double> vsSqlite, vsCeiling;
    for (size_t i = 0; i < store.size(); ++i) {
      // A store time of 2 ms against 4 ms gives 0.5, so a value below 1 means the store was
      // faster.
      vsSqlite.push_back(store[i] / sqlite[i]);
      vsCeiling.push_back(store[i] / ceiling[i]);
    }
    state.counters["store_vs_sqlite"] = Median(vsSqlite);
    state.counters["store_vs_ceiling"] = Median(vsCeiling);
    state.counters["sqlite_ms"] = Median(sqlite) * 1e3;
    state.counters["timings"] = static_cast<double>(store.size());
  }
};

void Setup() {
  // The static makes this run once per process, however many benchmarks call Setup. It has to come
  // before a fixture is built, as the constructor already saves and fetches a key.
  static bool done = [] {
    CashDiskSetMachineSecretForTest(std::string("bench-machine"));
    return true;
  }();
  (void)done;
}

void RunSave(benchmark::State& state, bool all) {
  Setup();
  TFixture f(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  TCountingOps ops;
  // Installed after the fixture's first save, so only the syncs of the timed saves are counted.
  D05SetFileOpsForTest(&ops);
  TTimings t;
  for (auto _ : state) {
    // The batch is built outside the timed part, and the store and both peers get the same one.
    auto batch = f.next(all ? f.rows.size() : 1);
    const double s = SecondsOf([&] {
      if (!CashDiskSave(f.P, kShop, kYear, kScene, 1, kNode, batch).ok) state.SkipWithError("save failed");
    });
    // Only the store's time is reported as the iteration's time; the peers' times go into the
    // ratios.
    state.SetIterationTime(s);
    t.store.push_back(s);
    t.sqlite.push_back(SecondsOf([&] { f.sqliteSave(batch); }));
    t.ceiling.push_back(SecondsOf([&] { f.ceilingSave(batch); }));
  }
  // ops is a local, so the store must let go of it before this function returns.
  D05SetFileOpsForTest(nullptr);
  // An average over all iterations: 40 syncs in 10 saves gives 4.
  state.counters["fsyncs_per_save"] = static_cast<double>(ops.syncs.load()) / static_cast<double>(t.store.size());
  t.report(state);
}

void BM_DiskSaveOneChanged(benchmark::State& state) { RunSave(state, false); }
void BM_DiskSaveAllChanged(benchmark::State& state) { RunSave(state, true); }

void BM_DiskLoad(benchmark::State& state) {
  Setup();
  TFixture f(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  TTimings t;
  for (auto _ : state) {
    const double s = SecondsOf([&] {
      TCashDiskLoadResult r = CashDiskLoadAll(f.P, kShop, kYear, kScene, kNode);
      // The row count is compared with the fixture's own reading of the file, so a load that
      // dropped rows is not timed as a fast one.
      if (!r.ok || r.rows.size() != f.sealed.size()) state.SkipWithError("load failed");
    });
    state.SetIterationTime(s);
    t.store.push_back(s);
    t.sqlite.push_back(SecondsOf([&] { benchmark::DoNotOptimize(f.sqliteLoad()); }));
    t.ceiling.push_back(SecondsOf([&] { benchmark::DoNotOptimize(f.ceilingLoad()); }));
  }
  t.report(state);
}

void Sizes(benchmark::internal::Benchmark* b) {
  // Each pair is the number of rows and the bytes per row; the last, 50 rows of 65536, is about
  // 3.3 MB of plain data.
  b->Args({100, 200})->Args({1000, 200})->Args({100, 4096})->Args({1000, 4096})->Args({50, 65536});
  // Manual time is needed because the loop body runs the peers too, and its own duration would
  // include them.
  b->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DiskSaveOneChanged)->Apply(Sizes);
BENCHMARK(BM_DiskSaveAllChanged)->Apply(Sizes);
BENCHMARK(BM_DiskLoad)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
