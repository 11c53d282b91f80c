#pragma once
// A recording raster surface for the PDF tests of any suite: each primitive call becomes a
// line of text with its exact device numbers, and the surfaces alive are counted. Free of Qt.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/pdf_raster.h"

struct TRecordingLog {
  std::vector<std::string> Calls;
  int Alive = 0, MaxAlive = 0, Made = 0;
  // Called before each surface is made, with the count made so far; may throw.
  std::function<void(int made)> BeforeCreate;
  // Calls whose text starts with prefix.
  std::vector<std::string> Starting(const std::string& prefix) const;
};

// Installs a factory of recording surfaces for the life of the object. Read-back
// gives a white bitmap of the surface's size unless another surface draws as well.
class TRecordingSurfaces {
 public:
  TRecordingSurfaces();
  // Each surface also draws on one the factory makes and reads back its pixels, so the file
  // written is the real one.
  explicit TRecordingSurfaces(TPdfRasterSurfaceFactory drawOn);
  ~TRecordingSurfaces();
  TRecordingLog Log;
};
