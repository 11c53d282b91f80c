#pragma once
// Records the largest single operator-new request made while a probe is alive, so a
// test can show that a hostile header did not make the code allocate its declared size.
#include <cstddef>

class TAllocProbe {
 public:
  TAllocProbe();
  ~TAllocProbe();
  std::size_t Largest() const;
};
