// The toolbar: the description text and the built-in buttons, group widths, the two display
// lists, the button arrays' copy rules, clicks on buttons and drop-down entries, merging,
// the colour panel and the button state taken from the selection.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "grid_fixture.h"
#include "page/model/text_fit.h"
#include "runtime/hex_text.h"
#include "runtime/rounding.h"
#include "runtime/strings.h"
#include "runtime/main_thread.h"
#include "sheet/grid/excel_draw_seam.h"
#include "sheet/grid/excel_toolbar.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace {

// Checks the toolbar from its description text to the commands its buttons post. A text is parsed
// into groups of buttons, the grid stores them, and a substitute drawing hook publishes hand-made
// regions that clicks can find. A click reads the stored button value and the selection, then
// posts cell changes, opens or closes a drop-down, or calls the page. The cases compare those
// posts as short text lines, so the queue is emptied before each measured step. Later cases cover
// the colour panel and two threads working on one toolbar, where the test thread plays the main
// thread.
THtmlVcl toolRegion(const std::string& id, THtmlVclClassify kind, float l = 0, float t = 0, float w = 30, float h = 25,
                std::vector<std::string> values = {}) {
  THtmlVcl v;
  v.ID = id;
  v.vclClassify = kind;
  v.domBase.ID = "g1";
  v.area.left = l;
  v.area.top = t;
  v.area.width = w;
  v.area.height = h;
  v.setValue(values);
  return v;
}

struct TSel {
  int32_t left, top, right, bottom;  // left 0: no selection
};

TSytleChangeLink buttonsCommand(const std::string& text) {
  TSytleChangeLink ec;
  ec.mode = scm_TopToolIcoButtonUpdate;
  ec.strArr[0] = text;
  return ec;
}

// "GID:ID,ID GID:ID" of the stored toolbar.
std::string layout(TExcel& g) {
  std::string out;
  for (int32_t i = 0; i < g.FToolButton.Count(); ++i) {
    // GetItem hands out a copy of the group; reading its buttons through the copy needs no write
    // back.
    TTopToolButtonGroup group = g.FToolButton.GetItem(i);
    out += (i ? " " : "") + std::to_string(group.GID) + ":";
    for (int32_t j = 0; j < group.buttons.Count(); ++j) out += (j ? "," : "") + group.buttons.GetItem(j).ID;
  }
  return out;
}

// A colour panel that records what it is told.
struct TFakePanel : TExcelColorPanel {
  explicit TFakePanel(std::vector<std::string>& log) : FLog(log) {}
  void place(int32_t x, int32_t y) override {
    this->x = x;
    this->y = y;
  }
  void setVisible(bool v) override { visible = v; }
  void bringToFront() override { FLog.push_back("front"); }
  std::string hint() override { return FHint; }
  void setHint(const std::string& h) override { FHint = h; }
  TAlphaColor color() override { return FColor; }
  void setColor(TAlphaColor c) override { FColor = c; }
  // The handler is kept so that a test can fire a pick itself. After unhook it is empty, which is
  // how a test sees that the grid has let go of the panel.
  void hook(std::function<void()> onPick) override { pick = std::move(onPick); }
  void unhook() override { pick = nullptr; }
  std::vector<std::string>& FLog;
  int32_t x = 0, y = 0;
  bool visible = true;
  std::string FHint;
  TAlphaColor FColor = 0;
  std::function<void()> pick;
};

// Fixture that replaces drawing, the font list and list publishing with recorders. toolbarGrid
// gives a ready toolbar, click sends a region to the grid, and posts turns the queue into text and
// empties it.
class GridToolbar : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    // The colour panel is created on the main thread, and the factories below check for it, so the
    // test thread takes that role first.
    SetMainThread();
    TExcelDrawingSeam s;
    s.draw = [this](TExcel& g, QPainter*, const std::string&) {
      const uint64_t back = g.ExcelVclBackLink();
      // The list is emptied before each fill; otherwise a second draw would add the same regions
      // again.
      g_vcllink.clearLink(back);
      for (const THtmlVcl& v : regions) g_vcllink.pushToTail(back, v);
      g.publishDrawnRegions();
    };
    installExcelDrawingSeam(std::move(s));
    // A fixed set of families makes the font list the same on every machine. Three names here
    // means three entries in the fontname drop-down.
    g_excelFontFamilies = [] { return std::vector<std::string>{"宋体", "黑体", "DejaVu Sans"}; };
    // Keeps the last text published under a key, with the display format after a space, such as
    // "[...] [text]".
    g_pageModelHooks.updateListItem = [this](const std::string& key, const std::string& json, int32_t,
                                             const std::string&, const std::string& format, const std::string&) {
      published[key] = json + " " + format;
    };
  }
  void TearDown() override {
    // The hooks are global and capture this fixture or a test's locals, so they are removed before
    // those go away.
    g_excelColorPanelFactory = nullptr;
    g_excelFontFamilies = nullptr;
    resetExcelDrawingSeam();
    GridTest::TearDown();
  }
  // A 10 x 6 grid showing the default toolbar, its regions drawn, the selection given.
  std::shared_ptr<TExcel> toolbarGrid(const TSel& sel = {1, 1, 1, 1}) {
    const auto g = sizedGrid(10, 6);
    g->FExcelStyle.b.showToolBar = true;
    // The two custom buttons go to group 40. One names a page function in its js part and the
    // other does not, which gives the click tests both ways of notifying.
    const TSytleChangeLink ec = buttonsCommand(
        "fontsize|fontcolor|cellcolor|fontsizeadd|fontsizesub|fontname|table|border|merger|bold|italic|underline|"
        "strikeout|warp|textalign_left|textalign_center|textalign_right|textalign_top|textalign_v_center|"
        "textalign_bottom|textalign|fa-star#gid-40#id-mine#js-myFn|fa-x#gid-40#id-plain");
    g->TopToolIcoButtonUpdate("", &ec);
    // Regions live in the fixture, so a loop that builds several grids must start each with an
    // empty list.
    regions.clear();
    for (const char* id : {"fontsize", "fontcolor", "cellcolor", "fontsizeadd", "fontsizesub", "fontname", "border",
                           "merger", "bold", "italic", "underline", "strikeout", "warp", "textalign_left",
                           "textalign_center", "textalign_right", "textalign_top", "textalign_v_center",
                           "textalign_bottom", "mine", "plain", "table"})
      regions.push_back(toolRegion(std::string("g1_toptool_") + id, hvc_toptool, 10, 5));
    // The arrow regions start at 40, 5 and are 25 high, so their lower left corner is 40, 30. The
    // colour panel test expects the panel there.
    for (const char* id : {"fontcolor", "cellcolor", "border"})
      regions.push_back(toolRegion(std::string("g1_toptoolarrow_") + id, hvc_toptool, 40, 5, 9, 25));
    redraw(*g);
    select(*g, sel);
    g_domTree.TakeSnapshot();
    // Building the toolbar and drawing may have posted; emptying the queue leaves the test with
    // its own posts only.
    takeQueued();
    return g;
  }
  void redraw(TExcel& g) {
    g.draw(nullptr, "g1");
    g.draw(nullptr, "g1");
  }
  // Sets the selected area directly, without posting or calling the page. A left of 0 disables the
  // area, which stands for no selection.
  static void select(TExcel& g, const TSel& a) {
    TIntegerArea s;
    s.enable = a.left > 0;
    s.left = a.left;
    s.top = a.top;
    s.right = a.right;
    s.bottom = a.bottom;
    g.setSelectAreaValue(s);
  }
  void click(TExcel& g, const std::string& id, THtmlVclClassify kind = hvc_toptool) {
    THtmlVcl v = g.getHtmlVcl(id);
    // A region that was not drawn is made up on the spot, so a click on a button or arrow does not
    // depend on the drawn list.
    if (v.ID.empty()) v = toolRegion(id, kind);
    g.clickEvent(v);
  }
  // The posted cell changes as "r,c key=value", and the other posts by their log text.
  std::vector<std::string> posts() {
    // Rows come before columns in cell changes, so "1,2 bold=1" is row 1, column 2. Commands of
    // other modes are left out of the text but are still removed from the queue at the end.
    std::vector<std::string> out;
    for (const TQueued& q : queued()) {
      const TSytleChangeLink& c = q.command;
      if (c.mode == scm_setCellInfo)
        out.push_back(std::to_string(c.int32[0]) + "," + std::to_string(c.int32[1]) + " " + c.strArr[0] + "=" +
                      c.strArr[1]);
      else if (c.mode == scm_repaint)
        out.push_back("repaint " + q.logText);
      else if (c.mode == scm_MergerCell || c.mode == scm_UnMergerCell)
        out.push_back(std::string(c.mode == scm_MergerCell ? "merge " : "unmerge ") + std::to_string(c.int32[0]) +
                      "," + std::to_string(c.int32[1]) + "," + std::to_string(c.int32[2]) + "," +
                      std::to_string(c.int32[3]));
      else if (c.mode == scm_callJsFunction)
        out.push_back("after " + c.strArr[0]);
    }
    takeQueued();
    return out;
  }
  void setValue(TExcel& g, const std::string& id, const std::string& v) { g.setTopToolButtonValue(id, v, "", false); }

  std::vector<THtmlVcl> regions;
  std::map<std::string, std::string> published;
  std::vector<std::string> panelLog;
};

