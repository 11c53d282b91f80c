#pragma once
// Laid-out rich text of an element: runs on lines, both lent by g_cPool.
#include <string>
#include <string_view>

#include "page/model/dom_font.h"
#include "page/model/pooled_holder.h"

struct TDom;

struct TDivText {
  std::string text;
  std::string styleStr;
  TDomStyleFont font;
  float left = 0;

  void init() { *this = TDivText(); }
  void assigned(const TDivText& divtext) { *this = divtext; }

  // A style of the run from styleStr ("key:value;...", keys without case; the last match
  // wins); the result says whether the run itself names the key. Without a match the owner
  // element's value (getStyleInTree) is read: into value for text and numbers, while the
  // flag getter answers whether that value is "1" and leaves value false.
  bool getTextStyleValue(TDom* owerDom, std::string_view key, std::string& value, bool useParentParam) const;
  bool getTextStyleNumber(TDom* owerDom, std::string_view key, float& value, float defaultvalue,
                          bool useParentParam) const;
  bool getTextStyleBoolean(TDom* owerDom, std::string_view key, bool& value, bool useParentParam) const;
};
using PTDivText = TDivText*;

struct TDivTextCodeShowLine {
  TPooledHolder<PTDivText> lines;
  float top = 0;
  float maxLineHeigh = 0;
  float total_text_width = 0;

  // Every run reset and handed back to the run pool; the line emptied.
  void clearData();
};
using PTDivTextCodeShowLine = TDivTextCodeShowLine*;

struct TDivTextCodeShow {
  TPooledHolder<PTDivTextCodeShowLine> data;

  // Every line cleared and handed back to the line pool.
  void initClear();
  // A deep copy into fresh pooled lines and runs.
  void assigned(const TDivTextCodeShow& source);
};
