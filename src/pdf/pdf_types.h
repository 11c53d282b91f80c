#pragma once
// Configuration values and option records of the PDF writer. Document units are pixels
// at 96 dpi: one unit is 0.75 pt.
#include <cstdint>
#include <string>

#include "page/model/value_types.h"

constexpr double kPdfUnitDpi = 96.0;
inline double ToPoints(double units) { return units * 72.0 / kPdfUnitDpi; }
inline double FromPoints(double points) { return points * kPdfUnitDpi / 72.0; }

enum TVEKPdfPaperKind : uint8_t { pkCustom, pkA3, pkA4, pkA5, pkB5, pkLetter, pkLegal };
enum TVEKPdfOrientation : uint8_t { poPortrait, poLandscape };

// Switch n is bit n of a 64-bit set.
enum TVEKPdfSwitch : int32_t { xsw_CanPrint = 0, xsw_CompressStreams = 1, xsw_EmbedFontSubset = 2 };
constexpr uint64_t DefaultSwitchSet = 7;
// 1 << n; fails with "Switch bit out of range (0..62)" outside 0..62.
uint64_t SwitchMask(TVEKPdfSwitch ASwitch);

enum TVEKPdfRasterMode : uint8_t { xrmNone, xrmWatermarkOnly, xrmFullPage };

enum TVEKPdfFontKey : uint8_t { ft_name, ft_size, ft_bold, ft_italic, ft_underline, ft_strikeout, ft_color };

enum TVEKPdfLineSpacingKind : uint8_t { xlsSingle, xlsDouble, xlsFixed, xlsMultiple };

struct TVEKPdfLineSpacing {
  TVEKPdfLineSpacingKind Kind = xlsMultiple;
  double Value = 1.5;

  static TVEKPdfLineSpacing SingleSpacing() { return {xlsSingle, 1.0}; }
  static TVEKPdfLineSpacing DoubleSpacing() { return {xlsDouble, 2.0}; }
  static TVEKPdfLineSpacing FixedValue(double AHeight) { return {xlsFixed, AHeight}; }
  static TVEKPdfLineSpacing Multiple(double AFactor) { return {xlsMultiple, AFactor}; }
  static TVEKPdfLineSpacing Default() { return Multiple(1.5); }
};

enum TVEKPdfTextOverflow : uint8_t { xtoClip, xtoEllipsis };

struct TVEKPdfTextOptions {
  bool WordWrap = true;
  TVEKDomLayout Layout = xdl_topLeft;
  TVEKPdfTextOverflow Overflow = xtoClip;
  TVEKPdfLineSpacing LineSpacing = TVEKPdfLineSpacing::Default();
  bool FirstLineIndent = true;

  static TVEKPdfTextOptions Default() { return {}; }
};

// Document units.
struct TVEKPdfPageMargins {
  double Left = 96, Top = 96, Right = 96, Bottom = 96;

  static TVEKPdfPageMargins Uniform(double AAll) { return {AAll, AAll, AAll, AAll}; }
  static TVEKPdfPageMargins Custom(double ALeft, double ATop, double ARight, double ABottom) {
    return {ALeft, ATop, ARight, ABottom};
  }
  static TVEKPdfPageMargins Default() { return Uniform(FromPoints(72)); }
};

// Header or footer: three texts with "{page}"/"{pages}", lengths in document units.
struct TVEKPdfPageBand {
  bool Enabled = false;
  std::string LeftText, CenterText, RightText;
  TVEKFont Style;
  double Margin = 0;
  bool ShowLine = false;
  TAlphaColor LineColor = 0;
  double LineWidth = 0;

  static TVEKPdfPageBand Default();
  // At least one text is not blank after trimming.
  bool HasContent() const;
};

enum TVEKPdfWatermarkKind : uint8_t { xwmTile, xwmCenter };

struct TVEKPdfWatermark {
  bool Enabled = false;
  std::string Text;  // "{page}", "{pages}", lines split at <br>, <br/>, <br />
  TVEKFont Style;
  TVEKPdfWatermarkKind Kind = xwmTile;
  double AngleDeg = 45;
  float Opacity = 0.18f;
  double HSpacing = 0, VSpacing = 0;  // 0 or less: automatic
  double Margin = 0;

  static TVEKPdfWatermark Default();
};