// ---- the model ----

TEST_F(GridToolbar, TheDescriptionTextBuildsGroupsInFirstAppearanceOrder) {
  const auto g = sizedGrid(5, 5);
  g->InitExcelStyleAccount();
  // Entries are split at "|" and their parts at "#". The text mixes letter case, blanks, an empty
  // entry, an unknown name, repeated IDs and group numbers that are missing, zero or not a number.
  const TSytleChangeLink ec = buttonsCommand(
      " Bold |ITALIC||nosuch|fa-star #gid-5# id-x1 #txt-Go#size-BIG#hint-h#js-fn#buttonstyle-Check#arrow-1#other-z|"
      "fa-a#gid-5#id-x1#txt-second|fa-b#id-nogid|fa-c#gid-0#id-zero|fa-d#gid-abc#id-nan|"
      "fa-e#gid-5#id-x2#size-huge#buttonstyle-nope#arrow-yes|fontsize|bold|fa-f#gid-2#id-solo#txt-a-b");
  g->TopToolIcoButtonUpdate("", &ec);
  // Built-in buttons bring their own group, here 31. The repeated bold, the second x1, the unknown
  // name and the three entries without a usable group number are gone, and fontsize joins group 31
  // although group 5 was opened before it.
  EXPECT_EQ(layout(*g), "31:bold,italic,fontsize 5:x1,x2 2:solo");
  EXPECT_TRUE(g->FExcelStyle.b.accountStatus.get() & StatusBits({esas_toolBarIcoChange}));

  const TTopToolButtonIco x1 = g->getTopToolButton("x1");
  EXPECT_EQ(x1.ico, "star");
  EXPECT_EQ(x1.text, "Go");  // the first description wins
  EXPECT_EQ(x1.size, ttbs_big);
  EXPECT_EQ(x1.hint, "h");
  EXPECT_EQ(x1.js, "fn");
  EXPECT_EQ(x1.buttonstyle, ttbs_check);
  EXPECT_TRUE(x1.arrow);
  EXPECT_EQ(x1.icosize, 16);
  EXPECT_EQ(x1.textLayout, dl_right);
  const TTopToolButtonIco x2 = g->getTopToolButton("x2");
  // An unknown word is kept as such in the field, while sizeValue and styleValue turn it into the
  // small size and the plain icon style for use.
  EXPECT_EQ(x2.size, kToolEnumUnknown);
  EXPECT_EQ(x2.buttonstyle, kToolEnumUnknown);
  EXPECT_EQ(x2.sizeValue(), ttbs_small);
  EXPECT_EQ(x2.styleValue(), ttbs_ico);
  // The text "yes" does not switch the arrow on, unlike "1" in x1.
  EXPECT_FALSE(x2.arrow);
  EXPECT_EQ(g->getTopToolButton("solo").text, "a-b");  // split at the first "-" only

  // The element's own value changes nothing; a different text rebuilds.
  g->FExcelStyle.TopToolIcoButton = "bold";
  g->InitExcelStyleAccount();
  const TSytleChangeLink same = buttonsCommand("bold");
  g->TopToolIcoButtonUpdate("", &same);
  EXPECT_EQ(layout(*g), "31:bold,italic,fontsize 5:x1,x2 2:solo");
  EXPECT_EQ(g->FExcelStyle.b.accountStatus.get(), 0u);
  const TSytleChangeLink other = buttonsCommand("merger");
  g->TopToolIcoButtonUpdate("", &other);
  // A new text replaces the whole toolbar; none of the former groups remain.
  EXPECT_EQ(layout(*g), "21:merger");
}

