/*
 * Follows element records through their life: filled with pooled entries, copied live or flat,
 * written to snapshot text, read back and reset. A live record owns entries borrowed from g_cPool,
 * while a flat copy holds none and carries the same parts as text in FAddrSnapshotData. Live
 * records are set up with Initialize, and entries they hold are handed back by init before
 * Finalize. The last tests look at event lookup, the search for a draggable ancestor in the tree
 * snapshot, and the texts meant for logs and the console.
 */
#include <gtest/gtest.h>

#include <random>

#include "page/model/dom.h"
#include "runtime/log.h"
#include "page_model_fixture.h"

namespace {

using DomRecord = PageModelTest;

// A live element with one entry in every pooled holder.
void fill(TDom& d) {
  d.base.ID = "a";
  d.base.LabelName = "div";
  d.htmltext = "text";
  d.addDomEvent("click", 1, "go()");
  d.addClassName("c1");
  d.addCodeStyle("color", "red");
  // The blanks and the capital are deliberate: the key is stored as "width", which the copy test
  // relies on.
  d.addCurStyle(" Width ", "10px");
  // Both the line and its run are borrowed from pools, and once added to textShow they belong to
  // the record, whose init must return them.
  PTDivTextCodeShowLine line = g_cPool.FPoolDivTextCodeShowLine.getOnePointer();
  line->top = 3;
  PTDivText run = g_cPool.FPoolDivText.getOnePointer();
  run->text = "run";
  line->lines.Add(run);
  d.textShow.data.Add(line);
  d.FImages = {"a.png"};
  d.FImageIndex = 2;
  d.FImageLastTick = 99;
  d.FTreeNodeIndex = 7;
}

// When this equals the pool's GetCount, nothing is still on loan. Comparing the two avoids relying
// on how many entries the pool has made so far.
int32_t idle(auto& pool) { return pool.GetIdleCount(); }

TEST_F(DomRecord, InitHandsEveryPooledEntryBackAndInitNotAddrDataKeepsImages) {
  TDom d;
  d.Initialize();
  fill(d);
  // This lighter reset makes the record null again but leaves the images, their index and tick,
  // the tree index and the pooled holders alone.
  d.initNotAddrData();
  EXPECT_TRUE(d.isNull());
  EXPECT_EQ(d.FImages, std::vector<std::string>{"a.png"});
  EXPECT_EQ(d.FImageIndex, 2);
  EXPECT_EQ(d.FImageLastTick, 99u);
  EXPECT_EQ(d.FTreeNodeIndex, 7);
  EXPECT_EQ(d.curStyle.size(), 1);  // pooled parts stay

  // The full reset empties the holders and returns their entries, including the text runs nested
  // inside the lines, which have a pool of their own.
  d.init();
  EXPECT_EQ(d.domEvent.size(), 0);
  EXPECT_EQ(d.classNames.size(), 0);
  EXPECT_EQ(d.code_style.size(), 0);
  EXPECT_EQ(d.curStyle.size(), 0);
  EXPECT_EQ(d.textShow.data.size(), 0);
  EXPECT_EQ(idle(g_cPool.FPoolStyle), g_cPool.FPoolStyle.GetCount());
  EXPECT_EQ(idle(g_cPool.FPoolDomEvent), g_cPool.FPoolDomEvent.GetCount());
  EXPECT_EQ(idle(g_cPool.FPoolDivText), g_cPool.FPoolDivText.GetCount());
  EXPECT_EQ(idle(g_cPool.FPoolDivTextCodeShowLine), g_cPool.FPoolDivTextCodeShowLine.GetCount());
  d.Finalize();
}

// Every field back to its default but those the layout pass carries over; twice, so a
// reset can never hand on what an earlier one left behind.
TEST_F(DomRecord, DrawStyleInitResetsAllButTheCarriedFields) {
  for (int round = 0; round < 2; ++round) {
    TDomStyle s;
    s.FPosition = "absolute";
    s.FDisplay = "flex";
    s.FFont.name = "x" + std::to_string(round);
    s.FInput.password_char = "*";
    s.FInput.otherIco.resize(2);
    s.FButton.text = "ok";
    s.FBackgroundColor = 0xFF00FF00u;
    s.FShowArea.width = 12;
    s.onOffText = "a,b";
    // The values set from here on must survive init; those set above must go back to their
    // defaults.
    s.FFlex_wrap = "wrap";
    s.FFa = "fa";
    s.listItemText = "item";
    s.FFlex_rowMaxHeight = 3;
    s.FFlex_curTop = 4;
    s.FFlex_FirstCol = true;
    s.FList.itemHeight = 9;
    s.FList.itemButtons.resize(1);
    s.init();
    // The expected record starts from defaults and gets just the carried fields. A field is
    // covered only if it was given another value above, so a new field in TDomStyle needs a line
    // there too.
    TDomStyle want;
    want.FFlex_wrap = "wrap";
    want.FFa = "fa";
    want.listItemText = "item";
    want.FFlex_rowMaxHeight = 3;
    want.FFlex_curTop = 4;
    want.FFlex_FirstCol = true;
    want.FList.itemHeight = 9;
    want.FList.itemButtons.resize(1);
    EXPECT_TRUE(s == want) << s.asString();
  }
}

TEST_F(DomRecord, AssignedCopiesPooledPartsIntoFreshRecords) {
  TDom src, dst;
  src.Initialize();
  dst.Initialize();
  fill(src);
  dst.FImages = {"keep.png"};
  // The target's own place in the tree must win over the source's 7, whereas its image list is
  // replaced.
  dst.FTreeNodeIndex = 3;
  // Set only on the source, to show that a live copy leaves the snapshot text behind.
  src.FAddrSnapshotData.FDomEvent = "x";

  dst.assigned(&src, false);
  dst.assigned(&dst, false);  // a record copied onto itself stays whole
  EXPECT_EQ(dst.base.ID, "a");
  EXPECT_EQ(dst.FImages, std::vector<std::string>{"a.png"});
  EXPECT_EQ(dst.FTreeNodeIndex, 3);
  EXPECT_TRUE(dst.FAddrSnapshotData.FDomEvent.empty());
  ASSERT_EQ(dst.domEvent.size(), 1);
  // Different pointers with equal contents prove a deep copy. If both records held the same entry,
  // their two init calls would hand it back twice.
  EXPECT_NE(dst.domEvent.at(0), src.domEvent.at(0));
  EXPECT_EQ(*dst.domEvent.at(0), *src.domEvent.at(0));
  ASSERT_EQ(dst.curStyle.size(), 1);
  EXPECT_NE(dst.curStyle.at(0), src.curStyle.at(0));
  EXPECT_EQ(dst.curStyle.at(0)->key, "width");
  EXPECT_EQ(dst.code_style.at(0)->code_value, "red");
  EXPECT_EQ(dst.classNames.at(0), "c1");
  ASSERT_EQ(dst.textShow.data.size(), 1);
  EXPECT_NE(dst.textShow.data.at(0), src.textShow.data.at(0));
  EXPECT_EQ(dst.textShow.data.at(0)->lines.at(0)->text, "run");

  // Snapshot form: no pooled parts; an empty source image list keeps the target's.
  TDom flat;
  flat.FImages = {"mine.png"};
  src.FImages.clear();
  // The flat target was never given Initialize: this form fills plain fields only and needs no
  // holders.
  flat.assigned(&src, true);
  EXPECT_EQ(flat.FImages, std::vector<std::string>{"mine.png"});
  EXPECT_EQ(flat.domEvent.size(), 0);
  EXPECT_EQ(flat.htmltext, "text");

  src.init();
  dst.init();
  src.Finalize();
  dst.Finalize();
}

// The snapshot's copy of live elements with generated field values against a fresh record
// given assigned and the text form of the pooled parts.
TEST_F(DomRecord, FlatCopyEqualsAFreshRecordAssigned) {
  std::mt19937 random(4832);
  const auto text = [&] {
    // The pieces include the separators and the escape character, so the text form has to escape
    // them. The modulus below must match the length of this list.
    static const char* const pieces[] = {"", "a", "Width", ";", ":", "|", ",", "\\", "long text of many letters", "宋体"};
    std::string t;
    for (int n = int(random() % 3); n > 0; --n) t += pieces[random() % 10];
    return t;
  };
  for (int round = 0; round < 200; ++round) {
    TDom live;
    live.Initialize();
    live.base.ID = "e" + std::to_string(round);
    live.base.LabelName = round % 7 == 0 ? "list" : "div";
    live.base.FInputValue = text();
    live.base.FScrollerInfo.FList_ScorllerY = int32_t(random() % 50);
    live.vforID = text();
    live.bindKey = text();
    live.bindOnceFrozen = random() % 2;
    live.bindVModelNode = random();
    live.ParentID = text();
    live.htmltext = text();
    live.chartOption = text();
    live.FHint = text();
    live.DC = random() % 2;
    live.reCheckDom = random() % 2;
    // In about half of the rounds the list stays empty, so both ways of treating images in a flat
    // copy are met.
    if (random() % 2) live.FImages = {text(), "b.png"};
    live.FImageIndex = int32_t(random() % 5);
    live.FImageLastTick = random();
    live.FTreeNodeIndex = int32_t(random() % 100);
    live.FInputDateValue.SetYear(uint16_t(2000 + random() % 100));
    TDomStyle& s = live.drawStyle;
    s.FPosition = text();
    s.FFlex_FirstCol = random() % 2;
    s.FFlex_wrap = text();
    s.FShowArea.width = float(random() % 300);
    s.FShowArea.right = float(random() % 300);
    s.FBackgroundColor = uint32_t(random());
    s.FFont.name = text();
    s.FInput.title = text();
    s.FInput.leftIco.area.bottom = float(random() % 9);
    if (random() % 2) {
      s.FInput.otherIco.resize(1 + random() % 2);
      for (TDomIcoStyle& ico : s.FInput.otherIco) {
        ico.name = text();
        ico.area.left = float(random() % 9);
        ico.area.right = float(1 + random() % 9);
        ico.area.bottom = float(1 + random() % 9);
      }
    }
    if (random() % 2) s.FList.itemButtons.resize(1);
    s.FList.itemHeight = int32_t(random() % 30);
    s.FButton.text = text();
    // The added "k" keeps the key from being empty when text() returns nothing.
    for (int n = int(random() % 3); n > 0; --n) live.addCurStyle(text() + "k", text());
    for (int n = int(random() % 3); n > 0; --n) live.addClassName(text());
    if (random() % 2) live.addDomEvent("click", uint8_t(random()), text());
    live.addCodeStyle("color", text());

    TDom want;
    // The reference is built in two steps: assigned copies the plain fields, then the snapshot
    // data is written from the pooled parts. flatCopyOf has to reach the same result in one call.
    want.assigned(&live, true);
    want.FAddrSnapshotData.assigned(&live);
    const TDom got = TDom::flatCopyOf(live);
    EXPECT_TRUE(got.sameCopiedFields(want, true)) << round;
    // These parts are compared again one by one, so a failure points to the part that differs.
    EXPECT_TRUE(got.drawStyle == want.drawStyle) << round;
    EXPECT_TRUE(got.base == want.base && got.FInputDateValue == want.FInputDateValue) << round;
    EXPECT_TRUE(got.FAddrSnapshotData == want.FAddrSnapshotData) << round;
    EXPECT_EQ(got.FTreeNodeIndex, want.FTreeNodeIndex) << round;
    EXPECT_EQ(got.FImages, want.FImages) << round;
    auto& g = const_cast<TDom&>(got);
    // Sizes can't be negative, so a sum of 0 means that all four holders are empty.
    EXPECT_EQ(g.curStyle.size() + g.code_style.size() + g.classNames.size() + g.domEvent.size(), 0) << round;
    EXPECT_EQ(g.textShow.data.size(), 0) << round;
    live.init();
    live.Finalize();
  }
}

TEST_F(DomRecord, CppCopyNeverSharesPooledRecords) {
  TDom live;
  live.Initialize();
  fill(live);
  // The copy constructor takes the plain fields but leaves the holders empty. Were the pointers
  // copied, resetting the copy would return entries that the live record still uses.
  TDom copy = live;
  EXPECT_EQ(copy.base.ID, "a");
  EXPECT_EQ(copy.curStyle.size(), 0);
  copy.init();  // nothing to hand back
  EXPECT_EQ(live.curStyle.size(), 1);
  TDom other;
  other.Initialize();
  // Assignment follows the same rule for a target that is already initialized, which is why it can
  // still be finalized below.
  other = live;  // keeps its own holders
  EXPECT_EQ(other.curStyle.size(), 0);
  live.init();
  live.Finalize();
  other.Finalize();
}

TEST_F(DomRecord, SnapshotTextRoundTripsEverySeparator) {
  // The rows hold the record separator, the field separator and the escape character inside
  // values. The last row, three empty fields, must come back as a row and not vanish.
  const std::vector<std::vector<std::string>> events = {
      {"click", "0", "save(1,2)"}, {"rightclick", "2", "a|b\\c"}, {"", "", ""}};
  const std::string text = snapshotTextJoin(events, ',', '|');
  EXPECT_EQ(snapshotTextSplit(text, ',', '|'), events);
  EXPECT_EQ(snapshotTextJoin({{"click", "1", "go()"}}, ',', '|'), "click|1|go()");  // plain text unchanged
  // Empty text stands for no rows at all, not for one row with an empty field.
  EXPECT_TRUE(snapshotTextSplit("", ',', '|').empty());

  TDom live;
  live.Initialize();
  live.base.ID = "x";
  live.addDomEvent("click", 0, "save(1,2)");
  live.addCurStyle("time", "12:30");
  live.addCurStyle("background", "url(http://a/b;c)");
  // Class names are joined by a blank, so surrounding blanks are trimmed and the empty name is
  // dropped, giving "a b".
  live.addClassName("  a ");
  live.addClassName("");
  live.addClassName("b");
  TDom flat;
  flat.assigned(&live, true);
  flat.FAddrSnapshotData.assigned(&live);
  EXPECT_EQ(flat.FAddrSnapshotData.FClassNames, "a b");
  TDomEvent e;
  ASSERT_TRUE(flat.getDomEventInSnapshot("click", e));
  EXPECT_EQ(e.callfunction, "save(1,2)");

  TDom back;
  back.Initialize();
  back.copyFromSnapshotData(flat);
  ASSERT_EQ(back.curStyle.size(), 2);
  // The colon inside the value is also the separator between key and value; it survives because it
  // is escaped when written.
  EXPECT_EQ(back.curStyle.at(0)->code_value, "12:30");
  EXPECT_EQ(back.curStyle.at(1)->code_value, "url(http://a/b;c)");
  EXPECT_EQ(back.domEvent.at(0)->callfunction, "save(1,2)");
  // A record written again holds only the second element's parts.
  TAddrSnapshotData reused = flat.FAddrSnapshotData;
  // The reused data still holds "a b" from the first element. The class names must end up empty
  // because back received styles and events from the snapshot, but no class names.
  reused.assigned(&back);
  EXPECT_EQ(reused.FDomEvent, snapshotTextJoin({{"click", "0", "save(1,2)"}}, ',', '|'));
  EXPECT_EQ(reused.FCurStyle, snapshotTextJoin({{"time", "12:30"}, {"background", "url(http://a/b;c)"}}, ';', ':'));
  EXPECT_EQ(reused.FClassNames, "");
  // A null source clears the data to its defaults.
  reused.assigned(nullptr);
  EXPECT_EQ(reused, TAddrSnapshotData{});
  live.init();
  back.init();
  live.Finalize();
  back.Finalize();
}

// sameAs stands for writing the text form and comparing: over generated records whose parts
// hold separators and escapes, and texts one change away from the right ones.
TEST_F(DomRecord, SameAsAgreesWithWritingTheTextForm) {
  std::mt19937 rng(11);
  // So small an alphabet, made up largely of separators, makes awkward texts frequent: fields that
  // end in an escape, or that hold nothing but separators.
  const std::string alphabet = "ab,|;:\\ 1";
  auto text = [&](size_t most) {
    std::string t;
    for (size_t n = rng() % (most + 1); n > 0; --n) t += alphabet[rng() % alphabet.size()];
    return t;
  };
  auto record = [&](TDom& d) {
    // Returns the entries of the previous round before new ones are added, as x and y are used for
    // all rounds.
    d.init();
    for (int n = int(rng() % 3); n > 0; --n) d.addDomEvent(text(4), uint8_t(rng() % 256), text(5));
    for (int n = int(rng() % 4); n > 0; --n) d.addCurStyle(text(3), text(4));
    for (int n = int(rng() % 3); n > 0; --n) d.addClassName(text(3));
    d.chartOption = rng() % 3 ? "" : text(3);
    d.chartState = rng() % 3 ? "" : text(3);
  };
  auto written = [](TDom& d) {
    TAddrSnapshotData a;
    a.assigned(&d);
    return a;
  };
  // Adds a character, drops the last one or replaces one. Empty text may become a lone escape
  // character, and a replacement may pick the same character, so the result is sometimes
  // unchanged.
  auto nudged = [&](std::string t) {
    switch (rng() % 3) {
      case 0: return t + alphabet[rng() % alphabet.size()];
      case 1: return t.empty() ? std::string("\\") : t.substr(0, t.size() - 1);
      default:
        if (!t.empty()) t[rng() % t.size()] = alphabet[rng() % alphabet.size()];
        return t;
    }
  };
  TDom x, y;
  x.Initialize();
  y.Initialize();
  int differing = 0;
  for (int round = 0; round < 400; ++round) {
    record(x);
    record(y);
    const TAddrSnapshotData a = written(x);
    ASSERT_TRUE(a.sameAs(&x)) << a.FDomEvent << " / " << a.FCurStyle << " / " << a.FClassNames;
    const TAddrSnapshotData b = written(y);
    // Two independent records may happen to give equal text, so the expected answer is computed,
    // not assumed to be false.
    EXPECT_EQ(a.sameAs(&y), a == b) << a.FCurStyle << " / " << b.FCurStyle;
    TAddrSnapshotData c = a;
    // Only one field is changed per round, so a comparison that skips any of the five would show
    // up.
    switch (round % 5) {
      case 0: c.FDomEvent = nudged(c.FDomEvent); break;
      case 1: c.FCurStyle = nudged(c.FCurStyle); break;
      case 2: c.FClassNames = nudged(c.FClassNames); break;
      case 3: c.FChartOption = nudged(c.FChartOption); break;
      default: c.FChartState = nudged(c.FChartState); break;
    }
    EXPECT_EQ(c.sameAs(&x), c == a) << c.FDomEvent << " / " << c.FCurStyle << " / " << c.FClassNames;
    differing += !(c == a);
    // Against null, sameAs must be true only when the data equals its defaults, matching what
    // assigned writes for null.
    EXPECT_EQ(a.sameAs(nullptr), a == TAddrSnapshotData{});
  }
  // Guards the test itself: if most changes left the text as it was, the unequal case would hardly
  // be tested.
  EXPECT_GT(differing, 250);
  x.init();
  y.init();
  x.Finalize();
  y.Finalize();
}

TEST_F(DomRecord, EventReadersOnFlatCopies) {
  struct Case {
    std::string events, name;
    bool found, foundTDom;
    uint8_t modify;
    std::string call;
  };
  // The first matching name decides: "click|1" lacks a field, and the complete click after it is
  // not tried. Modifiers are held to 0 to 255, so 300 becomes 255 and -5 becomes 0, while text
  // that isn't a number gives 0. A fourth field is refused by getDomEventInSnapshot but accepted
  // by getEventInSnapshotTDom.
  const Case cases[] = {
      {"click|1,click|0|go()", "click", false, false, 0, ""},
      {"click|300|a()", "click", true, true, 255, "a()"},
      {"click|-5|a()", "click", true, true, 0, "a()"},
      {"click|abc|a()", "click", true, true, 0, "a()"},
      {"Click|1|a()", "click", false, false, 0, ""},
      {"mouseup|2|b(),click|1|c()", "click", true, true, 1, "c()"},
      {"click|1|a()|more", "click", false, true, 1, "a()"},
      {"", "click", false, false, 0, ""},
  };
  for (const Case& c : cases) {
    TDom d;
    // The text is set directly, which allows malformed entries that the writer would not produce.
    d.FAddrSnapshotData.FDomEvent = c.events;
    TDomEvent e;
    EXPECT_EQ(d.getDomEventInSnapshot(c.name, e), c.found) << c.events;
    if (c.found) {
      EXPECT_EQ(e.modify, c.modify) << c.events;
      EXPECT_EQ(e.callfunction, c.call) << c.events;
    }
    EXPECT_EQ(d.getEventInSnapshotTDom(c.name, e), c.foundTDom) << c.events;
    if (c.foundTDom) {
      EXPECT_EQ(e.name, c.name);
    }
  }
}

TEST_F(DomRecord, CopyFromSnapshotDataNeverOverwrites) {
  TDom live;
  live.Initialize();
  live.addCurStyle("color", "blue");
  live.addDomEvent("click", 0, "old()");
  TDom flat;
  // Of these, only Width is added: color is already present, and a:b:c splits into three fields
  // because its second colon is not escaped.
  flat.FAddrSnapshotData.FCurStyle = "color:red;Width:5;a:b:c";
  // Likewise only dblclick is added, since click already exists and "bad|1" has too few fields.
  flat.FAddrSnapshotData.FDomEvent = "click|1|new(),dblclick|2|d(),bad|1";
  flat.FAddrSnapshotData.FChartOption = "opt";
  live.copyFromSnapshotData(flat);
  EXPECT_EQ(live.chartOption, "opt");
  ASSERT_EQ(live.curStyle.size(), 2);
  EXPECT_EQ(live.curStyle.at(0)->code_value, "blue");
  EXPECT_EQ(live.curStyle.at(1)->key, "width");
  ASSERT_EQ(live.domEvent.size(), 2);
  EXPECT_EQ(live.domEvent.at(0)->callfunction, "old()");
  EXPECT_EQ(live.domEvent.at(1)->name, "dblclick");
  EXPECT_EQ(live.domEvent.at(1)->modify, 2);
  live.init();
  live.Finalize();
}

// A key of the copy names an entry whatever its letter case and surrounding blanks.
TEST_F(DomRecord, CopyFromSnapshotDataMatchesKeysWithoutCaseOrBlanks) {
  TDom live;
  live.Initialize();
  live.addCurStyle("color", "blue");
  TDom flat;
  // WIDTH must match the entry added just before it from this same text, so 5 stays. The names
  // colorx and colo check that whole keys are compared, not beginnings.
  flat.FAddrSnapshotData.FCurStyle = " COLOR :red;Width:5; WIDTH :6;colorx:1;colo:2";
  live.copyFromSnapshotData(flat);
  std::vector<std::string> entries;
  for (int32_t i = 0; i < live.curStyle.size(); ++i)
    entries.push_back(live.curStyle.at(i)->key + "=" + live.curStyle.at(i)->code_value);
  EXPECT_EQ(entries, (std::vector<std::string>{"color=blue", "width=5", "colorx=1", "colo=2"}));
  live.init();
  live.Finalize();
}

TEST_F(DomRecord, MouseResponseAndDragStart) {
  // The tree has two branches under drag: mid with leaf inside it, and btn with inner inside it.
  PTDom drag = add("drag");
  drag->drawStyle.FMouseDrag = true;
  drag->addDomEvent("click", 0, "x()");
  PTDom mid = add("mid", "div", drag->FTreeNodeIndex);
  PTDom leaf = add("leaf", "span", mid->FTreeNodeIndex);
  PTDom button = add("btn", "Button", drag->FTreeNodeIndex);
  PTDom inner = add("inner", "span", button->FTreeNodeIndex);
  (void)leaf;
  (void)inner;
  // The lookups below read the snapshot, so it is taken after the whole tree is built.
  g_domTree.TakeSnapshot();

  TDom plain = g_domTree.getDomInSnapshot("mid", true);
  EXPECT_FALSE(plain.hasMouseResponse());
  // A cursor set on the copy is enough to change the answer, without any event.
  plain.drawStyle.FCursor = -21;
  EXPECT_TRUE(plain.hasMouseResponse());
  // The button has no event of its own; its label is what makes it respond.
  EXPECT_TRUE(g_domTree.getDomInSnapshot("btn", true).hasMouseResponse());
  EXPECT_TRUE(g_domTree.getDomInSnapshot("drag", true).hasMouseResponse());
  EXPECT_FALSE(TDom().hasMouseResponse());

  EXPECT_EQ(g_domTree.getDomInSnapshot("drag", true).allowMouseDragFromHere().base.ID, "drag");
  EXPECT_EQ(g_domTree.getDomInSnapshot("leaf", true).allowMouseDragFromHere().base.ID, "drag");
  // The climb from inner meets the button before it reaches drag and stops there with a null
  // record, so pressing inside a button doesn't drag the ancestor. From leaf nothing is in the
  // way, and drag is found.
  EXPECT_TRUE(g_domTree.getDomInSnapshot("inner", true).allowMouseDragFromHere().isNull());
  EXPECT_EQ(g_domTree.getDomInSnapshot("leaf", true).findDomInMeAndParentIsMouseDrag().base.ID, "drag");
  EXPECT_TRUE(g_domTree.getDomInSnapshot("drag", true).parentInSnapshot(true).isNull());
}

TEST_F(DomRecord, DeveloperTexts) {
  TDom d;
  d.base.LabelName = "div";
  d.base.ID = "box";
  d.base.Name = "n";
  EXPECT_EQ(d.asDomString(1), "        <div id=\"box\" name=\"n\">");
  TDom empty;
  EXPECT_EQ(empty.asDomString(0), "<html>");
  // Both sides are cut at 60 bytes, not characters, so the heading is compared without the style
  // values that follow it.
  EXPECT_EQ(d.asDomParamString().substr(0, 60),
            std::string("当前DOM【box】的样式浏览：\r\n----------代码原始样式----------\r\n").substr(0, 60));
  EXPECT_NE(d.asDomParamString().find("----------计算后的样式值----------\r\nposition：relative\r\n"), std::string::npos);

  TDom live;
  live.Initialize();
  live.base.LabelName = "div";
  live.base.ID = "box";
  live.addCodeStyle("color", "red");
  live.addCurStyle("width", "5");
  live.addClassName("c1");
  live.drawStyle.FShowArea = {1, 2, 3, 4, 0, 0};
  live.asLogString("H");
  EXPECT_TRUE(logOn("样式").empty()) << "nothing at the default level";
  // The level is shared by the whole program, so it is saved here and put back at the end.
  const uint8_t level = LogLevel.load();
  LogLevel = 3;
  live.asLogString("H");
  const auto lines = logOn("样式");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text,
            "H<div id=\"box\">--------------------\r\n        代码样式 style=color:red; \r\n        运行时样式 "
            "style=width:5; \r\n        class类名 =c1, \r\n        运行时属性 =FShowArea=" +
                live.drawStyle.FShowArea.asString() + "; \r\n    </div\">--------------------");
  // Neither these two ids nor the span label further down may add a log line, so the count stays
  // at the one line written for the box.
  for (const char* id : {"___domid_7", "xxx"}) {
    live.base.ID = id;
    live.asLogString("H");
  }
  live.base.ID = "box";
  live.base.LabelName = "span";
  live.asLogString("H");
  EXPECT_EQ(logOn("样式").size(), 1u);
  LogLevel = level;
  live.init();
  live.Finalize();
}

