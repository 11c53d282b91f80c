// The slot-file store beside SQLite (rows as blobs, WAL, synchronous=FULL, one transaction per
// save) and beside the ceiling of sealing the same payloads in memory (AES-256-GCM + liblz4).
// Each benchmark times the store and reports the others as ratios; fsyncs per save as a counter.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cache/disk/disk_fileops.h"
#include "cache/disk/disk_format.h"
#include "cache/disk/disk_key.h"
#include "cache/disk/disk_read.h"
#include "cache/disk/disk_save.h"

namespace {

constexpr int32_t kShop = 1, kNode = 288;
constexpr uint16_t kYear = 2026, kScene = 61;

// Counts the fsyncs of files and folders.
class TCountingOps final : public TD05FileOps {
 public:
  std::atomic<int64_t> syncs{0};
  class TFile final : public TD05File {
   public:
    TFile(TCountingOps& o, std::unique_ptr<TD05File> f) : TD05File(f->path()), o_(o), f_(std::move(f)) {}
    size_t readAt(int64_t off, void* b, size_t n) override { return f_->readAt(off, b, n); }
    size_t writeAt(int64_t off, const void* b, size_t n) override { return f_->writeAt(off, b, n); }
    int64_t length() override { return f_->length(); }
    void flush() override {
      ++o_.syncs;
      f_->flush();
    }

   private:
    TCountingOps& o_;
    std::unique_ptr<TD05File> f_;
  };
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

std::string Payload(int id, int version, size_t size) {
  std::string s;
  while (s.size() < size)
    s += "{\"id\":" + std::to_string(id) + ",\"v\":" + std::to_string(version) + ",\"摘要\":\"收到货款\",\"金额\":" +
         std::to_string((id * 7919 + version * 104729) % 1000003) + "},";
  s.resize(size);
  return s;
}

struct TFixture {
  std::string dir, P;
  std::vector<TCashDiskInRow> rows;
  sqlite3* db = nullptr;
  int version = 0;
  TFixture(int n, size_t size) {
    char tmpl[] = "/tmp/qh-bench-XXXXXX";
    dir = std::string(::mkdtemp(tmpl)) + "/";
    P = dir + "store.cdd";
    for (int i = 1; i <= n; ++i)
      rows.push_back({i, uint64_t(i), true, true, std::string(kNode, static_cast<char>(i)), Payload(i, 0, size)});
    CashDiskSave(P, kShop, kYear, kScene, 1, kNode, rows);
    sqlite3_open((dir + "peer.db").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE r(id INTEGER PRIMARY KEY, sn INTEGER, node BLOB, plain BLOB);",
                 nullptr, nullptr, nullptr);
    sqliteSave(rows);
  }
  ~TFixture() {
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
  }
  void sqliteSave(const std::vector<TCashDiskInRow>& batch) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO r VALUES(?,?,?,?)", -1, &st, nullptr);
    for (const auto& r : batch) {
      if (!r.writeBlob) continue;
      sqlite3_bind_int(st, 1, r.id);
      sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(r.sn));
      sqlite3_bind_blob(st, 3, r.node.data(), static_cast<int>(r.node.size()), SQLITE_STATIC);
      sqlite3_bind_blob(st, 4, r.plain.data(), static_cast<int>(r.plain.size()), SQLITE_STATIC);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  size_t sqliteLoad() {
    sqlite3_stmt* st = nullptr;
    size_t bytes = 0;
    sqlite3_prepare_v2(db, "SELECT id, sn, node, plain FROM r ORDER BY id", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) bytes += static_cast<size_t>(sqlite3_column_bytes(st, 3));
    sqlite3_finalize(st);
    return bytes;
  }
  // The next batch: `changed` rows get new content, the rest are named unchanged.
  std::vector<TCashDiskInRow> next(size_t changed) {
    ++version;
    std::vector<TCashDiskInRow> batch = rows;
    for (size_t i = 0; i < batch.size(); ++i) {
      batch[i].writeBlob = i < changed;
      if (i < changed) batch[i].plain = Payload(batch[i].id, version, batch[i].plain.size());
      else batch[i].plain.clear(), batch[i].node.clear();
    }
    return batch;
  }
};

// Sealing (or opening) every payload in memory: the work a save of all rows cannot avoid.
double CeilingSeconds(const std::vector<TCashDiskInRow>& rows, bool open) {
  const auto t0 = std::chrono::steady_clock::now();
  const unsigned char key[32] = {1}, iv[12] = {2};
  std::vector<char> packed, sealed, back;
  for (const auto& r : rows) {
    packed.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(r.plain.size()))));
    int n = LZ4_compress_default(r.plain.data(), packed.data(), static_cast<int>(r.plain.size()),
                                 static_cast<int>(packed.size()));
    sealed.resize(static_cast<size_t>(n) + 16);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key, iv);
    EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(sealed.data()), &len,
                      reinterpret_cast<const unsigned char*>(packed.data()), n);
    EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char*>(sealed.data()) + len, &len);
    EVP_CIPHER_CTX_free(c);
    if (open) {
      back.resize(r.plain.size());
      benchmark::DoNotOptimize(LZ4_decompress_safe(packed.data(), back.data(), n, static_cast<int>(back.size())));
    }
    benchmark::DoNotOptimize(sealed.data());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Setup() {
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
  D05SetFileOpsForTest(&ops);
  double store = 0, peer = 0, ceiling = 0;
  int64_t saves = 0;
  for (auto _ : state) {
    auto batch = f.next(all ? f.rows.size() : 1);
    const double s = Seconds([&] {
      if (!CashDiskSave(f.P, kShop, kYear, kScene, 1, kNode, batch).ok) state.SkipWithError("save failed");
    });
    state.SetIterationTime(s);
    store += s;
    peer += Seconds([&] { f.sqliteSave(batch); });
    std::vector<TCashDiskInRow> written;
    for (const auto& r : batch)
      if (r.writeBlob) written.push_back(r);
    ceiling += CeilingSeconds(written, false);
    ++saves;
  }
  D05SetFileOpsForTest(nullptr);
  state.counters["fsyncs_per_save"] = static_cast<double>(ops.syncs.load()) / static_cast<double>(saves);
  state.counters["store_vs_sqlite"] = store / peer;
  state.counters["store_vs_ceiling"] = store / ceiling;
}

void BM_DiskSaveOneChanged(benchmark::State& state) { RunSave(state, false); }
void BM_DiskSaveAllChanged(benchmark::State& state) { RunSave(state, true); }

void BM_DiskLoad(benchmark::State& state) {
  Setup();
  TFixture f(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  double store = 0, peer = 0, ceiling = 0;
  for (auto _ : state) {
    const double s = Seconds([&] {
      if (!CashDiskLoadAll(f.P, kShop, kYear, kScene, kNode).ok) state.SkipWithError("load failed");
    });
    state.SetIterationTime(s);
    store += s;
    peer += Seconds([&] { benchmark::DoNotOptimize(f.sqliteLoad()); });
    ceiling += CeilingSeconds(f.rows, true);
  }
  state.counters["store_vs_sqlite"] = store / peer;
  state.counters["store_vs_ceiling"] = store / ceiling;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({100, 200})->Args({1000, 200})->Args({100, 4096})->Args({1000, 4096})->Args({50, 65536});
  b->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DiskSaveOneChanged)->Apply(Sizes);
BENCHMARK(BM_DiskSaveAllChanged)->Apply(Sizes);
BENCHMARK(BM_DiskLoad)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