TEST_F(GridToolbar, TheBuiltInButtons) {
  TTopToolButtonIco b;
  ASSERT_TRUE(defaultTopToolButton("fontsize", b));
  EXPECT_EQ(b.fixedwidth, 60);
  EXPECT_EQ(b.buttonstyle, ttbs_editcombobox);
  ASSERT_EQ(b.child.size(), 19u);
  EXPECT_EQ(b.child.front().id, "8");
  EXPECT_EQ(b.child.back().text, "70");
  EXPECT_EQ(b.child.back().icosize, 0);

  ASSERT_TRUE(defaultTopToolButton("border", b));
  std::string ids;
  // Joined into one string so that a single comparison covers the IDs, the icons and their order.
  for (const TTopToolButtonChild& c : b.child) ids += c.id + ":" + c.ico + " ";
  EXPECT_EQ(ids,
            "noborder:excel_border_01 allborder:excel_border_08 outborder:excel_border_02 "
            "bottomborder:excel_border_04 topborder:excel_border_06 leftborder:excel_border_07 "
            "rightborder:excel_border_05 setborder:excel_border_08 ");
  EXPECT_EQ(b.child.back().text, "框线设置...");

  ASSERT_TRUE(defaultTopToolButton("textalign", b));
  // The same variable held the eight border entries before, so a count of nine shows that each
  // lookup replaces the child list instead of adding to it.
  ASSERT_EQ(b.child.size(), 9u);
  EXPECT_EQ(b.child[2].id, "toptight");
  EXPECT_EQ(b.child[2].text, "右上对齐");
  EXPECT_EQ(b.child[2].icosize, 16);
  EXPECT_TRUE(b.arrow);

  ASSERT_TRUE(defaultTopToolButton("textalign_v_center", b));
  // The list names all three vertical alignments, the button itself included.
  EXPECT_EQ(b.onffIds, "textalign_top,textalign_v_center,textalign_bottom");
  EXPECT_EQ(b.groupID, 30);
  ASSERT_TRUE(defaultTopToolButton("fontname", b));
  EXPECT_EQ(b.text, "宋体");
  EXPECT_EQ(b.fixedwidth, 190);
  EXPECT_EQ(b.child.size(), 3u);  // the installed families
  EXPECT_FALSE(defaultTopToolButton("Bold", b));  // the caller lower-cases
}

TEST_F(GridToolbar, TheTwoDisplayListsArePublishedWithEveryRebuild) {
  const auto g = sizedGrid(3, 3);
  const TSytleChangeLink ec = buttonsCommand("bold");
  g->TopToolIcoButtonUpdate("", &ec);
  std::string sizes;
  // Builds the expected list from the same size table, with the number unquoted as id and quoted
  // as text. The check of the first 40 characters then pins the format to literal text.
  for (const std::string& s : toolFontSizes()) sizes += std::string(sizes.empty() ? "" : ",") + "{\"id\":" + s + ",\"text\":\"" + s + "\"}";
  EXPECT_EQ(published["excel_toolbutton_fontsize"], "[" + sizes + "] [text]");
  EXPECT_EQ(published["excel_toolbutton_fontsize"].substr(0, 40), "[{\"id\":8,\"text\":\"8\"},{\"id\":9,\"text\":\"9\"}");
  const std::string names = published["excel_toolbutton_fontname"];
  // A font entry is identified by a hash of its name, while a size entry uses the size itself.
  EXPECT_EQ(names, "[{\"id\":" + std::to_string(fontNameHash("宋体")) + ",\"text\":\"宋体\"},{\"id\":" +
                       std::to_string(fontNameHash("黑体")) + ",\"text\":\"黑体\"},{\"id\":" +
                       std::to_string(fontNameHash("DejaVu Sans")) + ",\"text\":\"DejaVu Sans\"}] [text]");
}

TEST(ToolbarFontList, HashesAgreeWithTheIndependentScriptAndNamesAreEscaped) {
  // The names mix scripts, blanks, a character outside the basic plane and an empty name, where
  // counting bytes, code units or characters would give different hashes.
  const std::vector<std::string> names = {"宋体", "Noto Sans CJK SC", "微软雅黑 Light", "𠀀字体", "A", "",
                                          "WenQuanYi Zen Hei Sharp"};
  TTempDir dir;
  std::string input;
  // Hex keeps one name on one line whatever it holds; the empty name becomes an empty line and
  // still gets an answer.
  for (const std::string& t : names) input += HexBytes(reinterpret_cast<const unsigned char*>(t.data()), t.size(), false) + '\n';
  WriteWholeFile(dir.file("in.txt"), input);
  const std::string command =
      "python3 " + std::string(QhTestSourceDir()) + "/tests/peer/cache_hashes.py < " + dir.file("in.txt");
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  // A script that could not run gives a non-zero status here, before its output is compared.
  ASSERT_EQ(pclose(pipe), 0);
  size_t pos = 0;
  for (const std::string& name : names) {
    const size_t end = output.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = output.substr(pos, end - pos);
    pos = end + 1;
    // The output has one line per name in input order, and the hash is the part before the first
    // blank.
    EXPECT_EQ(std::to_string(fontNameHash(name)), line.substr(0, line.find(' '))) << name;
  }

  // A family name holding a quote and a backslash keeps the list valid JSON.
  const std::string odd = "Odd \"Quote\" \\ Font";
  const std::string text = fontNameListText({"宋体", odd});
  // Parsing with exceptions off gives a discarded value on bad text, so the next check can fail
  // with the text shown instead of ending in an exception.
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  ASSERT_TRUE(list.is_array()) << text;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["text"], odd);
  EXPECT_EQ(list[1]["id"], fontNameHash(odd));
  EXPECT_EQ(fontNameListText({"宋体"}), "[{\"id\":" + std::to_string(fontNameHash("宋体")) + ",\"text\":\"宋体\"}]");
}

TEST(ToolbarGroupWidth, SmallButtonsInTwoRowsAndBigOnes) {
  TTopToolButtonGroup group;
  group.buttons.Initialize();
  group.buttons.SetExpandStep(16);
  TTopToolButtonIco b;
  b.fixedwidth = 20;  // w = 30
  for (int i = 0; i < 4; ++i) group.buttons.Add(b);
  // Four buttons of 30 make 120, laid out in two rows of 60.
  EXPECT_EQ(group.accountWidth(), 60);
  TTopToolButtonIco big;
  big.size = ttbs_big;
  big.text = "a long caption";
  group.buttons.Add(big);
  // The big button takes 60 for itself beside the two rows, and its long caption does not widen
  // it.
  EXPECT_EQ(group.accountWidth(), 120);
  // An odd split: 30, 30, 50 (sum 110, half 55) gives 60.
  TTopToolButtonGroup odd;
  odd.buttons.Initialize();
  odd.buttons.Add(b);
  odd.buttons.Add(b);
  TTopToolButtonIco wide;
  wide.fixedwidth = 40;
  odd.buttons.Add(wide);
  // Buttons are not split, so the rows become 60 and 50 and the wider one counts, not the even
  // half of 55.
  EXPECT_EQ(odd.accountWidth(), 60);
  // Icon, caption (fake engine: 7 per ASCII character at 14), arrow.
  TTopToolButtonIco captioned;
  captioned.ico = "x";
  captioned.text = "ab";
  captioned.arrow = true;
  float w = 0, h = 0;
  // The limit of 999 leaves the caption uncut, so w is its natural width, 2 * 7 = 14.
  fitTextToWidth("ab", 14, false, 999, w, h, "宋体");
  // Padding 10, icon 26, caption 14 and arrow 9 make 59. Without the caption, in the case after
  // it, 45 remain.
  EXPECT_EQ(topToolButtonWidth(captioned), 10 + 26 + RoundToInt32(w) + 9);
  captioned.textLayout = dl_left;  // a caption beside the icon's left is not counted
  EXPECT_EQ(topToolButtonWidth(captioned), 10 + 26 + 9);
  // The arrays are set up by Initialize and given up by an explicit Finalize; the groups made here
  // belong to this test, so it does that itself.
  group.buttons.Finalize();
  odd.buttons.Finalize();
}

