#pragma once
// What the picker painters share (draw thread, Qt): the host's work bitmaps by kind and the
// recording of the pickers' hit regions.
#include <QImage>
#include <QPainter>

#include <array>
#include <cstdint>
#include <string>

#include "page/model/html_vcl.h"

// The host's work bitmap kinds (THtmlBmpType) the pickers paint on.
inline constexpr int32_t kBmpPickerIco = 1;       // hbt_picker_ico
inline constexpr int32_t kBmpPickerDatetime = 2;  // hbt_picker_datetime
inline constexpr int32_t kBmpInputCombobox = 6;   // hbt_inputcombobox

// The host's work bitmap of that kind sized to w x h; null without one (the picker then
// draws nothing) or when it cannot take that size.
QImage* pickerWorkBitmap(int32_t kind, int32_t w, int32_t h);

// A region of the picker at a page rectangle, carrying the picker's element.
THtmlVcl pickerVcl(const std::string& id, THtmlVclClassify kind, const TDomBase& domBase, float left, float top,
                   float width, float height);
