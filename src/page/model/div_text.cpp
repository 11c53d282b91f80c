#include "page/model/div_text.h"

#include "page/model/record_pools.h"

void TDivTextCodeShowLine::clearData() {
  top = 0;
  maxLineHeigh = 0;
  total_text_width = 0;
  // The pool resets a run it takes back. One hold of each lock for all runs: every element
  // reused for a new page comes through here.
  if (lines.IsLive()) VekReturnAllToPool(lines, g_cPool.FPoolDivText);
}

void TDivTextCodeShow::initClear() {
  if (!data.IsLive()) return;
  for (int32_t i = 0, n = data.size(); i < n; ++i)
    if (PTDivTextCodeShowLine line = data.at(i)) line->clearData();
  VekReturnAllToPool(data, g_cPool.FPoolDivTextCodeShowLine);
}

void TDivTextCodeShow::assigned(const TDivTextCodeShow& source) {
  if (this == &source) return;
  initClear();
  auto& src = const_cast<TDivTextCodeShow&>(source).data;
  const int32_t n = src.size();
  for (int32_t i = 0; i < n; ++i) {
    PTDivTextCodeShowLine from = src.at(i);
    if (!from) continue;
    PTDivTextCodeShowLine line = g_cPool.FPoolDivTextCodeShowLine.getOnePointer();
    data.Add(line);
    line->top = from->top;
    line->maxLineHeigh = from->maxLineHeigh;
    line->total_text_width = from->total_text_width;
    const int32_t runs = from->lines.size();
    for (int32_t k = 0; k < runs; ++k) {
      PTDivText fromRun = from->lines.at(k);
      if (!fromRun) continue;
      PTDivText run = g_cPool.FPoolDivText.getOnePointer();
      line->lines.Add(run);
      run->assigned(*fromRun);
    }
  }
}
