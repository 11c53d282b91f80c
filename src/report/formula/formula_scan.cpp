/*
 * Finds function calls in report formulas, sorts them into a table's lists and rewrites their
 * text. callParenAt and callEndAt are the shared recogniser under the scanning functions; they
 * work in byte offsets, and ReadFunctionCallAt converts to and from code-point positions. Calls
 * that are handed out pass through NormalizeFunctionCalls, which recurses with
 * NormalizeFunctionCall into the arguments. ParseCellFunctions needs the table's arrays
 * initialised, and it normalises before it looks for the list anchor, because that test, like
 * ParseListAnchor and AddPeriodRange, knows only the ASCII "(".
 */
#include "report/formula/formula_scan.h"

#include "report/formula/report_functions.h"
#include "report/formula/text_walk.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

// The header declares these instantiations extern, so their definitions have to be emitted here or
// linking can fail.
template class TVekArray<TPlusOneFunctionData>;
template class TVekArray<TPlusTableFunctionListData>;

using namespace reportwalk;

namespace {
bool isOpenParen(char32_t c) { return c == U'(' || c == U'\uFF08'; }

// With a prefix at pos: the offset of the parenthesis after the name characters (npos
// when none follows); nameChars gets how many there were.
std::size_t callParenAt(std::string_view s, std::size_t pos, std::size_t& nameChars) {
  nameChars = 0;
  std::size_t next;
  if (!IsFunctionPrefix(at(s, pos, next))) return npos;
  std::size_t p = next;
  for (char32_t c = at(s, p, next); p < s.size(); c = at(s, p, next)) {
    if (isOpenParen(c)) return p;
    if (!IsFunctionNameChar(c)) return npos;
    ++nameChars;
    p = next;
  }
  return npos;
}

// The call starting at pos under ReadFunctionCallAt's rule: the offset of its closing
// parenthesis, npos when none starts there or it is unclosed.
std::size_t callEndAt(std::string_view s, std::size_t pos) {
  std::size_t nameChars;
  const std::size_t open = callParenAt(s, pos, nameChars);
  return open == npos ? npos : matchParen(s, open, TParens::SameKind);
}

int32_t cpCount(std::string_view s, std::size_t bytes) { return static_cast<int32_t>(utf8Length(s.substr(0, bytes))); }
}  // namespace

void TPlusOneFunctionData::setDedaultValue() {
  value.clear();
  if (index <= 0 || fun.empty()) return;
  const int32_t id = GetFunctionId(fun);
  if (id == 101 || (id >= 2000 && id <= 4999)) value = "0";
}

// Covers only the arrays; the scan's flag, strings and anchor position are reset by
// ParseCellFunctions instead.
void TPlusTableFunctions::Initialize() {
  fun_Normal.Initialize();
  fun_list.Initialize();
  fun_list_value.Initialize();
  list_data.Initialize();
  save_Sql.Initialize();
}

void TPlusTableFunctions::Finalize() {
  fun_Normal.Finalize();
  fun_list.Finalize();
  fun_list_value.Finalize();
  list_data.Finalize();
  save_Sql.Finalize();
}

std::string NormalizeFunctionCalls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t p = 0, next;
  while (p < text.size()) {
    const char32_t c = at(text, p, next);
    if (IsFunctionPrefix(c)) {
      std::size_t nameChars;
      const std::size_t open = callParenAt(text, p, nameChars);
      // An unclosed call is copied one character at a time, so a complete call inside it is still
      // found: "$a（$b（1）" becomes "$a（$b(1)".
      const std::size_t close = open == npos ? npos : matchParen(text, open, TParens::Both);
      if (close != npos) {
        const std::size_t end = after(text, close);
        out += NormalizeFunctionCall(text.substr(p, end - p));
        p = end;
        continue;
      }
    }
    out.append(text.substr(p, next - p));
    p = next;
  }
  return out;
}

std::string NormalizeFunctionCall(std::string_view callText) {
  std::size_t open = npos, next;
  for (std::size_t p = 0; p < callText.size(); p = next)
    if (isOpenParen(at(callText, p, next))) {
      open = p;
      break;
    }
  if (open == npos) return std::string(callText);
  const std::size_t close = matchParen(callText, open, TParens::Both);
  if (close == npos) return std::string(callText);
  const std::size_t inner = after(callText, open);
  // Each recursion works on the text between the parentheses, which is shorter than the call, so
  // the descent always ends.
  return std::string(callText.substr(0, open)) + "(" + NormalizeFunctionCalls(callText.substr(inner, close - inner)) +
         ")";
}

int32_t ReadFunctionCallAt(std::string_view text, int32_t position, std::string& callText) {
  callText.clear();
  if (position < 1) return -1;
  const std::size_t pos = utf8ByteOffset(text, std::size_t(position - 1));
  if (pos >= text.size()) return -1;
  const std::size_t close = callEndAt(text, pos);
  if (close == npos) return -1;
  const std::size_t end = after(text, close);
  callText = NormalizeFunctionCalls(text.substr(pos, end - pos));
  // Code points before the closing parenthesis plus one: for "a$f(1)" read at 2 this is 6. A
  // caller should skip by this value, since callText can have fewer bytes than the source.
  return cpCount(text, close) + 1;
}

bool ParseListCellPrefix(std::string_view text, int32_t& lc, int32_t& lr, std::string& rest) {
  lc = lr = 0;
  rest.clear();
  const std::size_t close = text.find(']');
  if (!startsWith(text, "[lc=") || close == npos) return false;
  // "[lc=5,lr=2]x" splits into "lc=5" and "lr=2" and leaves "x" as the rest; a key given twice
  // keeps its last value.
  for (std::string_view piece : split(text.substr(1, close - 1), ",")) {
    piece = TrimBlanks(piece);
    if (startsWith(piece, "lc=")) lc = TextToInt32Def(piece.substr(3), 0);
    if (startsWith(piece, "lr=")) lr = TextToInt32Def(piece.substr(3), 0);
  }
  rest = std::string(text.substr(close + 1));
  return true;
}

