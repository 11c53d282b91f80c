#pragma once
// The binding template compiler: page markup into a tree of TBindNode, one per element,
// each with its opening tag and inner markup as written and its directives taken apart.
// Text, comments and whole script and style elements make no node. A tree is a plain
// value: copying a node copies its subtree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TWebHtml;

struct TBindClassObj {
  std::string cls;   // lower-cased, unquoted
  std::string expr;  // the condition as written, trimmed
};

struct TBindStyleKV {
  std::string key;   // lower-cased
  std::string expr;  // the expression (compiled) or its value (at render time)
};

struct TBindNode {
  std::string tagName, openTag, innerSrc;
  bool isTemplate = false, isInclude = false;
  std::string includeItemExpr;
  bool hasFor = false, hasIf = false, hasElseIf = false, hasElse = false, hasShow = false, hasOnce = false,
       hasHtml = false;
  std::string ifExpr, showExpr, htmlExpr;
  std::string forItem, forIndex, forData, forKey;
  std::string vforID, vforPID, pidAttr, idTemplate;
  std::string staticClass, staticStyle;
  uint8_t classKind = 0;  // 0 none, 1 expression, 2 object literal
  std::string classExpr;
  std::vector<TBindClassObj> classObjs;
  uint8_t styleKind = 0;
  std::string styleExpr;
  std::vector<TBindStyleKV> styleObjs;
  std::vector<TBindStyleKV> styleMustache;
  std::string attrTitle, attrHint, attrReadOnly, attrDisabled;
  std::string vmodelPath;
  bool vmodelTrim = false, vmodelNumber = false;
  std::vector<TBindNode> children;
  std::vector<TBindNode> elseChain;
  std::vector<std::string> deps;  // kept empty

  // Depth first (self, children, else chain): the first node whose idTemplate equals id,
  // ignoring ASCII case; an empty id matches nothing.
  bool findByIdTemplate(std::string_view id, const TBindNode*& node) const;
  bool needsBinding() const;          // this node alone
  bool subtreeNeedsBinding() const;   // this node, its children or else chain
};

// Elements nested deeper than this make the parse raise (a page compile then falls back).
constexpr int32_t kBindMaxNesting = 512;

// Parses from pos up to the closing tag closeName (empty: to the end), pos left on its "<".
void bindParseTemplate(std::string_view source, size_t& pos, const std::string& closeName,
                       std::vector<TBindNode>& out);
std::string bindGetAttr(std::string_view openTag, std::string_view name);
bool bindHasAttr(std::string_view openTag, std::string_view name);
void bindRemoveAttr(std::string& tag, std::string_view name);
std::string bindStripMustache(std::string_view text);
std::string bindUnquote(std::string_view text);

// Compiles the page's markup into its binding tree and ready flag; nothing for nil.
void bindCompileFromWeb(TWebHtml* web);
