// The PDF file: object order and dictionaries, cross-reference offsets, compression,
// refusals before the first byte, the raster file page by page, and saving over a
// file the user already has.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "alloc_probe.h"
#include "pdf/font_codes.h"
#include "pdf/pdf_bands.h"
#include "pdf/pdf_content.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_sink.h"
#include "pdf_test_util.h"
#include "raster_support.h"
#include "runtime/file_replace.h"
#include "support/temp_dir.h"

namespace {


std::string Save(TVEKPdfDocument& doc, TVEKPdfRasterMode mode, double dpi = 150) {
  TPdfMemorySink sink;
  doc.SaveToStream(sink, mode, dpi);
  return Text(sink.Bytes());
}

// Two A4 pages with text, an AutoBlack PNG, header, footer and a centred watermark, all
// in the synthetic font.
void FillSmallDocument(TVEKPdfDocument& doc) {
  doc.SetFontFile("syn", SyntheticFontPath());
  doc.AddPage();
  doc.AddPage();
  TVEKFont style = TVEKFont::Create("syn", 16);
  doc.DrawText(0, 100, 900, "AB", style);
  doc.DrawImageData(1, 10, 20, 30, 40, WritePngRgb(2, 2, {250, 250, 250, 1, 2, 3, 4, 5, 6, 250, 250, 250}), "png",
                    true);
  TVEKPdfPageBand band = doc.Header();
  band.Style.FFamily = "syn";
  band.LeftText = "A";
  doc.SetHeader(band);
  band.LeftText = "";
  band.CenterText = "{page}";
  doc.SetFooter(band);
  TVEKPdfWatermark wm = doc.Watermark();
  wm.Style.FFamily = "syn";
  doc.SetWatermark(wm);
  doc.SetWatermark(xwmCenter, "B", 30, 0.25f);
}

int64_t NumberAfter(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  if (at == std::string::npos) return -1;
  return std::stoll(text.substr(at + key.size()));
}

// The bytes between "stream\n" and "\nendstream" of an object.
std::string StreamData(const std::string& object) {
  const auto begin = object.find(">>\nstream\n") + 10;
  return object.substr(begin, object.rfind("\nendstream\n") - begin);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace

TEST(PdfFileOutput, VectorFileObjectsXrefAndTrailer) {
  TVEKPdfDocument doc;
  doc.SwitchOff(xsw_CompressStreams);
  FillSmallDocument(doc);
  const std::string file = Save(doc, xrmNone);
  ASSERT_EQ(file.substr(0, 14), "%PDF-1.4\n%\xE2\xE3\xCF\n");
  const TParsedPdf pdf = ParsePdf(file);
  ASSERT_EQ(pdf.Objects.size(), 13u);
  EXPECT_EQ(pdf.FileOrder, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(pdf.Trailer, "trailer\n<< /Size 14 /Root 13 0 R >>\nstartxref\n" + std::to_string(pdf.XrefOffset) +
                             "\n%%EOF\n");
  EXPECT_EQ(file.size(), pdf.XrefOffset + 5 + 5 + 20 * 14 + pdf.Trailer.size());

  const TFontRes& font = doc.GetFontRes("syn");
  const TVEKPdfFontSubset& face = *font.Face;
  const std::string name = "AAAAAU+" + face.BaseFontName();
  ASSERT_EQ(font.Tag, "AAAAAU");
  ASSERT_EQ(face.BaseFontName().substr(0, 3), "SUB");
  const std::string subset = Text(face.SubsetData());
  const std::string size = std::to_string(subset.size());
  EXPECT_EQ(pdf.Objects.at(1), "1 0 obj\n<< /Length " + size + " /Length1 " + size + " >>\nstream\n" + subset +
                                   "\nendstream\nendobj\n");
  const TVEKPdfFontMetrics& m = face.Metrics();
  EXPECT_EQ(pdf.Objects.at(2), "2 0 obj\n<< /Type /FontDescriptor\n/FontName /" + name +
                                   "\n/Flags 32\n/FontBBox [20 -100 950 850]\n/ItalicAngle 0\n/Ascent " +
                                   std::to_string(m.Ascent) + " /Descent " + std::to_string(m.Descent) +
                                   " /CapHeight " + std::to_string(m.CapHeight) +
                                   " /StemV 80\n/FontFile2 1 0 R\n>>\nendobj\n");
  // A, B and the digits 1 and 2 of the footer (no glyph: .notdef's 500), each its own entry.
  std::string widths;
  for (const auto& g : face.Used())
    widths += " " + std::to_string(g.NewGID) + " [" + (g.Unicode == 'B' ? "600" : "500") + "]";
  EXPECT_EQ(face.Used().size(), 4u);
  EXPECT_EQ(pdf.Objects.at(3), "3 0 obj\n<< /Type /Font /Subtype /CIDFontType2\n/BaseFont /" + name +
                                   "\n/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>\n"
                                   "/FontDescriptor 2 0 R\n/DW 1000\n/W [" + widths +
                                   " ]\n/CIDToGIDMap /Identity\n>>\nendobj\n");
  const std::string cmap = Text(BuildToUnicodeCMap(font));
  EXPECT_EQ(pdf.Objects.at(4), "4 0 obj\n<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap +
                                   "\nendstream\nendobj\n");
  EXPECT_EQ(pdf.Objects.at(5), "5 0 obj\n<< /Type /Font /Subtype /Type0\n/BaseFont /" + name +
                                   "\n/Encoding /Identity-H\n/DescendantFonts [3 0 R]\n/ToUnicode 4 0 R\n>>\nendobj\n");
  EXPECT_EQ(pdf.Objects.at(6), std::string("6 0 obj\n<< /Length 12 /Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                           "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [250 250 250 250 250 250]"
                                           " >>\nstream\n\xFA\xFA\xFA\x01\x02\x03\x04\x05\x06\xFA\xFA\xFA\nendstream\nendobj\n"));
  EXPECT_EQ(pdf.Objects.at(7), "7 0 obj\n<< /Type /ExtGState /ca 0.25 /CA 0.25 >>\nendobj\n");
  for (const int page : {0, 1}) {
    const int content = 8 + 2 * page, object = 9 + 2 * page;
    const std::string data = Text(BuildPageContent(doc, doc.Pages()[std::size_t(page)], page, true, false));
    EXPECT_EQ(pdf.Objects.at(content), std::to_string(content) + " 0 obj\n<< /Length " + std::to_string(data.size()) +
                                           " >>\nstream\n" + data + "\nendstream\nendobj\n");
    EXPECT_EQ(pdf.Objects.at(object), std::to_string(object) + " 0 obj\n<< /Type /Page\n/Parent 12 0 R\n"
                                          "/MediaBox [0 0 595.2756 841.8898]\n/Contents " + std::to_string(content) +
                                          " 0 R\n/Resources <<\n/Font << /F1 5 0 R >>\n/XObject << /Im1 6 0 R >>\n"
                                          "/ExtGState << /GSWm 7 0 R >>\n/ProcSet [/PDF /Text /ImageB /ImageC /ImageI]\n"
                                          ">>\n>>\nendobj\n");
  }
  EXPECT_EQ(pdf.Objects.at(12), "12 0 obj\n<< /Type /Pages /Count 2 /Kids [9 0 R 11 0 R ] >>\nendobj\n");
  EXPECT_EQ(pdf.Objects.at(13), "13 0 obj\n<< /Type /Catalog /Pages 12 0 R >>\nendobj\n");
}

TEST(PdfFileOutput, CompressedStreamsAndJpegPassThrough) {
  TVEKPdfDocument doc;  // compression is on by default
  FillSmallDocument(doc);
  const TPdfBytes jpeg = WriteJpegRgb(3, 2, TPdfBytes(18, 90));
  doc.DrawImageData(0, 0, 0, 10, 10, jpeg, "jpg", false);
  const TParsedPdf pdf = ParsePdf(Save(doc, xrmNone));
  const std::string& fileObj = pdf.Objects.at(1);
  const std::string packed = StreamData(fileObj);
  const TPdfBytes& subset = doc.GetFontRes("syn").Face->SubsetData();
  EXPECT_EQ(NumberAfter(fileObj, "<< /Length "), int64_t(packed.size()));
  EXPECT_NE(fileObj.find(" /Filter /FlateDecode /Length1 " + std::to_string(subset.size()) + " >>"), std::string::npos);
  uLongf rawSize = subset.size();
  TPdfBytes raw(rawSize);
  ASSERT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(packed.data()), packed.size()), Z_OK);
  EXPECT_EQ(raw, subset);
  // The JPEG (object 7, after the PNG) keeps its bytes and is not compressed again.
  const std::string& jpegObj = pdf.Objects.at(7);
  EXPECT_EQ(jpegObj.rfind("7 0 obj\n<< /Length " + std::to_string(jpeg.size()) +
                              " /Filter /DCTDecode /Type /XObject /Subtype /Image /Width 3 /Height 2 "
                              "/ColorSpace /DeviceRGB /BitsPerComponent 8 >>\nstream\n",
                          0),
            0u);
  EXPECT_EQ(StreamData(jpegObj), Text(jpeg));
  EXPECT_EQ(jpegObj.substr(jpegObj.size() - 18), "\nendstream\nendobj\n");
}

TEST(PdfFileOutput, RefusalsComeBeforeTheFirstByte) {
  for (const TVEKPdfRasterMode mode : {xrmNone, xrmWatermarkOnly, xrmFullPage}) {
    TVEKPdfDocument empty;
    TPdfMemorySink sink;
    EXPECT_EQ(ErrorOf([&] { empty.SaveToStream(sink, mode, 150); }), "Document has no pages") << int(mode);
    EXPECT_EQ(sink.Position(), 0u);
  }
  TVEKPdfDocument doc;
  FillSmallDocument(doc);
  doc.SwitchOff(xsw_EmbedFontSubset);
  TPdfMemorySink sink;
  EXPECT_EQ(ErrorOf([&] { doc.SaveToStream(sink, xrmNone, 150); }), "xsw_EmbedFontSubset is off, but fonts are used");
  EXPECT_EQ(sink.Position(), 0u);

  // The switch is tested before the bands bring in their font: that one is embedded.
  TVEKPdfDocument bands;
  bands.SwitchOff(xsw_EmbedFontSubset);
  bands.SetFontFile("syn", SyntheticFontPath());
  bands.AddPage();
  TVEKPdfPageBand band = bands.Header();
  band.Style.FFamily = "syn";
  band.CenterText = "A";
  bands.SetHeader(band);
  EXPECT_NE(Save(bands, xrmNone).find("/FontFile2"), std::string::npos);
}

TEST(PdfFileOutput, AFontNeverUsedForTextHoldsOnlyTheFullStop) {
  TVEKPdfDocument doc;
  doc.SetFontFile("syn", SyntheticFontPath());
  doc.AddPage();
  doc.SetTextStyle(TVEKFont::Create("syn", 16));  // loads the font, adds no character
  const TParsedPdf pdf = ParsePdf(Save(doc, xrmNone));
  const auto& used = doc.GetFontRes("syn").Face->Used();
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0].Unicode, '.');
  EXPECT_NE(pdf.Objects.at(3).find("/W [ " + std::to_string(used[0].NewGID) + " [250] ]\n"), std::string::npos);
}

