// The PDF 1.4 file: objects in a fixed numbering order, their dictionaries byte for
// byte, the cross-reference table and the trailer; vector or raster pages.
#include <algorithm>
#include <cmath>
#include <string>

#include "pdf/font_codes.h"
#include "pdf/pdf_bands.h"
#include "pdf/pdf_content.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_encode.h"
#include "pdf/pdf_raster.h"
#include "pdf/pdf_sink.h"
#include "runtime/file_replace.h"

namespace {

std::string str(int64_t v) { return std::to_string(v); }

// NaN and anything below the range give its lower end.
double clampDpi(double dpi, double lo, double hi) {
  // Written as a negation because comparisons with NaN are false: with "dpi < lo" a NaN would pass
  // both tests and be returned.
  if (!(dpi >= lo)) return lo;
  return dpi > hi ? hi : dpi;
}

std::string imageDict(int32_t width, int32_t height) {
  return " /Type /XObject /Subtype /Image /Width " + str(width) + " /Height " + str(height) +
         " /ColorSpace /DeviceRGB /BitsPerComponent 8";
}

std::string imageDict(const TImageRes& image) {
  std::string d = imageDict(image.Width, image.Height);
  if (image.HasMask) {
    // The mask lists a lowest and highest value per component. Both are the same here, so exactly
    // one colour is left unpainted: 255, 0, 10 gives [255 255 0 0 10 10].
    const std::string r = str(image.MaskR), g = str(image.MaskG), b = str(image.MaskB);
    d += " /Mask [" + r + " " + r + " " + g + " " + g + " " + b + " " + b + "]";
  }
  return d;
}

// Tag "+" subset name, with every character other than A–Z, a–z, 0–9, "+" and "-" as "-".
std::string embeddedFontName(const TFontRes& font) {
  // A space or "/" would end a PDF name early, hence the replacement. It works on bytes, so a
  // three-byte UTF-8 character becomes three "-". The descriptor, CID font and Type0 font all have
  // to carry this same name.
  std::string name = font.Tag + "+" + font.Face->BaseFontName();
  for (char& c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-';
    if (!ok) c = '-';
  }
  return name;
}

// The object numbers of one font, reserved before anything is written so that its objects can
// refer to each other: Type0 points to CID and ToUni, CID to Desc, and Desc to FileObj.
struct TFontObjIds {
  int32_t Type0 = 0, CID = 0, Desc = 0, FileObj = 0, ToUni = 0;
};

// Objects and their offsets; numbers are handed out from 1 by the caller.
class TPdfObjectWriter {
 public:
  TPdfObjectWriter(TPdfByteSink& AOut, bool ACompress) : FOut(AOut), FCompress(ACompress) {}

  // Only reserves a number. BeginObj must later be called for it, or its cross-reference entry
  // keeps offset 0.
  int32_t NewObj() { return ++FCount; }
  // For a caller that computes its numbers itself. ACount must be the highest one used, because
  // the cross-reference table is sized by it.
  void SetCount(int32_t ACount) { FCount = ACount; }

