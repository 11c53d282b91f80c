// The page-file cache and the download by id against the plainest way to move the same bytes
// (ratio: ours over the reference; 1.0 = as fast). Files go to a folder in /dev/shm, so that
// the disk does not decide the result.
//  - A 256 MiB download assembled from 40 KiB piece messages, against memcpy of the pieces into
//    one buffer and one write: copying the job or its piece list per message would show here.
//  - Opening a page of 1,000 cached 2 KiB includes, against appending the same texts.
//  - Saving and loading "webhtml.db" of 2,000 pages of 20 KiB, against write/read of as many bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "bench/bench_timing.h"
#include "bench/net_bench_util.h"
#include "net/file_transfer.h"
#include "net/net_hooks.h"
#include "net/web_file_info.h"
#include "runtime/log.h"
#include "runtime/workspace.h"

namespace {

// A workspace of its own on tmpfs for the life of the program.
struct TBenchWorkspace {
  std::string root;
  TBenchWorkspace() {
    // mkdtemp replaces the X's inside tmpl itself, so tmpl holds the real folder name when it is
    // read after the call. root ends in a slash, and file names are appended to it directly.
    std::string tmpl = (std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/qh-bench-XXXXXX");
    root = ::mkdtemp(tmpl.data()) ? tmpl + "/" : "/tmp/";
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    ForceDirectories(WorkspaceFolder() + "data");
    SetLogSinkForTest([](std::string_view, std::string_view, uint8_t) {});
  }
  ~TBenchWorkspace() {
    // With an error code remove_all reports a failure instead of throwing, which would end the
    // program from inside a destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// Built on the first call and kept until the program ends. Each benchmark calls it before anything
// else, so that the folder and the environment variable are in place before a cache or download
// path is made.
TBenchWorkspace& workspace() {
  static TBenchWorkspace w;
  return w;
}

// Replaces the whole file. write() may take fewer bytes than offered, so the loop moves on by what
// was taken; an error or a zero result ends it and leaves the file short.
void writeFile(const std::string& path, const char* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) break;
    data += n;
    size -= std::size_t(n);
  }
  ::close(fd);
}

std::string readFile(const std::string& path) {
  // The buffer gets its full size first, so the reads need no growing; file_size throws if the
  // file does not exist, and a read that stops early leaves zero bytes at the end.
  std::string out(std::filesystem::file_size(path), '\0');
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += std::size_t(n);
  }
  ::close(fd);
  return out;
}

// Builds one message: type in byte 4, a and b as little-endian numbers at 10 and 14, data from 18
// on; bytes 0 to 3 stay zero. Type 2 is sent with the piece count in a, type 3 with the piece
// index in a and its size in b.
TBytes byIdMessage(uint8_t type, int32_t a, int32_t b, const uint8_t* data, std::size_t size) {
  TBytes m(18 + size, 0);
  m[4] = type;
  SetUInt32LE(m.data() + 5, 1);
  m[9] = 1;
  SetUInt32LE(m.data() + 10, uint32_t(a));
  SetUInt32LE(m.data() + 14, uint32_t(b));
  // The opening message has no data and passes a null pointer, which memcpy must not be given.
  if (size) std::memcpy(m.data() + 18, data, size);
  return m;
}

void BM_DownloadById256MiB(benchmark::State& state) {
  workspace();
  // Gives every id the same file name, so each run writes to the same target. It is cleared at the
  // end, so that the hook does not outlive this benchmark.
  NetHooks().getPlusPathFileName = [](int32_t) { return std::string("bench.wqf"); };
  constexpr std::size_t kTotal = std::size_t(256) << 20;
  const int32_t count = FilePieceCount(int64_t(kTotal));
  std::vector<TBytes> messages;
  messages.push_back(byIdMessage(2, count, 0, nullptr, 0));
  TBytes data(kFilePieceSize);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
  for (int32_t i = 0; i < count; ++i) {
    // The last piece is the remainder: 256 MiB in 40 KiB pieces makes 6,554 pieces, the last one
    // of 24 KiB.
    const std::size_t size = std::min<std::size_t>(kFilePieceSize, kTotal - std::size_t(i) * kFilePieceSize);
    messages.push_back(byIdMessage(3, i, int32_t(size), data.data(), size));
  }
  auto ours = [&] {
    bool ok = false;
    // A new job for every replay of the messages. The callback refers to the local ok, so it must
    // not be called after this lambda has returned.
    addDownloadJobForTest(1, 1, [&](const std::string& error) { ok = error.empty(); });
    for (const TBytes& m : messages) downFileFromServerPieces(m);
    benchmark::DoNotOptimize(ok);
  };
  const std::string reference = workspace().root + "reference.bin";
  auto floor = [&] {
    std::string joined(kTotal, '\0');
    std::size_t at = 0;
    // Starts at 1 because message 0 only announces the piece count; the data of the others begins
    // after the 18-byte header.
    for (std::size_t k = 1; k < messages.size(); ++k) {
      std::memcpy(joined.data() + at, messages[k].data() + 18, messages[k].size() - 18);
      at += messages[k].size() - 18;
    }
    writeFile(reference, joined.data(), joined.size());
  };
  for (auto _ : state) ours();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
  state.counters["ratio_vs_memcpy_write"] = SecondsOf(ours, 2) / SecondsOf(floor, 2);
  NetHooks().getPlusPathFileName = nullptr;
}

// Pages "p0.html" … cached with the given texts, filled through the reply path.
void fillPages(TWebFileInfo& info, const std::vector<std::pair<std::string, std::string>>& pages) {
  // The stub stands in for sending a request; the replies are handed over by the loop below, and
  // the stub is removed at the end.
  TWebFileInfo::SetGetWebFileSenderForTest([](const std::string&) { return true; });
  std::string announce;
  // One entry per page, such as "Tp0.html|C1;", and all of them are passed on before the first
  // page is opened.
  for (auto& [name, text] : pages) announce += "T" + name + "|C1;";
  info.updateWebVersionInfo(announce, false);
  for (auto& [name, text] : pages) {
    info.openHtml(name, 0, nullptr);
    // The generation is read after openHtml, so the reply belongs to the opening just made; each
    // page has to be opened and answered before the next.
    info.getWebFileReply(info.openingGeneration(), name, "0|1|___|" + text);
  }
  TWebFileInfo::SetGetWebFileSenderForTest(nullptr);
}

void BM_OpenPageOf1000CachedIncludes(benchmark::State& state) {
  workspace();
  auto info = TWebFileInfo::Create("bench_open", false);
  info->LoadFromCash();
  std::vector<std::pair<std::string, std::string>> pages;
  std::string main;
  for (int i = 0; i < 1000; ++i) {
    pages.emplace_back("inc" + std::to_string(i) + ".html", MixedJsonText(2048));
    main += "<div><include inc" + std::to_string(i) + ".html></div>";
  }
  // Last in the list, so the 1,000 includes have had their replies before the page that names them
  // is opened.
  pages.emplace_back("main.html", main);
  fillPages(*info, pages);
  std::size_t size = 0;
  auto ours = [&] {
    // size is set by the callback and then gives the bytes per iteration, the length of the page
    // with its includes filled in.
    info->openHtml("main.html", 0, [&](const std::string& code) { size = code.size(); });
    benchmark::DoNotOptimize(size);
  };
  auto floor = [&] {
    std::string out;
    // Appends what main.html becomes once each include is replaced by its text; the bound of 1,000
    // leaves out main.html itself, the last entry.
    for (int i = 0; i < 1000; ++i) {
      out.append("<div>");
      out.append(pages[std::size_t(i)].second);
      out.append("</div>");
    }
    benchmark::DoNotOptimize(out.data());
  };
  for (auto _ : state) ours();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
  state.counters["ratio_vs_append"] = SecondsOf(ours, 20) / SecondsOf(floor, 20);
}

// About 39 MiB of page text, filled in through fillPages. The load comes before the filling, so
// the pages set here are the last to go in.
std::shared_ptr<TWebFileInfo> bigCache() {
  auto info = TWebFileInfo::Create("webhtml", true);
  info->LoadFromCash();
  std::vector<std::pair<std::string, std::string>> pages;
  for (int i = 0; i < 2000; ++i) pages.emplace_back("p" + std::to_string(i) + ".html", MixedJsonText(20480));
  fillPages(*info, pages);
  return info;
}

void BM_SaveWebCacheOf2000Pages(benchmark::State& state) {
  workspace();
  auto info = bigCache();
  const std::string path = info->cacheFilePath(), reference = workspace().root + "reference.db";
  auto ours = [&] { benchmark::DoNotOptimize(info->saveNow()); };
  // One save ahead of the loop, so that the file exists and its size is known; the floor then
  // writes exactly as many bytes.
  ours();
  const std::size_t size = std::filesystem::file_size(path);
  const std::string same(size, 'x');
  for (auto _ : state) ours();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
  state.counters["ratio_vs_write"] =
      SecondsOf(ours, 3) / SecondsOf([&] { writeFile(reference, same.data(), same.size()); }, 3);
}

void BM_LoadWebCacheOf2000Pages(benchmark::State& state) {
  workspace();
  auto info = bigCache();
  const std::string path = info->cacheFilePath();
  const std::string bytes = info->saveToBytes();
  // Puts the file in place without saveNow, so this benchmark does not depend on the save
  // benchmark having run.
  writeFile(path, bytes.data(), bytes.size());
  auto ours = [&] { info->LoadFromCash(); };
  for (auto _ : state) ours();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["ratio_vs_read"] =
      SecondsOf(ours, 3) / SecondsOf([&] { benchmark::DoNotOptimize(readFile(path).size()); }, 3);
}

// Fixed at three iterations because a single run moves so much data. Without a fixed number, as
// for the include benchmark, the library may call the whole function several times while it looks
// for a count, and the setup is repeated each time.
BENCHMARK(BM_DownloadById256MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenPageOf1000CachedIncludes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWebCacheOf2000Pages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadWebCacheOf2000Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
