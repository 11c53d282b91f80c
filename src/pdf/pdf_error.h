#pragma once
// The one failure type of the PDF writer: every refusal carries a fixed English text.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class EVEKPdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TPdfBytes = std::vector<uint8_t>;