TEST_F(GridToolbar, SettersPostAndApply) {
  const auto g = sizedGrid(3, 3);
  // A negative height or line count is refused before posting, so the queue stays empty.
  g->setTopToolBarHeight(-1);
  g->setTopToolBarLines(-1);
  EXPECT_TRUE(queued().empty());
  g->setTopToolBarHeight(40);
  g->setTopToolBarLines(2);
  g->setTopToolBarVisible(true);
  g->setShowCellFunction(true);
  g->TopToolIcoButtonAdd("bold");
  g->TopToolIcoButtonSub("bold");
  g->TopToolIcoButtonUpdate("bold|italic");
  // Seven calls leave five commands: TopToolIcoButtonAdd and TopToolIcoButtonSub post nothing, and
  // the final layout comes from the update alone.
  ASSERT_EQ(queued().size(), 5u);
  for (const TQueued& q : queued()) EXPECT_TRUE(q.command.DomID.empty());
  // The flags are cleared after posting and before applying, so the bits read below come from the
  // commands and not from the calls.
  g->InitExcelStyleAccount();
  drain();
  EXPECT_EQ(g->FExcelStyle.b.HeightToolBarSocure, 40);
  EXPECT_EQ(g->FExcelStyle.b.UserSetTopToolLines, 2);
  EXPECT_TRUE(g->FExcelStyle.b.showToolBar);
  EXPECT_TRUE(g->notShowCellFunction());
  EXPECT_EQ(layout(*g), "31:bold,italic");
  const TStyleAccountStatuss bits = g->FExcelStyle.b.accountStatus.get();
  // An exact comparison: the height, the line count and the new buttons together raise these three
  // bits and no others.
  EXPECT_EQ(bits, StatusBits({esas_size, esas_toolBarSize, esas_toolBarIcoChange}));
  // Visibility alone raises no flag.
  g->InitExcelStyleAccount();
  g->setTopToolBarVisible(false);
  drain();
  EXPECT_FALSE(g->FExcelStyle.b.showToolBar);
  EXPECT_EQ(g->FExcelStyle.b.accountStatus.get(), 0u);
}

// ---- the button arrays ----

class ToolbarArrays : public ::testing::Test {
 protected:
  void SetUp() override {
    groups.Initialize();
    // AddEmpty returns a copy of the new entry, so the filled group has to be written back with
    // SetItem at the end of the setup.
    TTopToolButtonGroup g = groups.AddEmpty();
    g.GID = 7;
    g.buttons.Initialize();
    // A step of 16 gives room for 16 buttons at first; the test with 17 relies on this limit.
    g.buttons.SetExpandStep(16);
    for (int i = 0; i < 3; ++i) g.buttons.Add(button("b" + std::to_string(i)));
    groups.SetItem(0, g);
  }
  void TearDown() override { groups.Finalize(); }
  static TTopToolButtonIco button(const std::string& id) {
    TTopToolButtonIco b;
    b.groupID = 7;
    b.ID = id;
    return b;
  }
  std::string stored() {
    std::string out;
    TTopToolButtonGroup g = groups.GetItem(0);
    for (int32_t i = 0; i < g.buttons.Count(); ++i) out += (i ? "," : "") + g.buttons.GetItem(i).ID;
    return out;
  }
  TVekArray<TTopToolButtonGroup> groups;
};

TEST_F(ToolbarArrays, ReplacementsReachTheStoredGroupAtOnceAdditionsOnlyAfterTheWriteBack) {
  TTopToolButtonGroup copy = groups.GetItem(0);
  copy.buttons.SetItem(1, button("new1"));
  // The copy shares the block of buttons with the stored group, so a replaced element is visible
  // through both.
  EXPECT_EQ(stored(), "b0,new1,b2");
  copy.buttons.Add(button("b3"));
  // The count belongs to each copy. The added button is in the copy's count, but the stored group
  // still counts three until SetItem brings the new count over.
  EXPECT_EQ(stored(), "b0,new1,b2");
  groups.SetItem(0, copy);
  EXPECT_EQ(stored(), "b0,new1,b2,b3");
}

TEST_F(ToolbarArrays, TheSeventeenthButtonGivesTheCopyABlockOfItsOwn) {
  TTopToolButtonGroup older = groups.GetItem(0);
  TTopToolButtonGroup newer = groups.GetItem(0);
  // Adds b3 to b16. The three existing buttons and 13 more fill the block of 16, and the last one
  // makes the array move to a block of 32.
  for (int i = 3; i < 17; ++i) newer.buttons.Add(button("b" + std::to_string(i)));
  EXPECT_EQ(newer.buttons.Count(), 17);
  EXPECT_EQ(newer.buttons.Capacity(), 32);
  groups.SetItem(0, newer);
  // This copy still points at the old block, so its write no longer reaches the stored group,
  // which took over the larger block.
  older.buttons.SetItem(0, button("lost"));
  EXPECT_EQ(groups.GetItem(0).buttons.GetItem(0).ID, "b0");
  EXPECT_EQ(groups.GetItem(0).buttons.Count(), 17);
}

// A copy that clears or finalises its buttons takes nothing from the stored group.
TEST_F(ToolbarArrays, ClearAndFinalizeOnACopyLeaveTheStoredGroup) {
  // The call works on a temporary copy, so only that copy's count drops to zero and the shared
  // elements stay in place.
  groups.GetItem(0).buttons.Clear();
  TTopToolButtonGroup g = groups.GetItem(0);
  EXPECT_EQ(g.buttons.Count(), 3);
  EXPECT_EQ(g.buttons.GetItem(0).ID, "b0");
  EXPECT_EQ(g.buttons.GetItem(2).groupID, 7);
  // Replacing an element still reaches the stored group, which shows that the clear did not part
  // the two from their common block.
  g.buttons.SetItem(0, button("again"));
  groups.GetItem(0).buttons.Finalize();
  EXPECT_EQ(stored(), "again,b1,b2");
  groups.Clear();
  EXPECT_EQ(groups.Count(), 0);
}

TEST_F(ToolbarArrays, AGroupAppendedAndNotWrittenBackIsUninitialised) {
  // The group is added but its button array is never initialised, so the next Add on it has to
  // report an error instead of writing.
  TTopToolButtonGroup fresh = groups.AddEmpty();
  EXPECT_EQ(fresh.GID, 0);
  try {
    groups.GetItem(1).buttons.Add(button("x"));
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "TVekArray 未 Initialize");
  }
}

// ---- clicks ----

