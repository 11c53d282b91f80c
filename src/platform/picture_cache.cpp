/*
 * Draws picture files through two maps, one of decoded pictures and one of reduced copies.
 * loadPictureFile swaps in a waiting download, checks the file type, finds or decodes the picture
 * and hands it to drawPicture, which asks getScaledPicture for a reduced copy. Keys of both maps
 * begin with the path and "|", so one purge by path clears both. One lock guards the maps and is
 * held for a whole load, drawing included.
 */
#include "platform/picture_cache.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/bitmaps.h"
#include "runtime/file_info.h"
#include "runtime/file_read.h"
#include "runtime/log.h"

namespace {

constexpr std::size_t kMaxEntries = 64;

using TPictureMap = std::map<std::string, std::unique_ptr<QImage>>;

// The lock must be recursive: loadPictureFile holds it while getScaledPicture and
// purgePictureCaches take it again on the same thread.
struct TPictureCaches {
  std::recursive_mutex lock;
  TPictureMap pictures;  // path|date stamp
  TPictureMap scaled;    // path|date stamp|WxH
};

TPictureCaches& Caches() {
  static TPictureCaches caches;
  return caches;
}

// Must run just before an insertion: it makes room only at 64 entries, so the map never grows past
// that.
void evictOne(TPictureMap& map) {
  if (map.size() < kMaxEntries) return;
  SafeFreeBitmap(map.begin()->second);
  map.erase(map.begin());
}

std::unique_ptr<QImage> decodePicture(const std::string& bytes) {
  // fromRawData does not copy, so bytes has to outlive the buffer and the reader. The decoded
  // image has pixels of its own.
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return nullptr;
  QImageReader reader(&buffer);  // keeps Qt's limit on the memory a decoded picture may take
  QImage image = reader.read();
  if (image.isNull()) return nullptr;
  if (image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return nullptr;
  return std::make_unique<QImage>(std::move(image));
}

// The nearest whole number, at least 1 (also for a box that is no number).
int32_t wholePixels(float v) { return v > 1 ? int32_t(std::nearbyint(std::min(v, 1e9f))) : 1; }

void drawPicture(QPainter& p, const std::string& key, const QImage& picture, const TDomStyleArea& area) {
  p.save();
  p.setOpacity(1);
  // The copy already has the rounded target size (a width of 99.6 asks for 100), so it is painted
  // pixel for pixel without smoothing. The other branch keeps the fractional size.
  if (const QImage* copy = getScaledPicture(key, &picture, wholePixels(area.width), wholePixels(area.height))) {
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QPointF(area.left, area.top), *copy);
  } else {
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(area.left, area.top, area.width, area.height), picture);
  }
  p.restore();
}

std::vector<std::string> keysOf(const TPictureMap& map) {
  std::vector<std::string> keys;
  for (const auto& [key, image] : map) keys.push_back(key);
  return keys;
}

}  // namespace

// The returned pointer is good only until its entry is evicted, purged or freed, so use it before
// the next call that may change the cache.
const QImage* getScaledPicture(const std::string& pictureKey, const QImage* picture, int32_t w, int32_t h) {
  if (!picture || w <= 0 || h <= 0) return nullptr;
  // For a 1000 x 800 picture, 400 x 500 passes since 800 < 1000, while 500 x 400 is exactly half
  // and gets no copy. The 64-bit products keep a large w or h from overflowing.
  if (!(int64_t(w) * 2 < picture->width() || int64_t(h) * 2 < picture->height())) return nullptr;
  TPictureCaches& c = Caches();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  const std::string key = pictureKey + "|" + std::to_string(w) + "x" + std::to_string(h);
  if (const auto it = c.scaled.find(key); it != c.scaled.end()) return it->second.get();
  std::unique_ptr<QImage> copy = downscaleBitmap(picture, w, h);
  if (!copy) return nullptr;
  evictOne(c.scaled);
  return c.scaled.emplace(key, std::move(copy)).first->second.get();
}

void loadPictureFile(QImage* target, QPainter* painter, const std::string& path, const TDomStyleArea& area) {
  TPictureCaches& c = Caches();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  // Comes before the type and date are read, so that both describe the replacement and not the
  // file it displaces.
  consumePendingPictureFile(path);
  try {
    const uint8_t type = getImageFileType(path);
    if (type < kImagePng || type > kImageGif) return;
  } catch (const EFileOpenError&) {
    return;
  }
  // A changed date makes a new key, so an edited file is decoded afresh; the entry under the old
  // date stays until it is evicted or purged.
  const std::string key = path + "|" + getFileDateText(path);
  auto it = c.pictures.find(key);
  if (it == c.pictures.end()) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes, kMaxPictureFileBytes).ok() || bytes.empty()) return;
    std::unique_ptr<QImage> picture = decodePicture(bytes);
    if (!picture) return;
    // Evicts only once decoding has worked, so a bad file pushes nothing out. Failures are not
    // remembered, and the next call tries the file again.
    evictOne(c.pictures);
    it = c.pictures.emplace(key, std::move(picture)).first;
  }
  if (painter) {
    drawPicture(*painter, key, *it->second, area);
    return;
  }
  if (!target) return;
  QPainter own;
  if (!own.begin(target)) return;
  drawPicture(own, key, *it->second, area);
}

void consumePendingPictureFile(const std::string& path) {
  const std::string part = path + ".part";
  if (!pathExists(part)) return;
  // A replacement with the same date stamp would otherwise match the old key and show the old
  // picture. If the rename fails, the old file is simply decoded again, and a remaining ".part" is
  // tried at the next load.
  purgePictureCaches(path);
  if (::rename(part.c_str(), path.c_str()) != 0)
    WriteLog("consumePendingPictureFile 换入失败 " + path + " " + std::strerror(errno), "文件下载", 2);
}

void purgePictureCaches(const std::string& path) {
  TPictureCaches& c = Caches();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  const std::string prefix = path + "|";
  for (TPictureMap* map : {&c.pictures, &c.scaled})
    for (auto it = map->begin(); it != map->end();) {
      // The "|" in the prefix keeps a purge of "a.png" from also dropping "a.png2".
      if (it->first == path || it->first.compare(0, prefix.size(), prefix) == 0) {
        SafeFreeBitmap(it->second);
        it = map->erase(it);
      } else {
        ++it;
      }
    }
}

// The maps stay usable afterwards; a later load fills them again.
void freePictureCaches() {
  TPictureCaches& c = Caches();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  for (TPictureMap* map : {&c.pictures, &c.scaled}) {
    for (auto& [key, image] : *map) SafeFreeBitmap(image);
    map->clear();
  }
}

std::vector<std::string> pictureCacheKeys() {
  std::lock_guard<std::recursive_mutex> g(Caches().lock);
  return keysOf(Caches().pictures);
}

std::vector<std::string> scaledPictureCacheKeys() {
  std::lock_guard<std::recursive_mutex> g(Caches().lock);
  return keysOf(Caches().scaled);
}
