// Bound attributes of one element at mount and at a later patch: what reaches the setters,
// the classes left on the element and the ids the patch asks to lay out again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bind_fixture.h"
#include "page/engine/web_html.h"
#include "page/host/binding/bind_attrs.h"

using ::testing::ElementsAre;

// Each case mounts one element, then patches it with new data. In the object style case, mounting
// sets width=10 and color=red; the patch data has no color, so the static "blue" is set first and
// then width=20. Static classes get no such return: "on" is written in the markup too, but goes
// once flag turns "0".
TEST_F(BindTest, BoundAttributes) {
  // The log field covers mount and patch together, since the log is cleared once per case; an
  // expression that fails in both is therefore listed twice.
  struct Case {
    const char* name;
    const char* markup;  // one element with the id "e"
    const char* mountData;
    std::vector<std::string> mountSets;
    const char* mountClasses;
    const char* patchData;
    std::vector<std::string> patchSets;
    const char* patchClasses;
    const char* patchAffect;
    std::vector<std::string> log;
  } cases[] = {
      {"array classes", R"(<div id="e" class="Base" :class="cls">x</div>)", R"(cls:["A","b"])", {}, "base a b",
       R"(cls:["b"])", {}, "base b", "", {}},
      {"a bound class that is also static goes when dropped",
       R"(<div id="e" class="on keep" :class="{'on': flag, 'x-y': 1 == 1}">x</div>)", R"(flag:"1")", {},
       "on keep x-y", R"(flag:"0")", {}, "keep x-y", "", {}},
      {"a class expression naming an object", R"(<div id="e" :class="obj">x</div>)", R"(obj:{"a":"1"})", {}, "",
       R"(obj:{"a":"2"})", {}, "", "", {"绑定 表达式结果不是标量 obj", "绑定 表达式结果不是标量 obj"}},
      {"object style, a dropped key back to its static value",
       R"(<div id="e" style="color: blue; width: 5px" :style="st">x</div>)", R"(st:{"width":"10","color":"red"})",
       {"e width=10", "e color=red"}, "", R"(st:{"width":"20"})", {"e color=blue", "e width=20"}, "", "e", {}},
      {"style text, a dropped key without static value empties it", R"(<div id="e" :style="st">x</div>)",
       R"(st:"width:1; Height : 2")", {"e width=1", "e height=2"}, "", R"(st:"width:3")",
       {"e height=", "e width=3"}, "", "e", {}},
      {"a non-scalar style member", R"(<div id="e" :style="st">x</div>)", R"(st:{"w":{"a":"1"}})", {"e w="}, "",
       R"(st:{"w":"2"})", {"e w=2"}, "", "e", {"绑定 表达式结果不是标量 w"}},
      {":style wins over a placeholder of the same key", R"(<div id="e" style="width: {{w}}" :style="{width: w2}">x</div>)",
       R"(w:"1", w2:"2")", {"e width=1", "e width=2"}, "", R"(w:"3", w2:"4")", {"e width=3", "e width=4"}, "", "e", {}},
      {"title and hint", R"(<div id="e" :title="t" :hint="'h:' == h">x</div>)", R"(t:"T", h:"x")",
       {"e title=T", "e hint=0"}, "", R"(t:"U", h:"h:")", {"e title=U", "e hint=1"}, "", "e", {}},
      {"read-only and disabled ask for no layout", R"(<input id="e" :read-only="ro" :disabled="dis">)",
       R"(ro:"true", dis:"no")", {"e read-only=1", "e disabled=0"}, "", R"(ro:"0", dis:"1")",
       {"e read-only=0", "e disabled=1"}, "", "", {}},
      {"v-model on an element other than input", R"(<div id="e" v-model="v">x</div>)", R"(v:"1")", {}, "",
       R"(v:"2")", {}, "", "", {}},
      {"v-model without a data node shows the expression's value", R"(<input id="e" v-model="missing">)", R"(a:"1")",
       {}, "", R"(missing:"m")", {"input e=m"}, "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearLog();
    clearSets();
    compile(c.markup);
    setData(c.mountData);
    mount();
    EXPECT_EQ(sets(), c.mountSets);
    // Class names are expected in lower case: "Base" with the bound "A" reads "base a".
    EXPECT_EQ(classes("e"), c.mountClasses);
    // Cleared between the two renders so that patchSets holds the patch's calls alone.
    clearSets();
    setData(c.patchData);
    patch();
    EXPECT_EQ(sets(), c.patchSets);
    EXPECT_EQ(classes("e"), c.patchClasses);
    // A recorded call does not by itself put the id here. The style setter answers "e" for
    // read-only and disabled as well, yet the list is expected to stay empty for them, so the
    // binding itself leaves those keys out.
    EXPECT_EQ(page->FBindPatchAffect, c.patchAffect);
    EXPECT_EQ(logOn("绑定"), c.log);
  }
}

TEST_F(BindTest, ShowRestoresTheDisplayItHid) {
  compile(R"(<div id="e" v-show="vis">x</div><div id="s" style="display: block" v-show="vis">y</div>)");
  setData(R"(vis:"1")");
  mount();
  // Shown: the static display is set; without one nothing is.
  EXPECT_THAT(sets(), ElementsAre("s display=block"));
  clearSets();
  // "e" has no static display, so this value on the element is the only source from which showing
  // it again can restore "flex".
  dom("e")->drawStyle.FDisplay = "flex";  // as laid out
  setData(R"(vis:"0")");
  patch();
  EXPECT_THAT(sets(), ElementsAre("e display=none", "s display=none"));
  EXPECT_EQ(page->FBindPatchAffect, "e,s");
  clearSets();
  patch();  // hidden again: the display kept stays the one from before hiding
  // The recording setter has stored "none" as the element's display by now. Were the kept value
  // taken again on this patch, "none" would replace "flex" and the element could not come back.
  EXPECT_EQ(dom("e")->bindTplDisplay, "flex");
  clearSets();
  setData(R"(vis:"1")");
  patch();
  EXPECT_THAT(sets(), ElementsAre("e display=flex", "s display=block"));
}

TEST(BindAffectTest, EachIdOnceInOrder) {
  TWebHtml web;
  // The empty id adds nothing and the repeats of "b" and "a" are dropped, leaving the order of
  // first appearance.
  for (const char* id : {"b", "a", "", "b", "ab", "a"}) bindAddPatchAffect(&web, id);
  EXPECT_EQ(web.FBindPatchAffect, "b,a,ab");
  // Without a page the call must simply return.
  bindAddPatchAffect(nullptr, "x");
  // The key is matched regardless of case and of spaces around it, while the value is trimmed but
  // keeps its own case.
  EXPECT_EQ(bindStaticStyleValue("Color : Red ; width:5px", "COLOR"), "Red");
  // "color red" has no colon, so it declares no key and the answer is empty.
  EXPECT_EQ(bindStaticStyleValue("color red; width:5px", "color"), "");
}
