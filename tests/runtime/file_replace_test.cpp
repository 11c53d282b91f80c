// Durable file replacement, whole and streamed: the target changes only on commit, and
// every failure leaves it as it was with no temporary file beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "runtime/file_replace.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// Fails every write once `limit` bytes have gone through, as a full disk does.
struct TFailingWrites {
  explicit TFailingWrites(uint64_t limit) {
    SetFileReplaceWriteForTest([this, limit](int fd, const void* data, std::size_t n) -> ssize_t {
      if (Written >= limit) {
        errno = ENOSPC;
        return -1;
      }
      const std::size_t take = std::min<uint64_t>(n, limit - Written);
      const ssize_t done = ::write(fd, data, take);
      if (done > 0) Written += static_cast<uint64_t>(done);
      return done;
    });
  }
  ~TFailingWrites() { SetFileReplaceWriteForTest(nullptr); }
  uint64_t Written = 0;
};

}  // namespace

TEST(FileReplace, ModesOfTheNewFile) {
  TTempDir dir;
  const std::string settings = dir.file("setup.data"), doc = dir.file("账簿.pdf"), fresh = dir.file("new.pdf");
  WriteWholeFile(settings, "old");
  ::chmod(settings.c_str(), 0644);
  EXPECT_EQ(ReplaceFileDurably(settings, "new"), "");
  EXPECT_EQ(ModeOf(settings), 0600u);

  WriteWholeFile(doc, "old");
  ::chmod(doc.c_str(), 0640);
  EXPECT_EQ(ReplaceFileDurably(doc, "new", rfm_document), "");
  EXPECT_EQ(ModeOf(doc), 0640u);
  EXPECT_EQ(ReadWholeFile(doc), "new");

  const mode_t mask = ::umask(027);
  EXPECT_EQ(ReplaceFileDurably(fresh, "x", rfm_document), "");
  ::umask(mask);
  EXPECT_EQ(ModeOf(fresh), 0640u);
}

TEST(FileReplace, StreamedPiecesReplaceTheTargetOnlyOnCommit) {
  TTempDir dir;
  const std::string target = dir.file("ledger.pdf");
  WriteWholeFile(target, "the user's old file");
  std::string expected;
  {
    TDurableFileWriter w;
    ASSERT_EQ(w.Begin(target, rfm_document), "");
    // Small pieces collect in the buffer; a piece larger than it goes straight through.
    for (const std::size_t n : {std::size_t(1), std::size_t(5000), std::size_t(200000), std::size_t(70000), std::size_t(3)}) {
      const std::string piece(n, static_cast<char>('a' + expected.size() % 26));
      ASSERT_EQ(w.Write(piece), "");
      expected += piece;
      EXPECT_EQ(w.Position(), expected.size());
    }
    EXPECT_EQ(ReadWholeFile(target), "the user's old file");
    EXPECT_EQ(FolderEntries(dir.path()).size(), 2u);  // the target and the temporary file
    ASSERT_EQ(w.Commit(), "");
    EXPECT_FALSE(w.IsOpen());
  }
  EXPECT_EQ(ReadWholeFile(target), expected);
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"ledger.pdf"});
}

TEST(FileReplace, EveryFailureLeavesTheTargetAndNoTemporaryFile) {
  TTempDir dir;
  const std::string target = dir.file("ledger.pdf");
  WriteWholeFile(target, "the user's old file");
  const auto untouched = [&] {
    EXPECT_EQ(ReadWholeFile(target), "the user's old file");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"ledger.pdf"});
  };
  {  // abandoned on purpose, then by the destructor
    TDurableFileWriter w;
    ASSERT_EQ(w.Begin(target), "");
    ASSERT_EQ(w.Write(std::string(100000, 'x')), "");
    w.Abandon();
    untouched();
    ASSERT_EQ(w.Begin(target), "");
    ASSERT_EQ(w.Write("partial"), "");
  }
  untouched();
  {  // the disk fills halfway through a large file
    TFailingWrites full(150000);
    TDurableFileWriter w;
    ASSERT_EQ(w.Begin(target, rfm_document), "");
    std::string err;
    for (int i = 0; i < 10 && err.empty(); ++i) err = w.Write(std::string(40000, 'y'));
    EXPECT_EQ(err, std::string("写入失败: ") + std::strerror(ENOSPC));
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(full.Written, 150000u);
    untouched();
    EXPECT_NE(w.Write("more"), "");
    EXPECT_NE(w.Commit(), "");
    untouched();
  }
  {  // the whole-bytes form fails the same way, also when the failure comes at commit
    TFailingWrites full(10);
    EXPECT_EQ(ReplaceFileDurably(target, "twenty bytes of text"), std::string("写入失败: ") + std::strerror(ENOSPC));
    untouched();
  }
  EXPECT_EQ(ReplaceFileDurably(dir.file("missing/x.pdf"), "x").rfind("创建临时文件失败: ", 0), 0u);
  untouched();
}
