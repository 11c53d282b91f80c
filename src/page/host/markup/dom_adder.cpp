/*
 * Turns the text of one element into a filled node of the live tree. The text readers find
 * attributes by plain search, and a missing name or closing quote gives an empty value instead of
 * an error. __addDom takes a node from the tree, settles its id before the drawing-cache flag that
 * depends on it, then adds classes, code styles and events. The node enters the tree's index near
 * the end, when its id and the rest of its fields are in place.
 */
#include "page/host/markup/dom_adder.h"

#include <array>
#include <mutex>
#include <random>

#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/markup_text.h"
#include "page/model/style_text.h"
#include "runtime/datetime.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "script/script_text.h"

namespace {

constexpr const char* kAdderParseChannel = "dom解析";
constexpr const char* kAdderFeedbackChannel = "意见反馈";

std::string digits(int value, std::size_t width) { return ZeroPadded(std::to_string(value), width); }

// The handler text of an event: up to the next double quote that no backslash escapes.
std::string handlerText(std::string_view text, size_t from) {
  std::string out;
  for (size_t j = from; j < text.size(); ++j) {
    const char c = text[j];
    if (c == '\\') {
      // The backslash is kept with the character after it, because addEvents unescapes the whole
      // text later. From say(\"hi\")" the result is say(\"hi\"), and the last quote ends it.
      out += c;
      if (j + 1 < text.size()) out += text[++j];
      continue;
    }
    if (c == '"') break;
    out += c;
  }
  return out;
}

// The result is a view into elementText, so it may be used only while that text lives. With the
// name " class=", the text class="a b" gives a b.
std::string_view quotedAttrView(std::string_view elementText, std::string_view name) {
  const size_t at = elementText.find(name);
  if (at == std::string_view::npos) return {};
  std::string_view after = elementText.substr(at + name.size());
  // substr(1) throws on an empty view, so a text that ends right after the name has to leave here.
  if (after.empty()) return {};
  after = TrimBlanks(after.substr(1));
  const size_t quote = after.find('"');
  return quote == std::string_view::npos ? std::string_view() : after.substr(0, quote);
}

// Only text is lowered, so lowerPart must already be in lower case or it can never match.
bool containsIgnoreCase(std::string_view text, std::string_view lowerPart) {
  if (lowerPart.empty()) return true;
  // The sum stands on the left because text.size() - lowerPart.size() would wrap around to a huge
  // number for a text shorter than the part.
  for (size_t i = 0; i + lowerPart.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < lowerPart.size() && asciiLowerChar(text[i + k]) == lowerPart[k]) ++k;
    if (k == lowerPart.size()) return true;
  }
  return false;
}

// Calls fn with each piece of text between separators, empty pieces included.
template <typename Fn>
void forEachPiece(std::string_view text, char sep, Fn&& fn) {
  for (size_t start = 0;;) {
    const size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      fn(text.substr(start));
      return;
    }
    fn(text.substr(start, at - start));
    start = at + 1;
  }
}

// For @click.stop="go()" the name part is click.stop, which splits into the event click and the
// modifier stop; the event is added with bits 1 and the handler go().
void addEvents(TDom& dom, std::string_view text) {
  size_t at = text.find('@');
  while (at != std::string_view::npos) {
    const size_t eq = text.find("=\"", at + 1);
    // No later @ can have =" after it either, so the whole scan ends here.
    if (eq == std::string_view::npos) return;
    const std::string namePart = trimLower(text.substr(at + 1, eq - at - 1));
    const std::string handler = jsUnescapeString(handlerText(text, eq + 2));
    const std::vector<std::string> pieces = splitAtChar(namePart, '.');
    uint8_t bits = 0;
    for (size_t k = 1; k < pieces.size(); ++k) {
      // Bit 1 stands for stop and bit 2 for loading in either spelling. An unknown modifier is
      // logged and ignored, and the event is still added.
      const std::string modifier(TrimBlanks(pieces[k]));
      if (modifier == "stop") bits |= 1;
      else if (modifier == "loading" || modifier == "loadding") bits |= 2;
      else if (!modifier.empty())
        WriteLog("忽略未知 DOM 事件修饰符 @" + namePart + ": " + modifier, kAdderParseChannel, 2);
    }
    dom.addDomEvent(TrimBlanks(pieces[0]), bits, handler);
    at = text.find('@', at + 1);
  }
}

}  // namespace

