#pragma once
// The page world the grid drawing benchmarks draw in: the cell pool, hit regions, the Qt text
// engine, the draw cache and the grid drawing installed, and one "excel" element "g1" of the
// given size in a snapshotted DOM tree; taken down in reverse order.
#include "page/model/canvas_text_safe.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "platform/dom_cache.h"
#include "platform/qt_text_engine.h"
#include "sheet/draw/excel_painter.h"
#include "sheet/model/cell_pool.h"

struct TGridDrawWorld {
  TGridDrawWorld(float w, float h) {
    SetUpCellPool();
    g_cPool.init();
    g_domTree.init();
    initHitRegions();
    ResetPageModelHooks();
    g_pageModelHooks.hostExists = [] { return true; };
    g_pageModelHooks.drawSlotAffectedCells = [](int32_t slot) { return &g_domCacheDraw[slot].SelectAffectedCell; };
    InitCanvasTextSafe();
    InstallQtTextEngine();
    initDomCache();
    installExcelDrawing();
    element = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
    element->base.ID = "g1";
    element->base.LabelName = "excel";
    element->drawStyle.FShowArea.width = w;
    element->drawStyle.FShowArea.height = h;
    g_domTree.updateDict(element->FTreeNodeIndex);
    g_domTree.TakeSnapshot();
  }
  ~TGridDrawWorld() {
    uninstallExcelDrawing();
    freeDomCache();
    FinalizeCanvasTextSafe();
    g_domTree.Finalize();
    freeHitRegions();
    g_cPool.Finalize();
    TearDownCellPool();
  }
  TGridDrawWorld(const TGridDrawWorld&) = delete;
  TGridDrawWorld& operator=(const TGridDrawWorld&) = delete;

  TDom* element = nullptr;
};