TEST_F(GridToolbar, ButtonClicks) {
  struct TCase {
    const char* name;
    TSel sel;
    std::function<void(TExcel&)> prepare;
    std::string region;
    std::vector<std::string> posts;
    std::string popBox;  // after the click
  };
  // A selection is left, top, right, bottom, so {1, 1, 2, 1} covers row 1, columns 1 and 2, and
  // posts two changes. Toggles post the opposite of the button's stored value. Alignment buttons
  // replace one direction and keep the other: bottom on a right-aligned cell gives bottom right,
  // and top without a cell record falls back to the left.
  const std::vector<TCase> cases = {
      {"bold on", {1, 1, 2, 1}, nullptr, "g1_toptool_bold", {"1,1 bold=1", "1,2 bold=1"}, ""},
      {"bold off", {1, 1, 1, 1}, [this](TExcel& g) { setValue(g, "bold", "1"); }, "g1_toptool_bold", {"1,1 bold="}, ""},
      {"italic", {2, 2, 2, 2}, nullptr, "g1_toptool_italic", {"2,2 italic=1"}, ""},
      {"strikeout", {2, 2, 2, 2}, nullptr, "g1_toptool_strikeout", {"2,2 strikeout=1"}, ""},
      {"wrap", {2, 2, 2, 2}, nullptr, "g1_toptool_warp", {"2,2 coo_warp=1"}, ""},
      {"size up from 5", {1, 1, 1, 1}, [this](TExcel& g) { setValue(g, "fontsizeadd", "5"); },
       "g1_toptool_fontsizeadd", {"1,1 font_size=10"}, ""},
      {"size down from 9", {1, 1, 1, 1}, [this](TExcel& g) { setValue(g, "fontsizesub", "9"); },
       "g1_toptool_fontsizesub", {"1,1 font_size=8"}, ""},
      {"font colour body", {1, 1, 1, 1}, [this](TExcel& g) { setValue(g, "fontcolor", "RGBA(1,2,3,255)"); },
       "g1_toptool_fontcolor", {"1,1 font_color=RGBA(1,2,3,255)"}, ""},
      {"cell colour body only notifies", {1, 1, 1, 1}, nullptr, "g1_toptool_cellcolor", {}, ""},
      {"align right, no cell", {3, 3, 3, 3}, nullptr, "g1_toptool_textalign_right",
       {"3,3 text_align=" + std::to_string(dl_right)}, ""},
      {"align top, no cell", {3, 3, 3, 3}, nullptr, "g1_toptool_textalign_top",
       {"3,3 text_align=" + std::to_string(dl_topLeft)}, ""},
      {"align bottom keeps right", {1, 1, 1, 1},
       [](TExcel& g) { g.FGrid.getCellInMain(0, 0, true)->textAlign = dl_right; g.FGrid.createSnapshot(); },
       "g1_toptool_textalign_bottom", {"1,1 text_align=" + std::to_string(dl_bottomRight)}, ""},
      {"merge", {1, 1, 2, 2}, nullptr, "g1_toptool_merger", {"merge 1,1,2,2"}, ""},
      {"unmerge", {1, 1, 2, 2}, [this](TExcel& g) { setValue(g, "merger", "1"); }, "g1_toptool_merger",
       {"unmerge 1,1,2,2"}, ""},
      {"font name opens", {1, 1, 1, 1}, nullptr, "g1_toptool_fontname", {"repaint openFontNameDropdown"}, "fontname"},
      {"font name closes", {1, 1, 1, 1}, [](TExcel& g) { g.setToolDownPopBoxName("fontname"); },
       "g1_toptool_fontname", {"repaint openFontNameDropdown"}, ""},
      {"font size replaces font name", {1, 1, 1, 1}, [](TExcel& g) { g.setToolDownPopBoxName("fontname"); },
       "g1_toptool_fontsize", {"repaint closeToolDownPopBox", "repaint openFontSizeDropdown"}, "fontsize"},
      {"border arrow", {0, 0, 0, 0}, nullptr, "g1_toptoolarrow_border", {"repaint openBorderDropdown"}, "border"},
      {"custom", {0, 0, 0, 0}, nullptr, "g1_toptool_plain", {}, ""},
      {"no selection", {0, 0, 0, 0}, nullptr, "g1_toptool_bold", {}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new toolbar for each case, so a value or an open drop-down from one case cannot change the
    // next. The preparation runs after the queue was emptied.
    const auto g = toolbarGrid(c.sel);
    if (c.prepare) c.prepare(*g);
    click(*g, c.region);
    EXPECT_EQ(posts(), c.posts);
    // A second click on the open drop-down closes it, and opening another one closes the first
    // before it opens, which is why that case has two repaints.
    EXPECT_EQ(g->toolDownPopBoxName(), c.popBox);
  }
}

TEST_F(GridToolbar, ButtonsTellThePageWithTheirOldValue) {
  const auto g = toolbarGrid({1, 1, 1, 1});
  current->define("OnExcelToolIcoButton_bold");
  current->define("OnExcelToolIcoButton_plain");
  current->define("myFn");
  // The page is told the value from before the click: it gets "1" although the same click posts
  // bold as off.
  setValue(*g, "bold", "1");
  click(*g, "g1_toptool_bold");
  click(*g, "g1_toptool_plain");
  click(*g, "g1_toptool_mine");     // its js names a function
  click(*g, "g1_toptool_italic");   // the page has no such function: skipped
  click(*g, "g1_toptool_fontname"); // drop-downs do not notify
  using C = TGridPage::TCall;
  // A button with its own js name calls that function without arguments, while the default
  // function name carries the old value, empty for a button that has none.
  EXPECT_EQ(current->calls(),
            (std::vector<C>{{"OnExcelToolIcoButton_bold", {"1"}}, {"OnExcelToolIcoButton_plain", {""}}, {"myFn", {}}}));
  current->clearCalls();
  select(*g, {0, 0, 0, 0});
  // With nothing selected, the formatting button returns before it tells the page.
  click(*g, "g1_toptool_bold");
  EXPECT_TRUE(current->calls().empty());
}

TEST_F(GridToolbar, DropDownEntries) {
  struct TCase {
    const char* name;
    TSel sel;
    std::string box;  // open before the click
    std::string region, master;
    std::vector<std::string> values;
    std::vector<std::string> posts;
  };
  // Builds the expected posts row by row and cell by cell. The callback returns four characters,
  // one width each for left, top, right and bottom.
  const auto borders = [](const TSel& a, const std::function<std::string(int32_t, int32_t)>& widths) {
    std::vector<std::string> out;
    for (int32_t r = a.top; r <= a.bottom; ++r)
      for (int32_t c = a.left; c <= a.right; ++c) {
        const std::string w = widths(r, c), at = std::to_string(r) + "," + std::to_string(c) + " border_";
        out.push_back(at + "left_width=" + w[0]);
        out.push_back(at + "top_width=" + w[1]);
        out.push_back(at + "right_width=" + w[2]);
        out.push_back(at + "bottom_width=" + w[3]);
      }
    return out;
  };
  // Only sides on the edge of the 3 x 3 area get width 1: cell 2,2 gives "1100", the middle cell
  // 3,3 gives "0000" and cell 4,4 gives "0011". Inner sides are posted as 0 too, so old lines
  // inside the area are cleared.
  std::vector<std::string> out3 = borders({2, 2, 4, 4}, [](int32_t r, int32_t c) {
    return std::string() + (c == 2 ? '1' : '0') + (r == 2 ? '1' : '0') + (c == 4 ? '1' : '0') + (r == 4 ? '1' : '0');
  });
  // The closing repaint comes after all 9 * 4 = 36 border changes.
  out3.push_back("repaint closeBorderDropdown");
  // Entries of the toolbar's own drop-downs carry the button and the value in their ID. Picker
  // entries do not name the button, so it comes as the master, and a font name is read from the
  // JSON in the region's value. Without a text in it the font falls back to 宋体, and a value that
  // is no object posts nothing.
  const std::vector<TCase> cases = {
      {"font name entry", {1, 1, 2, 1}, "fontname", "g1_toptooldownpop_fontname_黑体", "", {},
       {"1,1 font_name=黑体", "1,2 font_name=黑体", "repaint closeFontNameDropdown"}},
      {"font size entry", {1, 1, 1, 1}, "fontsize", "g1_toptooldownpop_fontsize_14", "", {},
       {"1,1 font_size=14", "repaint closeFontSizeDropdown"}},
      {"outborder on 3 x 3", {2, 2, 4, 4}, "border", "g1_toptooldownpop_border_outborder", "", {}, out3},
      {"setborder", {1, 1, 1, 1}, "border", "g1_toptooldownpop_border_setborder", "", {},
       {"repaint closeBorderDropdown", "after OnExcelToolIcoButton_setborder"}},
      {"no selection closes", {0, 0, 0, 0}, "fontsize", "g1_toptooldownpop_fontsize_14", "", {},
       {"repaint closeFontSizeDropdown"}},
      {"picker size 9 is raised", {1, 1, 1, 1}, "", "picker_item_9", "g1_toptool_fontsize", {}, {"1,1 font_size=12"}},
      {"picker size 14", {1, 1, 1, 1}, "", "picker_item_14", "g1_toptool_fontsize", {}, {"1,1 font_size=14"}},
      {"picker font name", {1, 1, 1, 1}, "", "picker_item_3", "g1_toptool_fontname", {"{\"id\":1,\"text\":\"黑体\"}"},
       {"1,1 font_name=黑体"}},
      {"picker font name, no text", {1, 1, 1, 1}, "", "picker_item_4", "g1_toptool_fontname", {"{\"id\":1}"},
       {"1,1 font_name=宋体"}},
      {"picker value not an object", {1, 1, 1, 1}, "", "picker_item_5", "g1_toptool_fontname", {"[1]"}, {}},
      {"toptight applies nothing", {1, 1, 1, 1}, "", "g1_toptooldownpop_textalign_toptight", "g1_toptool_textalign",
       {}, {}},
      {"topright", {1, 1, 1, 1}, "", "g1_toptooldownpop_textalign_topright", "g1_toptool_textalign", {},
       {"1,1 text_align=" + std::to_string(dl_topRight)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = toolbarGrid(c.sel);
    // Picker entries count as real cells only where the sheet has one.
    for (int32_t r = 1; r <= 4; ++r)
      for (int32_t col = 1; col <= 4; ++col) g->FGrid.getCellInMain(r - 1, col - 1, true);
    // The records made above are in the main table only, until this publishes them to readers of
    // the snapshot.
    g->FGrid.createSnapshot();
    // toolbarGrid starts the region list afresh, so the entry is added after it and needs another
    // draw to be found by its ID.
    regions.push_back(toolRegion(c.region, hvc_toptoolpopboxItem, 0, 40, 200, 40, c.values));
    redraw(*g);
    g->setToolDownPopBoxName(c.box);
    clearHookCalls();
    g->TopToolIcoButtonClick(c.region, c.master);
    EXPECT_EQ(posts(), c.posts);
    if (!c.box.empty()) EXPECT_EQ(g->toolDownPopBoxName(), "");
    const bool hid = !hookCalls().empty() && hookCalls().back() == "picker hide";
    // The picker is hidden only for an entry that came with a master button and applied something.
    // The rejected value leaves it open, and text alignment entries do not use it.
    EXPECT_EQ(hid, !c.master.empty() && !c.posts.empty() && !containsText(c.region, "textalign"));
  }
}

// ---- merging and button state ----

TEST_F(GridToolbar, MergeAndUnmerge) {
  const auto g = toolbarGrid({2, 2, 2, 2});
  // Merging a single cell would change nothing, so neither way of asking posts a command.
  g->mergeSelectArea();  // a single cell
  g->MergerCell(3, 3, 3, 3);
  EXPECT_TRUE(posts().empty());
  g->MergerCell(1, 2, 1, 5);  // one column, four rows
  g->InitExcelStyleAccount();
  // Both caches are marked valid by hand, so finding them invalid afterwards proves that applying
  // the merge dropped them; merged cells can change what the scrollers have stored.
  g->FExcelStyle.b.ScrollerV.FCacheValid = g->FExcelStyle.b.ScrollerH.FCacheValid = true;
  drain();
  EXPECT_TRUE(g->FGrid.cellAreaIsMergeCellInMain({true, 1, 2, 1, 5}));
  EXPECT_EQ(g->getTopToolButton("merger").value, "1");
  EXPECT_EQ(g->getTopToolButton("merger").text, "取消合并");
  const TStyleAccountStatuss panes =
      StatusBits({esas_cellTopLeft, esas_cellTop, esas_cellLeft, esas_cellBottomRight, esas_toolBarIcoChange});
  // Masked to the listed bits, so further flags raised by the merge do not fail the check.
  EXPECT_EQ(g->FExcelStyle.b.accountStatus.get() & panes, panes);
  EXPECT_FALSE(g->FExcelStyle.b.ScrollerV.FCacheValid);
  EXPECT_FALSE(g->FExcelStyle.b.ScrollerH.FCacheValid);

  // Unmerging works on the selection, so the merged area has to be selected first.
  select(*g, {1, 2, 1, 5});
  g->UnMergerCell();
  drain();
  EXPECT_FALSE(g->FGrid.cellAreaIsMergeCellInMain({true, 1, 2, 1, 5}));
  EXPECT_EQ(g->getTopToolButton("merger").value, "");
  EXPECT_EQ(g->getTopToolButton("merger").text, "合并表格");

  // The merged area's top-left cell alone unmerges it.
  g->MergerCell(2, 3, 4, 4);
  drain();
  select(*g, {2, 3, 2, 3});
  g->UnMergerCell();
  drain();
  // Cell 4,4 was inside the merged area but not in the selection, so the whole area was released
  // and not just the selected cell.
  EXPECT_FALSE(g->FGrid.cellInMergerInMain(4, 4));
  EXPECT_EQ(g->getTopToolButton("merger").text, "合并表格");

  select(*g, {0, 0, 0, 0});
  g->UnMergerCell();
  EXPECT_TRUE(posts().empty());

  // An area the sheet clips still sets the button and the flags.
  g->InitExcelStyleAccount();
  TSytleChangeLink ec;
  ec.mode = scm_MergerCell;
  // The sheet has 6 columns and 10 rows, so columns 5 to 40 and rows 9 to 80 run past both ends.
  // The area is read from the command, and the four zero arguments play no part.
  ec.int32 = {5, 9, 40, 80};
  g->MergerCell(0, 0, 0, 0, &ec);
  EXPECT_EQ(g->getTopToolButton("merger").value, "1");
  EXPECT_EQ(g->FExcelStyle.b.accountStatus.get() & panes, panes);
}

TEST_F(GridToolbar, ButtonStateFollowsTheSelectedCell) {
  const auto g = toolbarGrid({2, 2, 2, 2});
  // Index 1, 1 counts from zero and is the selected cell 2,2. The pointer stays in use below to
  // change the cell again.
  TCell* cell = g->FGrid.getCellInMain(1, 1, true);
  cell->textAlign = dl_topRight;
  cell->fontSize = 16;
  cell->fontName = "黑体";
  cell->fontColor = 0xFFFF0000u;
  // The expected values show bits 16 and 64 as bold and underline. Bit 32, set further down, is
  // the one for italic.
  cell->setOnOff(16, true);
  cell->setOnOff(64, true);
  g->refreshTopToolButtonState();
  std::map<std::string, std::string> values;
  for (const char* id : {"fontname", "fontsize", "fontsizeadd", "fontcolor", "bold", "italic", "underline", "strikeout",
                         "textalign_left", "textalign_center", "textalign_right", "textalign_top",
                         "textalign_v_center", "textalign_bottom", "merger"})
    values[id] = g->getTopToolButton(id).value;
  // The top right layout lights one horizontal and one vertical button. The button that raises the
  // size holds the current size as its value, because a click on it starts from there.
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"fontname", "黑体"},
                                                         {"fontsize", "16"},
                                                         {"fontsizeadd", "16"},
                                                         {"fontcolor", "RGBA(255,0,0,255)"},
                                                         {"bold", "1"},
                                                         {"italic", ""},
                                                         {"underline", "1"},
                                                         {"strikeout", ""},
                                                         {"textalign_left", ""},
                                                         {"textalign_center", ""},
                                                         {"textalign_right", "1"},
                                                         {"textalign_top", "1"},
                                                         {"textalign_v_center", ""},
                                                         {"textalign_bottom", ""},
                                                         {"merger", ""}}));
  // Unchanged values raise no flag.
  g->InitExcelStyleAccount();
  // The cell has not changed, so each value is equal to the stored one and no redraw of the
  // toolbar is requested.
  g->refreshTopToolButtonState();
  EXPECT_EQ(g->FExcelStyle.b.accountStatus.get(), 0u);
  // The name is trimmed and lower-cased before the lookup. Bold held "1", so the empty value is a
  // real change and raises the flag.
  g->setTopToolButtonValue("Bold ", "", "", false);
  EXPECT_EQ(g->FExcelStyle.b.accountStatus.get(), StatusBits({esas_toolBarIcoChange}));
  // A hidden toolbar is not refreshed.
  g->FExcelStyle.b.showToolBar = false;
  cell->setOnOff(32, true);
  g->refreshTopToolButtonState();
  // The cell is italic now, but the button keeps its old empty value because the refresh stops at
  // a hidden toolbar.
  EXPECT_EQ(g->getTopToolButton("italic").value, "");
}