TEST(PdfFileOutput, WatermarkGraphicsStateByMode) {
  // On, but blank: no bitmap and no graphics state, the same file as xrmNone. (Each
  // save renames the subset again, so each mode gets a document of its own.)
  const auto blankMark = [](TVEKPdfRasterMode mode) {
    TVEKPdfDocument doc;
    FillSmallDocument(doc);
    TVEKPdfWatermark wm = doc.Watermark();
    wm.Text = " \t ";
    doc.SetWatermark(wm);
    return Save(doc, mode);
  };
  const std::string none = blankMark(xrmNone);
  EXPECT_EQ(none.find("ExtGState"), std::string::npos);
  EXPECT_EQ(blankMark(xrmWatermarkOnly), none);

  TVEKPdfDocument doc;
  FillSmallDocument(doc);
  TVEKPdfWatermark wm = doc.Watermark();

  wm.Text = "B";
  wm.Opacity = 1.5f;  // the record is copied unclamped; the file clamps
  doc.SetWatermark(wm);
  EXPECT_NE(Save(doc, xrmNone).find("<< /Type /ExtGState /ca 1 /CA 1 >>\n"), std::string::npos);
  wm.Opacity = std::nanf("");
  doc.SetWatermark(wm);
  EXPECT_NE(Save(doc, xrmNone).find("<< /Type /ExtGState /ca 0 /CA 0 >>\n"), std::string::npos);
}

