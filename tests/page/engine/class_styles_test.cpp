// A page's style classes through the page model's style look-up, and the style inspector's
// queued edits applied to the live tree and the classes over the real inspector state.
#include <atomic>
#include <thread>

#include "app/console/dom_inspect.h"
#include "engine_fixture.h"
#include "page/engine/commands/class_styles.h"
#include "page/engine/engine_install.h"

namespace {

// Builds a page with two compiled style classes and one element, then drives the class look-ups
// and the inspector's edit queue against them. Edits are first queued and then taken as one batch
// by applyDomInspectEdits, which changes the element's own styles or the class lists in place and
// reports the ids to lay out again. Tests compare the raw slots as well as what readers return,
// because a deleted entry stays behind as an empty slot. The queue and the inspector's selection
// outlive a single test, so the fixture resets them on both sides. The last test runs look-ups on
// one thread against edits and compiles on another.
PTDom addDivDom(const std::string& id, PTDom parent) {
  PTDom d = g_domTree.addChildNULLNode(parent ? parent->FTreeNodeIndex : g_domTree.rootNodeIndexB());
  d->base.ID = id;
  d->base.LabelName = "div";
  g_domTree.updateDict(d->FTreeNodeIndex);
  return d;
}

// "key=value" of the list's entries, "-" for an empty slot.
std::vector<std::string> slotTexts(TVekArray<PTStyle>& list) {
  std::vector<std::string> out;
  // Empty slots are kept in the output, so a test can tell a delete that empties a slot from one
  // that moves the later entries up.
  for (PTStyle s : list.values()) out.push_back(s ? s->key + "=" + s->code_value : "-");
  return out;
}

// The kind decides where target goes: class kinds fill ClassName, the inline kinds fill DomID, and
// the other field stays at its default.
TDomInspectEdit edit(TDomInspectEditKind kind, const std::string& target, const std::string& key,
                     const std::string& value = "") {
  TDomInspectEdit e;
  e.Kind = kind;
  (kind == dieClassSet || kind == dieClassDel ? e.ClassName : e.DomID) = target;
  e.Key = key;
  e.Value = value;
  return e;
}

}  // namespace

class ClassStyles : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    resetDomInspectStateForTest();
    page = newPage("p.html");
    // .title holds color twice on purpose: look-ups must give the later one, while set and delete
    // edits work on the first filled entry.
    page->compileCss(
        ".title {\r\ncolor: red;\r\nfont-size: 14px;\r\ncolor: blue;\r\n}\r\n"
        ".base {\r\ncolor: green;\r\nwidth: {#ac_book_bm#}px;\r\npadding: 2;\r\n}\r\n");
    installClassStyleHooks();
    // The page model reaches the classes through this hook. It captures the fixture, so it must
    // not be called once the fixture is gone.
    g_pageModelHooks.CurHtml = [this]() -> std::shared_ptr<TPageModelPage> { return page; };
    el = addDivDom("el", nullptr);
  }
  void TearDown() override {
    resetDomInspectStateForTest();
    page.reset();
    EngineTest::TearDown();
  }

  // Queues the edits in order and applies them as one batch. The id list starts with "stale", so
  // an apply that appended to the list without emptying it would fail the comparison.
  std::vector<std::string> apply(const std::vector<TDomInspectEdit>& edits, bool expected = true) {
    for (const TDomInspectEdit& e : edits) queueInspectEdit(e);
    std::vector<std::string> ids{"stale"};
    EXPECT_EQ(applyDomInspectEdits(*page, ids), expected);
    return ids;
  }
  // On a miss the result also shows what the look-up left in the out value: "(none:)" means it was
  // emptied, "(none:unset)" that it was not touched.
  std::string classValue(const std::string& name, const std::string& key) {
    std::string v = "unset";
    return getClassStyle(*page, name, key, v) ? v : "(none:" + v + ")";
  }
  // Goes to the page's dictionary directly, with the name exactly as stored, because the normal
  // look-ups hide the empty slots the tests want to see.
  PTCssClass findClass(const std::string& name) {
    PTCssClass c = nullptr;
    page->FCssClass.FindDataValueByStrKey(0, name, c);
    return c;
  }

  std::shared_ptr<TWebHtml> page;
  PTDom el = nullptr;
};

