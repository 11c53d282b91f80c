#pragma once
// The seam between the Qt-free grid and its drawing library. The grid's `draw` forwards to
// the installed painter; the grid's Qt state lives in a per-grid drawing record that the
// painter makes and frees (the record's deleter), so this library never owns a Qt object.
// Installed once at start-up, before any draw; uninstalled, a grid draws nothing.
#include <functional>
#include <memory>
#include <string>

class QPainter;
class TExcel;

struct TExcelDrawingSeam {
  // Paints the grid onto the page bitmap's painter (draw thread, grid lock held).
  std::function<void(TExcel& grid, QPainter* canvas, const std::string& domID)> draw;
  // A new drawing record for the grid; its deleter frees the record's Qt state.
  std::function<std::shared_ptr<void>(TExcel& grid)> makeRecord;
  // The grid goes away: when it is the last drawn grid, it is forgotten and the shared
  // draw slots are reset.
  std::function<void(TExcel& grid)> forgetGrid;
  // Forgets the last drawn grid, its key and the colour-panel grid.
  std::function<void()> clearGlobals;
};

void installExcelDrawingSeam(TExcelDrawingSeam seam);
void resetExcelDrawingSeam();
const TExcelDrawingSeam& excelDrawingSeam();
// Run when the grid manager is released; nothing while no painter is installed.
void clearExcelGlobals();
