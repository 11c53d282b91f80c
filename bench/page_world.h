#pragma once
// The engine state a page bench draws in: text engine, hit regions, element cache, pools and
// tree, with a surface of the bench's size and drawing allowed. One world at a time.
#include <string>

#include "page/model/canvas_text_safe.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "platform/dom_cache.h"
#include "platform/qt_text_engine.h"
#include "runtime/app_flags.h"

inline void startPageWorld(int width, int height) {
  InitCanvasTextSafe();
  InstallQtTextEngine();
  initHitRegions();
  initDomCache();
  g_cPool.init();
  g_domTree.init();
  g_pageModelHooks.surfaceWidth = [width] { return float(width); };
  g_pageModelHooks.surfaceHeight = [height] { return float(height); };
  appDrawReady = true;
}

// The reverse of startPageWorld; the bench drops its pages first.
inline void endPageWorld() {
  ResetPageModelHooks();
  g_domTree.Finalize();
  g_cPool.Finalize();
  freeDomCache();
  freeHitRegions();
  FinalizeCanvasTextSafe();
}

// A div of one background colour at (l, t), w x h, under parent (or the root).
inline TDom* addColouredBox(const std::string& id, TDom* parent, float l, float t, float w, float h, TAlphaColor c) {
  TDom* d = g_domTree.addChildNULLNode(parent ? parent->FTreeNodeIndex : g_domTree.rootNodeIndexB());
  d->base.ID = id;
  d->base.LabelName = "div";
  g_domTree.updateDict(d->FTreeNodeIndex);
  TDomStyleArea a;
  a.left = l, a.top = t, a.width = w, a.height = h;
  d->drawStyle.FShowArea = d->drawStyle.FWorkArea = d->drawStyle.FFullArea = a;
  d->drawStyle.FBackgroundColor = c;
  return d;
}
