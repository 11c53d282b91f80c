#pragma once
// main() of a benchmark program that measures text through the Qt engine, offscreen.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <functional>

#include "page/model/canvas_text_safe.h"
#include "platform/qt_text_engine.h"

// before and after run around the benchmarks, with the engine installed.
inline int RunQtTextBenchmarks(int argc, char** argv, const std::function<void()>& before = {},
                               const std::function<void()>& after = {}) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  InitCanvasTextSafe();
  InstallQtTextEngine();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (before) before();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (after) after();
  FinalizeCanvasTextSafe();
  return 0;
}
