// The files as users get them: every page one 150 dpi image drawn by the program's Qt
// surface, no font in the file.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <filesystem>
#include <string>

#include "pdf/pdf_raster.h"
#include "platform/qt_raster_surface.h"
#include "builtins/pdf/fa_card_pdf.h"
#include "builtins/pdf/pdf_export.h"
#include "support/temp_dir.h"
#include "xlsx/tool_runner.h"

namespace {
// The suite shares one QGuiApplication, which Qt needs for its fonts, whereas the raster surface
// factory is set before a test and cleared after it.
class PdfRasterFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QGuiApplication keeps references to argc and argv, so both are static and outlive this
    // function.
    static int argc = 1;
    static char arg0[] = "test_script_builtins";
    static char* argv[] = {arg0, nullptr};
    // If an application already exists, app stays null and TearDownTestSuite deletes nothing.
    if (!QGuiApplication::instance()) app = new QGuiApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
  }
  void SetUp() override { SetPdfRasterSurfaceFactory(CreateQtRasterSurface); }
  void TearDown() override { SetPdfRasterSurfaceFactory(nullptr); }
  static QGuiApplication* app;
  TTempDir dir;
};
QGuiApplication* PdfRasterFile::app = nullptr;

TEST_F(PdfRasterFile, ACardOfTwoPagesAsImages) {
  TFaCardPdfJob job;
  job.title = "固定资产卡片";
  job.shopId = 5;
  job.outFile = dir.file("card.pdf");
  TFaCardPdfSec sec{"基本", {}};
  // A hundred short lines are expected to fill two pages, which the counts below rely on.
  for (int i = 0; i < 2 * 50; ++i) sec.lines.push_back({"项目" + std::to_string(i), "值"});
  job.secs.push_back(sec);
  ASSERT_EQ(buildFaCardPdf(job), "");
  ASSERT_TRUE(std::filesystem::exists(job.outFile));
  if (ToolAvailable("command -v qpdf")) EXPECT_EQ(RunTool(dir.path(), "qpdf --check card.pdf").status, 0);
  if (ToolAvailable("command -v pdfinfo")) {
    const std::string info = RunTool(dir.path(), "pdfinfo card.pdf").output;
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    // A4 in points gives the pixel size searched for below: 595.276 / 72 * 150 is about 1240 and
    // 841.89 / 72 * 150 about 1754.
    EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;
  }
  if (ToolAvailable("command -v pdfimages")) {
    const std::string list = RunTool(dir.path(), "pdfimages -list card.pdf").output;
    size_t images = 0;
    for (size_t at = list.find("1240  1754"); at != std::string::npos; at = list.find("1240  1754", at + 1)) ++images;
    EXPECT_EQ(images, 2u) << list;
  }
  if (ToolAvailable("command -v pdffonts")) {
    const std::string fonts = RunTool(dir.path(), "pdffonts card.pdf").output;
    // pdffonts prints a title line and a dashed line even with no fonts, so a third newline would
    // mean a font in the file.
    EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 2) << "only the two header lines: " << fonts;
  }
}
}  // namespace
