// The picture cache on files in the test's temporary folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/test_paths.h"
#include "page/model/canvas_text_safe.h"
#include "platform/picture_cache.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// Draws real image files from a temporary folder and judges the picture cache by the pixels that
// arrive and by the keys it reports. The usual path is to write a file, draw it through
// loadPictureFile onto a white surface and read pixels back, so white stands for "nothing drawn".
// The caches outlive a single test, which is why they are emptied before and after it. Changing a
// file between two draws tells a cached picture from a freshly decoded one.
class PictureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCanvasTextSafe();
    freePictureCaches();
  }
  void TearDown() override {
    // Undoes SetUp in reverse, so the pictures are released before the state made by
    // InitCanvasTextSafe goes away.
    freePictureCaches();
    FinalizeCanvasTextSafe();
  }

  std::string write(const std::string& name, int w, int h, QRgb colour, const char* format = "PNG") {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    const std::string path = dir.file(name);
    // The encoding follows format, not the ending of name, so "logo.png.part" can hold a PNG.
    EXPECT_TRUE(img.save(QString::fromStdString(path), format));
    return path;
  }
  static QImage surface() {
    QImage img(120, 120, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    return img;
  }
  // The colour drawn in the middle of a 40 x 30 area at (10, 10).
  static QRgb drawn(const std::string& path) {
    QImage target = surface();
    loadPictureFile(&target, nullptr, path, TDomStyleArea{10, 10, 40, 30});
    return target.pixel(30, 25);
  }
  static void setModified(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  static time_t modified(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtime;
  }
  static bool holds(const std::vector<std::string>& keys, const std::string& prefix) {
    // rfind from position 0 can match only at the start, so this is a starts-with test. A path is
    // passed with "|" behind it so that it cannot match a longer path.
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return k.rfind(prefix, 0) == 0; });
  }

  TTempDir dir;
};

