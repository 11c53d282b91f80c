#pragma once
// Where a saved PDF goes: bytes in order, and the count written so far, which is the
// offset the cross-reference table records. A failing write raises EVEKPdfError.
#include <cstddef>
#include <cstdint>

#include "pdf/pdf_error.h"

class TPdfByteSink {
 public:
  virtual ~TPdfByteSink() = default;
  virtual void Write(const uint8_t* AData, std::size_t ACount) = 0;
  virtual uint64_t Position() const = 0;
};

// Collects the file in memory.
class TPdfMemorySink final : public TPdfByteSink {
 public:
  void Write(const uint8_t* AData, std::size_t ACount) override { FBytes.insert(FBytes.end(), AData, AData + ACount); }
  uint64_t Position() const override { return FBytes.size(); }
  const TPdfBytes& Bytes() const { return FBytes; }

 private:
  TPdfBytes FBytes;
};
