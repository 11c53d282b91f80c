#pragma once
// Installs the report calculation into the seams that reach it: the cache's loader and
// checks, the grids' report objects and the cache's grid lookup. Once at start-up, after
// the grid's installExcelHooks; tests call it too. uninstallReportCalc puts the seams back
// to their neutral answers.
void installReportCalc();
void uninstallReportCalc();
