#pragma once
// The arithmetic calculator of report formulas, script expressions and calc() values:
// numbers, the named constants, + - * / ^ % ! and comparisons, brackets and the function
// library. Every intermediate result is cut to 15 significant digits.
// Thread-safe: calls keep no state between them and only read the built-once tables.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Evaluates the expression. On failure returns false, leaves value untouched and leaves the
// messages in errorText (cleared first), each followed by ";" — possibly none. Never throws.
bool ExpCalc(std::string_view expression, double& value, std::string& errorText);
// The validator: appends its messages to errorText; true when none was added.
bool ExpCheck(std::string_view expression, std::string& errorText);

// Named constants, put into an expression as value text before it is checked.
class TExpConstantTable {
 public:
  using TEntry = std::pair<std::string, double>;
  // A name starts with a letter and goes on with letters, digits or '_'. A known name gets
  // the new value, a new one is appended; a batch with one bad name registers nothing.
  bool Register(const std::vector<TEntry>& batch);
  const std::vector<TEntry>& Entries() const { return FEntries; }
  // Replaces every whole-word occurrence of each name (case-sensitive) by its value text.
  std::string PutIn(std::string_view text) const;

 private:
  std::vector<TEntry> FEntries;
};

// The process-wide tables, built on first use and read-only afterwards.
const TExpConstantTable& ExpConstantTable();  // "pi", "PI", "e", "E"
// Argument count of a function name (any letter case), 0 for any number, -1 when unknown.
int ExpFunctionArgCount(std::string_view name);
