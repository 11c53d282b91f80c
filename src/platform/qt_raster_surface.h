#pragma once
// The raster surface drawn with Qt (QImage, QPainter, QRawFont). Needs the process's
// QGuiApplication; usable on any thread, one surface per thread.
#include <cstdint>
#include <memory>

#include "platform/raster_surface.h"

// A white surface; raises std::runtime_error when the bitmap cannot be made.
std::unique_ptr<TRasterSurface> CreateQtRasterSurface(int32_t width, int32_t height);
