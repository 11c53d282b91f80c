#pragma once
// Records, while a probe is alive, the largest single operator-new request (so a test
// can show that a hostile header did not make the code allocate its declared size) and
// the peak growth of the bytes held through operator new (so a test can show that
// memory stays flat over a long run).
#include <cstddef>
#include <cstdint>

class TAllocProbe {
 public:
  TAllocProbe();
  ~TAllocProbe();
  std::size_t Largest() const;
  // Most bytes held at any moment beyond those held when the probe started.
  int64_t PeakGrowth() const;
};
