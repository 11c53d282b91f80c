#pragma once
// Laid-out rich text of an element: runs on lines, both lent by g_cPool.
#include <string>

#include "page/model/dom_font.h"
#include "page/model/pooled_holder.h"

struct TDivText {
  std::string text;
  std::string styleStr;
  TDomStyleFont font;
  float left = 0;

  void init() { *this = TDivText(); }
  void assigned(const TDivText& divtext) { *this = divtext; }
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
