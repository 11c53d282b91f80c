// Mount and patch of bound pages on the live tree, counting created and removed elements.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "bind_fixture.h"
#include "page/engine/binding/bind_runtime.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"

using ::testing::ElementsAre;

namespace {
const char* kRows = "<div id=\"p\"><div id=\"r{{row.id}}\" v-for=\"row in rows\" :key=\"row.id\">{{row.name}}</div></div>";
}

TEST_F(BindTest, KeyedInsertInTheMiddlePatchesInPlaceAndCreatesOne) {
  compile(kRows);
  setData(R"(rows:[{"id":"a","name":"A"},{"id":"b","name":"B"},{"id":"c","name":"C"}])");
  const TBindRenderStats mounted = mount();
  EXPECT_EQ(mounted.created, 4);
  EXPECT_THAT(childIds("p"), ElementsAre("ra", "rb", "rc"));
  const std::vector<int32_t> before = childNodes("p");

  setData(R"(rows:[{"id":"a","name":"A"},{"id":"x","name":"X"},{"id":"b","name":"B2"},{"id":"c","name":"C"}])");
  const TBindRenderStats patched = patch();
  EXPECT_EQ(patched.created, 1);
  EXPECT_EQ(patched.deleted, 0);
  EXPECT_THAT(childIds("p"), ElementsAre("ra", "rx", "rb", "rc"));
  EXPECT_THAT(childTexts("p"), ElementsAre("A", "X", "B2", "C"));
  const std::vector<int32_t> after = childNodes("p");
  EXPECT_EQ(after[0], before[0]);  // the existing elements are the same records
  EXPECT_EQ(after[2], before[1]);
  EXPECT_EQ(after[3], before[2]);
  EXPECT_EQ(page->FBindPatchAffect, "p");
  EXPECT_TRUE(page->FBindPatchStruct);

  // Unchanged data: nothing created, nothing removed, no structure change.
  const TBindRenderStats again = patch();
  EXPECT_EQ(again.created + again.deleted, 0);
  EXPECT_FALSE(page->FBindPatchStruct);
  EXPECT_EQ(page->FBindPatchAffect, "");
}

// An id built from data that changed no longer finds the element; its key still does, so the
// row is patched instead of a second element joining the one that keeps the rendered key.
TEST_F(BindTest, AKeyedRowWhoseIdChangedIsPatchedByItsKey) {
  compile("<div id=\"p\"><div id=\"row_{{r.name}}\" v-for=\"r in rows\" :key=\"r.k\">{{r.name}}</div></div>");
  setData(R"(rows:[{"k":"1","name":"a"},{"k":"2","name":"b"}])");
  mount();
  const std::vector<int32_t> before = childNodes("p");
  setData(R"(rows:[{"k":"1","name":"c"},{"k":"2","name":"b"}])");
  const TBindRenderStats patched = patch();
  EXPECT_EQ(patched.created + patched.deleted, 0);
  EXPECT_THAT(childNodes("p"), ElementsAre(before[0], before[1]));
  EXPECT_THAT(childTexts("p"), ElementsAre("c", "b"));
}

TEST_F(BindTest, UnkeyedRemovalPatchesByPosition) {
  compile("<div id=\"p\"><div v-for=\"row in rows\">{{row.name}}</div></div>");
  setData(R"(rows:[{"name":"A"},{"name":"B"},{"name":"C"}])");
  mount();
  const std::vector<int32_t> before = childNodes("p");
  setData(R"(rows:[{"name":"B"},{"name":"C"}])");
  const TBindRenderStats patched = patch();
  EXPECT_EQ(patched.created, 0);
  EXPECT_EQ(patched.deleted, 1);
  EXPECT_THAT(childTexts("p"), ElementsAre("B", "C"));
  EXPECT_THAT(childNodes("p"), ElementsAre(before[0], before[1]));  // the last one went
}

