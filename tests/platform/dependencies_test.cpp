// Each library of the stack is present and does its basic job here.
#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <zip.h>
#include <zlib.h>

#include "support/temp_dir.h"

// The application object is checked first because Qt's font and text drawing need a
// QGuiApplication.
TEST(Dependencies, QtDrawsChineseTextHeadless) {
  ASSERT_NE(QGuiApplication::instance(), nullptr);
  QImage img(200, 60, QImage::Format_ARGB32);
  img.fill(Qt::white);
  {
    // The painter has its own block so that it has finished before the pixels are read.
    QPainter p(&img);
    QFont f("WenQuanYi Zen Hei");
    f.setPixelSize(32);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, 200, 60), Qt::AlignCenter, QString::fromUtf8("青禾簿"));
  }
  int dark = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) ++dark;
  EXPECT_GT(dark, 100);
}

TEST(Dependencies, ZlibOpenSslJsonCurlLibzip) {
  const std::string text(1000, 'a');
  // compress() reads packedLen as the room available and writes back the size used, so the check
  // below sees the size of 1000 equal bytes once packed.
  uLongf packedLen = compressBound(text.size());
  std::string packed(packedLen, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packedLen,
                     reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
  EXPECT_LT(packedLen, 100u);

  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  ASSERT_EQ(EVP_Digest("abc", 3, md, &mdLen, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(mdLen, 32u);
  EXPECT_EQ(md[0], 0xba);

  // ordered_json keeps the keys as parsed; the plain json type would sort them and dump "a" before
  // "z".
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(R"({"z":1,"a":"青"})");
  EXPECT_EQ(j.dump(), R"({"z":1,"a":"青"})");

  EXPECT_NE(curl_version(), nullptr);

  TTempDir dir;
  int err = 0;
  zip_t* z = zip_open(dir.file("a.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  // The last argument 0 leaves the buffer with the caller. libzip reads it no later than
  // zip_close(), so text must live until then.
  zip_source_t* src = zip_source_buffer(z, text.data(), text.size(), 0);
  ASSERT_GE(zip_file_add(z, "x.txt", src, ZIP_FL_OVERWRITE), 0);
  // Closing is what writes the archive, and it also frees z, hence the second zip_open() for
  // reading.
  ASSERT_EQ(zip_close(z), 0);
  z = zip_open(dir.file("a.zip").c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(zip_get_num_entries(z, 0), 1);
  zip_close(z);
}
