#pragma once
// What the binding mount and patch hand to the rest of the page machinery: the page
// engine's setters (style, input value, element text) and the markup builder's element
// adder. The page host installs the real ones at start-up; tests install recorders. Every
// member is called on the draw thread only. An empty member does nothing (the adder then
// creates no element and the style setter asks for no layout).
#include <cstdint>
#include <functional>
#include <string>

class TWebHtml;
struct TDom;

struct TBindSetters {
  // Sets one style key on a live element; accountDomID receives the element whose layout
  // must be recomputed (empty for none).
  std::function<bool(TWebHtml& page, TDom* dom, const std::string& key, const std::string& value,
                     std::string& accountDomID)>
      setDomStyleOnDom;
  // Sets an input's value and fires its change events ("changed", "OnInputValueChange_" +
  // id, "OnInputValueChange", the overlay's change event) when the value changed.
  std::function<void(TWebHtml& page, const std::string& domID, const std::string& value)> setInputValue;
  // Replaces the text of a rich-text element.
  std::function<void(TWebHtml& page, const std::string& domID, const std::string& value)> setHtmlText;
  // Adds one element under the tree node parentIndex from its tag name, opening tag and
  // inner markup (rich-text inner markup becomes its text, other inner markup child
  // elements, an image view's its pictures); answers the element created, or nil.
  std::function<TDom*(TWebHtml& page, int32_t parentIndex, const std::string& label, const std::string& openTag,
                      const std::string& inner)>
      addElement;
};

TBindSetters& BindSetters();
void ResetBindSetters();  // back to the builder's adder and empty setters

// Lets the markup parse and the v-if refresh mount and patch bound pages with this binding.
void installBindMountHooks();
