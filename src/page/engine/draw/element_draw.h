#pragma once
// Element drawers of a page chosen by tag (timeline, picture, QR code, image view, chart)
// and the rich text of every other element. Each takes the page, the element, the page
// bitmap with the caller's painter open on it, and the drawing offsets. Draw thread only.
#include <string>

class QImage;
class QPainter;
class TWebHtml;
struct TDom;

void drawLabelTimeline(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY);
void drawLabelImg(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY);
void drawLabelQr(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY);
void drawLabelImageView(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY);
void drawLabelChart(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY);
void drawLabelDiv(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY);

// The number text of chart labels: "0.##" of the value, in 亿 from 100000000 and in 万 from
// 10000 (magnitude), rounded half away from zero, with a point.
std::string chartNumberText(double value);
// value rounded half away from zero to `decimals` places, trailing zeros and point dropped.
std::string chartDecimalText(double value, int decimals);

// The value axis of a line or bar chart: round ticks (1, 2 or 5 times a power of ten apart)
// from lo to hi that cover the data range in at most five steps; a step of at least 1 when
// every value is whole (counts never get ticks such as 9.75).
struct TChartAxis {
  double lo = 0, hi = 1, step = 1;
  int steps = 1;
};
TChartAxis chartAxisTicks(double dataLo, double dataHi, bool whole);
// A tick label: in the money form of the other pages ("1,500.00") when `money`, else the
// number text of chartNumberText.
std::string chartTickText(double value, bool money);

// The local file of a resource name, or false when the name would leave the resource folder
// (then one line per name goes to "文件下载"; nothing may be read or requested).
bool elementResourcePath(const std::string& name, std::string& path);

// Installs these drawers and the list drawer into the engine's drawer hooks.
void installElementDrawers();
