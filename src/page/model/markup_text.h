#pragma once
// Pure tests on page markup used while markup is turned into elements, and the
// no-break-space entities. Any thread.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The tag name of a text that starts with "<": up to the first blank or ">" (or the end),
// in the text's letter case; empty for any other text.
std::string markupTagName(std::string_view text);
// Whether inner markup holds child elements: a "<" and one of the element openings
// ("<div ", "<image ", "<chart>" ...), case-exact. "<div>" without a blank does not count.
bool isMarkupContent(std::string_view text);
// "bubble" always, "div" when its inner text is no markup content; labels without case.
bool isRichTextLabel(std::string_view labelName, std::string_view innerText);
bool isListOrTimelineLabel(std::string_view labelName);
// Whether the opening tag (the text before the first ">") carries word as an attribute
// name, bare or before "="; quoted values never match. False for an empty word and for
// one of over 64 characters (no attribute name is that long).
bool hasMarkupAttribute(std::string_view markup, std::string_view word);
bool hasDCAttribute(std::string_view markup);
// hasMarkupAttribute for several words in one reading of the opening tag: bit i is set
// when words[i] is present. At most 32 words of at most 64 characters.
uint32_t markupAttributesPresent(std::string_view markup, std::initializer_list<std::string_view> words);
// "&nbsp;", "&#160;" and "&#xA0;" become one U+00A0, "&mbsp;" two; without regard to case.
std::string normalizeNbsp(std::string_view text);
