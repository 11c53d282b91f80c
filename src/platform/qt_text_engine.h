#pragma once
// The Qt text engine behind text_engine.h, and the one place where a family text becomes
// a QFont. Sizes are pixels on every screen: whole sizes through setPixelSize, fractional
// ones as points (x 0.75) laid out against a 96-dpi device, hinting off, so neither the
// screen nor the machine's hinting settings change a measurement.
#include <memory>
#include <string_view>

#include <QFont>
#include <QString>

#include "page/model/text_engine.h"

class QPainter;

// "宋体", "黑体" and the empty name, which pages ask for but no machine here has, are
// "WenQuanYi Zen Hei"; every other family goes to Qt as it stands.
QString ResolveFontFamily(std::string_view family);
QFont MakeTextQFont(const TTextFont& font);
// The painter's font and brush colour in the engine's terms.
TTextFont TextFontOfPainter(const QPainter* painter);
TAlphaColor FillColorOfPainter(const QPainter* painter);

std::shared_ptr<TTextEngine> MakeQtTextEngine();
// At start-up, once the QGuiApplication exists: the family substitutions for Qt's own font
// matching and the Qt engine for all text measuring.
void InstallQtTextEngine();
