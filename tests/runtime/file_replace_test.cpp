/*
 * Checks the permission bits that ReplaceFileDurably leaves on new and replaced files, with the
 * umask set by the test and restored at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "runtime/file_replace.h"
#include "support/temp_dir.h"

namespace {
mode_t modeOf(const std::string& path) {
  // A failed stat gives 0, which matches none of the expected modes.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
}  // namespace

TEST(FileReplace, Modes) {
  TTempDir dir;
  // A known mask makes 0644 predictable, whatever the caller's environment.
  const mode_t savedMask = ::umask(022);
  const std::string settings = dir.file("setup.data"), document = dir.file("book.xlsx");
  ASSERT_EQ(ReplaceFileDurably(settings, "a"), "");
  EXPECT_EQ(modeOf(settings), 0600u);
  ASSERT_EQ(ReplaceFileDurably(document, "b", rfm_document), "");
  EXPECT_EQ(modeOf(document), 0644u);  // 0666 less the umask
  ::chmod(document.c_str(), 0640);
  ASSERT_EQ(ReplaceFileDurably(document, "c", rfm_document), "");
  EXPECT_EQ(modeOf(document), 0640u);  // the replaced file's mode
  EXPECT_EQ(ReadWholeFile(document), "c");
  ::umask(077);
  ASSERT_EQ(ReplaceFileDurably(dir.file("other.xlsx"), "d", rfm_document), "");
  EXPECT_EQ(modeOf(dir.file("other.xlsx")), 0600u);
  ::umask(savedMask);
}
