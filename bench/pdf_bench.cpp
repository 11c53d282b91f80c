// The PDF writer's font and image work against the libraries that do the same job:
// text measuring and subsetting of WenQuanYi Zen Hei against HarfBuzz, PNG decoding
// against libpng. Counter ratio_vs_*: our time over the peer's (1.0 = as fast).
#include <benchmark/benchmark.h>
#include <hb-subset.h>
#include <hb.h>
#include <png.h>

#include <string>

#include "bench/bench_timing.h"
#include "pdf/image_decoders.h"
#include "pdf/pdf_document.h"
#include "runtime/utf.h"
#include "tests/support/png_write.h"

namespace {
const char* const kFont = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

// A ledger row's worth of text: account names, a summary and amounts.
const std::string kLine = "2024-03-15 记-0012 收到货款 银行存款-工商银行 应收账款-华东区客户 1,250,000.00 借 3,480,512.66";

// Taking every third code point keeps the characters distinct. With n = 3000 the last one is
// 0x4E00 + 8997 = 0x7125, still inside the CJK Unified Ideographs block.
std::string DistinctCjk(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) utf8Append(s, static_cast<char32_t>(0x4E00 + i * 3));
  return s;
}

// Members are initialised in declaration order, so blob must stay before face and face before
// font. The destructor drops the references in reverse.
struct THb {
  hb_blob_t* blob = hb_blob_create_from_file(kFont);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  ~THb() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
};

void BM_PdfTextWidth(benchmark::State& state) {
  TVEKPdfDocument doc;
  doc.SetFontFile("bench", kFont, 0);
  const TVEKFont style = TVEKFont::Create("bench", 16);
  auto ours = [&] { benchmark::DoNotOptimize(doc.TextWidth(kLine, style)); };
  ours();  // loads the face
  for (auto _ : state) ours();
  THb hb;
  const double upem = hb_face_get_upem(hb.face);
  auto theirs = [&] {
    double w = 0;
    std::size_t pos = 0;
    char32_t cp;
    while (utf8Next(kLine, pos, cp)) {
      // A character the face lacks keeps glyph 0, whose advance is still added to the width.
      hb_codepoint_t glyph = 0;
      hb_font_get_nominal_glyph(hb.font, cp, &glyph);
      // A new hb_font_t is scaled to the face's units per em, so dividing by upem gives ems: a
      // glyph one em wide adds exactly 12.
      w += hb_font_get_glyph_h_advance(hb.font, glyph) * 12.0 / upem;
    }
    benchmark::DoNotOptimize(w);
  };
  state.counters["ratio_vs_harfbuzz"] = SecondsOf(ours, 2000) / SecondsOf(theirs, 2000);
}
BENCHMARK(BM_PdfTextWidth);

void BM_PdfWrapText(benchmark::State& state) {
  TVEKPdfDocument doc;
  doc.SetFontFile("bench", kFont, 0);
  const TVEKFont style = TVEKFont::Create("bench", 16);
  doc.TextWidth(kLine, style);  // loads the face
  std::string text;
  while (text.size() < 20000) text += kLine + "。";
  for (auto _ : state) benchmark::DoNotOptimize(doc.WrapText(text, 400, style));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PdfWrapText);

void BM_PdfSubset(benchmark::State& state) {
  const std::string chars = DistinctCjk(std::size_t(state.range(0)));
  TVEKPdfFontSubset face;
  face.LoadFromFile(kFont, 0);
  face.AddChars(chars);
  std::size_t ourBytes = 0;
  // Only BuildSubset is timed; the face is loaded and its characters added once, beforehand.
  auto ours = [&] { ourBytes = face.BuildSubset().size(); };
  for (auto _ : state) ours();
  THb hb;
  std::size_t hbBytes = 0;
  auto theirs = [&] {
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    hb_set_t* unicodes = hb_subset_input_unicode_set(input);
    std::size_t pos = 0;
    char32_t cp;
    while (utf8Next(chars, pos, cp)) hb_set_add(unicodes, cp);
    hb_face_t* sub = hb_subset_or_fail(hb.face, input);
    // HarfBuzz assembles the subset's font file when the blob is requested, so this call is part
    // of the work being compared. The blob is a reference of its own and is released separately
    // from the face.
    hb_blob_t* blob = hb_face_reference_blob(sub);
    hbBytes = hb_blob_get_length(blob);
    hb_blob_destroy(blob);
    hb_face_destroy(sub);
    hb_subset_input_destroy(input);
  };
  state.counters["ours_bytes"] = double(ourBytes);
  state.counters["ratio_vs_harfbuzz"] = SecondsOf(ours, 5) / SecondsOf(theirs, 5);
  // hbBytes is filled only when theirs runs, so this counter has to follow the ratio above.
  state.counters["harfbuzz_bytes"] = double(hbBytes);
}
BENCHMARK(BM_PdfSubset)->Arg(500)->Arg(3000)->Unit(benchmark::kMillisecond);

TPdfBytes PhotoPng(int w, int h) {
  TPdfBytes px(std::size_t(w) * std::size_t(h) * 3);
  // A repeatable pattern that also shifts between rows: in a 1000-pixel row of 3000 bytes, byte 0
  // is 0 and byte 3000 is (21000 + 1) & 0xFF = 9.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 7 + i / 2999) & 0xFF);
  return WritePngRgb(w, h, px);
}

void BM_PdfPngDecode(benchmark::State& state) {
  const TPdfBytes file = PhotoPng(1000, 1000);
  auto ours = [&] { benchmark::DoNotOptimize(DecodePng(file)); };
  for (auto _ : state) ours();
  TPdfBytes rgb(1000u * 1000u * 3u);
  auto theirs = [&] {
    // libpng's simplified API needs a zeroed struct with its version set before the read begins.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    // The format is set after the header is read, because begin_read fills in the file's own
    // format.
    image.format = PNG_FORMAT_RGB;
    // Stride 0 means tightly packed rows, here 3000 bytes each, which is what rgb is sized for.
    png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
  };
  state.counters["ratio_vs_libpng"] = SecondsOf(ours, 5) / SecondsOf(theirs, 5);
}
BENCHMARK(BM_PdfPngDecode)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
