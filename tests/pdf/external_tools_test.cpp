// Independent readers of what we write: qpdf checks the structure, poppler renders the
// pages, lists the fonts and extracts the text, in each of the three modes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pdf/pdf_canvas.h"
#include "pdf/pdf_raster.h"
#include "pdf_test_util.h"
#include "raster_support.h"
#include "support/temp_dir.h"

namespace {


// Filled areas of every page, in canvas units: their centres are compared in bitmaps.
const TIntegerArea kFilledRect = Area(100, 400, 300, 460);
const TIntegerArea kFilledEllipse = Area(400, 400, 560, 500);

// Three A4 pages as the exports draw them: CJK text in the three built-in fonts (one
// character outside the BMP), bold, italic and underlined runs, every shape, an
// AutoBlack PNG, a JPEG, numbered header and footer, and the centred watermark.
void DrawFixture(TVEKPdfCanvas& c) {
  c.SetHeader("青禾簿", "明细分类账", "{page}/{pages}");
  c.SetFooter("", "第{page}页/共{pages}页", "");
  c.SetWatermark(xwmCenter, "内部资料<br>仅供参考<br>青禾簿", 45, 0.18f);
  TPdfBytes png(8 * 8 * 3, 255);  // white around a red square
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) png[std::size_t(y * 8 + x) * 3 + 1] = png[std::size_t(y * 8 + x) * 3 + 2] = 0;
  TPdfBytes jpeg(16 * 16 * 3);
  for (std::size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<uint8_t>(i * 7);
  for (int page = 0; page < 3; ++page) {
    if (page > 0) c.AddPage();
    c.SetFont(ft_name, "宋体");
    c.SetFont(ft_size, 16.0);
    c.SetFont(ft_bold, false);
    c.SetFont(ft_italic, false);
    c.SetFont(ft_underline, false);
    c.FillText(Area(100, 130, 700, 160), "明细分类账 科目𠀡 第" + std::to_string(page + 1) + "页");
    c.SetFont(ft_name, "仿宋");
    c.SetFont(ft_bold, true);
    c.FillText(Area(100, 170, 700, 200), "仿宋加粗摘要", false, 1, xdl_left, xtoClip);
    c.SetFont(ft_name, "黑体");
    c.SetFont(ft_bold, false);
    c.SetFont(ft_italic, true);
    c.FillText(Area(100, 210, 700, 240), "黑体倾斜科目", false, 1, xdl_left, xtoClip);
    c.SetFont(ft_italic, false);
    c.SetFont(ft_underline, true);
    c.SetFont(ft_strikeout, true);
    c.FillText(Area(100, 250, 700, 280), "下划线金额", false, 1, xdl_left, xtoClip);
    c.SetFont(ft_strikeout, false);

    c.Fill().SetColor(0xFF2060A0);
    c.Stroke().SetColor(0xFF000000);
    c.FillRect(kFilledRect, 1);
    c.DrawRect(Area(90, 390, 310, 470), 1);
    c.DrawLine(TIntegerPoint{100, 480}, TIntegerPoint{700, 480}, 1);
    c.FillEllipse(kFilledEllipse, 1);
    c.DrawEllipse(Area(580, 400, 700, 500), 0.5f);
    c.DrawCircle(TIntegerPoint{150, 560}, 30, 1);
    c.FillPolygon({{250, 520}, {350, 520}, {300, 600}}, 1);
    c.DrawPolygon({{400, 520}, {500, 520}, {450, 600}}, 1);
    c.DrawPolyline({{550, 520}, {600, 600}, {650, 520}}, 1);
    c.DrawBitmapData(WritePngRgb(8, 8, png), Area(100, 650, 200, 750), "png", true);
    c.DrawBitmapData(WriteJpegRgb(16, 16, jpeg), Area(250, 650, 350, 750), "jpg", false);
  }
}

// Runs a tool that must succeed without a word on its error output.
std::string Quietly(const std::string& command) {
  std::string out, err;
  EXPECT_EQ(RunTool(command, out, err), 0) << command << "\n" << err;
  EXPECT_EQ(err, "") << command;
  return out;
}

struct TPpm {
  int Width = 0, Height = 0;
  std::string Rgb;
  TRasterColor At(int x, int y) const {
    const std::size_t i = (std::size_t(y) * std::size_t(Width) + std::size_t(x)) * 3;
    return {uint8_t(Rgb[i]), uint8_t(Rgb[i + 1]), uint8_t(Rgb[i + 2])};
  }
};

TPpm ReadPpm(const std::string& path) {
  const TPdfBytes bytes = ReadBytes(path);
  const std::string file(bytes.begin(), bytes.end());
  std::istringstream in(file);
  std::string magic;
  int maxValue = 0;
  TPpm ppm;
  in >> magic >> ppm.Width >> ppm.Height >> maxValue;
  in.get();
  ppm.Rgb = file.substr(static_cast<std::size_t>(in.tellg()));
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(ppm.Rgb.size(), std::size_t(ppm.Width) * std::size_t(ppm.Height) * 3);
  return ppm;
}

// The font lines of pdffonts: everything after the dashed line.
std::vector<std::string> FontLines(const std::string& listing) {
  std::vector<std::string> lines;
  std::istringstream in(listing);
  bool body = false;
  for (std::string line; std::getline(in, line);) {
    if (body && !line.empty()) lines.push_back(line);
    if (line.rfind("-----", 0) == 0) body = true;
  }
  return lines;
}

// At 150 dpi poppler shows the raster file's pages as our own page bitmaps: the same
// colours inside filled areas.
void ExpectOurBitmapsIn(TVEKPdfDocument& doc, const std::string& file, const std::string& prefix) {
  Quietly("pdftoppm -r 150 " + file + " " + prefix);
  TPdfRasterizer raster(doc);
  const double s = 150.0 / 96.0;  // device pixels per canvas unit
  for (int page = 0; page < 3; ++page) {
    const TPdfBitmap ours = raster.RenderPageBitmap(doc.Pages()[std::size_t(page)], page, 150);
    const TPpm theirs = ReadPpm(prefix + "-" + std::to_string(page + 1) + ".ppm");
    ASSERT_NEAR(theirs.Width, ours.Width, 1);
    ASSERT_NEAR(theirs.Height, ours.Height, 1);
    for (const TIntegerArea& a : {kFilledRect, kFilledEllipse}) {
      const int x = int((a.left + a.right) / 2 * s), y = int((a.top + a.bottom) / 2 * s);
      const std::size_t i = (std::size_t(y) * std::size_t(ours.Width) + std::size_t(x)) * 3;
      const TRasterColor mine{ours.Rgb[i], ours.Rgb[i + 1], ours.Rgb[i + 2]};
      const TRasterColor seen = theirs.At(x, y);
      EXPECT_NEAR(seen.R, mine.R, 2) << page;
      EXPECT_NEAR(seen.G, mine.G, 2) << page;
      EXPECT_NEAR(seen.B, mine.B, 2) << page;
      EXPECT_FALSE(mine == (TRasterColor{255, 255, 255})) << page;  // a filled area indeed
    }
  }
}

class PdfExternalTools : public QtSurfaceSuite {};

}  // namespace

