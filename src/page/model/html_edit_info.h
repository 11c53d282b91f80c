#pragma once
// The state of the in-place text editor, as far as the mouse dispatch reads it.
#include <string>

#include "page/model/html_vcl.h"

struct THtmlEditInfo {
  std::string vclID;  // the region being edited

  // The kind of the region getHtmlVcl finds for vclID; hvc_none when vclID is empty or
  // not found. isB has no effect.
  THtmlVclClassify vclClassify(bool isB) const;
};
