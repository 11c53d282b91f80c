// One page laid out with the Qt text engine and real fonts at two surface widths: the
// narrower layout wraps into more lines and taller auto heights, and boxes in normal flow
// never overlap. Relations only: glyph widths belong to the installed fonts.
#include <gtest/gtest.h>

#include "page/model/canvas_text_safe.h"
#include "page/model/layout_pass.h"
#include "page/model/page_model_fixture.h"
#include "page/model/style_value.h"
#include "platform/qt_text_engine.h"

namespace {

// Lays out a small page with real fonts. A test builds the tree with el(), calls layoutPage(), and
// reads the results from the elements' drawStyle and textShow, which the next layout overwrites.
class PageLayoutRealFontTest : public PageModelTest {
 protected:
  void SetUp() override {
    PageModelTest::SetUp();
    InitCanvasTextSafe();
    InstallQtTextEngine();
    curPage = mainPage = &page;
    // The hook reads the member when it is called, so a test changes the width by assigning
    // surfaceWidth and laying out again.
    g_pageModelHooks.surfaceWidth = [this] { return surfaceWidth; };
    resetLastTimelineLine();
  }
  void TearDown() override {
    PageModelTest::TearDown();
    FinalizeCanvasTextSafe();
    // The engine is a global setting, so it is taken out again and not left to later tests.
    InstallTextEngine(nullptr);
  }
  // The parent must already be in the tree, because its index places the child; a null parent
  // makes a root. Styles are applied in the order given.
  PTDom el(const std::string& id, const std::string& tag, PTDom parent,
           std::initializer_list<std::pair<const char*, const char*>> styles, const std::string& html = "") {
    PTDom d = add(id, tag, parent ? parent->FTreeNodeIndex : -1);
    for (const auto& [k, v] : styles) d->addCurStyle(k, v);
    d->htmltext = html;
    return d;
  }
  void layoutPage() { accountDomParam(g_domTree.rootNodeIndexB(), true); }
  struct TMeasure {
    int lines = 0;
    float pageHeight = 0;
  };
  TMeasure measure(PTDom top) {
    TMeasure m;
    m.pageHeight = top->drawStyle.FFullArea.height;
    countLines(top, m.lines);
    return m;
  }
  // Adds up the wrapped lines of the element and everything below it. The caller sets the counter
  // to 0.
  void countLines(PTDom d, int& lines) {
    lines += d->textShow.data.size();
    for (int32_t child : g_domTree.childIndexes(d->FTreeNodeIndex)) countLines(g_domTree.domInTree(child), lines);
  }
  // In-flow siblings stack: each starts at or below the previous one's bottom.
  void expectNoOverlap(PTDom d) {
    // Moves on only over children in normal flow, so one that is out of flow between two others
    // does not hide their overlap. Children of a flex row stand side by side and are not compared,
    // but their own subtrees still are.
    const TDomStyleArea* previous = nullptr;
    for (int32_t index : g_domTree.childIndexes(d->FTreeNodeIndex)) {
      PTDom child = g_domTree.domInTree(index);
      if (d->drawStyle.FDisplay != "flex" && isInFlowComputed(child)) {
        const TDomStyleArea& a = child->drawStyle.FFullArea;
        // The 0.01 absorbs float rounding: after a box from 8 to 48 the next may start at 47.99.
        if (previous) EXPECT_GE(a.top + 0.01f, previous->top + previous->height) << child->base.ID;
        previous = &a;
      }
      expectNoOverlap(child);
    }
  }

  TFakePage page;
  float surfaceWidth = 900;
};

TEST_F(PageLayoutRealFontTest, NarrowerSurfacesWrapMoreAndGrowTaller) {
  // Chinese can break between characters and English at spaces, so both ways of wrapping take
  // part.
  const std::string paragraph =
      "本月凭证已全部审核，银行存款余额与对账单一致。Vouchers for January were posted, checked and numbered; "
      "the trial balance agrees with the ledger.";
  PTDom top = el("page", "div", nullptr, {{"width", "auto"}, {"height", "auto"}, {"padding", "8"}});
  el("header", "div", top, {{"width", "auto"}, {"height", "auto"}, {"font-size", "16"}}, paragraph);
  PTDom nested = el("nested", "div", top, {{"width", "auto"}, {"height", "auto"}, {"padding", "4 6"}});
  el("inner", "div", nested, {{"width", "80%"}, {"height", "auto"}, {"font-size", "14"}}, paragraph + paragraph);
  PTDom row = el("row", "div", top, {{"display", "flex"}, {"width", "auto"}, {"height", "auto"}});
  for (const char* id : {"cell1", "cell2", "cell3"})
    el(id, "div", row, {{"flex", "1"}, {"height", "auto"}, {"font-size", "13"}, {"padding", "2"}}, paragraph);
  // Its height is fixed at 30, so the page's growth must come from the other elements.
  el("name", "input", top, {{"width", "auto"}, {"height", "30"}, {"title", "往来单位名称"}, {"title-size", "14"}});
  el("footer", "div", top, {{"width", "auto"}, {"height", "auto"}, {"font-size", "12"}}, paragraph);

  layoutPage();
  const TMeasure wide = measure(top);
  expectNoOverlap(top);
  const PTDom cell = g_domTree.findDomInTree("cell1");
  // Copied as a number because the second layout writes the new height into the same element,
  // which cell still points to.
  const float wideCell = cell->drawStyle.FFullArea.height;
  // A title width above 0 shows that the input's title was measured with the engine.
  EXPECT_GT(g_domTree.findDomInTree("name")->drawStyle.FInput.titleWidth, 0);

  surfaceWidth = 420;
  layoutPage();
  const TMeasure narrow = measure(top);
  expectNoOverlap(top);
  EXPECT_GT(narrow.lines, wide.lines);
  EXPECT_GT(narrow.pageHeight, wide.pageHeight);
  EXPECT_GT(cell->drawStyle.FFullArea.height, wideCell);
  // cell1's width stands in for cell3's, since the three cells have equal flex and padding. The
  // right edge must stay within 420 - 8 = 412.
  EXPECT_LE(g_domTree.findDomInTree("cell3")->drawStyle.FFullArea.left + cell->drawStyle.FFullArea.width,
            420.0f - 8 + 0.01f)
      << "the row stays inside the page's padding";
}

}  // namespace
