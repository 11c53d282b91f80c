/*
 * Turns markup into a tree of nodes with their directives taken apart, and hands a page its
 * finished tree. A page compile lets a hook rewrite the markup, then copies the tree kept from the
 * last compile if the text is the same, or parses afresh. The parser moves one shared position
 * through the source and calls itself for the content of an element. A node is filled in after its
 * children, once its inner markup is known, and else branches move under their v-if when a list is
 * complete. The kept compile is shared between threads under its lock; the warning count is per
 * thread.
 */
#include "page/engine/binding/bind_template.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "page/engine/binding/bind_expr.h"
#include "page/engine/web_html.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {
constexpr const char* kBindTemplateChannel = "绑定";

// Warnings a parse logs; a compile that logged any is not kept, so a reuse never has to
// replay them.
thread_local int32_t tParseWarnings = 0;

// The last page compile, kept whole: a page reloaded with the same markup (every draw
// cycle after a load) takes a copy instead of parsing again.
struct TKeptCompile {
  // Guards the other fields, which describe one and the same compile and so are replaced together;
  // root is null until a compile has been kept.
  std::mutex lock;
  std::string markup;
  std::unique_ptr<TBindNode> root;
  bool ready = false;
  bool emptyLogged = false;
};
TKeptCompile& keptCompile() {
  static TKeptCompile* kept = new TKeptCompile();  // never destroyed: compiles may run at exit
  return *kept;
}

bool isWhite(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool isTagChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
         c == '_';
}