TEST_F(GridToolbar, LookupsAndAlignmentParts) {
  const auto g = toolbarGrid();
  // The region prefix is cut off and the rest is trimmed and lower-cased, so region IDs and plain
  // names both find the button.
  EXPECT_EQ(g->getTopToolButton("g1_toptool_ Bold ").ID, "bold");
  const TTopToolButtonIco none = g->getTopToolButton("g1_toptool_nosuch");
  EXPECT_TRUE(none.ID.empty());
  // A failed lookup gives a default button, so callers have to test for an empty ID and not for an
  // error.
  EXPECT_EQ(none.icosize, 16);
  // The first argument is the horizontal part and the second the vertical one: 0 is left and 2 is
  // bottom. A part out of range, such as 5, counts as centre.
  EXPECT_EQ(TExcel::layoutFromParts(0, 2), dl_bottomLeft);
  EXPECT_EQ(TExcel::layoutFromParts(5, 5), dl_center);
  // Taking a layout apart and joining it again must give the same value for each one in the range,
  // as an alignment click swaps one part and keeps the other.
  for (uint8_t l = dl_left; l <= dl_bottomRight; ++l)
    EXPECT_EQ(TExcel::layoutFromParts(TExcel::layoutHorzPart(l), TExcel::layoutVertPart(l)), l) << int(l);
}