TEST_F(BindTest, DuplicateKeys) {
  compile(kRows);
  // Two array elements with one key: the later one is not rendered.
  setData(R"(rows:[{"id":"a","name":"A"},{"id":"a","name":"A2"},{"id":"b","name":"B"}])");
  mount();
  EXPECT_THAT(childTexts("p"), ElementsAre("A", "B"));
  EXPECT_THAT(logOn("绑定"), ElementsAre("绑定 v-for key 重复，跳过 p|rows key=a"));

  // Two existing elements with one key: the first is patched, the second stays while its
  // key is rendered and goes as stale once it is not.
  clearLog();
  dom("rb")->bindKey = "a";
  setData(R"(rows:[{"id":"a","name":"A3"}])");
  patch();
  EXPECT_THAT(logOn("绑定"), ElementsAre("绑定 key 重复 a"));
  EXPECT_THAT(childIds("p"), ElementsAre("ra", "rb"));
  EXPECT_THAT(childTexts("p"), ElementsAre("A3", "B"));
  setData(R"(rows:[{"id":"z","name":"Z"}])");
  const TBindRenderStats gone = patch();
  EXPECT_EQ(gone.deleted, 2);
  EXPECT_THAT(childIds("p"), ElementsAre("rz"));
}

TEST_F(BindTest, ListOrderAnchorsAndEmptyArrays) {
  // A top-level list stays in front of the next top-level node's element.
  compile("<div id=\"r{{row.id}}\" v-for=\"row in rows\" :key=\"row.id\">{{row.id}}</div><div id=\"tail\">t</div>");
  setData(R"(rows:[{"id":"1"}])");
  mount();
  setData(R"(rows:[{"id":"2"},{"id":"1"}])");
  patch();
  EXPECT_THAT(childIds(), ElementsAre("r2", "r1", "tail"));

  // A path that names no array, and an empty array, render nothing and empty the list.
  clearLog();
  setData(R"(rows:"x")");
  EXPECT_EQ(patch().deleted, 2);
  EXPECT_THAT(logOn("绑定"), ElementsAre("绑定 v-for 不是数组 rows", "绑定 v-for 0 项 rows"));
  setData(R"(rows:[])");
  patch();
  EXPECT_THAT(childIds(), ElementsAre("tail"));
}

TEST_F(BindTest, ConditionalChains) {
  compile("<div id=\"p\"><div id=\"box\" v-if=\"show\">on</div><div id=\"other\">x</div>"
          "<div id=\"msg\" v-if=\"n == 1\">one</div><div id=\"msg\" v-else>many</div>"
          "<div v-if=\"1\">no id</div></div>");
  setData(R"(show:"1", n:"1")");
  mount();
  EXPECT_THAT(childIds("p"), ElementsAre("box", "other", "msg"));
  EXPECT_THAT(logOn("绑定"), ElementsAre("绑定 v-if 缺少 id div"));

  setData(R"(show:"0", n:"2")");
  const TBindRenderStats off = patch();
  EXPECT_EQ(off.deleted, 1);
  // The branches share an id: the element stays and takes the other branch's text.
  EXPECT_THAT(childIds("p"), ElementsAre("other", "msg"));
  EXPECT_EQ(dom("msg")->htmltext, "one");  // no placeholder: the text is not rewritten
  EXPECT_EQ(page->FBindPatchAffect, "p");

  setData(R"(show:"1", n:"2")");
  const TBindRenderStats on = patch();
  EXPECT_EQ(on.created, 1);
  EXPECT_THAT(childIds("p"), ElementsAre("other", "msg", "box"));  // anew, at the end
}