TEST_F(PictureCacheTest, DrawsEveryPictureType) {
  const auto formats = QImageReader::supportedImageFormats();
  for (const char* f : {"png", "bmp", "jpeg", "jpg", "gif"}) EXPECT_TRUE(formats.contains(f)) << f;

  EXPECT_EQ(drawn(write("a.png", 40, 30, qRgb(200, 0, 0))), qRgb(200, 0, 0));
  EXPECT_EQ(drawn(write("a.bmp", 40, 30, qRgb(0, 200, 0), "BMP")), qRgb(0, 200, 0));
  const QRgb jpeg = drawn(write("a.jpg", 40, 30, qRgb(0, 0, 200), "JPEG"));
  // JPEG is lossy, so the channel errors are summed instead of compared exactly: (2, 1, 198) would
  // give 2 + 2 + 1 = 5.
  EXPECT_LT(std::abs(qBlue(jpeg) - 200) + qRed(jpeg) + qGreen(jpeg), 12);

  // 4 x 2 pixels: red, green, blue, white / black, yellow, cyan, magenta.
  const std::string gif = std::string(QhTestSourceDir()) + "/tests/fixtures/picture_4x2.gif";
  QImage target = surface();
  // The area has the picture's own size, so one source pixel meets one target pixel and no scaling
  // can blend the colours.
  loadPictureFile(&target, nullptr, gif, TDomStyleArea{0, 0, 4, 2});
  EXPECT_EQ(target.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(target.pixel(2, 0), qRgb(0, 0, 255));
  EXPECT_EQ(target.pixel(3, 1), qRgb(255, 0, 255));
}

TEST_F(PictureCacheTest, DrawsWithTheCallersPainterOrNotAtAll) {
  const std::string path = write("p.png", 40, 30, qRgb(10, 20, 30));
  QImage target = surface();
  {
    QPainter open(&target);
    loadPictureFile(&target, &open, path, TDomStyleArea{0, 0, 40, 30});
  }
  EXPECT_EQ(target.pixel(5, 5), qRgb(10, 20, 30));
  loadPictureFile(nullptr, nullptr, path, TDomStyleArea{0, 0, 40, 30});

  // A target someone else paints on cannot be opened a second time: nothing is drawn.
  QImage busy = surface();
  {
    QPainter other(&busy);
    loadPictureFile(&busy, nullptr, path, TDomStyleArea{0, 0, 40, 30});
  }
  EXPECT_EQ(busy, surface());
}

TEST_F(PictureCacheTest, UnusableFilesDrawNothing) {
  const std::string png = write("good.png", 40, 30, qRgb(1, 2, 3));
  const std::string bytes = ReadWholeFile(png);
  WriteWholeFile(dir.file("text.png"), "not a picture at all");
  WriteWholeFile(dir.file("empty.png"), "");
  WriteWholeFile(dir.file("truncated.png"), bytes.substr(0, bytes.size() / 2));
  // Eight bytes are just the PNG signature: the type can be recognised, but the size and the
  // pixels are absent.
  WriteWholeFile(dir.file("header-only.png"), bytes.substr(0, 8));
  std::filesystem::create_directory(dir.file("folder.png"));
  for (const char* name : {"text.png", "empty.png", "truncated.png", "header-only.png", "missing.png", "folder.png"}) {
    EXPECT_EQ(drawn(dir.file(name)), qRgb(255, 255, 255)) << name;
  }
  // A failed load leaves no key behind, so it takes no place from a usable picture.
  EXPECT_EQ(pictureCacheKeys().size(), 0u);
}

TEST_F(PictureCacheTest, AFileAbove64MiBIsRefused) {
  const std::string bytes = ReadWholeFile(write("huge.png", 40, 30, qRgb(1, 2, 3)));
  const std::string path = dir.file("huge.png");
  // A PNG reader stops at the image's end chunk, so the zeros would not spoil the decoding; the
  // refusal has to come from the size, here one byte over the limit.
  std::filesystem::resize_file(path, kMaxPictureFileBytes + 1);  // a valid PNG, then sparse zeros
  EXPECT_EQ(drawn(path), qRgb(255, 255, 255));
  EXPECT_TRUE(pictureCacheKeys().empty());
  std::filesystem::resize_file(path, bytes.size());
  EXPECT_EQ(drawn(path), qRgb(1, 2, 3));
}

TEST_F(PictureCacheTest, ScaledCopiesOnlyBelowHalfTheSize) {
  QImage picture(300, 300, QImage::Format_ARGB32_Premultiplied);
  picture.fill(qRgb(9, 9, 9));
  // Half of 300 is 150, and a copy is made when at least one side falls below it: 200 and 150 give
  // none, 100 x 400 passes through its width alone and 149 x 300 only just.
  EXPECT_EQ(getScaledPicture("k", &picture, 200, 200), nullptr);
  EXPECT_EQ(getScaledPicture("k", &picture, 150, 150), nullptr);
  const QImage* copy = getScaledPicture("k", &picture, 100, 400);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->size(), QSize(100, 400));
  EXPECT_EQ(getScaledPicture("k", &picture, 100, 400), copy);
  EXPECT_NE(getScaledPicture("k", &picture, 149, 300), nullptr);
  EXPECT_EQ(getScaledPicture("k", nullptr, 10, 10), nullptr);
  EXPECT_EQ(getScaledPicture("k", &picture, 0, 10), nullptr);
  EXPECT_EQ(scaledPictureCacheKeys(), (std::vector<std::string>{"k|100x400", "k|149x300"}));
}

// A picture drawn small uses its down-scaled copy as it stands, without smoothing.
TEST_F(PictureCacheTest, SmallDrawingsUseTheCopy) {
  QImage halves(300, 300, QImage::Format_RGB32);
  halves.fill(qRgb(255, 0, 0));
  for (int y = 0; y < 300; ++y)
    for (int x = 150; x < 300; ++x) halves.setPixel(x, y, qRgb(0, 0, 255));
  const std::string path = dir.file("halves.png");
  ASSERT_TRUE(halves.save(QString::fromStdString(path), "PNG"));
  QImage target = surface();
  loadPictureFile(&target, nullptr, path, TDomStyleArea{10, 5, 99.6f, 100.4f});  // 100 x 100
  const auto keys = scaledPictureCacheKeys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_NE(keys[0].find("|100x100"), std::string::npos);
  EXPECT_EQ(target.pixel(10, 5), qRgb(255, 0, 0));
  // The colour edge at source column 150 falls on column 50 of the copy, that is x = 10 + 50 = 60.
  // Pure colours at 59 and 60 show that nothing was smoothed across it.
  EXPECT_EQ(target.pixel(59, 50), qRgb(255, 0, 0));
  EXPECT_EQ(target.pixel(60, 50), qRgb(0, 0, 255));
  EXPECT_EQ(target.pixel(109, 104), qRgb(0, 0, 255));
  EXPECT_EQ(target.pixel(110, 50), qRgb(255, 255, 255));
}

