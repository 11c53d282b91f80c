#pragma once
// Pages laid out with the fake text engine (Latin characters half the font size wide, CJK
// ones the full size, lines 1.25 sizes high) on an 800 x 600 surface.
#include <initializer_list>
#include <string>
#include <utility>

#include "page/model/layout_pass.h"
#include "page/model/page_model_fixture.h"
#include "support/fake_text_engine.h"

struct TAreaView {
  float left, top, width, height;
  bool operator==(const TAreaView&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const TAreaView& a) {
  return os << "(" << a.left << ", " << a.top << ", " << a.width << ", " << a.height << ")";
}
inline TAreaView view(const TDomStyleArea& a) { return {a.left, a.top, a.width, a.height}; }

using TStyles = std::initializer_list<std::pair<const char*, const char*>>;

class LayoutTest : public PageModelTest {
 protected:
  void SetUp() override {
    PageModelTest::SetUp();
    curPage = mainPage = &page;
    page.Ffilename = "main.html";
    page.workName = "main";
    resetLastTimelineLine();
  }

  // An element under parent (the root when null) with runtime styles and text.
  PTDom el(const std::string& id, const std::string& tag, PTDom parent, TStyles styles = {},
           const std::string& html = "") {
    PTDom d = add(id, tag, parent ? parent->FTreeNodeIndex : -1);
    for (const auto& [k, v] : styles) d->addCurStyle(k, v);
    d->htmltext = html;
    return d;
  }
  void layoutPage() { accountDomParam(g_domTree.rootNodeIndexB(), true); }
  void layout(PTDom d) { accountDomParam(d->FTreeNodeIndex, true); }
  static TAreaView full(PTDom d) { return view(d->drawStyle.FFullArea); }
  static TAreaView show(PTDom d) { return view(d->drawStyle.FShowArea); }
  static TAreaView work(PTDom d) { return view(d->drawStyle.FWorkArea); }
  std::vector<std::string> lines(const std::string& channel) {
    std::vector<std::string> out;
    for (const TLogLine& l : logOn(channel)) out.push_back(l.text);
    return out;
  }
  void clearLogs() {
    std::lock_guard<std::mutex> g(logLock);
    logs.clear();
  }

  TFakeTextScope text;
  TFakePage page;
};