TEST_F(PdfExternalTools, EveryModeReadsCleanly) {
  TTempDir dir;
  TVEKPdfCanvas canvas;
  DrawFixture(canvas);
  const struct {
    const char* name;
    TVEKPdfRasterMode mode;
  } modes[] = {{"vector.pdf", xrmNone}, {"marked.pdf", xrmWatermarkOnly}, {"raster.pdf", xrmFullPage}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    const std::string file = dir.file(m.name);
    canvas.SaveToFile(file, m.mode, 150);
    const std::string check = Quietly("qpdf --check " + file);
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    Quietly("pdftoppm -r 72 " + file + " " + dir.file(std::string(m.name) + "-72"));
    for (int page = 1; page <= 3; ++page)
      EXPECT_NEAR(ReadPpm(dir.file(std::string(m.name) + "-72-" + std::to_string(page) + ".ppm")).Width, 595, 1);

    const std::vector<std::string> fonts = FontLines(Quietly("pdffonts " + file));
    if (m.mode == xrmFullPage) {
      EXPECT_TRUE(fonts.empty());
      ExpectOurBitmapsIn(canvas.Document(), file, dir.file("p150"));
      continue;
    }
    EXPECT_EQ(fonts.size(), 3u);  // song, fangsong and hei; the watermark's hei is the same font
    for (const auto& line : fonts) {
      EXPECT_NE(line.find("CID TrueType"), std::string::npos) << line;
      EXPECT_NE(line.find("Identity-H"), std::string::npos) << line;
      EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;
    }
    const std::string text = Quietly("pdftotext -enc UTF-8 " + file + " -");
    for (const char* part : {"明细分类账", "科目𠀡", "第3页", "仿宋加粗摘要", "黑体倾斜科目", "下划线金额", "青禾簿",
                             "第2页/共3页", "3/3"})
      EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
}
