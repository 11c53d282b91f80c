#pragma once
// The process-wide cell pool: every live cell of every table is a TCell lent from here
// and named in its sheet by slot index. Lent cells are already reset; a returned cell is
// reset and its slot idles until lent again, so cells are made 32 at a time and freed only
// by TearDownCellPool. The program sets the pool up at start and tears it down at the end,
// after the last table; tests do the same per fixture. Any thread may lend and return (the
// pool's own lock); a lent cell itself belongs to its table's thread.
#include "foundation/vek_array.h"
#include "foundation/vek_pool.h"
#include "sheet/model/cell.h"

void SetUpCellPool();
void TearDownCellPool();
TVekPool<PTCell>& CellPool();

// The pool's containers, compiled once in cell_pool.cpp (TVekArray<TCell> too).
extern template class TVekPool<PTCell>;
extern template class TVekArray<PTCell>;
