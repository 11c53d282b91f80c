// Whole-file reads: the bytes as they are on disk, a clear status for every refusal, and
// the size limit held also for a file whose size on disk says nothing (as in /proc); and the
// existence checks by kind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "runtime/file_info.h"
#include "runtime/file_read.h"
#include "support/temp_dir.h"

TEST(FileRead, ReadsTheWholeFileIntoEitherBuffer) {
  TTempDir dir;
  std::string content(200000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
  WriteWholeFile(dir.file("a.bin"), content);
  WriteWholeFile(dir.file("empty"), "");

  std::string text = "stale";
  EXPECT_TRUE(ReadFileBytes(dir.file("a.bin"), text).ok());
  EXPECT_EQ(text, content);
  std::vector<uint8_t> bytes{1, 2};
  EXPECT_TRUE(ReadFileBytes(dir.file("a.bin"), bytes, content.size()).ok());  // exactly at the limit
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
  EXPECT_TRUE(ReadFileBytes(dir.file("empty"), text, 0).ok());
  EXPECT_EQ(text, "");

  // Files whose size on disk is 0 are read to their end.
  EXPECT_TRUE(ReadFileBytes("/proc/self/status", text).ok());
  EXPECT_NE(text.find("Pid:"), std::string::npos);
}

TEST(FileRead, RefusalsLeaveTheBufferEmpty) {
  TTempDir dir;
  WriteWholeFile(dir.file("a.bin"), std::string(100, 'x'));
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  const struct {
    std::string path;
    uint64_t limit;
    TFileReadStatus status;
    int error;
  } cases[] = {
      {dir.file("missing"), kNoFileSizeLimit, frs_cannot_open, ENOENT},
      {dir.path(), kNoFileSizeLimit, frs_not_regular, 0},
      {dir.file("pipe"), kNoFileSizeLimit, frs_not_regular, 0},  // no writer: refused, not waited for
      {dir.file("a.bin"), 99, frs_too_large, 0},
      {"/proc/self/status", 10, frs_too_large, 0},  // caught while reading
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string text = "stale";
    TFileReadResult r = ReadFileBytes(c.path, text, c.limit);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(text, "");
    std::vector<uint8_t> bytes{1};
    r = ReadFileBytes(c.path, bytes, c.limit);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(bytes.empty());
  }
}

TEST(FileInfo, ExistenceByKind) {
  TTempDir dir;
  WriteWholeFile(dir.file("a.txt"), "x");
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  const struct {
    std::string path;
    bool any, file, folder;
  } cases[] = {
      {dir.file("a.txt"), true, true, false},
      {dir.path(), true, false, true},
      {dir.file("pipe"), true, false, false},
      {dir.file("missing"), false, false, false},
      {dir.file("a.txt/below"), false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathExists(c.path), c.any) << c.path;
    EXPECT_EQ(fileExists(c.path), c.file) << c.path;
    EXPECT_EQ(folderExists(c.path), c.folder) << c.path;
  }
}

TEST(FileInfo, SlashesTurnEveryWay) {
  EXPECT_EQ(slashPath("a\\b/c\\\\d"), "a/b/c//d");
  EXPECT_EQ(backslashPath("a/b\\c//d"), "a\\b\\c\\\\d");
  EXPECT_EQ(slashPath("账套\\凭证.png"), "账套/凭证.png");
  EXPECT_EQ(backslashPath(""), "");
}