// ---- the colour panel ----

TEST_F(GridToolbar, TheColourPanel) {
  int created = 0;
  TFakePanel* panel = nullptr;
  g_excelColorPanelFactory = [&](int32_t x, int32_t y, int32_t w, int32_t h) -> std::unique_ptr<TExcelColorPanel> {
    ++created;
    EXPECT_TRUE(IsMainThread());
    // The panel is created off to the left at -999 and moves into view when an arrow is clicked.
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({-999, 0, 200, 200}));
    auto p = std::make_unique<TFakePanel>(panelLog);
    // The grid owns the panel; this plain pointer serves the test only as long as the grid keeps
    // it.
    panel = p.get();
    return p;
  };
  const auto g = toolbarGrid({1, 1, 2, 2});
  click(*g, "g1_toptoolarrow_fontcolor");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(created, 1);
  EXPECT_TRUE(panel->visible);
  // The panel opens at the lower left corner of the arrow region: left 40, and top 5 plus height
  // 25 gives 30.
  EXPECT_EQ(panel->x, 40);
  EXPECT_EQ(panel->y, 30);
  // The hint stores which button opened the panel, and a pick reads it to choose between font and
  // cell colour.
  EXPECT_EQ(panel->hint(), "fontcolor");
  ASSERT_TRUE(panel->pick);
  // The panel's colour has alpha in the top byte, then red, green and blue, so this becomes
  // RGBA(255,0,0,255).
  panel->setColor(0xFFFF0000u);  // opaque red
  panel->pick();
  EXPECT_EQ(posts(), (std::vector<std::string>{"1,1 font_color=RGBA(255,0,0,255)", "1,2 font_color=RGBA(255,0,0,255)",
                                                "2,1 font_color=RGBA(255,0,0,255)", "2,2 font_color=RGBA(255,0,0,255)"}));
  // A pick ends the use of the panel: it is hidden, moved back to -999 and unhooked, so a late
  // pick finds no handler.
  EXPECT_FALSE(panel->visible);
  EXPECT_EQ(panel->x, -999);
  EXPECT_FALSE(panel->pick);

  click(*g, "g1_toptoolarrow_cellcolor");
  // The second arrow reuses the first panel. Its colour is still red, which is what the change
  // below applies to the background.
  EXPECT_EQ(created, 1);
  panel->onChange();
  EXPECT_EQ(posts().front(), "1,1 background_color=RGBA(255,0,0,255)");
  // A hint that names neither colour button makes the change end without a post, even with cells
  // selected.
  panel->setHint("other");
  panel->onChange();
  EXPECT_TRUE(posts().empty());

  // A pick after the grid was disposed reaches nothing.
  click(*g, "g1_toptoolarrow_fontcolor");
  // The handlers are copied because dispose may release the panel that holds them. The copies can
  // then be called after it, as a late event would do.
  std::function<void()> pick = panel->pick;
  std::function<void()> change = panel->onChange;
  g->dispose();
  pick();
  change();
  EXPECT_TRUE(posts().empty());
}

