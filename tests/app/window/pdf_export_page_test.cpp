// A page's button exporting a fixed-asset card through the real program: the click runs the
// page script, the export thread writes the file through the Qt raster surface, and the done
// callback reaches the page's data.
#include <QTest>

#include <filesystem>

#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "net/web_file_info.h"
#include "pdf/pdf_raster.h"
#include "platform/qt_raster_surface.h"
#include "platform/work_surface.h"
#include "support/temp_dir.h"
#include "xlsx/tool_runner.h"
#include "page_window_fixture.h"

namespace {

// The button spans 200 by 40 from (100, 100) in a colour of its own, which the test looks for
// before clicking. Both data values start at 0, so a change shows that the script or the callback
// ran. The path is pasted unescaped into a script string, so it must hold no quote or backslash.
std::string CardPage(const std::string& file) {
  return "<html>\r\n"
         "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;"
         "background-color: #FFF;\">\r\n"
         "<div id=\"printbtn\" @click=\"doPrint()\" style=\"position: absolute;left: 100;top: 100;width: 200;"
         "height: 40;background-color: #1E9FFF;\">导出</div>\r\n"
         "</div>\r\n"
         "<script>\r\n"
         "data:{\r\n"
         "started:0,\r\n"
         "done:0\r\n"
         "}\r\n"
         "function doPrint(){\r\n"
         "started=printFaCardToPdf(\"" + file + "\", \"固定资产卡片\", \"基本信息|名称：电脑|原值：5000\");\r\n"
         "}\r\n"
         "function OnFaCardPrintDone(err, file){\r\n"
         "done=err + \"|\" + file;\r\n"
         "}\r\n"
         "</script>\r\n"
         "</html>\r\n";
}

class PdfExportPageTest : public PageWindowTest {};

TEST_F(PdfExportPageTest, AButtonExportsACardAndThePageHearsItIsDone) {
  TTempDir fixture;
  std::filesystem::create_directories(fixture.path() + "bin/a/b");
  std::filesystem::create_directories(fixture.path() + "public/html/public/_devtest");
  const std::string file = fixture.path() + "out/cards/card.pdf";
  WriteWholeFile(fixture.path() + "public/html/public/_devtest/card.html", CardPage(file));
  TWebFileInfo::SetProgramFolderForTest(fixture.path() + "bin/a/b/");
  SetPdfRasterSurfaceFactory(CreateQtRasterSurface);
  // The destructor also runs when an ASSERT leaves the test early. Being declared after the
  // temporary folder and before the form, it restores the globals once the window is gone and
  // while the folder still exists.
  struct TRestore {
    ~TRestore() {
      TWebFileInfo::SetProgramFolderForTest("");
      SetPdfRasterSurfaceFactory(nullptr);
    }
  } restore;

  // This test serves no peer: the page comes from the temporary folder and the window gets no
  // client factory.
  WriteEndpointFile("127.0.0.1", 1);
  TMainWindowServices services = DefaultMainWindowServices();
  services.createWinClient = nullptr;
  services.showMessage = [](QWidget*, const std::string&) {};
  auto form = std::make_unique<TForm1>(services);
  ASSERT_TRUE(form->StartUp());
  g_html.load()->nativeToHtml("_devtest/card.html");
  // Clicked only once drawn: the button's colour stands where it was laid out.
  ASSERT_TRUE(WaitUntilDrawn(*form, "printbtn", qRgb(0x1E, 0x9F, 0xFF))) << "the page was never drawn";
  ClickElement(*form, "printbtn");
  // The export finishes on another thread, so the wait is for the callback to replace the initial
  // 0. On failure the message shows what the print call returned.
  ASSERT_TRUE(PumpUntil([] { return CurPageData("done") != "0"; }, 60000)) << CurPageData("started");
  // Started began as 0, so empty text means the call ran and returned an empty string.
  EXPECT_EQ(CurPageData("started"), "");
  // The callback joins err and file with a bar; with an empty err the value is the bar followed by
  // the path.
  EXPECT_EQ(CurPageData("done"), "|" + file);
  ASSERT_TRUE(std::filesystem::exists(file));
  // The outside checks run only where the tool is installed; the existence check above applies
  // everywhere.
  if (ToolAvailable("command -v qpdf")) EXPECT_EQ(RunTool(fixture.path(), "qpdf --check out/cards/card.pdf").status, 0);
  if (ToolAvailable("command -v pdfinfo")) {
    const std::string info = RunTool(fixture.path(), "pdfinfo out/cards/card.pdf").output;
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  }
  // The window goes first, while the test's program folder and raster factory are still set.
  form.reset();
}

}  // namespace
