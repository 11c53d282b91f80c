/*
 * Holds the one cell pool and tells it how to make, reset and free a cell; the explicit
 * instantiations answer the headers' extern template declarations.
 */
#include "sheet/model/cell_pool.h"

template class TVekPool<PTCell>;
template class TVekArray<PTCell>;
template class TVekArray<TCell>;

namespace {
TVekPool<PTCell> GCellPool;
}

void SetUpCellPool() {
  GCellPool.Initialize(sl_small);
  GCellPool.SetCreateNewProc([] { return new TCell(); });
  GCellPool.SetClearItemDataProc([](PTCell& cell) {
    if (cell) cell->init();
  });
  GCellPool.SetFreeItemProc([](PTCell& cell) {
    delete cell;
    cell = nullptr;
  });
}

void TearDownCellPool() { GCellPool.Finalize(); }

TVekPool<PTCell>& CellPool() { return GCellPool; }