  void Raw(std::string_view s) { FOut.Write(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  void Bytes(const TPdfBytes& b) {
    if (!b.empty()) FOut.Write(b.data(), b.size());
  }

  void FileHeader() {
    static const uint8_t binary[] = {0x25, 0xE2, 0xE3, 0xCF};
    Raw("%PDF-1.4\n");
    FOut.Write(binary, sizeof binary);
    Raw("\n");
  }

  void BeginObj(int32_t n) {
    // Grows on demand, as objects need not be written in number order: the vector writer emits the
    // watermark bitmaps before the lower-numbered graphics state. The offset is taken before the
    // "n 0 obj" text, which is where the table has to point.
    if (FOffsets.size() <= static_cast<std::size_t>(n)) FOffsets.resize(static_cast<std::size_t>(n) + 1, 0);
    FOffsets[static_cast<std::size_t>(n)] = FOut.Position();
    Raw(str(n) + " 0 obj\n");
  }

  // The body has to end with a line break, because "endobj" follows directly.
  void PlainObj(int32_t n, std::string_view body) {
    BeginObj(n);
    Raw(body);
    Raw("endobj\n");
  }

  void StreamObj(int32_t n, std::string_view extraDict, const TPdfBytes& data) {
    // Packed before the object begins, since /Length precedes the data and must give the size
    // after compression. The line break before "endstream" is not counted in it. extraDict is
    // either empty or starts with a space.
    TPdfBytes packed;
    if (FCompress) packed = CompressBytes(data);
    const TPdfBytes& body = FCompress ? packed : data;
    BeginObj(n);
    Raw("<< /Length " + str(static_cast<int64_t>(body.size())) + (FCompress ? " /Filter /FlateDecode" : "") +
        std::string(extraDict) + " >>\nstream\n");
    Bytes(body);
    Raw("\nendstream\nendobj\n");
  }

  // JPEG data is never compressed again.
  void JpegObj(int32_t n, const TImageRes& image) {
    BeginObj(n);
    Raw("<< /Length " + str(static_cast<int64_t>(image.Data.size())) + " /Filter /DCTDecode" + imageDict(image) +
        " >>\nstream\n");
    Bytes(image.Data);
    Raw("\nendstream\nendobj\n");
  }

  // The page numbers must be in reading order: /Kids defines the order of the pages, not the
  // numbers themselves.
  void PageTreeAndCatalog(int32_t tree, int32_t catalog, const std::vector<int32_t>& pageObjs) {
    BeginObj(tree);
    Raw("<< /Type /Pages /Count " + str(static_cast<int64_t>(pageObjs.size())) + " /Kids [");
    for (int32_t p : pageObjs) Raw(str(p) + " 0 R ");
    Raw("] >>\nendobj\n");
    PlainObj(catalog, "<< /Type /Catalog /Pages " + str(tree) + " 0 R >>\n");
  }

  void XrefAndTrailer(int32_t catalog) {
    // Taken before the table is written, because startxref must give the table's own first byte.
    const uint64_t xref = FOut.Position();
    FOffsets.resize(static_cast<std::size_t>(FCount) + 1, 0);
    // The count includes entry 0, the head of the list of free objects, so 12 objects give "0 13".
    std::string table = "xref\n0 " + str(int64_t(FCount) + 1) + "\n0000000000 65535 f \n";
    for (int32_t n = 1; n <= FCount; ++n) {
      const std::string offset = std::to_string(FOffsets[static_cast<std::size_t>(n)]);
      // Readers find an entry by its index, so each takes exactly 20 bytes, counting the space and
      // line break at its end. Offset 1234 becomes "0000001234 00000 n ".
      table += std::string(offset.size() < 10 ? 10 - offset.size() : 0, '0') + offset + " 00000 n \n";
    }
    Raw(table);
    Raw("trailer\n<< /Size " + str(int64_t(FCount) + 1) + " /Root " + str(catalog) + " 0 R >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n");
  }

 private:
  TPdfByteSink& FOut;
  bool FCompress;
  int32_t FCount = 0;
  std::vector<uint64_t> FOffsets{0};
};

// Expects the face's subset to be built already and writes the five objects in the order in which
// their numbers were reserved.
void writeFont(TPdfObjectWriter& w, const TFontRes& font, const TFontObjIds& ids) {
  const TVEKPdfFontSubset& face = *font.Face;
  const TVEKPdfFontMetrics& m = face.Metrics();
  // Faces differ in units per em, while PDF font metrics count in thousandths of an em, so the
  // box, heights and widths all go through this.
  const auto em = [&](int32_t v) { return str(ToThousandthsEm(v, m.UnitsPerEm)); };
  const std::string name = embeddedFontName(font);
  // /Length1 is the size of the font file before compression; StreamObj adds /Length with the size
  // as stored.
  w.StreamObj(ids.FileObj, " /Length1 " + str(static_cast<int64_t>(face.SubsetData().size())), face.SubsetData());
  w.PlainObj(ids.Desc, "<< /Type /FontDescriptor\n/FontName /" + name + "\n/Flags 32\n/FontBBox [" + em(m.XMin) + " " +
                           em(m.YMin) + " " + em(m.XMax) + " " + em(m.YMax) + "]\n/ItalicAngle 0\n/Ascent " +
                           em(m.Ascent) + " /Descent " + em(m.Descent) + " /CapHeight " + em(m.CapHeight) +
                           " /StemV 80\n/FontFile2 " + str(ids.FileObj) + " 0 R\n>>\n");
  std::string cid = "<< /Type /Font /Subtype /CIDFontType2\n/BaseFont /" + name +
                    "\n/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>\n/FontDescriptor " +
                    str(ids.Desc) + " 0 R\n/DW 1000\n";
  if (!face.Used().empty()) {
    cid += "/W [";
    // One entry per glyph, such as " 3 [500]". The key is the glyph's number within the subset,
    // not in the source font: /Identity-H takes the codes in the text as CIDs, and the identity
    // map takes CIDs as glyph numbers.
    for (const TVEKPdfUsedGlyph& g : face.Used()) cid += " " + str(g.NewGID) + " [" + em(g.AdvanceWidth) + "]";
    cid += " ]\n";
  }
  w.PlainObj(ids.CID, cid + "/CIDToGIDMap /Identity\n>>\n");
  w.StreamObj(ids.ToUni, "", BuildToUnicodeCMap(font));
  w.PlainObj(ids.Type0, "<< /Type /Font /Subtype /Type0\n/BaseFont /" + name +
                            "\n/Encoding /Identity-H\n/DescendantFonts [" + str(ids.CID) + " 0 R]\n/ToUnicode " +
                            str(ids.ToUni) + " 0 R\n>>\n");
}

// Leaves the dictionary open: the caller appends the resources and the closing ">>".
std::string pageObjectHead(int32_t tree, const TPage& page, int32_t content) {
  return "<< /Type /Page\n/Parent " + str(tree) + " 0 R\n/MediaBox [0 0 " + FormatPdfNumber(page.Width) + " " +
         FormatPdfNumber(page.Height) + "]\n/Contents " + str(content) + " 0 R\n";
}

// Works in three phases: settle the font subsets, reserve all object numbers, then write. The
// checks come before the file header, so a document refused by them leaves the sink untouched.
void WriteVectorPdf(TVEKPdfDocument& doc, TPdfByteSink& out, bool watermarkAsImage, double dpi) {
  if (doc.PageCount() == 0) throw EVEKPdfError("Document has no pages");
  if (!doc.Fonts().empty() && !doc.SwitchIsOn(xsw_EmbedFontSubset))
    throw EVEKPdfError("xsw_EmbedFontSubset is off, but fonts are used");
  const bool hasWatermark = WatermarkHasText(doc.Watermark());
  const bool watermarkBitmap = watermarkAsImage && hasWatermark;
  // Runs before the subsets are built, as these depend on the characters used. The flag matches
  // the one given to BuildPageContent below, so both agree on whether the watermark is drawn as
  // text.
  CollectGlyphs(doc, !watermarkBitmap);
  const auto& fonts = doc.Fonts();
  for (const auto& font : fonts) {
    // A font without used glyphs still gets a subset with ".", because every page's resources name
    // all fonts and the objects behind them must exist.
    if (font->Face->Used().empty()) font->Face->AddChars(".");
    font->Face->BuildSubset();
  }

  TPdfObjectWriter w(out, doc.SwitchIsOn(xsw_CompressStreams));
  w.FileHeader();
  std::vector<TFontObjIds> fontIds(fonts.size());
  // Numbers follow the order of these calls. With one font, one image, no watermark and two pages:
  // the font takes 1 to 5, the image 6, the pages with their contents 7 to 10, the page tree 11
  // and the catalog 12.
  for (auto& ids : fontIds) {
    ids.FileObj = w.NewObj();
    ids.Desc = w.NewObj();
    ids.CID = w.NewObj();
    ids.ToUni = w.NewObj();
    ids.Type0 = w.NewObj();
  }
  const auto& images = doc.Images();
  std::vector<int32_t> imageIds(images.size());
  for (auto& id : imageIds) id = w.NewObj();
  // Object numbers start at 1, so 0 can mean that there is no graphics state.
  const int32_t gs = hasWatermark ? w.NewObj() : 0;
  const std::size_t pageCount = doc.Pages().size();
  // One bitmap for each page rather than a shared one, since the text may contain "{page}".
  std::vector<int32_t> watermarkIds(watermarkBitmap ? pageCount : 0);
  for (auto& id : watermarkIds) id = w.NewObj();
  std::vector<int32_t> contentIds(pageCount), pageIds(pageCount);
  for (std::size_t i = 0; i < pageCount; ++i) {
    contentIds[i] = w.NewObj();
    pageIds[i] = w.NewObj();
  }
  // Reserved before any page is written, because each page object names the tree as its parent.
  const int32_t tree = w.NewObj(), catalog = w.NewObj();

  for (std::size_t i = 0; i < fonts.size(); ++i) writeFont(w, *fonts[i], fontIds[i]);
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (images[i].IsJpeg)
      w.JpegObj(imageIds[i], images[i]);
    else
      w.StreamObj(imageIds[i], imageDict(images[i]), images[i].Data);
  }
  if (watermarkBitmap) {
    TPdfRasterizer rasterizer(doc);
    // A request for 300 dpi gives 150 here; the ceiling is lower than for full-page bitmaps.
    const double watermarkDpi = clampDpi(dpi, 72, 150);
    for (std::size_t i = 0; i < pageCount; ++i) {
      const TPdfBitmap bitmap = rasterizer.RenderWatermarkBitmap(doc.Pages()[i], static_cast<int32_t>(i), watermarkDpi);
      w.StreamObj(watermarkIds[i], imageDict(bitmap.Width, bitmap.Height), bitmap.Rgb);
    }
  }
  if (gs) {
    if (watermarkBitmap) {
      // The bitmap is an RGB image without a mask. Multiplying lets its white areas leave the page
      // as it is, where normal painting would cover it.
      w.PlainObj(gs, "<< /Type /ExtGState /BM /Multiply >>\n");
    } else {
      // /ca applies to filling and /CA to stroking; both get the same value.
      const std::string a = FormatPdfNumber(ClampOpacity(doc.Watermark().Opacity));
      w.PlainObj(gs, "<< /Type /ExtGState /ca " + a + " /CA " + a + " >>\n");
    }
  }

  // The resources every page lists, whether it uses them or not.
  std::string fontRes, imageRes;
  if (!fonts.empty()) {
    fontRes = "/Font <<";
    for (std::size_t i = 0; i < fonts.size(); ++i) fontRes += " /" + fonts[i]->ResName + " " + str(fontIds[i].Type0) + " 0 R";
    fontRes += " >>\n";
  }
  for (std::size_t i = 0; i < images.size(); ++i) imageRes += " /" + images[i].ResName + " " + str(imageIds[i]) + " 0 R";
  for (std::size_t i = 0; i < pageCount; ++i) {
    const TPage& page = doc.Pages()[i];
    // The last two flags are opposites: the watermark is either part of the vector content or the
    // image /ImWm, and that name needs the resource entry added below.
    w.StreamObj(contentIds[i], "", BuildPageContent(doc, page, static_cast<int32_t>(i), !watermarkBitmap, watermarkBitmap));
    std::string obj = pageObjectHead(tree, page, contentIds[i]) + "/Resources <<\n" + fontRes;
    if (!images.empty() || watermarkBitmap) {
      obj += "/XObject <<" + imageRes;
      if (watermarkBitmap) obj += " /ImWm " + str(watermarkIds[i]) + " 0 R";
      obj += " >>\n";
    }
    if (gs) obj += "/ExtGState << /GSWm " + str(gs) + " 0 R >>\n";
    // The first ">>" closes the resources, the second the page opened by pageObjectHead.
    w.PlainObj(pageIds[i], obj + "/ProcSet [/PDF /Text /ImageB /ImageC /ImageI]\n>>\n>>\n");
  }
  w.PageTreeAndCatalog(tree, catalog, pageIds);
  w.XrefAndTrailer(catalog);
}

// One page at a time: its bitmap is rendered, compressed, written and released before
// the next. The numbers are fixed in advance (three per page, then the page tree and
// the catalog), so the bytes are those of rendering every page first.
void WriteRasterPdf(TVEKPdfDocument& doc, TPdfByteSink& out, double dpi) {
  if (doc.PageCount() == 0) throw EVEKPdfError("Document has no pages");
  const double pageDpi = clampDpi(dpi, 72, 300);
  TPdfObjectWriter w(out, doc.SwitchIsOn(xsw_CompressStreams));
  w.FileHeader();
  const int32_t n = doc.PageCount();
  // For two pages: image, content and page object are 1, 2, 3 and 4, 5, 6, then the tree is 7 and
  // the catalog 8.
  const int32_t tree = 3 * n + 1, catalog = 3 * n + 2;
  // NewObj is not used here, so without this call the cross-reference table would hold only entry
  // 0.
  w.SetCount(catalog);
  TPdfRasterizer rasterizer(doc);
  std::vector<int32_t> pageIds;
  for (int32_t i = 0; i < n; ++i) {
    const TPage& page = doc.Pages()[static_cast<std::size_t>(i)];
    const int32_t image = 3 * i + 1, content = 3 * i + 2, pageObj = 3 * i + 3;
    {
      const TPdfBitmap bitmap = rasterizer.RenderPageBitmap(page, i, pageDpi);
      w.StreamObj(image, imageDict(bitmap.Width, bitmap.Height), bitmap.Rgb);
    }
    // PDF draws an image into a square of side 1 at the origin; the matrix stretches it to the
    // page's width and height.
    const std::string draw = "q\n" + FormatPdfNumber(page.Width) + " 0 0 " + FormatPdfNumber(page.Height) +
                             " 0 0 cm\n/Im0 Do\nQ\n";
    w.StreamObj(content, "", TPdfBytes(draw.begin(), draw.end()));
    w.PlainObj(pageObj, pageObjectHead(tree, page, content) + "/Resources << /XObject << /Im0 " + str(image) +
                            " 0 R >>\n/ProcSet [/PDF /ImageC] >>\n>>\n");
    pageIds.push_back(pageObj);
  }
  w.PageTreeAndCatalog(tree, catalog, pageIds);
  w.XrefAndTrailer(catalog);
}

// The temporary file of a durable replacement as a sink.
class TDurableFileSink final : public TPdfByteSink {
 public:
  // Keeps references only, so the writer and the name must outlive the sink.
  TDurableFileSink(TDurableFileWriter& AWriter, const std::string& AName) : FWriter(AWriter), FName(AName) {}
  void Write(const uint8_t* AData, std::size_t ACount) override {
    // The writer reports failure as a text, empty on success. Throwing here stops the PDF code at
    // the first failed write without checks of its own.
    const std::string err = FWriter.Write(std::string_view(reinterpret_cast<const char*>(AData), ACount));
    if (!err.empty()) throw EVEKPdfError("Cannot write file \"" + FName + "\". " + err, FWriter.LastErrno());
  }
  uint64_t Position() const override { return FWriter.Position(); }