TEST(PdfFileOutput, RasterFileAndResolutions) {
  TRecordingSurfaces surfaces;
  TVEKPdfDocument doc;
  doc.SwitchOff(xsw_CompressStreams);
  doc.AddPage(96, 48);  // 72 × 36 pt
  doc.AddPage(48, 96);
  const std::string file = Save(doc, xrmFullPage, 600);  // clamped to 300: 300 × 150 pixels
  const TParsedPdf pdf = ParsePdf(file);
  ASSERT_EQ(pdf.Objects.size(), 8u);
  EXPECT_EQ(pdf.FileOrder, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(pdf.Objects.at(1).rfind("1 0 obj\n<< /Length 135000 /Type /XObject /Subtype /Image /Width 300 "
                                    "/Height 150 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>\nstream\n",
                                    0),
            0u);
  EXPECT_EQ(pdf.Objects.at(2), "2 0 obj\n<< /Length 29 >>\nstream\nq\n72 0 0 36 0 0 cm\n/Im0 Do\nQ\n\nendstream\nendobj\n");
  EXPECT_EQ(pdf.Objects.at(3), "3 0 obj\n<< /Type /Page\n/Parent 7 0 R\n/MediaBox [0 0 72 36]\n/Contents 2 0 R\n"
                               "/Resources << /XObject << /Im0 1 0 R >>\n/ProcSet [/PDF /ImageC] >>\n>>\nendobj\n");
  EXPECT_NE(pdf.Objects.at(4).find("/Width 150 /Height 300"), std::string::npos);
  EXPECT_EQ(pdf.Objects.at(7), "7 0 obj\n<< /Type /Pages /Count 2 /Kids [3 0 R 6 0 R ] >>\nendobj\n");
  EXPECT_EQ(pdf.Trailer.rfind("trailer\n<< /Size 9 /Root 8 0 R >>\n", 0), 0u);
  EXPECT_EQ(surfaces.Log.Starting("Surface"), (std::vector<std::string>{"Surface 300x150", "Surface 150x300"}));

  surfaces.Log.Calls.clear();
  Save(doc, xrmFullPage, 10);  // 72 dpi
  EXPECT_EQ(surfaces.Log.Starting("Surface"), (std::vector<std::string>{"Surface 72x36", "Surface 36x72"}));

  // Watermark bitmaps: the area inside margins of 12 pt, at 150 and at 72 dpi.
  doc.SetPageMargins(16);
  doc.SetWatermark("水印", 45, 0.5f);
  for (const auto& [dpi, first] : {std::pair{600.0, "/Width 100 /Height 25"}, std::pair{10.0, "/Width 48 /Height 12"}}) {
    const TParsedPdf marked = ParsePdf(Save(doc, xrmWatermarkOnly, dpi));
    // No fonts: the images come first, then the graphics state.
    EXPECT_NE(marked.Objects.at(2).find(first), std::string::npos) << dpi;
    EXPECT_EQ(marked.Objects.at(1), "1 0 obj\n<< /Type /ExtGState /BM /Multiply >>\nendobj\n");
    EXPECT_EQ(marked.FileOrder, (std::vector<int>{2, 3, 1, 4, 5, 6, 7, 8, 9}));
    EXPECT_NE(marked.Objects.at(5).find("/XObject << /ImWm 2 0 R >>\n/ExtGState << /GSWm 1 0 R >>\n"), std::string::npos);
  }
}

TEST(PdfFileOutput, BitmapsNeedAnInstalledSurface) {
  TVEKPdfDocument doc;
  doc.AddPage();
  TPdfMemorySink sink;
  EXPECT_EQ(ErrorOf([&] { doc.SaveToStream(sink, xrmFullPage, 150); }), "No raster surface is installed");
  doc.SetWatermark("水印", 45, 0.5f);
  EXPECT_EQ(ErrorOf([&] { doc.SaveToStream(sink, xrmWatermarkOnly, 150); }), "No raster surface is installed");
  doc.ClearWatermark();  // nothing to draw: no bitmap needed
  EXPECT_EQ(ErrorOf([&] { doc.SaveToStream(sink, xrmWatermarkOnly, 150); }), "");
}

TEST(PdfFileOutput, AFailedSaveLeavesTheUsersFile) {
  TTempDir dir;
  const std::string target = dir.file("明细账.pdf");
  WriteWholeFile(target, "the ledger saved last month");
  ::chmod(target.c_str(), 0640);
  const auto untouched = [&](const char* why) {
    EXPECT_EQ(ReadWholeFile(target), "the ledger saved last month") << why;
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"明细账.pdf"}) << why;
  };

  TVEKPdfDocument doc;
  FillSmallDocument(doc);
  {  // the disk fills halfway through the file
    uint64_t written = 0;
    SetFileReplaceWriteForTest([&](int fd, const void* data, std::size_t n) -> ssize_t {
      if (written >= 3000) {
        errno = ENOSPC;
        return -1;
      }
      const ssize_t done = ::write(fd, data, std::min<std::size_t>(n, 3000 - written));
      written += static_cast<uint64_t>(std::max<ssize_t>(done, 0));
      return done;
    });
    const std::string err = ErrorOf([&] { doc.SaveToFile(target, xrmNone, 150); });
    SetFileReplaceWriteForTest(nullptr);
    EXPECT_EQ(err.rfind("Cannot write file \"" + target + "\". 写入失败: ", 0), 0u) << err;
    untouched("write failure");
  }
  {  // the surface fails on page 3
    TRecordingSurfaces surfaces;
    surfaces.Log.BeforeCreate = [](int made) {
      if (made == 2) throw EVEKPdfError("surface failed");
    };
    TVEKPdfDocument three;
    three.AddPage();
    three.AddPage();
    three.AddPage();
    EXPECT_EQ(ErrorOf([&] { three.SaveToFile(target, xrmFullPage, 72); }), "surface failed");
    untouched("render failure");
    EXPECT_EQ(ErrorOf([&] { TVEKPdfDocument().SaveToFile(target, xrmNone, 150); }), "Document has no pages");
    untouched("no pages");
  }
  // A save that succeeds replaces the file and keeps its mode.
  doc.SaveToFile(target, xrmNone, 150);
  EXPECT_EQ(ParsePdf(ReadWholeFile(target)).Objects.size(), 13u);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(FolderEntries(dir.path()).size(), 1u);
  EXPECT_EQ(ErrorOf([&] { doc.SaveToFile(dir.file("missing/x.pdf"), xrmNone, 150); })
                .rfind("Cannot create file \"" + dir.file("missing/x.pdf") + "\". ", 0),
            0u);
}

