// A failed write told in the user's words, judged against the disk, and a path cut to fit a line.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "runtime/file_failure.h"
#include "runtime/utf.h"
#include "support/temp_dir.h"

namespace {

TEST(FileFailure, ReasonsByErrorAndDisk) {
  TTempDir dir;
  const std::string there = dir.file("there.pdf"), absent = dir.file("absent.pdf");
  std::ofstream(there) << "x";
  const struct {
    int code;
    std::string path, want;
  } cases[] = {
      {EACCES, absent, "文件夹不可写（权限不足）"},
      {EPERM, "/sys/x.pdf", "文件夹不可写（权限不足）"},
      // The folder takes files: the file itself refused.
      {EACCES, there, "文件已存在且无法替换"},
      {EBUSY, there, "文件已存在且无法替换"},
      {EBUSY, absent, "文件正被占用"},
      {EROFS, absent, "文件夹在只读的磁盘上"},
      {ENAMETOOLONG, absent, "文件名太长"},
      {ENOSPC, there, "磁盘已满"},
      {ENOENT, dir.file("gone/x.pdf"), "文件夹不存在"},
      {ENOTDIR, there + "/x.pdf", "文件夹不存在"},
      {EISDIR, absent, "已有同名的文件夹"},
      {EXDEV, absent, "无法写入文件（错误码 " + std::to_string(EXDEV) + "）"},
  };
  for (const auto& c : cases) EXPECT_EQ(fileWriteFailureReason(c.code, c.path), c.want) << c.code << " " << c.path;
  EXPECT_FALSE(fileExistsAndCannotBeReplaced(EACCES, "/sys/kernel")) << "a folder is not the file";
}

TEST(FileFailure, ShortPaths) {
  const struct {
    std::string path;
    size_t max;
    std::string want;
  } cases[] = {
      {"/home/a/x.pdf", 32, "/home/a/x.pdf"},
      {"/home/user/青禾簿/导出/二〇二四年/资产负债表 只读.pdf", 20, "…/二〇二四年/资产负债表 只读.pdf"},
      {"/home/user/exports/2024/balance.pdf", 20, "…/2024/balance.pdf"},
      // A name longer than the room: its end, never half a character.
      {"/d/" + std::string(10, 'a') + "资产负债表资产负债表.pdf", 10, "…/产负债表.pdf"},
  };
  for (const auto& c : cases) {
    const std::string got = shortPathText(c.path, c.max);
    EXPECT_EQ(got, c.want) << c.path;
    EXPECT_LE(utf8Length(got), c.max) << got;
  }
}

}  // namespace
