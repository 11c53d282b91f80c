#pragma once
// The one failure type of the PDF writer: every refusal carries a fixed English text.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class EVEKPdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // A file failure with the errno of the step that failed.
  EVEKPdfError(const std::string& message, int errorCode) : std::runtime_error(message), FErrorCode(errorCode) {}
  int ErrorCode() const { return FErrorCode; }

 private:
  int FErrorCode = 0;
};

using TPdfBytes = std::vector<uint8_t>;
