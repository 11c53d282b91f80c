/*
 * Small helpers that set a painter's text state, build a hit region tied to the document's root
 * element, read a configuration value and test for a drawable surface; they keep nothing between
 * calls.
 */
#include "page/engine/draw/layer_paint.h"

#include "cache/cash_engine.h"
#include "page/engine/paint_util.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "platform/qt_text_engine.h"

void setLayerTextFont(QPainter* canvas, const char* family, float size, bool bold, TAlphaColor colour) {
  TTextFont font;
  font.family = family;
  font.size = size;
  font.bold = bold;
  canvas->setFont(MakeTextQFont(font));
  // The text colour travels in the brush, so any later setBrush before the text is drawn changes
  // its colour.
  canvas->setBrush(qColor(colour));
}

THtmlVcl layerRegion(const std::string& id, THtmlVclClassify kind, float left, float top, float width,
                     float height) {
  THtmlVcl vcl;
  vcl.ID = id;
  vcl.vclClassify = kind;
  // Without a root the region keeps its default element base.
  if (const PTDom root = g_domTree.rootB()) vcl.domBase = root->base;
  vcl.area.left = left;
  vcl.area.top = top;
  vcl.area.width = width;
  vcl.area.height = height;
  vcl.area.right = left + width;
  vcl.area.bottom = top + height;
  return vcl;
}

std::string layerConfigValue(const std::string& key, const std::string& def) {
  TCashData* cash = g_cashData.load();
  return cash ? cash->configValue(key, def) : def;
}

bool layerSurfaceExists() { return pageSurfaceWidth() > 0 && pageSurfaceHeight() > 0; }
