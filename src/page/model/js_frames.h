#pragma once
// Call frames of page functions: the locals of a js2 function live in a frame of the
// calling thread's stack, so one function can run on several threads and recursively.
// Stacks, free frames, the current function and the evaluation depth are per thread;
// frames never move between threads and are reused, not freed, while the program runs
// (a thread that ends leaves its free frames to freeAllJsFrames).
//
// Also the switch file "脚本变量_log.on" in the workspace folder, which samples how often
// diagnostic lines about script variables are written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/js_value.h"
#include "script/script_records.h"

struct TJsFrame;
using PTJsFrame = TJsFrame*;

struct TJsFrame {
  TJsValue vars;             // the call's locals; emptied on every push and pop
  PTFunction fun = nullptr;  // nil while free
  PTJsFrame parent = nullptr;  // on the stack the caller's frame, when free the next free one
  int32_t generation = 1;      // increased on every pop, never 0
};

// The page engine's function calls: push before the body runs, pop in a finally step.
void pushJsFrame(PTFunction fun);
void popJsFrame();  // nothing when the thread's stack is empty
// The vars of this thread's topmost frame of fun, else fun's own params; nil for nil.
TJsValue* currentFrameVars(PTFunction fun);
// The statement runner's current function on this thread.
void setCurrentJsFunction(PTFunction fun);
PTFunction getCurrentJsFunction();
// The top frame's function is js2, or else the current function is.
bool isJs2Context();
// Frees every frame of every thread; the other threads that ran page functions must
// have stopped. Called once by the page host at shut-down.
void freeAllJsFrames();
// Frames allocated so far (every thread).
size_t jsFrameCount();
// This thread's top frame; nil when no page function runs on it.
PTJsFrame jsFrameTop();

// An integer operand by name: the frames of js2 functions from the top down, the current
// js2 function's params, the current page's data; else, once per nesting and only in a
// js2 frame, a text of names, numbers, brackets, blanks and + - * / evaluated there. The
// interpreter calls it with the value store's lock held, so a text holding a call or
// anything else is refused (False) rather than run.
bool resolveIntValue(const std::string& text, int32_t& value);

// True when this diagnostic line about script variables is to be written.
bool scriptVarLogSample();
// True while the variable log is off, so that no read samples or writes a line: a read may
// then be skipped or taken in another order without a visible difference.
bool scriptVarLogQuiet();
// Reads the switch file into the sampling state; a missing or unreadable file changes nothing.
void reloadScriptVarLogSwitch();
// Sampling off, interval 1, counter 0, next call looks at the file (for tests).
void resetScriptVarLogSwitch();

// Installs the four frame entries of the interpreter's hooks (and nothing else).
void installJsFrameHooks();
