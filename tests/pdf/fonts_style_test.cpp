// Font aliases, registration, the built-in font files, and the current text style.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pdf/pdf_document.h"
#include "pdf_test_util.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Points the built-in search at a temporary tree for the life of the object.
struct TFontTree {
  TTempDir dir;
  TFontTree() { SetPdfFontSearchForTest(TPdfFontSearch{"", {dir.path() + "a", dir.path() + "b"}}); }
  ~TFontTree() { SetPdfFontSearchForTest(std::nullopt); }
  std::string link(const std::string& rel, const std::string& target) {
    const fs::path p = dir.path() + rel;
    fs::create_directories(p.parent_path());
    fs::create_symlink(target, p);
    return p.string();
  }
};
}  // namespace

TEST(PdfFonts, AliasesAndBooleans) {
  const std::pair<std::string, std::string> aliases[] = {
      {"  SimHei  ", "hei"}, {"宋体-GB", "song"}, {"BLACK", "hei"}, {"Arial", "arial"}, {"", "song"},
      {" \t", "song"}, {"仿宋_GB2312", "fangsong"}, {"黑体", "hei"}, {"黑", "黑"}, {"songti", "song"},
      {"FS", "fangsong"}, {"SimFang", "fangsong"}, {"simsun", "song"}, {"heiti", "hei"},
      {"Microsoft YaHei", "microsoft yahei"}, {"宋", "宋"}, {"x宋体", "x宋体"},
  };
  for (const auto& [alias, key] : aliases) EXPECT_EQ(NormalizeFontAlias(alias), key) << alias;
  for (const char* yes : {"1", "TRUE", " yes ", "是", "True"}) EXPECT_TRUE(ParseBoolText(yes)) << yes;
  for (const char* no : {"0", "no", "是的", "", "2", "on"}) EXPECT_FALSE(ParseBoolText(no)) << no;
}

TEST(PdfFonts, RegistrationErrorsAndReloading) {
  TFontTree tree;
  tree.link("b/truetype/wqy/wqy-zenhei.ttc", kWqyZenHei);
  TVEKPdfDocument doc;
  EXPECT_EQ(ErrorOf([&] { doc.SetFontFile("x", " /nonexistent/a.ttf ", 0); }), "Font file not found: /nonexistent/a.ttf");
  EXPECT_EQ(ErrorOf([&] { doc.SetFontFile("Arial", "", 0); }),
            "Font alias \"Arial\" is not registered. Call SetFontFile(alias, path) first.");
  EXPECT_EQ(ErrorOf([&] { doc.GetFontRes(" Arial"); }),
            "Font \" Arial\" is not registered. Call SetFontFile(' Arial', 'path\\to\\font.ttf') first (only "
            "宋体/仿宋/黑体 are auto-resolved).");
  EXPECT_EQ(doc.TextStyle().FFamily, "song");
  doc.SetFontFile("宋体", "", 0);
  EXPECT_EQ(doc.TextStyle().FFamily, "宋体");

  doc.SetFontFile("Syn", SyntheticFontPath(), 0);
  EXPECT_EQ(doc.TextStyle().FFamily, "Syn");
  doc.SetFontFile("syn ", "", 0);  // registered now
  TFontRes& first = doc.GetFontRes("SYN");
  EXPECT_EQ(first.ResName, "F1");
  EXPECT_EQ(first.Tag, "AAAAAU");
  EXPECT_EQ(&doc.GetFontRes("syn"), &first);  // read once per key
  EXPECT_EQ(doc.GetFontRes("宋体").ResName, "F2");
  // Registering the key again drops the loaded face; the reload is a new font at the end.
  doc.SetFontFile("syn", SyntheticFontPath(), 0);
  EXPECT_EQ(doc.GetFontRes("syn").ResName, "F3");
  EXPECT_EQ(doc.GetFontRes("syn").Tag, "AAAACC");
  ASSERT_EQ(doc.Fonts().size(), 2u);
  EXPECT_EQ(doc.Fonts()[0]->FontKey, "song");
  EXPECT_EQ(doc.Fonts()[1]->FontKey, "syn");

  // Loading errors propagate; the style keeps the new family, no number is used up.
  TTempDir dir;
  WriteBytes(dir.file("bad.ttf"), TPdfBytes(8, 0));
  doc.SetFontFile("bad", dir.file("bad.ttf"), 0);
  TVEKFont style = TVEKFont::Default();
  style.FFamily = "bad";
  EXPECT_EQ(ErrorOf([&] { doc.SetTextStyle(style); }), "Font data too small");
  EXPECT_EQ(doc.TextStyle().FFamily, "bad");
  EXPECT_EQ(ErrorOf([&] { doc.SetFont(ft_name, " bad "); }), "Font data too small");
  EXPECT_EQ(doc.TextStyle().FFamily, "bad");
  EXPECT_EQ(doc.GetFontRes("hei").ResName, "F4");
}

