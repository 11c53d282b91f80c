#pragma once
// Parsed forms of script expressions and conditions: what a text means apart from the
// values of its variables and calls, worked out once per text instead of at every
// evaluation. Parsing reads no variable and runs no call. The evaluator keeps the forms
// per thread, by text, in a bounded cache (jsFormOf).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---- js2 ----

// One operand of an arithmetic text, classified as the evaluator's operand steps would.
struct TJsOperand {
  enum TKind : uint8_t { empty, negatedCall, literal, call, callPostfix, variable };
  TKind kind = empty;
  char op = 0;         // the operator after it; 0 for the last operand
  std::string text;    // trimmed
  std::string detail;  // literal: its value; calls: the call text
  std::string suffix;  // callPostfix: the "." or "[" text after the call
  // literal: detail is a whole number written plainly ("-12", not "012" or "1.0") below
  // 1E15, read once here; every reader of detail reads it as this number.
  bool plainWhole = false;
  double number = 0;
};

struct TJs2Cond;
struct TJs2Expr;

// A sub-expression: its text, and its form once first needed, so that parsing goes no
// deeper than evaluation does (forms belong to one thread: filling in later is safe).
class TJs2Sub {
 public:
  TJs2Sub();
  explicit TJs2Sub(std::string text);
  ~TJs2Sub();
  TJs2Sub(TJs2Sub&&) noexcept;
  TJs2Sub& operator=(TJs2Sub&&) noexcept;
  const std::string& text() const { return text_; }
  const TJs2Expr& form() const;

 private:
  std::string text_;
  mutable std::unique_ptr<TJs2Expr> form_;
};

struct TJs2Expr {
  enum TKind : uint8_t { empty, typeOf, ternary, comparison, call, arithmetic };
  TKind kind = empty;
  bool isReturn = false;   // the whole text reads as a return statement
  bool allPlus = true;     // every operator is "+"
  std::string text;        // trimmed
  std::string detail;      // typeOf: its argument; call: the call text
  TJs2Sub test, first, second;                     // ternary
  std::unique_ptr<TJs2Cond> condition;            // comparison
  std::vector<TJsOperand> operands;
};

struct TJs2Term {
  enum TKind : uint8_t { no, yes, strictEqual, strictUnequal, compare, negation, truth };
  TKind kind = no;
  std::string_view op;                    // compare
  int leftLiteral = 0, rightLiteral = 0;  // strict: literal kinds of the sides
  TJs2Sub left, right;                    // negation and truth: left only
};

// A condition whose first grouping parenthesis (group, 1-based, and its match close)
// is replaced by its outcome before the rest is read; without one, alternatives of terms.
struct TJs2Cond {
  std::string text;  // trimmed
  size_t group = 0, close = 0;
  std::vector<std::vector<TJs2Term>> alternatives;
};

std::unique_ptr<TJs2Expr> jsParseJs2Expr(std::string_view text);
std::unique_ptr<TJs2Cond> jsParseJs2Cond(std::string_view text);
TJs2Term jsParseJs2Term(std::string_view term);
// The operand steps' classification; literal and call forms are fixed by the text alone.
TJsOperand jsParseJs2Operand(std::string_view operand);

// ---- js1 ----

struct TJs1Expr {
  bool hasCall = false;   // calls are substituted as text first: the parts are read afterwards
  bool isReturn = false;
  std::string text;       // trimmed
  std::vector<TJsOperand> operands;  // kind literal (value in detail) or variable
};

struct TJs1Term {
  enum TKind : uint8_t { no, yes, compare };
  TKind kind = no;
  std::string_view op;
  std::unique_ptr<TJs1Expr> left, right;
};

// Groups are any parentheses here; open is 0-based, npos when there is none.
struct TJs1Cond {
  std::string text;  // as given, not trimmed
  size_t open = std::string::npos, close = std::string::npos;
  std::vector<std::vector<TJs1Term>> alternatives;
};

std::unique_ptr<TJs1Expr> jsParseJs1Expr(std::string_view text);
// The parts of a text without calls (also a text whose calls were substituted).
void jsParseJs1Parts(TJs1Expr& e);
// One term, trimmed by the caller.
TJs1Term jsParseJs1Term(std::string_view term);
std::unique_ptr<TJs1Cond> jsParseJs1Cond(std::string_view text);

// ---- the per-thread cache ----

// Forms kept per thread and kind, at most this many and this many bytes of text each.
constexpr size_t kJsFormCacheEntries = 2048;
constexpr size_t kJsFormCacheBytes = size_t{256} << 10;

// While one lives on a thread, that thread's cached forms stay put: a form in use is
// never dropped under an evaluation, also when a call inside it evaluates other texts.
class TJsFormsInUse {
 public:
  TJsFormsInUse();
  ~TJsFormsInUse();
  TJsFormsInUse(const TJsFormsInUse&) = delete;
  TJsFormsInUse& operator=(const TJsFormsInUse&) = delete;
};

// The cached form of the text, parsed and added when missing. When the cache is full
// and forms are in use, the form is parsed into own instead, for this evaluation only.
const TJs2Expr& jsFormOf(std::string_view text, std::unique_ptr<TJs2Expr>& own);
const TJs2Cond& jsFormOf(std::string_view text, std::unique_ptr<TJs2Cond>& own);
const TJs1Expr& jsFormOf(std::string_view text, std::unique_ptr<TJs1Expr>& own);
const TJs1Cond& jsFormOf(std::string_view text, std::unique_ptr<TJs1Cond>& own);
// Entries held by the calling thread's caches (all kinds), for tests.
size_t jsCachedFormCount();
