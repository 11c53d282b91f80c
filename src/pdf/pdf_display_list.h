#pragma once
// What a page records: its size and the drawing operations in order, all lengths in
// points and positions in PDF user space (origin lower left, y upward).
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "page/model/geometry.h"
#include "page/model/value_types.h"
#include "pdf/pdf_error.h"

struct TTextOp {
  double X = 0, Y = 0;  // baseline start
  TVEKFont Style;       // FSize in points
  std::string FontKey;  // normalised
  std::string Text;
};

struct TImageOp {
  double X = 0, Y = 0, W = 0, H = 0;
  int32_t ImageIndex = 0;
};

struct TRectOp {
  double X = 0, Y = 0, W = 0, H = 0;
  TAlphaColor Color = 0;
  bool Fill = false;
  double StrokeWidth = 0;
};

struct TLineOp {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  TAlphaColor Color = 0;
  double StrokeWidth = 0;
};

struct TEllipseOp {
  double X = 0, Y = 0, W = 0, H = 0;  // bounding box
  TAlphaColor Color = 0;
  bool Fill = false;
  double StrokeWidth = 0;
};

struct TPolyOp {
  std::vector<TPointF> Pts;
  bool ClosePath = false;
  bool Fill = false;
  TAlphaColor Color = 0;
  double StrokeWidth = 0;
};

using TDrawOp = std::variant<TTextOp, TImageOp, TRectOp, TLineOp, TEllipseOp, TPolyOp>;

struct TPage {
  double Width = 0, Height = 0;
  std::vector<TDrawOp> Ops;

  TPage(double AWidth, double AHeight) : Width(AWidth), Height(AHeight) {}
};

struct TImageRes {
  std::string ResName;  // "Im" + position from 1
  int32_t Width = 0, Height = 0;
  TPdfBytes Data;  // packed RGB, or the whole JPEG file
  bool IsJpeg = false;
  bool HasMask = false;
  uint8_t MaskR = 0, MaskG = 0, MaskB = 0;  // the colour keyed out
};