std::string newGeneratedDomID() {
  // The generator is shared by all callers and is not thread-safe itself, so each draw from it
  // takes this lock.
  static std::mutex lock;
  static std::mt19937 random(std::random_device{}());
  // The upper bound has eight digits and smaller numbers are padded with zeros (42 becomes
  // 00000042), which keeps the length of the id fixed.
  static std::uniform_int_distribution<int> below(0, 99999998);
  int number;
  {
    std::lock_guard<std::mutex> g(lock);
    number = below(random);
  }
  const TDateTimeParts t = DecodeDateTime(NowDateTime());
  return std::string(kGeneratedDomIDMark) + digits(t.year, 4) + digits(t.month, 2) + digits(t.day, 2) +
         digits(t.hour, 2) + digits(t.minute, 2) + digits(t.second, 2) + digits(t.msec, 3) + digits(number, 8);
}

namespace {
// Takes a position already found, so that the single search and the one-pass search share one
// reading rule. Blanks are trimmed before the first character is dropped, whereas quotedAttrView
// drops a character first and trims afterwards.
std::string attrValueAt(std::string_view elementText, size_t at, size_t nameSize) {
  if (at == std::string_view::npos) return {};
  std::string_view after = TrimBlanks(elementText.substr(at + nameSize));
  if (after.empty()) return {};
  after.remove_prefix(1);
  const size_t quote = after.find('"');
  return quote == std::string_view::npos ? std::string() : std::string(after.substr(0, quote));
}
}  // namespace

std::string markupAttrValue(std::string_view elementText, std::string_view name) {
  return attrValueAt(elementText, elementText.find(name), name.size());
}

void markupAttrValues(std::string_view elementText, std::span<const std::string_view> names,
                      std::span<std::string> values) {
  // Bounds the position array. A name past the eighth, or one without a leading blank, is searched
  // for on its own in the last loop.
  constexpr size_t kMost = 8;
  std::array<size_t, kMost> at;
  at.fill(std::string_view::npos);
  // Counts the names still to be found, so that the scan can stop early once each of them has a
  // position.
  size_t left = 0;
  for (size_t k = 0; k < names.size() && k < kMost; ++k)
    if (!names[k].empty() && names[k][0] == ' ') ++left;
  // Each name begins with a blank, so its first occurrence is at the first blank it follows.
  for (size_t i = elementText.find(' '); i != std::string_view::npos && left > 0; i = elementText.find(' ', i + 1)) {
    const std::string_view rest = elementText.substr(i);
    for (size_t k = 0; k < names.size() && k < kMost; ++k)
      if (at[k] == std::string_view::npos && !names[k].empty() && names[k][0] == ' ' && rest.starts_with(names[k])) {
        // Set once per name, which makes the first occurrence win as it does in markupAttrValue.
        at[k] = i;
        --left;
      }
  }
  for (size_t k = 0; k < names.size() && k < values.size(); ++k) {
    // A scanned name that was not found keeps npos and reads as empty, without a second search of
    // the text.
    const bool scanned = k < kMost && !names[k].empty() && names[k][0] == ' ';
    values[k] = attrValueAt(elementText, scanned ? at[k] : elementText.find(names[k]), names[k].size());
  }
}

std::string markupQuotedAttrValue(std::string_view elementText, std::string_view name) {
  return std::string(quotedAttrView(elementText, name));
}