 private:
  TDurableFileWriter& FWriter;
  const std::string& FName;
};

}  // namespace

// The resolution has no effect with xrmNone, nor with xrmWatermarkOnly if the watermark has no
// text.
void TVEKPdfDocument::SaveToStream(TPdfByteSink& AStream, TVEKPdfRasterMode ARasterMode, double ARasterDPI) {
  if (ARasterMode == xrmFullPage)
    WriteRasterPdf(*this, AStream, ARasterDPI);
  else
    WriteVectorPdf(*this, AStream, ARasterMode == xrmWatermarkOnly, ARasterDPI);
}

void TVEKPdfDocument::SaveToFile(const std::string& AFileName, TVEKPdfRasterMode ARasterMode, double ARasterDPI) {
  TDurableFileWriter writer;  // abandoned, with its temporary file, if anything below raises
  if (const std::string err = writer.Begin(AFileName, rfm_document); !err.empty())
    throw EVEKPdfError("Cannot create file \"" + AFileName + "\". " + err, writer.LastErrno());
  TDurableFileSink sink(writer, AFileName);
  SaveToStream(sink, ARasterMode, ARasterDPI);
  // Reached only after the trailer has been written, so a half-written PDF is never committed.
  if (const std::string err = writer.Commit(); !err.empty())
    throw EVEKPdfError("Cannot write file \"" + AFileName + "\". " + err, writer.LastErrno());
}