TEST_F(BindTest, OnceHtmlAndModel) {
  compile("<div id=\"o\" v-once>{{name}}</div>"
          "<div id=\"h\" v-html=\"content\"></div>"
          "<input id=\"in\" v-model=\"form.name\">");
  setData(R"(name:"A", content:"", form:{"name":"Bob"})");
  page->FJsData()->setStringValue("content", "<div id=\"c1\">x</div>");
  mount();
  EXPECT_EQ(dom("o")->htmltext, "A");
  EXPECT_THAT(childIds("h"), ElementsAre("c1"));
  EXPECT_THAT(sets(), ElementsAre("input in=Bob"));
  EXPECT_EQ(dom("in")->bindVModelPath, "form.name");

  clearSets();
  clearLog();
  dom("in")->base.FInputValue = "\"Bob\"";  // equal but for its quotes
  page->FJsData()->setStringValue("name", "B");
  page->FJsData()->setStringValue("content", "<span>x</span>");
  const TBindRenderStats refused = patch();
  EXPECT_EQ(dom("o")->htmltext, "A");  // frozen
  EXPECT_THAT(childIds("h"), ElementsAre("c1"));
  EXPECT_EQ(refused.created + refused.deleted, 0);
  EXPECT_THAT(logOn("绑定"), ElementsAre("绑定 v-html 含有不允许的标签"));
  EXPECT_THAT(sets(), ElementsAre());  // the input holds the value already

  page->FJsData()->setStringValue("content", "<div id=\"c2\"><div id=\"c3\">y</div></div>");
  const TBindRenderStats replaced = patch();
  EXPECT_THAT(childIds("h"), ElementsAre("c2"));
  EXPECT_EQ(replaced.created, 2);
  EXPECT_EQ(replaced.deleted, 1);

  // Content that is not dirty is not mounted again.
  EXPECT_EQ(patch().created, 0);
}

// The import page's {{status}} kept "正在建账…" after the build's answer had set it: the answer's
// script ran on another thread while a patch was under way, the patch's end forgot the change,
// and the script's end then found nothing dirty and asked for no pass.
TEST_F(BindTest, DataChangedWhileAPatchRunsAsksForAPassOfItsOwn) {
  compile("<div id=\"status\">{{status}}</div><input id=\"in\" v-model=\"form.name\">");
  setData(R"(status:"正在建账…", form:{"name":"Bob"})");
  mount();
  onInputChanged = [this](const std::string&, const std::string&) {
    page->FJsData()->setStringValue("status", "新账套已建立");
  };
  page->FJsData()->setStringValue("form.name", "Ann");
  patch();
  onInputChanged = nullptr;
  EXPECT_THAT(sets(), ElementsAre("input in=Bob", "input in=Ann"));
  const auto passesAsked = [this] {
    int n = 0;
    for (const TSytleChangeLink& c : FHost->waitingStyleChanges()) n += c.mode == scm_vifvfor;
    return n;
  };
  flushBindAfterJs(*page);  // the script's end
  EXPECT_EQ(passesAsked(), 1);
  patch();
  EXPECT_EQ(dom("status")->htmltext, "新账套已建立");
  EXPECT_TRUE(bindDirtyPaths(*page).empty()) << "a pass with no change meanwhile clears what it served";
}

TEST_F(BindTest, IncludeWithItemOpensAScope) {
  compile("<div id=\"p\"><include :item=\"form\"><div id=\"x\">{{item.name}}</div></include></div>");
  setData(R"(form:{"name":"Ann"})");
  mount();
  EXPECT_THAT(childIds("p"), ElementsAre("x"));
  EXPECT_EQ(dom("x")->htmltext, "Ann");
  page->FJsData()->setStringValue("form.name", "Bea");
  EXPECT_EQ(patch().created, 0);
  EXPECT_EQ(dom("x")->htmltext, "Bea");
}