TEST(PdfFonts, SetFontAndGetFont) {
  TVEKPdfDocument doc;
  doc.SetFont(ft_size, "abc");
  EXPECT_EQ(std::get<double>(doc.GetFont(ft_size)), 12);
  doc.SetFont(ft_size, " 10.5 ");
  EXPECT_EQ(std::get<double>(doc.GetFont(ft_size)), 10.5);
  doc.SetFont(ft_size, "10,5");  // "." only, whatever the locale
  EXPECT_EQ(std::get<double>(doc.GetFont(ft_size)), 10.5);
  doc.SetFont(ft_size, 14);
  EXPECT_EQ(std::get<double>(doc.GetFont(ft_size)), 14);
  doc.SetFont(ft_size, 7.25);
  EXPECT_EQ(std::get<double>(doc.GetFont(ft_size)), 7.25);
  doc.SetFont(ft_size, true);  // ignored
  EXPECT_EQ(std::get<double>(doc.GetFont(ft_size)), 7.25);

  doc.SetFont(ft_color, 16711680);
  EXPECT_EQ(doc.TextStyle().FColor, 0xFFFF0000u);
  EXPECT_EQ(std::get<int32_t>(doc.GetFont(ft_color)), 16711680);
  doc.SetFont(ft_color, "#336699");
  EXPECT_EQ(std::get<int32_t>(doc.GetFont(ft_color)), 3368601);
  doc.SetFont(ft_color, "  ");
  EXPECT_EQ(doc.TextStyle().FColor, 0xFF000000u);
  doc.SetFont(ft_color, 0x12345678);
  EXPECT_EQ(doc.TextStyle().FColor, 0xFF345678u);
  doc.SetFont(ft_color, 255.9);
  EXPECT_EQ(doc.TextStyle().FColor, 0xFF0000FFu);
  doc.SetFont(ft_color, 1e300);  // saturates, no undefined conversion
  EXPECT_EQ(doc.TextStyle().FColor, 0xFFFFFFFFu);

  const struct {
    TVEKPdfFontKey key;
    uint8_t bit;
  } flags[] = {{ft_bold, 1}, {ft_italic, 2}, {ft_underline, 4}, {ft_strikeout, 8}};
  for (const auto& f : flags) {
    doc.SetFont(f.key, "是");
    EXPECT_TRUE(std::get<bool>(doc.GetFont(f.key)));
    doc.SetFont(f.key, 0.0);
    EXPECT_FALSE(std::get<bool>(doc.GetFont(f.key)));
    doc.SetFont(f.key, 3);
    EXPECT_EQ(doc.TextStyle().FStyle & f.bit, f.bit);
    doc.SetFont(f.key, false);
    EXPECT_FALSE(std::get<bool>(doc.GetFont(f.key)));
  }
  doc.SetFont(ft_name, 12.0);  // ignored
  EXPECT_EQ(std::get<std::string>(doc.GetFont(ft_name)), "song");
}

TEST(PdfFonts, BuiltInFilesThroughTheSeam) {
  {
    // The Windows names win: under $SystemRoot/Fonts, then anywhere below the folders.
    TFontTree tree;
    tree.link("a/truetype/wqy/wqy-zenhei.ttc", kWqyZenHei);
    tree.link("root/Fonts/simsun.ttf", SyntheticFontPath());
    const std::string hei = tree.link("b/deep/er/SIMHEI.TTF", SyntheticFontPath());
    // A CFF font under a Windows name is never a candidate.
    TPdfBytes otto = SyntheticFontBytes();
    otto[0] = 'O', otto[1] = 'T', otto[2] = 'T', otto[3] = 'O';
    WriteBytes(tree.dir.path() + "otto.ttf", otto);
    tree.link("a/x/simhei.ttf", tree.dir.path() + "otto.ttf");
    SetPdfFontSearchForTest(TPdfFontSearch{tree.dir.path() + "root", {tree.dir.path() + "a", tree.dir.path() + "b"}});
    EXPECT_EQ(ResolveSystemFontFile("song"), tree.dir.path() + "root/Fonts/simsun.ttf");
    EXPECT_EQ(ResolveSystemFontFile("hei"), hei);
    EXPECT_EQ(ResolveSystemFontFile("fangsong"), tree.dir.path() + "a/truetype/wqy/wqy-zenhei.ttc");
    EXPECT_EQ(ResolveSystemFontFile("arial"), "");
  }
  {
    // Debian's collections per key.
    TFontTree tree;
    const std::string uming = tree.link("a/truetype/arphic/uming.ttc", kUming);
    const std::string ukai = tree.link("b/truetype/arphic/ukai.ttc", kUkai);
    const std::string wqy = tree.link("b/truetype/wqy/wqy-zenhei.ttc", kWqyZenHei);
    EXPECT_EQ(ResolveSystemFontFile("song"), uming);
    EXPECT_EQ(ResolveSystemFontFile("fangsong"), ukai);
    EXPECT_EQ(ResolveSystemFontFile("hei"), wqy);
    TVEKPdfDocument doc;
    EXPECT_EQ(doc.GetFontRes("仿宋").Face->NumGlyphs(), 26772);
    EXPECT_EQ(doc.FontFiles().at("fangsong").FileName, ukai);
  }
  {
    TFontTree tree;
    TVEKPdfDocument doc;
    EXPECT_EQ(ErrorOf([&] { doc.GetFontRes("宋体"); }), "Builtin font \"song\" not found under %SystemRoot%\\Fonts.");
    EXPECT_EQ(ErrorOf([&] { doc.DrawText(doc.AddPage(), 0, 0, "x"); }),
              "Builtin font \"song\" not found under %SystemRoot%\\Fonts.");
    EXPECT_TRUE(doc.Pages()[0].Ops.empty());
  }
}