std::string trimWhite(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isWhite(s[b])) ++b;
  while (e > b && isWhite(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}
std::string bindTemplateLowerTrim(std::string_view s) { return asciiLowerCase(trimWhite(s)); }

// The first match of " name=", then "\tname=", then "\nname=" in the lower-cased tag.
size_t findAttrValueStart(std::string_view lower, std::string_view name) {
  // A space before the name wins over a tab, and a tab over a newline, wherever each stands in the
  // tag. Testing both neighbours keeps "class" from matching inside ":class=" and "v-model" from
  // matching "v-model.trim=".
  for (const char before : {' ', '\t', '\n'}) {
    // Starting at 1 means lower[at - 1] exists for each match.
    for (size_t at = lower.find(name, 1); at != std::string_view::npos; at = lower.find(name, at + 1)) {
      const size_t after = at + name.size();
      if (lower[at - 1] == before && after < lower.size() && lower[after] == '=') return after + 1;
    }
  }
  return std::string::npos;
}

// The tag once lower-cased serves every attribute looked up in it; names come lower-cased.
std::string attrValue(std::string_view openTag, std::string_view lower, std::string_view name) {
  // Positions found in lower are used on openTag, so the two must have the same length. An absent
  // attribute and an empty one both come back as an empty string, which is why callers test for
  // emptiness.
  size_t at = findAttrValueStart(lower, name);
  if (at == std::string::npos) return {};
  while (at < openTag.size() && isWhite(openTag[at])) ++at;
  if (at >= openTag.size()) return {};
  const char q = openTag[at];
  if (q == '"' || q == '\'') {
    // A quote that is never closed takes the rest of the tag as the value.
    const size_t close = openTag.find(q, at + 1);
    return std::string(openTag.substr(at + 1, close == std::string_view::npos ? std::string_view::npos : close - at - 1));
  }
  size_t e = at;
  while (e < openTag.size() && !isWhite(openTag[e]) && openTag[e] != '>') ++e;
  return std::string(openTag.substr(at, e - at));
}

// Finds an attribute with or without a value. The character after the name has to end it, so
// "v-else" is not found in " v-else-if=", where a hyphen follows.
bool hasAttr(std::string_view lower, std::string_view name) {
  for (size_t at = lower.find(name); at != std::string_view::npos; at = lower.find(name, at + 1)) {
    if (at == 0 || lower[at - 1] != ' ') continue;
    const size_t after = at + name.size();
    if (after == lower.size() || lower[after] == '=' || lower[after] == '>' || isWhite(lower[after])) return true;
  }
  return false;
}

// Reads "{'Active': a == 1}" as one entry with key "active" and expression "a == 1". Only the
// first colon of a piece splits it, so later colons stay in the expression; a piece with no colon
// or an empty key is dropped.
template <typename T>
std::vector<T> objectLiteral(std::string_view valueIn) {
  std::string_view value = valueIn;
  if (!value.empty() && value[0] == '{') value.remove_prefix(1);
  if (!value.empty() && value.back() == '}') value.remove_suffix(1);
  std::vector<T> out;
  for (const std::string_view piece : bindSplitOutside(value, ",", '{', '}')) {
    const size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key = bindUnquote(trimWhite(piece.substr(0, colon)));
    if (key.empty()) continue;
    // T is filled by position, so its first field must be the key and its second the expression.
    out.push_back({asciiLowerCase(key), trimWhite(piece.substr(colon + 1))});
  }
  return out;
}

// n is a fresh node that holds at most its children.
void compileNode(TBindNode& n, std::string_view tagName, std::string_view openTag, std::string_view inner) {
  n.tagName = bindTemplateLowerTrim(tagName);
  n.openTag = std::string(openTag);
  n.innerSrc = std::string(inner);
  n.isTemplate = n.tagName == "template";
  n.isInclude = n.tagName == "include";
  const std::string lower = asciiLowerCase(openTag);
  auto value = [&](std::string_view name) { return attrValue(openTag, lower, name); };

  // "(Item, idx) in Rows" gives forItem "item", forIndex "idx" and forData "rows". Without " in "
  // the node still counts as a loop, but its three names stay empty.
  if (const std::string v = value("v-for"); !v.empty()) {
    n.hasFor = true;
    const std::string f = trimWhite(v);
    const size_t in = asciiLowerCase(f).find(" in ");
    if (in != std::string::npos) {
      n.forData = bindTemplateLowerTrim(std::string_view(f).substr(in + 4));
      std::string head;
      for (const char c : std::string_view(f).substr(0, in))
        if (c != '(' && c != ')') head += c;
      const size_t comma = head.find(',');
      if (comma != std::string::npos) {
        n.forItem = bindTemplateLowerTrim(std::string_view(head).substr(0, comma));
        n.forIndex = bindTemplateLowerTrim(std::string_view(head).substr(comma + 1));
      } else {
        n.forItem = bindTemplateLowerTrim(head);
      }
    }
  }
  if (const std::string v = value("v-if"); !v.empty()) {
    n.hasIf = true;
    n.ifExpr = bindStripMustache(v);
  }
  if (const std::string v = value("v-else-if"); !v.empty()) {
    n.hasElseIf = true;
    // An element with both v-if and v-else-if keeps the v-if expression.
    if (n.ifExpr.empty()) n.ifExpr = bindStripMustache(v);
  }
  n.hasElse = hasAttr(lower, "v-else");
  if (const std::string v = value("v-show"); !v.empty()) {
    n.hasShow = true;
    n.showExpr = bindStripMustache(v);
  }
  n.hasOnce = hasAttr(lower, "v-once");
  if (const std::string v = value("v-html"); !v.empty()) {
    n.hasHtml = true;
    n.htmlExpr = bindStripMustache(v);
  }
  n.forKey = bindStripMustache(value(":key"));
  n.vforID = value("vfor_id");
  n.vforPID = value("vfor_pid");
  n.pidAttr = value("pid");
  n.idTemplate = value("id");
  n.staticClass = trimWhite(value("class"));
  n.staticStyle = trimWhite(value("style"));
  if (const std::string c = trimWhite(value(":class")); !c.empty()) {
    if (c[0] == '{') {
      n.classKind = 2;
      for (TBindStyleKV& e : objectLiteral<TBindStyleKV>(c)) n.classObjs.push_back({e.key, e.expr});
    } else {
      n.classKind = 1;
      n.classExpr = c;
    }
  }
  if (const std::string s = trimWhite(value(":style")); !s.empty()) {
    if (s[0] == '{') {
      n.styleKind = 2;
      n.styleObjs = objectLiteral<TBindStyleKV>(s);
    } else {
      n.styleKind = 1;
      n.styleExpr = s;
    }
  }
  // Picks out the static declarations whose value holds a mustache: "color: {{ c }}; top:3px"
  // gives the single entry color with c. After a trailing semicolon start equals the size, which
  // substr accepts and returns as an empty piece.
  for (size_t start = 0; start <= n.staticStyle.size();) {
    const size_t semi = n.staticStyle.find(';', start);
    const std::string_view piece =
        std::string_view(n.staticStyle).substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    const size_t colon = piece.find(':');
    if (colon != std::string_view::npos) {
      const std::string key = bindTemplateLowerTrim(piece.substr(0, colon));
      const std::string val = trimWhite(piece.substr(colon + 1));
      if (!key.empty() && val.find("{{") != std::string::npos) n.styleMustache.push_back({key, bindStripMustache(val)});
    }
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  n.attrTitle = value(":title");
  n.attrHint = value(":hint");
  n.attrReadOnly = value(":read-only");
  n.attrDisabled = value(":disabled");
  // The modifiers are tried in this order and only one is taken, so trim and number are never both
  // set here. With no v-model at all the path ends up empty, which means no binding.
  if (const std::string v = value("v-model.trim"); !v.empty()) {
    n.vmodelPath = bindStripMustache(v);
    n.vmodelTrim = true;
  } else if (const std::string v2 = value("v-model.number"); !v2.empty()) {
    n.vmodelPath = bindStripMustache(v2);
    n.vmodelNumber = true;
  } else {
    n.vmodelPath = bindStripMustache(value("v-model"));
  }
  if (n.isInclude) n.includeItemExpr = bindStripMustache(value(":item"));
}

// Moves each v-else-if and v-else node out of the sibling list into the elseChain of the v-if
// before it. Siblings A (v-if), B (v-else-if), C (v-else), D become A holding B and C, then D. A
// list without else nodes is left untouched.
void linkElseChains(std::vector<TBindNode>& list) {
  if (std::none_of(list.begin(), list.end(), [](const TBindNode& n) { return n.hasElseIf || n.hasElse; })) return;
  std::vector<TBindNode> linked;
  linked.reserve(list.size());
  // Index in linked of the v-if that can still take branches, or -1.
  int64_t head = -1;
  for (TBindNode& n : list) {
    if (!n.hasElseIf && !n.hasElse) {
      linked.push_back(std::move(n));
      // Read from linked, since n has just been moved from. A plain element sets head to -1, so a
      // later v-else cannot reach past it to an earlier v-if.
      head = linked.back().hasIf ? int64_t(linked.size()) - 1 : -1;
    } else if (head >= 0) {
      linked[size_t(head)].elseChain.push_back(std::move(n));
    } else {
      // A branch with no v-if becomes an ordinary v-if node with the condition "0". Counting the
      // warning keeps this compile from being reused, so the log line appears again next time.
      // head stays -1, so a v-else after it is treated the same way.
      ++tParseWarnings;
      WriteLog("绑定 v-else 前面没有 v-if", kBindTemplateChannel, 2);
      n.hasIf = true;
      n.ifExpr = "0";
      linked.push_back(std::move(n));
    }
  }
  list = std::move(linked);
}

void parseList(std::string_view src, std::string_view lower, size_t& pos, const std::string& closeName,
               std::vector<TBindNode>& out, int32_t depth) {
  // Each nested element costs a level of recursion, so the limit bounds the stack; the page
  // compile catches the exception.
  if (depth > kBindMaxNesting) throw std::runtime_error("元素嵌套超过 512 层");
  out.clear();
  const size_t n = src.size();
  while (pos < n) {
    while (pos < n && isWhite(src[pos])) ++pos;
    if (pos >= n) break;
    if (src[pos] != '<') {
      const size_t next = src.find('<', pos);
      pos = next == std::string_view::npos ? n : next;
      continue;
    }
    if (src.compare(pos, 4, "<!--") == 0) {
      const size_t end = src.find("-->", pos + 4);
      if (end == std::string_view::npos) {
        pos = n;
        break;
      }
      pos = end + 3;
      continue;
    }
    if (pos + 1 < n && src[pos + 1] == '/') {
      size_t e = pos + 2;
      while (e < n && isTagChar(src[e])) ++e;
      const std::string name = asciiLowerCase(src.substr(pos + 2, e - pos - 2));
      // Stops on the "<" without consuming the tag, so the caller can cut the inner markup just
      // before it. A closing tag of another name is stepped over and does not end this list.
      if (!closeName.empty() && name == closeName) break;
      const size_t gt = src.find('>', pos);
      pos = gt == std::string_view::npos ? n : gt + 1;
      continue;
    }
    size_t e = pos + 1;
    while (e < n && isTagChar(src[e])) ++e;
    // A "<" with no tag name after it, as in "a < b" or "<!DOCTYPE", counts as text: one step on,
    // and the text scan runs to the next "<".
    if (e == pos + 1) {
      ++pos;
      continue;
    }
    const std::string_view tagName = src.substr(pos + 1, e - pos - 1);
    const size_t gt = src.find('>', pos);
    if (gt == std::string_view::npos) {
      pos = n;
      break;
    }
    const std::string_view openTag = src.substr(pos, gt - pos + 1);
    const bool selfClosing = gt > pos && src[gt - 1] == '/';
    pos = gt + 1;
    const std::string name = asciiLowerCase(tagName);
    if (name == "script" || name == "style") {
      // Skipped whole, because a "<" inside a script would otherwise be read as an element. The
      // search uses lower so that the closing tag matches in any case; the 3 covers "</" and ">".
      const size_t close = lower.find("</" + name + ">", pos);
      pos = close == std::string_view::npos ? n : close + name.size() + 3;
      continue;
    }
    // Built where it stays: a node is some 35 strings, each move of it costs.
    TBindNode& node = out.emplace_back();
    std::string_view inner;
    if (!selfClosing && name != "br" && name != "hr" && name != "img") {
      const size_t start = pos;
      // The recursion adds to node.children and never to out, so the node reference stays valid.
      // For "<b>hi</b>" the content starts at 3 and pos returns as 5, giving the inner text "hi";
      // the step below then moves pos to 9, past the closing tag.
      parseList(src, lower, pos, name, node.children, depth + 1);
      inner = src.substr(start, pos - start);
      if (pos < n && src[pos] == '<') {
        const size_t close = src.find('>', pos);
        pos = close == std::string_view::npos ? n : close + 1;
      }
    }
    compileNode(node, tagName, openTag, inner);
  }
  // Has to wait for the whole list, as it moves nodes and would leave the reference used in the
  // loop dangling.
  linkElseChains(out);
}
}  // namespace

bool TBindNode::findByIdTemplate(std::string_view id, const TBindNode*& node) const {
  if (id.empty()) return false;
  if (asciiSameText(idTemplate, id)) {
    node = this;
    return true;
  }
  for (const TBindNode& c : children)
    if (c.findByIdTemplate(id, node)) return true;
  for (const TBindNode& c : elseChain)
    if (c.findByIdTemplate(id, node)) return true;
  return false;
}

// Text makes no node of its own, so a mustache in text is seen only through innerSrc. That also
// makes an element true when the mustache lies deeper inside it.
bool TBindNode::needsBinding() const {
  return hasFor || hasIf || hasElseIf || hasElse || hasShow || hasOnce || hasHtml || isTemplate || classKind != 0 ||
         styleKind != 0 || !styleMustache.empty() || !attrTitle.empty() || !attrHint.empty() ||
         !attrReadOnly.empty() || !attrDisabled.empty() || !vmodelPath.empty() ||
         (isInclude && !includeItemExpr.empty()) || openTag.find("{{") != std::string::npos ||
         innerSrc.find("{{") != std::string::npos || idTemplate.find("{{") != std::string::npos;
}

bool TBindNode::subtreeNeedsBinding() const {
  if (needsBinding()) return true;
  for (const TBindNode& c : children)
    if (c.subtreeNeedsBinding()) return true;
  // Else branches were moved out of children by linkElseChains, so they need a walk of their own.
  for (const TBindNode& c : elseChain)
    if (c.subtreeNeedsBinding()) return true;
  return false;
}

// The source is lower-cased once here and shared by all levels of the recursion. What out held
// before is discarded.
void bindParseTemplate(std::string_view source, size_t& pos, const std::string& closeName,
                       std::vector<TBindNode>& out) {
  const std::string lower = asciiLowerCase(source);
  parseList(source, lower, pos, asciiLowerCase(closeName), out, 0);
}

std::string bindGetAttr(std::string_view openTag, std::string_view name) {
  return attrValue(openTag, asciiLowerCase(openTag), asciiLowerCase(name));
}

bool bindHasAttr(std::string_view openTag, std::string_view nameIn) {
  return hasAttr(asciiLowerCase(openTag), asciiLowerCase(nameIn));
}

// Removes one occurrence per pass and searches again until none is left; the guard bounds the
// number of passes. Taking b out of <a b="1" c> finds it at 2, keeps "<a", skips to 8 past the
// closing quote and leaves <a c>.
void bindRemoveAttr(std::string& tag, std::string_view nameIn) {
  const std::string name = asciiLowerCase(nameIn);
  for (int guard = 0; guard < 10000; ++guard) {
    const std::string lower = asciiLowerCase(tag);
    size_t at = lower.find(" " + name + "=");
    if (at == std::string::npos) at = lower.find("\t" + name + "=");
    if (at == std::string::npos) at = lower.find(" " + name);
    if (at == std::string::npos) return;
    std::string kept = tag.substr(0, at);
    while (!kept.empty() && isWhite(kept.back())) kept.pop_back();
    size_t p = at + 1 + name.size();
    if (p < tag.size() && tag[p] == '=') {
      ++p;
      while (p < tag.size() && tag[p] == ' ') ++p;
      if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
        const size_t close = tag.find(tag[p], p + 1);
        p = close == std::string::npos ? tag.size() : close + 1;
      } else {
        while (p < tag.size() && !isWhite(tag[p]) && tag[p] != '>') ++p;
      }
    } else {
      while (p < tag.size() && !isWhite(tag[p]) && tag[p] != '>') ++p;
    }
    size_t r = p;
    while (r < tag.size() && isWhite(tag[r])) ++r;
    // The blanks on both sides were dropped, so one space is put back to keep the neighbouring
    // attributes apart.
    tag = kept + " " + tag.substr(r);
  }
}