TEST_F(GridToolbar, WithoutAFactoryTheArrowsDoNothing) {
  const auto g = toolbarGrid({1, 1, 1, 1});
  click(*g, "g1_toptoolarrow_fontcolor");
  // No panel is kept when there is no factory, so callers of colorPanel must expect null.
  EXPECT_EQ(g->colorPanel(), nullptr);
  EXPECT_TRUE(posts().empty());
}

}  // namespace

namespace {

// The main thread clicks buttons and drop-down entries and looks buttons up while the draw
// thread rebuilds the toolbar, refreshes its state and draws.
using GridToolbarThreads = GridToolbar;

TEST_F(GridToolbarThreads, ClicksWhileTheDrawThreadRebuildsAndDraws) {
  const auto g = toolbarGrid({1, 1, 2, 2});
  // The region is added before the thread starts. The drawing hook walks this list on the draw
  // thread, so it must not change while that thread runs.
  regions.push_back(toolRegion("g1_toptooldownpop_fontsize_14", hvc_toptoolpopboxItem, 0, 40, 200, 40));
  redraw(*g);
  std::atomic<bool> stop{false};
  std::thread draw([&] {
    for (int i = 0; !stop.load(); ++i) {
      // Both texts contain bold and fontsize, so the buttons clicked below belong to each version
      // while the rest of the toolbar changes.
      const TSytleChangeLink ec = buttonsCommand(i % 2 ? "bold|italic|fontsize|merger" : "bold|fontsize|underline");
      g->TopToolIcoButtonUpdate("", &ec);
      g->refreshTopToolButtonState();
      g->draw(nullptr, "g1");
    }
  });
  int found = 0;
  for (int i = 0; i < 300; ++i) {
    click(*g, "g1_toptool_bold");
    click(*g, "g1_toptool_fontsize");
    g->clickToolDownPopItem("g1_toptooldownpop_fontsize_14", "");
    // Counts the lookups that found the button during the rebuilds. The final check asks for at
    // least one, not for all 300, since the timing of the threads is open.
    found += !g->getTopToolButton("bold").ID.empty();
  }
  // The flag ends the loop after its current round, and the join lets the last lookup read a
  // toolbar that no longer changes.
  stop = true;
  draw.join();
  EXPECT_GT(found, 0);
  EXPECT_EQ(g->getTopToolButton("bold").ID, "bold");
}

}  // namespace

namespace {

// A colour pick on the main thread while the draw thread disposes the grid: the pick stops
// inside the panel's hint until dispose has returned, then finishes with the panel it holds
// and changes nothing; the panel is released afterwards, on the main thread.
TEST_F(GridToolbarThreads, APickWhileTheDrawThreadDisposesTheGrid) {
  struct TGatedPanel : TFakePanel {
    TGatedPanel(std::vector<std::string>& log, std::function<void()> gate, uint32_t& freedOn)
        : TFakePanel(log), FGate(std::move(gate)), FFreedOn(freedOn) {}
    // Notes the thread that frees the panel. The variable starts at 0, which therefore means not
    // freed yet.
    ~TGatedPanel() override { FFreedOn = CurrentThreadId(); }
    std::string hint() override {
      // The gate is taken out before it is called, so the first hint read waits and later ones
      // return at once.
      if (FGate) std::exchange(FGate, nullptr)();
      return FHint;
    }
    std::function<void()> FGate;
    uint32_t& FFreedOn;
  };
  std::mutex m;
  std::condition_variable cv;
  bool picking = false, disposed = false;
  uint32_t freedOn = 0;
  TGatedPanel* panel = nullptr;
  g_excelColorPanelFactory = [&](int32_t, int32_t, int32_t, int32_t) -> std::unique_ptr<TExcelColorPanel> {
    auto p = std::make_unique<TGatedPanel>(
        panelLog,
        [&] {
          std::unique_lock<std::mutex> l(m);
          picking = true;
          cv.notify_all();
          // The condition also covers a signal sent before the wait began, and the limit of 20
          // seconds lets a failed run end instead of hanging.
          cv.wait_for(l, std::chrono::seconds(20), [&] { return disposed; });
        },
        freedOn);
    panel = p.get();
    return p;
  };
  // Two cells are selected, so a pick that wrongly went through would leave two posts.
  const auto g = toolbarGrid({1, 1, 2, 1});
  click(*g, "g1_toptoolarrow_cellcolor");
  ASSERT_NE(panel, nullptr);
  panel->setColor(0xFF00FF00u);
  takeQueued();
  std::thread draw([&] {
    {
      // This inner scope ends before dispose, so the mutex is free while the grid is taken down.
      // It also ensures that the pick is already inside the panel when that starts.
      std::unique_lock<std::mutex> l(m);
      cv.wait_for(l, std::chrono::seconds(20), [&] { return picking; });
    }
    g->dispose();
    std::lock_guard<std::mutex> l(m);
    // Set after dispose has returned, so the waiting pick goes on with a grid that is already
    // gone.
    disposed = true;
    cv.notify_all();
  });
  // Runs on the test thread as the main thread and blocks in the panel's hint until the draw
  // thread has finished dispose.
  panel->onChange();  // as the widget raises it
  draw.join();
  EXPECT_TRUE(posts().empty()) << "the grid went during the pick";
  EXPECT_EQ(g->colorPanel(), nullptr);
  // Dispose ran on the draw thread, but the panel must outlive the pick that still uses it, so its
  // release waits for the main thread.
  EXPECT_EQ(freedOn, 0u) << "freed before the main thread came to it";
  // Runs the work left for the main thread, which now frees the panel; the destructor then records
  // this thread.
  ServeMainThreadQueue();
  EXPECT_EQ(freedOn, MainThreadId());
}

}  // namespace