TEST_F(DomRecord, ConsoleStrings) {
  PTDom parent = add("p");
  PTDom in = add("in", "input", parent->FTreeNodeIndex);
  in->base.FInputValue = "v";
  in->base.FInputValueComboboxListItemIDs = "1,2";
  g_domTree.TakeSnapshot();
  TDom flat = g_domTree.getDomInSnapshot("in", true);
  EXPECT_EQ(flat.asConsoleString(true),
            "<input  id=\"in\" value=\"v\"  ids=\"1,2\" [parentDOM:<div id=\"p\">] ></input>");
  TDom top = g_domTree.getDomInSnapshot("p", true);
  // The parent of a top element is the root, which has an id but no label, hence the bare "<" in
  // the text.
  EXPECT_EQ(top.asConsoleString(true), "<div  id=\"p\" [parentDOM:< id=\"_ROOT_B_\">] ></div>");
  parent->htmltext = "hi";
  parent->addCurStyle("display", "flex");
  // With false the live record is described, so the text and style added after the snapshot
  // appear, along with the tree index and area that the snapshot form leaves out.
  EXPECT_EQ(parent->asConsoleString(false), "<div  id=\"p\" [treenodeindex:" +
                                                std::to_string(parent->FTreeNodeIndex) +
                                                "]   display:flex  area:" + parent->drawStyle.FShowArea.asString() +
                                                "  htmltext=hi></div>");
}

}  // namespace