PTDom __addDom(int32_t parentIndex, const std::string& label, const std::string& elementText) {
  PTDom dom = g_domTree.addChildNULLNode(parentIndex);
  if (!dom) return nullptr;
  // The page's next element most likely takes the node handed out next: its record (a few
  // kB, cold since the last load, all of it reset on hand-out) is loaded while this one is
  // filled.
  g_domTree.FDomTree.prefetchNextNode(sizeof(TDom));
  dom->base.LabelName = label;
  const bool timeline = asciiSameText(label, "timeline");
  if (timeline || containsIgnoreCase(elementText, "fb_timeline"))
    WriteLog("__addDom label=" + label + " idPending code=" + utf8Copy(elementText, 0, 160), kAdderFeedbackChannel, 2);

  static constexpr std::string_view kNames[] = {" id=", " pid=", " vfor_id=", " vfor_pid=", " name="};
  std::array<std::string, std::size(kNames)> values;
  markupAttrValues(elementText, kNames, values);
  std::string id = std::move(values[0]);
  // From here on the id is never empty, which the index entry and the checks for a user-given id
  // rely on.
  if (id.empty()) id = newGeneratedDomID();
  dom->base.ID = id;

  const bool imageview = asciiSameText(label, "imageview");
  // Each bit belongs to the word at the same place in the list passed below, so the two must
  // change together.
  enum : uint32_t { kDC = 1, kMouseDrag = 2, kLoading = 4, kLoadding = 8 };
  const uint32_t words = markupAttributesPresent(elementText, {"DC", "mouse-drag", "loading", "loadding"});
  // The cache flag needs an id given in the markup, plus either the word DC or the label
  // imageview.
  dom->DC = isUserDomID(id) && ((words & kDC) || imageview);
  // The order of these steps sets the priority: bubble and chart switch the flag off, then
  // mouse-drag switches it on again, even for those labels and for a generated id.
  if (asciiSameText(label, "bubble") || asciiSameText(label, "chart")) dom->DC = false;
  if (words & kMouseDrag) {
    dom->DC = true;
    dom->drawStyle.FMouseDrag = true;
  }
  if (imageview && !isUserDomID(id))
    if (THtml* host = g_html.load())
      host->consoleLog("imageview 未配置明确 id，DC 无效，自动 id=" + id, 0xFFFF0000u);

  dom->ParentID = std::move(values[1]);
  dom->vforID = std::move(values[2]);
  dom->vforPID = std::move(values[3]);
  dom->base.Name = std::move(values[4]);
  // An input starts from the value its markup gives, else empty.
  if (asciiSameText(label, "input")) dom->base.FInputValue = markupAttrValue(elementText, " value=");

  // Read in place: every element of a page passes here on each load.
  forEachPiece(quotedAttrView(elementText, " class="), ' ', [&](std::string_view part) {
    if (TrimBlanks(part).empty()) return;
    const std::string cls = trimLower(part);
    bool present = false;
    // A class is added once, compared in lower case: class="a A b" gives a and b.
    for (int32_t i = 0, n = dom->classNames.size(); i < n && !present; ++i) present = dom->classNames.at(i) == cls;
    if (!present) dom->addClassName(cls);
  });
  forEachPiece(quotedAttrView(elementText, " style="), ';', [&](std::string_view part) {
    if (part.empty()) return;
    const size_t colon = part.find(':');
    // Only a piece with exactly one colon is taken: width:10 gives the key width and the value 10,
    // while a and a:b:c are skipped.
    if (colon == std::string_view::npos || part.find(':', colon + 1) != std::string_view::npos) return;
    dom->addCodeStyle(part.substr(0, colon), TrimBlanks(part.substr(colon + 1)));
  });
  // Both spellings end in the same code style, so later code has one key to look for.
  if (words & (kLoading | kLoadding)) dom->addCodeStyle("loading", "1");
  addEvents(*dom, elementText);

  g_domTree.updateDict(dom->FTreeNodeIndex);
  dom->asLogString("__addDom 后 ");
  if (timeline || asciiSameText(id, "fb_timeline"))
    WriteLog("__addDom ok label=" + label + " id=" + id, kAdderFeedbackChannel, 2);
  return dom;
}
