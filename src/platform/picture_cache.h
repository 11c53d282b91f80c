#pragma once
// The picture cache of image elements: decoded picture files keyed by path and date stamp,
// and their down-scaled copies keyed by size, at most 64 of each. When full, the entry
// with the first key in key order makes room. Used by the draw thread; a lock keeps other
// callers safe all the same.
#include <cstdint>
#include <string>
#include <vector>

#include "page/model/value_types.h"

class QImage;
class QPainter;

// Files above this size are refused before they are read.
inline constexpr int64_t kMaxPictureFileBytes = 64ll << 20;

// Draws the picture file into area of the target: with painter when the caller has one
// open on the target, else through a painter of its own (nothing when none can be
// opened). A picture drawn at less than half its size in either direction draws its cached
// down-scaled copy unsmoothed, else the picture is scaled with smoothing. Nothing is drawn
// for a missing, unknown, empty, oversized or undecodable file.
void loadPictureFile(QImage* target, QPainter* painter, const std::string& path, const TDomStyleArea& area);
// The cached w x h copy of the picture under its key; made when missing. Null unless the
// copy is below half the picture in at least one direction. The cache keeps ownership.
const QImage* getScaledPicture(const std::string& pictureKey, const QImage* picture, int32_t w, int32_t h);
// Swaps a downloaded replacement (path + ".part") in by renaming it over the path, so the
// old file stays whole when that fails; the cached versions of the path are dropped first.
void consumePendingPictureFile(const std::string& path);
// Drops every entry of both caches whose key is the path or starts with path + "|".
void purgePictureCaches(const std::string& path);
void freePictureCaches();

// The keys held, in key order (diagnostics and tests).
std::vector<std::string> pictureCacheKeys();
std::vector<std::string> scaledPictureCacheKeys();
