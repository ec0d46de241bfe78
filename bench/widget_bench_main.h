#pragma once
// The entry of a benchmark program whose code needs a widget application. It runs on the
// offscreen platform, so no display is needed.
#include <benchmark/benchmark.h>

#include <QApplication>

inline int run_widget_benchmarks(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
