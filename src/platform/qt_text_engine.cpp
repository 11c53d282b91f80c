/*
 * Measures and paints text with QTextLayout, and turns the engine's font descriptions into QFonts
 * and back. A layout object is filled by update, which breaks the lines and records their widths
 * and total height; the size getters and render then use those results, so update has to come
 * first. Alignment is worked out only when painting. Installing the engine makes it the one used
 * for text measuring, and also registers family substitutions with Qt.
 */
#include "platform/qt_text_engine.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* kPageFamily = "WenQuanYi Zen Hei";
constexpr float kPointsPerPixel = 0.75f;  // 72 / 96

// The 96-dpi device every layout is made against (point sizes only depend on it).
const QPaintDevice* layoutDevice() {
  // Made on first use and never deleted, so it outlasts the layouts that refer to it.
  static const QImage* device = [] {
    auto* img = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    img->setDotsPerMeterX(3780);  // 96.01 dpi, read back as 96
    img->setDotsPerMeterY(3780);
    return img;
  }();
  return device;
}

// Room is negative when the text is larger than its box: 120 in a box of 100 gives -10 when
// centred, so the text sticks out equally on both sides.
qreal alignedOffset(TTextAlign align, qreal room) {
  switch (align) {
    case ta_center: return room / 2;
    case ta_trailing: return room;
    default: return 0;
  }
}

class TQtTextLayout : public TTextLayoutObject {
 public:
  void update(const TTextLayoutSettings& settings) override {
    // Making and resolving a font costs more than laying a short text out: keep it while
    // the same font is asked for again (text fitting asks with one font many times).
    if (!FHasFont || !(settings.font == FSettings.font)) {
      FLayout.setFont(QFont(MakeTextQFont(settings.font), layoutDevice()));
      // Without this flag, a first request equal to the default font in FSettings would look
      // unchanged and the layout would never get its font.
      FHasFont = true;
    }
    // Stored only after the font comparison above, which needs the previous settings. Render reads
    // position, colour and alignment from here.
    FSettings = settings;
    FLayout.setText(QString::fromUtf8(settings.text.data(), qsizetype(settings.text.size())));
    QTextOption option;
    // A word longer than the line is broken inside rather than left to run past the limit.
    option.setWrapMode(settings.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    FLayout.setTextOption(option);
    const qreal limit = settings.wordWrap ? std::max<qreal>(settings.maxWidth, 0) : 100000;
    FWidths.clear();
    FWidth = FHeight = 0;
    FLayout.beginLayout();
    for (QTextLine line = FLayout.createLine(); line.isValid(); line = FLayout.createLine()) {
      line.setLineWidth(limit);
      // FHeight is both the height so far and the top of the next line: three lines of 20 start at
      // 0, 20 and 40 and leave 60.
      line.setPosition(QPointF(0, FHeight));
      FHeight += line.height();
      FWidths.push_back(line.horizontalAdvance());
    }
    FLayout.endLayout();
    // A line broken by wrapping does not count the blank it was broken at.
    for (int i = 0; i + 1 < FLayout.lineCount(); ++i) FWidths[i] = FLayout.lineAt(i).naturalTextWidth();
    for (qreal w : FWidths) FWidth = std::max(FWidth, w);
  }
  float textWidth() override { return float(FWidth); }
  float textHeight() override { return float(FHeight); }

  void render(QPainter* canvas) override {
    // A layout that was never updated has no lines and draws nothing.
    if (!canvas || !canvas->isActive() || FLayout.lineCount() == 0) return;
    const qreal boxWidth = std::max<qreal>(FSettings.maxWidth, 0), boxHeight = std::max<qreal>(FSettings.maxHeight, 0);
    const qreal top = FSettings.topLeft.Y + alignedOffset(FSettings.vAlign, boxHeight - FHeight);
    canvas->save();
    // fromRgba keeps the colour's alpha, which the plain QColor constructor for a QRgb drops.
    canvas->setPen(QColor::fromRgba(FSettings.color));
    canvas->setOpacity(FSettings.opacity);
    for (int i = 0; i < FLayout.lineCount(); ++i) {
      QTextLine line = FLayout.lineAt(i);
      const qreal x = FSettings.topLeft.X + alignedOffset(FSettings.hAlign, boxWidth - FWidths[i]);
      // Qt adds the position given to the line in update, so every line gets the same top.
      line.draw(canvas, QPointF(x, top));
    }
    canvas->restore();
  }

 private:
  TTextLayoutSettings FSettings;
  bool FHasFont = false;
  QTextLayout FLayout;
  std::vector<qreal> FWidths;
  qreal FWidth = 0, FHeight = 0;
};

class TQtTextEngine : public TTextEngine {
 public:
  std::unique_ptr<TTextLayoutObject> createLayout() override { return std::make_unique<TQtTextLayout>(); }
  TTextFont canvasFont(QPainter* canvas) override { return TextFontOfPainter(canvas); }
  TAlphaColor canvasFillColor(QPainter* canvas) override { return FillColorOfPainter(canvas); }
};

}  // namespace

QString ResolveFontFamily(std::string_view family) {
  if (family.empty() || family == "宋体" || family == "黑体") return QString::fromLatin1(kPageFamily);
  return QString::fromUtf8(family.data(), qsizetype(family.size()));
}

QFont MakeTextQFont(const TTextFont& font) {
  QFont f(ResolveFontFamily(font.family));
  // Qt refuses sizes of zero or less, so these become 1.
  const float size = font.size > 0 ? font.size : 1;
  // setPixelSize takes whole numbers only. Size 12 is set as 12 pixels; 12.5 becomes 9.375 points,
  // which is 12.5 pixels again at 96 dpi.
  if (size == std::floor(size))
    f.setPixelSize(int(size));
  else
    f.setPointSizeF(size * kPointsPerPixel);
  f.setBold(font.bold);
  f.setItalic(font.italic);
  f.setUnderline(font.underline);
  f.setStrikeOut(font.strikeOut);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

TTextFont TextFontOfPainter(const QPainter* painter) {
  TTextFont out;
  if (!painter) return out;
  const QFont f = painter->font();
  out.family = f.family().toStdString();
  // pixelSize is -1 for a font set in points. The division then undoes MakeTextQFont: 9.375 points
  // read back as 12.5.
  out.size = f.pixelSize() > 0 ? float(f.pixelSize()) : float(f.pointSizeF() / kPointsPerPixel);
  out.bold = f.bold();
  out.italic = f.italic();
  out.underline = f.underline();
  out.strikeOut = f.strikeOut();
  return out;
}

TAlphaColor FillColorOfPainter(const QPainter* painter) {
  return painter ? TAlphaColor(painter->brush().color().rgba()) : 0xFF000000u;
}

std::shared_ptr<TTextEngine> MakeQtTextEngine() { return std::make_shared<TQtTextEngine>(); }

void InstallQtTextEngine() {
  const QString page = QString::fromLatin1(kPageFamily);
  // ResolveFontFamily only helps fonts made through MakeTextQFont; the substitutions serve QFonts
  // created directly with these names.
  QFont::insertSubstitutions(QString::fromUtf8("宋体"), {page});
  QFont::insertSubstitutions(QString::fromUtf8("黑体"), {page});
  InstallTextEngine(MakeQtTextEngine());
}