TEST_F(BindTest, WrapperListsKeepOneCopyOverPatches) {
  // A template, or an include without ":item", carrying the v-for mounts no element of its
  // own; its children must still be found again by the next patch.
  for (const char* wrapper : {"template", "include"}) {
    SCOPED_TRACE(wrapper);
    compile(std::string("<div id=\"p\"><") + wrapper + " v-for=\"row in rows\" :key=\"row.id\">" +
            "<div>{{row.name}}</div><div>{{row.id}}</div></" + wrapper + "><div id=\"end\">e</div></div>");
    setData(R"(rows:[{"id":"1","name":"A"},{"id":"2","name":"B"}])");
    mount();
    EXPECT_THAT(childTexts("p"), ElementsAre("A", "1", "B", "2", "e"));
    const std::vector<int32_t> mounted = childNodes("p");
    for (int i = 0; i < 3; ++i) {
      page->FJsData()->setStringValue("rows[0].name", "A" + std::to_string(i));
      const TBindRenderStats s = patch();
      EXPECT_EQ(s.created + s.deleted, 0) << i;
    }
    EXPECT_THAT(childTexts("p"), ElementsAre("A2", "1", "B", "2", "e"));
    EXPECT_EQ(childNodes("p"), mounted);
    setData(R"(rows:[{"id":"2","name":"B"},{"id":"3","name":"C"}])");
    const TBindRenderStats s = patch();
    EXPECT_EQ(s.created, 2);
    EXPECT_EQ(s.deleted, 2);
    EXPECT_THAT(childTexts("p"), ElementsAre("B", "2", "C", "3", "e"));
  }
}

TEST_F(BindTest, TwoUnkeyedListsUnderOneParentKeepTheirOwnElements) {
  compile("<div id=\"p\"><div v-for=\"a in as\">{{a}}</div><div v-for=\"b in bs\">{{b}}</div></div>");
  setData(R"(as:["a0","a1"], bs:["b0"])");
  mount();
  EXPECT_THAT(childTexts("p"), ElementsAre("a0", "a1", "b0"));
  setData(R"(as:["a0","a1"], bs:["c0","c1"])");
  const TBindRenderStats s = patch();
  EXPECT_EQ(s.created, 1);
  EXPECT_THAT(childTexts("p"), ElementsAre("a0", "a1", "c0", "c1"));
}

TEST_F(BindTest, NestedListWithoutAnchorEndsAfterTheOtherChildren) {
  compile("<div id=\"p\"><div id=\"r{{row.id}}\" v-for=\"row in rows\" :key=\"row.id\">{{row.id}}</div>"
          "<div id=\"end\">e</div></div>");
  setData(R"(rows:[{"id":"1"}])");
  mount();
  setData(R"(rows:[{"id":"0"},{"id":"1"}])");
  patch();
  EXPECT_THAT(childIds("p"), ElementsAre("end", "r0", "r1"));
}

TEST_F(BindTest, WorkRootMount) {
  compile("<div id=\"workroot\"><div id=\"w\">{{x}}</div></div>");
  setData(R"(x:"1")");
  // No element "workroot" yet.
  g_domTree.clearTree();
  EXPECT_FALSE(bindMountWorkRootFromWeb(page.get()));
  EXPECT_THAT(logOn("绑定"), ElementsAre("绑定 找不到 workroot DOM"));

  mount();
  TDom* stale = g_domTree.addChildNULLNode(dom("workroot")->FTreeNodeIndex);
  stale->base.ID = "stale";
  g_domTree.updateDict(stale->FTreeNodeIndex);
  TBindRenderStats stats;
  EXPECT_TRUE(bindMountWorkRootFromWeb(page.get(), &stats));
  EXPECT_THAT(childIds("workroot"), ElementsAre("w"));
  EXPECT_EQ(stats.created, 1);
  EXPECT_EQ(stats.deleted, 2);

  clearLog();
  compile("<div id=\"other\" v-if=\"1\">x</div>");
  EXPECT_FALSE(bindMountWorkRootFromWeb(page.get()));
  EXPECT_THAT(logOn("绑定"), ElementsAre("绑定 树里没有 workroot"));
}

