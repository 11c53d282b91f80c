#pragma once
// Painting steps shared by the overlay layers (their .cpp files only).
#include <QImage>
#include <QPainter>
#include <string>

#include "page/model/geometry.h"
#include "page/model/html_vcl.h"
#include "page/model/text_engine.h"

// The painter's text font and text colour, as the serialised text routines read them.
void setLayerTextFont(QPainter* canvas, const char* family, float size, bool bold, TAlphaColor colour);
// A rectangle in the text routines' terms.
inline TRectF layerRect(float left, float top, float width, float height) {
  return TRectF{left, top, left + width, top + height};
}
// A region of an overlay: the tree's root element as its element.
THtmlVcl layerRegion(const std::string& id, THtmlVclClassify kind, float left, float top, float width, float height);
// The book's configuration value, or the default without a data cache.
std::string layerConfigValue(const std::string& key, const std::string& def);
// Whether the host hands out something to draw on.
bool layerSurfaceExists();