TEST(PdfFileOutput, ThousandPageRasterExportHoldsOnePageAtATime) {
  TRecordingSurfaces surfaces;
  std::optional<TAllocProbe> probe;
  // Page 1 loads the fonts; from page 2 on, memory must not grow with the pages.
  surfaces.Log.BeforeCreate = [&](int made) {
    surfaces.Log.Calls.clear();
    if (made == 2) probe.emplace();
  };
  TVEKPdfDocument doc;
  constexpr int kPages = 1000;
  for (int i = 0; i < kPages; ++i) {
    doc.AddPage(FromPoints(100), FromPoints(150));
    doc.FillRect(i, 10, 10, 100, 50, 0xFF336699);
  }
  doc.SetPageMargins(FromPoints(10));
  doc.SetFooter("", "第{page}页/共{pages}页", "");
  doc.SetWatermark(xwmCenter, "内部资料<br>仅供参考", 45, 0.18f);

  // Every byte is written, straight to a file, while no surface is alive.
  TTempDir dir;
  struct TCheckingSink final : TPdfByteSink {
    TRecordingLog& Log;
    FILE* File;
    uint64_t Written = 0;
    bool SurfaceAliveAtWrite = false;
    TCheckingSink(TRecordingLog& log, const std::string& path) : Log(log), File(std::fopen(path.c_str(), "wb")) {}
    ~TCheckingSink() override { std::fclose(File); }
    void Write(const uint8_t* d, std::size_t n) override {
      SurfaceAliveAtWrite |= Log.Alive != 0;
      Written += std::fwrite(d, 1, n, File);
    }
    uint64_t Position() const override { return Written; }
  };
  {
    TCheckingSink sink(surfaces.Log, dir.file("long.pdf"));
    doc.SaveToStream(sink, xrmFullPage, 72);
    EXPECT_FALSE(sink.SurfaceAliveAtWrite);
  }
  const int64_t growth = probe->PeakGrowth();
  probe.reset();

  const int64_t pageBitmap = 100 * 150 * 3;
  EXPECT_EQ(surfaces.Log.Made, 2 * kPages);  // the page and its watermark layer
  EXPECT_EQ(surfaces.Log.MaxAlive, 2);
  EXPECT_LT(growth, 8 * pageBitmap) << "holding every page would be " << kPages * pageBitmap;

  std::string out;
  EXPECT_EQ(RunCommand("qpdf --check " + dir.file("long.pdf"), out), 0) << out;
  EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
}