TEST_F(PictureCacheTest, The65thPictureEvictsOneThatIsDecodedAgain) {
  std::vector<std::string> paths;
  for (int i = 0; i < 65; ++i) {
    // The padding makes key order equal number order; without it "p10" would sort before "p2" and
    // the evicted picture would be harder to predict.
    const std::string name = (i < 10 ? "p0" : "p") + std::to_string(i) + ".png";
    paths.push_back(write(name, 40, 30, qRgb(100, 100, 100)));
    EXPECT_EQ(drawn(paths.back()), qRgb(100, 100, 100));
  }
  const auto keys = pictureCacheKeys();
  EXPECT_EQ(keys.size(), 64u);
  EXPECT_FALSE(holds(keys, paths[0] + "|"));  // the first key in key order made room
  EXPECT_TRUE(holds(keys, paths[1] + "|"));

  // New pixels under the same date stamp: only a decode can see them.
  for (int i : {0, 1}) {
    const time_t stamp = modified(paths[i]);
    write(paths[i].substr(dir.path().size()), 40, 30, qRgb(0, 150, 0));
    setModified(paths[i], stamp);
  }
  // This draw has to come first. The cache is full, so loading paths[0] again needs room, and the
  // first key in order is now that of paths[1], which could be the one to go.
  EXPECT_EQ(drawn(paths[1]), qRgb(100, 100, 100));  // still cached
  EXPECT_EQ(drawn(paths[0]), qRgb(0, 150, 0));      // decoded again
}

TEST_F(PictureCacheTest, AReplacementIsSwappedInAtTheNextDraw) {
  const std::string path = write("logo.png", 300, 300, qRgb(200, 0, 0));
  // An old stamp keeps the first file's date apart from that of its replacement, even when both
  // are written within the same second.
  setModified(path, 1600000000);
  QImage target = surface();
  loadPictureFile(&target, nullptr, path, TDomStyleArea{0, 0, 50, 50});  // makes a scaled copy too
  EXPECT_EQ(target.pixel(25, 25), qRgb(200, 0, 0));
  const std::string oldKey = pictureCacheKeys().at(0);
  ASSERT_EQ(scaledPictureCacheKeys().size(), 1u);

  write("logo.png.part", 300, 300, qRgb(0, 0, 200));
  loadPictureFile(&target, nullptr, path, TDomStyleArea{0, 0, 50, 50});
  EXPECT_EQ(target.pixel(25, 25), qRgb(0, 0, 200));
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  // A scaled copy's key begins with the key of its picture, so the one prefix finds leftovers of
  // the old file in both caches.
  for (const auto& keys : {pictureCacheKeys(), scaledPictureCacheKeys()}) {
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_FALSE(holds(keys, oldKey));
  }
  EXPECT_EQ(drawn(path), qRgb(0, 0, 200));
}

TEST_F(PictureCacheTest, AFailedSwapKeepsTheOldFileWhole) {
  TLogCapture log;
  const std::string path = write("logo.png", 40, 30, qRgb(200, 0, 0));
  const std::string before = ReadWholeFile(path);
  std::filesystem::create_directory(path + ".part");  // cannot be renamed over a file
  EXPECT_EQ(drawn(path), qRgb(200, 0, 0));
  EXPECT_EQ(ReadWholeFile(path), before);
  const auto lines = log.On("文件下载");
  ASSERT_EQ(lines.size(), 1u);
  // Only the start of the line is compared; what follows the path is left open.
  EXPECT_EQ(lines[0].rfind("consumePendingPictureFile 换入失败 " + path + " ", 0), 0u) << lines[0];
}

}  // namespace