TEST_F(ClassStyles, LookUpsByTrimmedLowerCaseNameWithTheLaterEntryWinning) {
  struct TCase {
    std::string cls, key, expected;
    bool have;
  };
  for (const TCase& c : std::vector<TCase>{{"title", "color", "blue", true},
                                           {"  TITLE ", " Color ", "blue", true},
                                           {"title", "font-size", "14px", true},
                                           {"title", "width", "(none:)", false},
                                           {"nosuch", "color", "(none:)", false},
                                           {"  ", "color", "(none:)", false}}) {
    SCOPED_TRACE(c.cls + "/" + c.key);
    EXPECT_EQ(classValue(c.cls, c.key), c.expected);
    EXPECT_EQ(haveOneStyleInClass(*page, c.cls, c.key), c.have);
  }
  // The placeholder in the width of .base comes out as 42, and the entries keep their source order
  // with no semicolon at the end.
  EXPECT_EQ(copyClassStyleList(*page, " Base"), "color:green;width:42px;padding:2");
  EXPECT_EQ(copyClassStyleList(*page, "none"), "");
}

TEST_F(ClassStyles, ThePageModelReadsElementClassesLastToFirstThroughThePage) {
  el->addClassName("title");
  el->addClassName("base");
  // Both classes set color, and base was added last, so green wins. Only title sets font-size, so
  // that search goes on to the earlier class, and its 14px is returned without the unit.
  EXPECT_EQ(el->getStyleInTree("color", "", false), "green");
  EXPECT_EQ(el->getStyleInTree("font-size", "", false), "14");
  EXPECT_EQ(el->findDomInMeAndParentHaveOneSetStyle("padding"), el);
  EXPECT_EQ(el->findDomInMeAndParentHaveOneSetStyle("margin"), nullptr);
}

