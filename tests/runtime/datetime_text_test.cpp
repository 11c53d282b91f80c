/*
 * Checks date-time text clean-up and strict parsing, cursor names, image type and date stamp of
 * files, and the MD5 helpers. Most tests walk a table of inputs and expected results. Date-time
 * clean-up fills gaps from the current time, so those cases run under a fixture with a frozen
 * clock. The file tests write real files into a temporary folder, and the date stamp test also
 * switches the process to UTC and puts the zone back at its end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "runtime/cursor_names.h"
#include "runtime/datetime_text.h"
#include "runtime/digest.h"
#include "runtime/file_info.h"
#include "support/temp_dir.h"

namespace {
// Freezes now at 7 March 2026, 09:15:30.
class FrozenNow : public ::testing::Test {
 protected:
  void SetUp() override { SetNowForTest([] { return EncodeDateTime(2026, 3, 7, 9, 15, 30); }); }
  // The replaced clock is shared by the process, so it is removed for the tests that follow.
  void TearDown() override { SetNowForTest(nullptr); }
};
}  // namespace

TEST_F(FrozenNow, NormalizeDateTimeText) {
  // Parts that cannot be used come from the frozen now: 2024-1 takes day 7 and 09:15:30, year 24
  // becomes 2026, month 13 becomes 3. A time that is given stays as written, so 8:00 is not
  // padded. Without a space before 10时, both the day and the time are taken from now.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2024年1月5日", "2024-01-05 09:15:30"},
      {"2024年1月5日 10时30分", "2024-01-05 10:30"},
      {"2024年1月5日 10时30分20秒", "2024-01-05 10:30:20"},
      {"2024年1月5日10时30分", "2024-01-07 09:15:30"},
      {"2024-1", "2024-01-07 09:15:30"},
      {"10:30", "2026-03-07 10:30"},
      {"24/1/5 8:00", "2026-01-05 8:00"},
      {"2024-13-45 10:00", "2024-03-45 10:00"},
      {"1-15 10:00", "1-15 10:00"},
      {"", "2026-03-07 09:15:30"},
      {"  ", "2026-03-07 09:15:30"},
      {"2024-02-03  12:00", "2024-02-03 12:00"},
      {"3500-1-2", "3500-01-02 09:15:30"},
      {"2024-1-2-3 5:00", "2026-03-07 5:00"},
      {"abc", "2026-03-07 09:15:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeDateTimeText(c.in, DateSeparator), c.out) << c.in;
  EXPECT_EQ(normalizeDateTimeText("2024-1-5", "/"), "2024/01/05 09:15:30");
}

TEST(ParseDateTimeDef, StrictCanonicalForm) {
  // None of the valid inputs gives this value, so getting it back proves the fallback was used.
  const TDateTime def = -12345;
  EXPECT_EQ(parseDateTimeDef("2024-01-05 10:30:00", def), EncodeDateTime(2024, 1, 5, 10, 30, 0));
  // The characters between the date fields are free, but each must be exactly one character; 年
  // counts as one despite its three UTF-8 bytes.
  EXPECT_EQ(parseDateTimeDef("2024x01y05z10:30:00", def), EncodeDateTime(2024, 1, 5, 10, 30, 0));
  EXPECT_EQ(parseDateTimeDef("2024年01月05 10:30:00", def), EncodeDateTime(2024, 1, 5, 10, 30, 0));
  for (const char* bad : {"2024-01-05 10:30", "1900-01-01 00:00:00", "2024-04-31 00:00:00", "2024-01-05 24:00:00",
                          "2023-02-29 00:00:00", "3000-01-01 00:00:00", "2024-01-05 10:30:0x", "2024-01--5 10:30:00",
                          "2024-01-05 10:30:000", ""})
    EXPECT_EQ(parseDateTimeDef(bad, def), def) << bad;
}

TEST(CursorNames, BothWays) {
  // Case and a leading cr do not matter, and several names may share a code. Unknown names give 0.
  struct Case {
    const char* name;
    int16_t code;
  } cases[] = {
      {"pointer", -21}, {"HandPoint", -21}, {"crHandPoint", -21}, {"sizeall", -22}, {"crsize", -22}, {"hand", 0},
      {"cesizewe", 0},  {"", 0},            {"ibeam", -4},        {"none", -1},     {"crno", -18},
  };
  for (const auto& c : cases) EXPECT_EQ(cursorNameToValue(c.name), c.code) << c.name;
  EXPECT_EQ(cursorValueToName(-9), "cesizewe");
  EXPECT_EQ(cursorValueToName(-22), "crsizeall");
  EXPECT_EQ(cursorValueToName(-21), "crhandpoint");
  EXPECT_EQ(cursorValueToName(-1), "crnone");
  EXPECT_EQ(cursorValueToName(-5), "");
  EXPECT_EQ(cursorValueToName(0), "");
  // Every named code other than the one-way names reads back to itself.
  for (int16_t code = -22; code <= -1; ++code) {
    const std::string name = cursorValueToName(code);
    // Names beginning with ce, such as cesizewe for -9, read back as 0, so they are left out along
    // with codes that have no name.
    if (!name.empty() && name.rfind("ce", 0) != 0) {
      EXPECT_EQ(cursorNameToValue(name), code) << name;
    }
  }
}

TEST(FileInfo, ImageTypeBySignature) {
  TTempDir dir;
  struct Case {
    const char* name;
    // Signatures that hold a zero byte are built with an explicit length, since a plain literal
    // would end there.
    std::string bytes;
    uint8_t type;
  } cases[] = {
      {"a.png", std::string("\x89PNG\r\n\x1A\n", 8) + "rest", kImagePng},
      {"a.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10JF", 8), kImageJpeg},
      {"short.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10J", 7), kImageNone},
      {"a.bmp", "BM123456", kImageBmp},
      {"a.gif", "GIF89a..", kImageGif},
      {"a.txt", "hello world", kImageNone},
      {"empty", "", kImageNone},
  };
  for (const auto& c : cases) {
    WriteWholeFile(dir.file(c.name), c.bytes);
    EXPECT_EQ(getImageFileType(dir.file(c.name)), c.type) << c.name;
  }
  EXPECT_EQ(getImageFileType(dir.file("missing.png")), kImageNone);
  EXPECT_EQ(getImageFileType(dir.path()), kImageNone);
  // Root can open a file whatever its mode, so the refusal can be tested just for other users.
  if (geteuid() != 0) {
    WriteWholeFile(dir.file("locked.png"), "BM123456");
    chmod(dir.file("locked.png").c_str(), 0);
    EXPECT_THROW(getImageFileType(dir.file("locked.png")), EFileOpenError);
  }
}

TEST(FileInfo, DateStampIsThePackedLocalWriteTime) {
  const char* oldTz = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer; later oldTz is compared with null
  // only.
  const std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  TTempDir dir;
  const std::string f = dir.file("x.dat");
  WriteWholeFile(f, "x");
  utimbuf times{};
  times.actime = times.modtime = 1704112245;  // 2024-01-01 12:30:45 UTC
  ASSERT_EQ(utime(f.c_str(), &times), 0);
  // Year since 1980, month, day, hour, minute and half the seconds, from the top bit down: 2024
  // gives 44 and second 45 gives 22.
  const uint32_t expect = (44u << 25) | (1u << 21) | (1u << 16) | (12u << 11) | (30u << 5) | 22u;
  EXPECT_EQ(getFileDateText(f), std::to_string(static_cast<int32_t>(expect)));
  // 2100 - 1980 = 120 needs the seventh year bit, which is bit 31, the sign of the printed number.
  times.actime = times.modtime = 4102444800;  // 2100-01-01: the top bit makes it negative
  ASSERT_EQ(utime(f.c_str(), &times), 0);
  EXPECT_EQ(getFileDateText(f).front(), '-');
  times.actime = times.modtime = 0;  // 1970 cannot be packed
  ASSERT_EQ(utime(f.c_str(), &times), 0);
  EXPECT_EQ(getFileDateText(f), "");
  EXPECT_EQ(getFileDateText(dir.file("missing")), "");
  EXPECT_EQ(getFileDateText(""), "");
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(FileInfo, LocalAppDataDir) {
  TTempWorkspace ws;
  const std::string dir = getLocalAppDataDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(getDiskDriveList().empty());
}

TEST(Digest, Md5HexUpperCaseWithQuestionMarksOutsideAscii) {
  EXPECT_EQ(md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  // Each UTF-16 unit outside ASCII is hashed as one question mark.
  EXPECT_EQ(md5Hex("a青b"), md5Hex("a?b"));
  EXPECT_EQ(md5Hex("a😀b"), md5Hex("a??b"));  // two UTF-16 units
  EXPECT_EQ(getPasswordMd5("pw"), md5Hex("0573pw0381"));
  EXPECT_EQ(getPasswordMd5("密码"), md5Hex("0573??0381"));
}
