// Numeric entry in the overlay editor: 100,000 keystrokes checked against the number-key
// rules before each key, against QDoubleValidator validating the text after each keystroke
// (the way a Qt form would). Both sides type the same stream into the same kind of buffer.
#include <benchmark/benchmark.h>

#include <QDoubleValidator>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/pair_ratio_reporter.h"
#include "page/host/input/number_keys.h"

namespace {

constexpr int kKeys = 100000;

// Exactly one field is set per stroke: {8, 0} for backspace, {0, ch} for a character.
struct TStroke {
  uint16_t key = 0;  // 8 backspace, else 0
  char32_t ch = 0;
};

// Built once on first use and then shared, so both benchmarks type the identical stream.
const std::vector<TStroke>& strokes() {
  static const std::vector<TStroke> s = [] {
    std::vector<TStroke> out;
    out.reserve(kKeys);
    uint32_t seed = 12345;
    for (int i = 0; i < kKeys; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Gives 0 to 99, read as percent: 70 digits, 10 points, 5 minus signs, 10 backspaces and 5
      // times the letter x, which is no part of a number. 57 types '7' and 83 types '-'.
      const uint32_t r = (seed >> 16) % 100;
      if (r < 70) out.push_back({0, char32_t(U'0' + r % 10)});
      else if (r < 80) out.push_back({0, U'.'});
      else if (r < 85) out.push_back({0, U'-'});
      else if (r < 95) out.push_back({8, 0});
      else out.push_back({0, U'x'});
    }
    return out;
  }();
  return s;
}

void BM_NumberKeyRules(benchmark::State& state) {
  const std::vector<TStroke>& keys = strokes();
  for (auto _ : state) {
    TNumberKeyContext c;
    int accepted = 0;
    for (const TStroke& s : keys) {
      // Bounds the text: once it holds 13 characters, the next stroke starts from empty. The caret
      // is set after this, so it always stands at the end.
      if (c.text.size() > 12) c.text.clear();
      c.selStart = int32_t(c.text.size());
      // Working copies, as the rules may change the stroke and the shared stream has to stay
      // intact. A character that comes back as 0 is not typed.
      uint16_t key = s.key;
      char32_t ch = s.ch;
      applyNumberKeyRules(c, key, ch, false);
      if (key == 8) {
        if (!c.text.empty()) c.text.pop_back();
      } else if (ch != 0) {
        c.text.push_back(ch);
        ++accepted;
      }
    }
    benchmark::DoNotOptimize(accepted);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_QDoubleValidator(benchmark::State& state) {
  const std::vector<TStroke>& keys = strokes();
  QDoubleValidator validator;
  validator.setNotation(QDoubleValidator::StandardNotation);
  // The C locale fixes '.' as the decimal point, whatever the machine's settings.
  validator.setLocale(QLocale::c());
  for (auto _ : state) {
    QString text;
    int accepted = 0;
    for (const TStroke& s : keys) {
      if (text.size() > 12) text.clear();
      if (s.key == 8) {
        // chop does nothing on an empty QString, so no check is needed here, unlike pop_back
        // above.
        text.chop(1);
        continue;
      }
      QString next = text + QChar(char16_t(s.ch));
      int pos = int(next.size());
      // Intermediate counts as accepted, since a lone "-" may still become a number. Only Invalid
      // leaves the text as it was.
      if (validator.validate(next, pos) != QValidator::Invalid) {
        text = next;
        ++accepted;
      }
    }
    benchmark::DoNotOptimize(accepted);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

BENCHMARK(BM_NumberKeyRules)->UseRealTime();
BENCHMARK(BM_QDoubleValidator)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The reporter picks out the two benchmarks by name, so the strings have to follow the function
  // names. PrintRatios needs both results and therefore comes after the run.
  TPairRatioReporter reporter("BM_NumberKeyRules", "BM_QDoubleValidator");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios("number-key rules", "QDoubleValidator");
  benchmark::Shutdown();
  return 0;
}
