#pragma once
// The element adder shared by the legacy markup builder and the binding mount: one element
// made from its element text (the opening tag, attributes as written, then the closing tag)
// under a node of the live tree. Draw thread only, like every change of the live tree.
//
// What it reads from the element text (attribute names case-sensitive after one blank, the
// first occurrence winning): " id=", " pid=", " vfor_id=", " vfor_pid=", " name=", " class=",
// " style="; the bare words "DC", "mouse-drag", "loading"/"loadding" (without case, outside
// quotes); and "@event.modifier…="handler"" events. An element without an id gets a
// generated one; every element's code styles are filled but not copied to the runtime
// styles (the caller runs codeStyle2CurStyle).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "page/model/dom.h"

// "___domid_" + local time "YYYYMMDDHHmmsszzz" + an 8-digit random number: 34 characters.
std::string newGeneratedDomID();

// An attribute value of an element text: the text after name, trimmed, its first character
// (the opening quote) dropped, up to the next double quote; empty when name is missing or no
// double quote follows.
std::string markupAttrValue(std::string_view elementText, std::string_view name);
// markupAttrValue for each of names (one pass over the text for names that begin with a
// blank), into values at the same positions.
void markupAttrValues(std::string_view elementText, std::span<const std::string_view> names,
                      std::span<std::string> values);
// The " class=" / " style=" reading: the one character after name skipped, the rest
// trimmed, up to the next double quote.
std::string markupQuotedAttrValue(std::string_view elementText, std::string_view name);

// Adds the element under the tree node parentIndex (-1: a top-level node); its fields,
// classes, code styles, events and drawing-cache flag come from elementText, its id is
// registered in the tree's index. Null when the tree refuses the node.
PTDom __addDom(int32_t parentIndex, const std::string& label, const std::string& elementText);