std::string UnquoteArgument(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  // A lone quote is both the first and the last character; without the length test it would be
  // stripped to nothing.
  if (utf8Length(t) > 1 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
    t = TrimBlanks(t.substr(1, t.size() - 2));
  return std::string(t);
}

void ParseListAnchor(std::string_view callText, std::string& scene, std::string& field) {
  scene.clear();
  field.clear();
  const std::size_t open = callText.find('(');
  const std::size_t close = callText.rfind(')');
  if (open == npos || close == npos || close < open) return;
  const auto pieces = split2(callText.substr(open + 1, close - open - 1), ",", "，");
  scene = utf8LowerCase(UnquoteArgument(pieces[0]));
  // Stripped after lower-casing, so "CS_Ac_Code" becomes "ac_code" too.
  if (startsWith(scene, "cs_")) scene.erase(0, 3);
  if (pieces.size() > 1) field = UnquoteArgument(pieces[1]);
}

void ParseCellFunctions(std::string_view funInfo, TPlusTableFunctions& table) {
  table.have_list_function = false;
  table.fun_Normal.Clear();
  table.fun_list.Clear();
  table.list_data.Clear();
  table.fun_list_value.Clear();
  table.save_Sql.Clear();
  table.fun_list_code.clear();
  table.list_scene.clear();
  table.list_field.clear();
  table.list_col = table.list_row = 0;
  if (funInfo.empty()) return;

  for (std::string_view piece : split(funInfo, kCellFormulaSeparator)) {
    // Only the first colon separates index and formula, so later ones, as in a cell range, stay in
    // the formula.
    const std::size_t colon = piece.find(':');
    if (TrimBlanks(piece).empty() || colon == npos) continue;
    const int32_t index = TextToInt32Def(piece.substr(0, colon), 0);
    if (index <= 0) continue;
    const std::string_view formula = piece.substr(colon + 1);

    if (startsWith(formula, "[lc=")) {
      int32_t lc, lr;
      std::string rest;
      if (!ParseListCellPrefix(formula, lc, lr, rest)) continue;
      rest = NormalizeFunctionCalls(rest);
      if (contains(rest, "$列表(")) {
        table.have_list_function = true;
        // A later anchor overwrites an earlier one, since the table holds a single anchor.
        table.fun_list_code = rest;
        table.list_col = lc;
        table.list_row = lr;
        ParseListAnchor(rest, table.list_scene, table.list_field);
      } else {
        // The row is dropped here; list-column formulas are identified by their column alone.
        table.fun_list.Add("[lc=" + std::to_string(lc) + "]" + rest);
      }
      continue;
    }

    // Calls nested in arguments are not visited: the walk resumes after each call.
    std::size_t p = 0;
    while (p < formula.size()) {
      const std::size_t close = callEndAt(formula, p);
      if (close == npos) {
        p = after(formula, p);
        continue;
      }
      const std::size_t end = after(formula, close);
      std::string call = NormalizeFunctionCalls(formula.substr(p, end - p));
      p = end;
      if (contains(call, "$列表(")) {
        table.have_list_function = true;
        // An anchor inside an ordinary formula brings no cell: list_col, list_row, the scene and
        // the field keep what an "[lc=" piece set, or stay 0 and empty.
        table.fun_list_code = std::move(call);
      } else if (contains(call, "$列表取数")) {
        table.fun_list.Add(call);
      } else {
        TPlusOneFunctionData entry;
        // Each call of a formula gets its own entry: "3:$a(1)+$b(2)" adds two, both with index 3.
        entry.index = index;
        entry.fun = std::move(call);
        table.fun_Normal.Add(entry);
      }
    }
  }
}

bool HasFunctionCall(std::string_view text) {
  std::size_t next;
  for (std::size_t p = 0; p < text.size(); p = next) {
    std::size_t nameChars;
    // The closing parenthesis is not looked for, so an unclosed call such as "$a(1" counts as
    // well.
    if (callParenAt(text, p, nameChars) != npos && nameChars > 0) return true;
    at(text, p, next);
  }
  return false;
}

std::string AddPeriodRange(std::string_view callText, uint8_t firstMonth, uint8_t lastMonth) {
  std::string_view t = TrimBlanks(callText);
  std::size_t next;
  if (t.empty() || !IsFunctionPrefix(at(t, 0, next))) return std::string(callText);
  t.remove_prefix(next);
  const std::size_t open = t.find('(');
  if (open == npos || open == 0) return std::string(callText);
  const std::string_view name = t.substr(0, open);
  const int32_t id = GetFunctionId(name);
  if (id != 2011 && id != 2012 && id != 2013 && id != 4001) return std::string(callText);

  const std::string inner = getPairText(t, "(", ")", false);
  const auto args = split(TrimBlanks(inner), ",");
  // The first argument stays, the second is replaced and the rest follow: "$借方发生额(1001,2,x)" with
  // months 1 to 3 gives "$借方发生额(1001,1-3,x)". The result starts with "$" whatever prefix the call
  // had, and text behind the closing parenthesis is dropped.
  std::string out = "$" + std::string(name) + "(" + std::string(args[0]) + "," + std::to_string(firstMonth) + "-" +
                    std::to_string(lastMonth);
  for (std::size_t i = 2; i < args.size(); ++i) out += "," + std::string(args[i]);
  return out + ")";
}
