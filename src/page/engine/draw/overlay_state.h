#pragma once
// The records of the overlay layers that the page host keeps and the page draws: the
// toasts, the alert box and the upload box. Plain values; the host hands out copies.
#include <cstdint>
#include <string>
#include <vector>

#include "page/model/geometry.h"

struct TToast {
  uint8_t classify = 0;  // 1 success, 2 error, anything else information
  std::vector<std::string> texxts;  // the wrapped lines
  std::string ico;                  // font-icon name; empty for none
  int32_t icosize = 0;
  TAlphaColor color = 0, backgroundcolor = 0, icoColor = 0;
  int32_t timeout = 0;  // seconds
  int32_t width = 0, height = 0;
  int64_t created_at = 0;  // millisecond clock
};

struct TAlert {
  bool enable = false;
  std::string text, ico;
  int32_t timeout = 0;
  std::string buttonOkText;
  std::string buttonCancelClick;  // caption before the first "|", the action after it
  int64_t tick = 0;
  bool auto_box_size = false;
  std::string title;
  std::string buttonOKShowText, buttonOKShowJsName;
  TAlphaColor buttonOKFontColor = 0, buttonOKFontOverColor = 0, buttonOKBackGroupColor = 0,
              buttonOKBackGroupOverColor = 0;
};

struct TPostFilePopBoxInfo {
  bool enable = false;
  std::string filename;
  int32_t process = 0, processtotal = 0;
};

// The host's work bitmaps of these layers (THtmlBmpType).
inline constexpr int32_t kWorkBmpToast = 7;
inline constexpr int32_t kWorkBmpPostFilePopbox = 8;