TEST_F(ClassStyles, InspectorEditsChangeInlineStylesAndClasses) {
  el->addCurStyle("color", "red");
  el->addCurStyle("left", "4");
  PTDom other = addDivDom("other", nullptr);
  struct TCase {
    const char* name;
    std::vector<TDomInspectEdit> edits;
    std::vector<std::string> ids, elSlots, titleSlots;
  };
  // The rows build on each other: each starts from the slots the row before left, so they can't be
  // reordered or run alone. The element begins with color=red and left=4.
  const std::vector<TCase> cases = {
      {"a set updates the first entry of the key",
       {edit(dieInlineSet, "el", "left", "12.5")},
       {"el"},
       {"color=red", "left=12.5"},
       {"color=red", "font-size=14px", "color=blue"}},
      {"a set without the key appends, two edits name the element once",
       {edit(dieInlineSet, "el", "top", "3"), edit(dieInlineSet, "el", "width", "9")},
       {"el"},
       {"color=red", "left=12.5", "top=3", "width=9"},
       {"color=red", "font-size=14px", "color=blue"}},
      {"a delete leaves the slot empty",
       {edit(dieInlineDel, "el", "color")},
       {"el"},
       {"-", "left=12.5", "top=3", "width=9"},
       {"color=red", "font-size=14px", "color=blue"}},
      {"a delete of a key the element lacks still relays it out",
       {edit(dieInlineDel, "el", "margin"), edit(dieInlineSet, "missing", "left", "1")},
       {"el"},
       {"-", "left=12.5", "top=3", "width=9"},
       {"color=red", "font-size=14px", "color=blue"}},
      {"keys are compared exactly",
       {edit(dieInlineSet, "el", "Left", "1")},
       {"el"},
       {"-", "left=12.5", "top=3", "width=9", "Left=1"},
       {"color=red", "font-size=14px", "color=blue"}},
      {"a class edit of an unknown class changes nothing",
       {edit(dieClassSet, "nosuch", "color", "x"), edit(dieClassDel, "nosuch", "color")},
       {},
       {"-", "left=12.5", "top=3", "width=9", "Left=1"},
       {"color=red", "font-size=14px", "color=blue"}},
      {"a class delete empties the first entry of the key and relays out the root",
       {edit(dieClassDel, " Title ", "color"), edit(dieInlineSet, "other", "left", "2")},
       {"_ROOT_B_", "other"},
       {"-", "left=12.5", "top=3", "width=9", "Left=1"},
       {"-", "font-size=14px", "color=blue"}},
      {"class sets update and append",
       {edit(dieClassSet, "title", "font-size", "20px"), edit(dieClassSet, "title", "color", "black"),
        edit(dieClassSet, "title", "margin", "1")},
       {"_ROOT_B_"},
       {"-", "left=12.5", "top=3", "width=9", "Left=1"},
       {"-", "font-size=20px", "color=black", "margin=1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A true result means that edits were taken from the queue, not that something changed: the
    // batch for the unknown class also gives true, with an empty id list.
    EXPECT_EQ(apply(c.edits), c.ids);
    EXPECT_EQ(slotTexts(el->curStyle), c.elSlots);
    EXPECT_EQ(slotTexts(findClass("title")->List), c.titleSlots);
  }
  PTStyle left = nullptr;
  ASSERT_TRUE(el->getCurStyle("left", left));
  // The entry was made with "4", so a set has to refresh the parsed number and string along with
  // the source text.
  EXPECT_EQ(left->num_value, 12.5);
  EXPECT_EQ(left->str_value, "12.5");
  EXPECT_EQ(other->getStyleInTree("left", "", false), "2");
  // Readers pass the empty slots.
  EXPECT_EQ(el->getStyleInTree("color", "none", false), "none");
  EXPECT_EQ(classValue("title", "color"), "black");
  EXPECT_EQ(copyClassStyleList(*page, "title"), "font-size:20px;color:black;margin:1");
  g_domTree.TakeSnapshot();
  // The snapshot's style text leaves out the slot emptied by the delete, so it starts with left.
  EXPECT_EQ(g_domTree.getDomInSnapshot("el", true).FAddrSnapshotData.FCurStyle, "left:12.5;top:3;width:9;Left:1");

  std::vector<std::string> ids{"stale"};
  // Even with an empty queue the caller's id list is emptied, so ids of an earlier batch can't be
  // laid out twice.
  EXPECT_FALSE(applyDomInspectEdits(*page, ids)) << "nothing queued";
  EXPECT_TRUE(ids.empty());
}

TEST_F(ClassStyles, TheInspectorHearsOfItsElementAndOfItsSelection) {
  addDivDom("picked", nullptr);
  setInspectSelection("p.html", "picked");
  // Read after the selection is made, so only the steps below count towards the difference.
  const int32_t start = inspectGeneration();
  apply({edit(dieClassSet, "title", "color", "x")});
  publishInspectDirty();
  EXPECT_EQ(inspectGeneration(), start + 1) << "the selection's pane refreshes after any batch";
  apply({edit(dieInlineSet, "PICKED", "left", "1")});
  publishInspectDirty();
  EXPECT_EQ(inspectGeneration(), start + 2);
  // No batch came in since the last publish, so the counter must stand still.
  publishInspectDirty();
  EXPECT_EQ(inspectGeneration(), start + 2);
}

TEST_F(ClassStyles, InstallingThePageEngineHooksReachesTheClasses) {
  // Undoes what SetUp installed: without the hooks the page's own look-up finds nothing, although
  // the class is still there.
  ResetPageEngineHooks();
  std::string v;
  EXPECT_FALSE(page->getClassStyle("title", "color", v));
  installPageEngineHooks();
  EXPECT_TRUE(page->getClassStyle("title", "color", v));
  EXPECT_EQ(v, "blue");
  EXPECT_TRUE(page->haveOneStyleInClass("base", "padding"));
}

// A suite name of its own lets a test filter pick the threaded test separately.
class ClassStylesThreads : public ClassStyles {};

// The console reads classes on the main thread while the draw thread applies class edits and
// a page compile replaces the classes.
TEST_F(ClassStylesThreads, ReadClassesWhileEditsAndCompilesReplaceThem) {
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      std::string v;
      // The results are ignored, since they depend on timing; what matters is that reading stays
      // valid while the lists change.
      getClassStyle(*page, "title", "color", v);
      haveOneStyleInClass(*page, "base", "padding");
      (void)copyClassStyleList(*page, "title");
    }
  });
  for (int i = 0; i < 200; ++i) {
    queueInspectEdit(edit(dieClassSet, "title", "color", "c" + std::to_string(i)));
    queueInspectEdit(edit(i % 2 ? dieClassDel : dieClassSet, "base", "padding", "1"));
    std::vector<std::string> ids;
    applyDomInspectEdits(*page, ids);
    // The compile follows the round's edits and discards them. The last one is at i = 180, so the
    // edits of rounds 181 to 199 decide the final state.
    if (i % 20 == 0) page->compileCss(".title {\r\ncolor: red;\r\n}\r\n.base {\r\npadding: 2;\r\n}\r\n");
  }
  // The reader loops until it sees this, so it has to be set before the join.
  done = true;
  reader.join();
  EXPECT_EQ(classValue("title", "color"), "c199");
  // Odd rounds delete padding and even rounds set it. After the compile at 180, round 181 empties
  // the compiled entry, and each later set is undone by the next round, ending with the delete at
  // 199.
  EXPECT_FALSE(haveOneStyleInClass(*page, "base", "padding"));
}
