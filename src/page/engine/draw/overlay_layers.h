#pragma once
// The overlay layers a page paints over its content on every frame: the alert box, the toast
// stack and the hover hint. They read the host's state through the engine hooks (alert,
// toasts, account status, the toast work bitmap) and draw with the caller's painter on the
// page's output bitmap. Draw thread only.
class QImage;
class QPainter;
class TWebHtml;
struct TDom;

void drawAlert(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY);
void drawToasts(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY);
void drawHint(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY);
