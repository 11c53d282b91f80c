/*
 * Pins the basic records of the script engine: pooled value nodes, the function record and the
 * table of built-in function names. A node is taken from the pool, linked into a tree through its
 * data list and given back as a whole tree. Its generation number moves on at each real give-back,
 * so a generation saved earlier no longer matches a recycled node.
 */
#include <gtest/gtest.h>

#include "script/function_names.h"
#include "script/js_value.h"
#include "script/script_records.h"

TEST(ValuePool, FreshNodeGenerationAndGiveBack) {
  PTJsValueUnit n = getOnePTJsValueUnitFromPool();
  ASSERT_TRUE(isValidJsValueUnit(n));
  EXPECT_GE(n->generation, 1u);
  EXPECT_TRUE(n->key.empty());
  EXPECT_EQ(n->model, 0);
  EXPECT_FALSE(n->inPool);
  PTJsValueUnit child = getOnePTJsValueUnitFromPool();
  PTJsValueUnit grand = getOnePTJsValueUnitFromPool();
  child->data.push_back(grand);
  n->data.push_back(child);
  // The generations are saved first because the give-back changes them.
  const uint32_t g0 = n->generation, g1 = child->generation, g2 = grand->generation;
  const size_t before = jsValuePoolFreeCount();
  returnOnJsValueToPool(n);
  returnOnJsValueToPool(n);  // a double give-back pools once
  // Giving back the root pools its child and grandchild too, hence 3 more free nodes. The second
  // call must add nothing, or the same node could later be handed out twice.
  EXPECT_EQ(jsValuePoolFreeCount(), before + 3);
  EXPECT_EQ(n->generation, g0 + 1);
  EXPECT_EQ(child->generation, g1 + 1);
  EXPECT_EQ(grand->generation, g2 + 1);
  EXPECT_TRUE(n->inPool && child->inPool && grand->inPool);
  EXPECT_TRUE(n->data.empty());
  EXPECT_TRUE(isValidJsValueUnit(n));  // pooled nodes stay readable
  returnOnJsValueToPool(nullptr);
}

TEST(ValuePool, NewlyAllocatedNodeHasGenerationOne) {
  // A node built directly starts at exactly 1; one from the pool may have been used before, so the
  // test above can ask only for at least 1.
  TJsValueUnit fresh;
  EXPECT_EQ(fresh.generation, 1u);
  EXPECT_EQ(fresh.magic, kJsValueUnitMagic);
  EXPECT_FALSE(isValidJsValueUnit(nullptr));
}

TEST(ScriptRecords, FunctionHoldsParamsStoreAndLists) {
  TFunction f;
  EXPECT_FALSE(f.js2);
  ASSERT_TRUE(isValidJsValueUnit(f.params.FRoot));
  EXPECT_EQ(f.params.FRoot->model, jvm_root);
  f.inparamVal.Add(TKeyValue{"a", ""});
  TJSCode code{cc_call, "foo(1);"};
  f.list.Add(&code);
  EXPECT_EQ(f.inparamVal.Count(), 1);
  EXPECT_EQ(f.list.GetItem(0)->codeclassify, cc_call);
  EXPECT_EQ(static_cast<int>(cc_end), 15);
}

TEST(FunctionNames, TableSpotChecks) {
  struct Case {
    int id;
    const char* name;
  };
  // The names must match the table letter by letter, "docuemntCanEdit" included; the usual
  // spelling finds nothing, as checked below.
  for (const Case& c : {Case{2, "alert"}, Case{43, "JSONStringify"}, Case{101, "arrayPush"},
                        Case{194, "docuemntCanEdit"}, Case{295, "join"}, Case{298, "getTextWidth"},
                        Case{62, "updateServerInfo"}, Case{134, "LayuiUpdateCurWhere"}}) {
    EXPECT_EQ(functionSystemIdOfName(c.name), c.id) << c.name;
    EXPECT_EQ(functionSystemValueName(c.id), std::string("fn_") + c.name);
  }
  EXPECT_EQ(functionSystemIdOfName("Alert"), fn_alert);
  // Lookup ignores case, unlike the spelling.
  EXPECT_EQ(functionSystemIdOfName("ALERT"), fn_alert);
  EXPECT_EQ(functionSystemIdOfName("documentCanEdit"), fn_none);
  EXPECT_EQ(functionSystemIdOfName("none"), fn_none);
  EXPECT_EQ(functionSystemIdOfName(std::string(256, 'a')), fn_none);
  // Id 299 is the end marker and still has a name; 300 is past the table and gives an empty text.
  EXPECT_EQ(functionSystemValueName(299), "fn_max");
  EXPECT_TRUE(functionSystemValueName(300).empty());
}