TEST_F(BindTest, PatchResultsNameParentsStructureAndGrids) {
  compile("<div id=\"p\"><excel id=\"g{{row}}\" v-for=\"row in grids\"></excel></div>"
          "<div id=\"q\" :title=\"t\"><div id=\"k\" v-if=\"k\">k</div></div>");
  setData(R"(grids:["1","2"], t:"a", k:"1")");
  mount();
  EXPECT_EQ(page->FBindPatchAffect, "p,_ROOT_B_,q");  // created elements name their parents
  EXPECT_TRUE(page->FBindPatchStruct);
  EXPECT_TRUE(page->FBindPatchExcel);

  page->FJsData()->setStringValue("t", "b");
  EXPECT_FALSE(bindDirtyPaths(*page).empty());
  patch();
  EXPECT_EQ(page->FBindPatchAffect, "q");
  EXPECT_FALSE(page->FBindPatchStruct);
  EXPECT_FALSE(page->FBindPatchExcel);

  setData(R"(grids:["1"], t:"b", k:"0")");
  patch();
  EXPECT_EQ(page->FBindPatchAffect, "p,q");
  EXPECT_TRUE(page->FBindPatchStruct);
  EXPECT_TRUE(page->FBindPatchExcel);
  EXPECT_TRUE(bindDirtyPaths(*page).empty());
}

// Another thread writes page data while a list renders.
class BindThreadsTest : public BindTest {};

TEST_F(BindThreadsTest, InputEventsOfAListRunOnceItLetTheStoreLockGo) {
  compile("<div id=\"p\"><input id=\"in{{row.id}}\" v-for=\"row in rows\" :key=\"row.id\" v-model=\"row.v\"></div>");
  setData(R"(rows:[{"id":"1","v":"a"},{"id":"2","v":"b"}], log:"")");
  std::vector<std::string> seen;
  std::vector<std::thread> writers;  // joined once the render is over, so a failure cannot hang
  // The change handler writes page data from another thread, as a script that waits for
  // the main thread would while the main thread's own script wants the store.
  onInputChanged = [&](const std::string& id, const std::string& value) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> written = done->get_future();
    writers.emplace_back([this, id, done] {
      page->FJsData()->setStringValue("log", id);
      done->set_value();
    });
    const bool free = written.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    seen.push_back(id + "=" + value + (free ? " free " : " locked ") + std::to_string(childIds("p").size()));
  };
  auto joinWriters = [&] {
    for (std::thread& t : writers) t.join();
    writers.clear();
  };
  mount();
  joinWriters();
  EXPECT_THAT(seen, ElementsAre("in1=a free 2", "in2=b free 2"));
  EXPECT_EQ(page->FJsData()->getStringValue("log"), "in2");

  seen.clear();
  page->FJsData()->setStringValue("rows[1].v", "c");
  page->FJsData()->setStringValue("rows[0].v", "d");
  patch();
  joinWriters();
  EXPECT_THAT(seen, ElementsAre("in1=d free 2", "in2=c free 2"));
  EXPECT_EQ(dom("in1")->bindVModelPath, "rows[0].v");
}

TEST_F(BindTest, MarkupThatNamesItsOwnParentOrNestsForEverStops) {
  // A branch whose id is that of the element rendered into is not removed from under it.
  compile("<div id=\"p\"><div id=\"x\" v-if=\"a\">x</div><div id=\"p\" v-else>y</div></div>");
  setData(R"(a:"1")");
  mount();
  patch();
  EXPECT_THAT(childIds("p"), ElementsAre("x"));

  // v-html content that mounts itself again ends at the nesting cap.
  compile("<div id=\"h\" v-html=\"content\"></div>");
  setData(R"(content:"")");
  page->FJsData()->setStringValue("content", "<div v-html=\"content\"></div>");
  clearLog();
  const TBindRenderStats s = mount();
  EXPECT_EQ(s.created, 512);
  ASSERT_EQ(logOn("绑定").size(), 1u);
  EXPECT_EQ(logOn("绑定")[0].rfind("绑定 嵌套超过 512 层，已停止 ___domid_", 0), 0u);
}
