#pragma once
// The state of the in-place text editor, kept by the page host's editor and read by the
// drawing of the text being edited.
#include <cstdint>
#include <string>

#include "page/model/dom.h"
#include "page/model/html_vcl.h"
#include "page/model/dom_font.h"
#include "page/model/value_types.h"

struct THtmlEditInfo {
  bool enable = false;
  std::string vclID;  // the region being edited
  TDomBase DomBase;   // the edited element
  TDomStyleFont font;
  uint64_t cursorTick = 0;  // last caret blink change
  bool cursorStatus = false;
  std::string text;
  std::string selBeforText;
  int32_t textpositon = 0;  // caret position in characters
  int32_t lineIndex = 0;
  int32_t cursorX = 0, cursorY = 0;
  TDomLayout textAlign = dl_left;
  bool wordwarp = false;
  int32_t signleTreeNullWidth = 0;
  int32_t treeLeftNullWidth = 0;
  TDomStyleArea editArea;

  // Resets everything but DomBase; cursorTick becomes the current tick.
  void init();

  // The kind of the region getHtmlVcl finds for vclID; hvc_none when vclID is empty or
  // not found. isB has no effect.
  THtmlVclClassify vclClassify(bool isB) const;
};