// Removes every "{{" and "}}" in the text, not just an outer pair, then trims again for blanks
// that stood inside them: "{{ a }}" gives "a".
std::string bindStripMustache(std::string_view text) {
  std::string s = trimWhite(text);
  replaceAllText(s, "{{", "");
  replaceAllText(s, "}}", "");
  return trimWhite(s);
}

// Strips one pair of equal quotes and leaves blanks inside them alone; a lone quote character is
// returned as it is.
std::string bindUnquote(std::string_view text) {
  std::string s = trimWhite(text);
  if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0]) return s.substr(1, s.size() - 2);
  return s;
}

void bindCompileFromWeb(TWebHtml* web) {
  if (!web) return;
  web->bindFreeTree();
  std::string markup = web->getParseHtmlCode();
  if (g_pageModelHooks.replaceConfigPlaceholders) g_pageModelHooks.replaceConfigPlaceholders(markup);
  web->setHtmlcodeAfterAddWork(markup);
  TKeptCompile& kept = keptCompile();
  {
    std::unique_lock<std::mutex> hold(kept.lock);
    // Compared after the hook has run, so a changed placeholder value changes the text and forces
    // a new parse.
    if (kept.root && kept.markup == markup) {
      // Copied while the lock is held, since another thread may replace kept.root as soon as it is
      // released. The page owns its copy and can change it without touching the kept one.
      TBindTreePtr root(new TBindNode(*kept.root), [](TBindNode* n) { delete n; });
      const bool ready = kept.ready, emptyLogged = kept.emptyLogged;
      hold.unlock();
      // The empty result is not counted as a parse warning, so such a compile is kept and its log
      // line has to be repeated here.
      if (emptyLogged) WriteLog("绑定 编译结果为空", kBindTemplateChannel, 2);
      web->bindSetCompiled(std::move(root), ready);
      return;
    }
  }
  std::vector<TBindNode> list;
  // The counter is never reset, so only its change across this parse tells whether this parse
  // warned.
  const int32_t warningsBefore = tParseWarnings;
  try {
    size_t pos = 0;
    bindParseTemplate(markup, pos, "", list);
  } catch (const std::exception& e) {
    WriteLog(std::string("绑定 编译失败 ") + e.what(), kBindTemplateChannel, 2);
    // The page has already lost its old tree and receives no new one; the kept compile stays as it
    // was.
    return;
  }
  const bool keep = tParseWarnings == warningsBefore;
  TBindTreePtr root(new TBindNode(), [](TBindNode* n) { delete n; });
  root->tagName = "#root";
  root->children = std::move(list);
  // Markup without any "<" is plain text and is not reported as empty.
  const bool empty = markup.find('<') != std::string::npos && root->children.empty();
  if (empty) WriteLog("绑定 编译结果为空", kBindTemplateChannel, 2);
  const bool ready = !empty && root->subtreeNeedsBinding();
  if (keep) {
    // The deep copy is made before taking the lock, which then covers only the moves into kept.
    auto copy = std::make_unique<TBindNode>(*root);
    std::lock_guard<std::mutex> hold(kept.lock);
    kept.markup = std::move(markup);
    kept.root = std::move(copy);
    kept.ready = ready;
    kept.emptyLogged = empty;
  }
  web->bindSetCompiled(std::move(root), ready);
}
