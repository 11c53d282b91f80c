/*
 * Lets eight threads work on one page's data at once while each keeps its own frame, then checks
 * that the trees are intact and that no update was lost. Each round picks one of eight operations
 * from the round and thread numbers, so different operations overlap all the time. The final
 * checks run after all threads have joined and therefore need no lock. The expected counts are
 * computed from the same formula that chose the operations.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "script/js_eval.h"
#include "script/js_statement.h"
#include "script/js_value_text.h"
#include "support/script_fixture.h"

namespace {
// Every node reachable from the root is live, not pooled, and of a known model.
size_t checkTree(const TJsValueUnit* node, int depth = 0) {
  EXPECT_TRUE(isValidJsValueUnit(node));
  EXPECT_FALSE(node->inPool);
  EXPECT_LT(depth, 64);
  EXPECT_TRUE(node->model == jvm_plain || node->model == jvm_object || node->model == jvm_array ||
              node->model == jvm_root);
  size_t n = 1;
  // The walk covers the whole tree, so a node that was given back to the pool while still linked
  // shows up at any level.
  for (const TJsValueUnit* c : node->data) n += checkTree(c, depth + 1);
  return n;
}
}  // namespace

// Eight script threads over one page's data and their own frames: reads, assignments,
// pushes, copies across stores, handles and bind holders. Run under ThreadSanitizer too.
TEST(ScriptStress, EightThreadsMixedWork) {
  TTestPage page;
  TScriptTestEnv env(&page);
  TFunction* f = page.addFunction("function worker() {", {});
  page.data.setStringValue("shared", "{k0:1,k1:2,k2:{deep:[1,2,3]}}");
  page.data.setStringValue("list", "[]");
  page.data.setStringValue("counter", "0");
  constexpr int kThreads = 8;
  constexpr int kRounds = 150;
  std::vector<std::thread> threads;
  // All frames exist before the first thread starts, so the references the threads take stay
  // valid.
  std::vector<TJsValue> frames(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TJsValue& frame = frames[static_cast<size_t>(t)];
      TFrameScope scope(f, &frame);
      frame.setStringValue("local", "{x:0}");
      frame.setStringValue("v", "0");
      int paths = 0;
      for (int i = 0; i < kRounds; ++i) {
        // Handles made during the round are released down to this mark at its end, which keeps the
        // table from growing over 150 rounds.
        const int32_t mark = scriptHandleMark();
        // In any round the eight threads have eight different values here, so each operation runs
        // exactly once per round. That makes 150 pushes and 150 counter steps in all.
        switch ((i + t) % 8) {
          case 0:
            page.data.setStringValue("shared.k" + std::to_string(i % 2), std::to_string(i));
            break;
          case 1:
            page.data.arrayPush("list", std::to_string(t * 1000 + i));
            break;
          case 2:
            jsRunAssign(f, "local=shared;");
            break;
          case 3:
            jsRunAssign(f, "v=shared.k1 + 1;");
            break;
          case 4: {
            std::string n, h;
            // In handle mode the object comes back in h as a handle; the handle is then stored
            // into the frame and turned into text while other threads may be changing "shared".
            enterScriptHandleMode();
            page.data.CheckValAndGetStringValue("shared", nullptr, n, h);
            leaveScriptHandleMode();
            frame.setStringValue("copy", h);
            scriptHandleToText(h);
            break;
          }
          case 5:
            // The hold spans both the read and the write of the counter. Without it two threads
            // could read the same value and one increment would vanish.
            page.data.lockForBind(true);
            page.data.getStringValue("shared.k2.deep[1]");
            page.data.setStringValue("counter", std::to_string(page.data.getIntegerValue("counter") + 1));
            page.data.unlockForBind();
            break;
          case 6:
            // Replaces the object other threads are reading or copying. Its k2 part is the same
            // each time, which is why deep[2] can be checked at the end.
            page.data.setStringValue("shared", "{k0:1,k1:2,k2:{deep:[1,2,3]}}");
            break;
          default:
            // The index runs through 0 to 3 again and again, so each frame ends with exactly four
            // items.
            jsAssignPath(f, &page, "acc.list[" + std::to_string(paths++ % 4) + "]", std::to_string(i));
            jsEvalExpression(f, "typeof local", false);
            break;
        }
        releaseScriptHandlesTo(mark);
      }
      purgeScriptHandleTables();
    });
  }
  for (auto& th : threads) th.join();
  checkTree(page.data.FRoot);
  for (auto& fr : frames) checkTree(fr.FRoot);
  int pushes = 0, binds = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRounds; ++i) {
      pushes += (i + t) % 8 == 1;
      binds += (i + t) % 8 == 5;
    }
  // A push that overwrote another or hit a discarded list would make this count fall short.
  EXPECT_EQ(page.data.arrayLength("list"), pushes);
  EXPECT_EQ(page.data.getIntegerValue("counter"), binds);  // increments under the bind hold never lost
  EXPECT_EQ(page.data.getStringValue("shared.k2.deep[2]"), "3");
  for (auto& fr : frames) {
    EXPECT_EQ(fr.arrayLength("acc.list"), 4);
    EXPECT_TRUE(fr.valIsExist("local.k0"));
  }
}
