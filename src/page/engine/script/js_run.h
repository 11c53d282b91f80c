#pragma once
// The statement interpreter: runs the lines of a compiled page function. Compound
// statements (if, for, while, do, switch, try) find their bodies by brace counting over the
// function's line list; the spans are read once per compiled list (TJsRunPlan) and bodies
// are index ranges over it, never copies. Break, continue, return and throw travel in the
// outcome and in the calling thread's run record of the page (TPageRunState).
//
// Runs on whichever thread calls a page function and takes no page lock.
#include <cstdint>
#include <string>
#include <vector>

#include "script/script_records.h"

class TWebHtml;

constexpr int32_t kJsLoopLimit = 4000;  // rounds of a while, do-while or js2 for
// A legacy for stops here even when its counter never passes kJsLoopLimit.
constexpr int32_t kJsLegacyForRoundLimit = 100000;

struct TJsOutcome {
  bool isReturn = false;
  bool isBreak = false;
  bool isContinue = false;
  std::string result;  // the returned value
};

// Runs the whole of fun's list (its header and closing lines are no statements). The
// thread's current function is fun while it runs and restored on every path. Evaluator
// errors pass through; every loop and switch pops its control entry on the way out.
void runJsFunctionBody(TWebHtml& page, PTFunction fun, TJsOutcome& out);

// The closing line of every compound header of fun's list (-1: none), as the cached plan
// has it and as a literal scan of the lines finds it; tests compare the two.
std::vector<int32_t> jsPlanClosings(PTFunction fun);
std::vector<int32_t> jsLiteralClosings(PTFunction fun);
