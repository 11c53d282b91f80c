// Pictures and image-view frames from the resource file cache, and QR codes.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <set>
#include <string>

#include "net/resource_cache.h"
#include "page/engine/draw/draw_common.h"
#include "page/engine/draw/element_draw.h"
#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/model/dom.h"
#include "platform/dom_cache.h"
#include "platform/model_draw.h"
#include "platform/picture_cache.h"
#include "runtime/clock.h"
#include "runtime/file_info.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/utf.h"

using namespace elemdraw;

namespace {

// The grey is used by the texts that stand in for a code: no text to encode yet, or a failed
// drawing.
constexpr TAlphaColor kQrGrey = 0xFF888888u;

// One last key is shared by every QR element and guarded by this lock. A line is therefore held
// back only when the same key comes twice in a row, whichever elements were drawn in between.
std::mutex g_qrLogLock;
std::string g_qrLogKey;

// True when the key differs from the last QR log key, which it then becomes.
bool qrKeyChanged(const std::string& key) {
  std::lock_guard<std::mutex> g(g_qrLogLock);
  if (key == g_qrLogKey) return false;
  g_qrLogKey = key;
  return true;
}

std::string num(double v) { return FloatToText15(v); }

}  // namespace

// The name is normalised before it is looked up, so different spellings of one resource share a
// single log entry. On false the callers return without drawing.
bool elementResourcePath(const std::string& name, std::string& path) {
  const std::string n = normalizeResourceName(name);
  if (resourceLocalPath(n, path)) return true;
  static std::mutex lock;
  static std::set<std::string> refused;
  bool first;
  {
    std::lock_guard<std::mutex> g(lock);
    // insert(...).second is true only the first time a name enters the set, so an element redrawn
    // on each frame logs its refusal once. The log is written after the lock is released.
    first = refused.insert(n).second;
  }
  if (first) WriteLog("资源名被拒绝(越出资源目录) file=" + n, "文件下载", 2);
  return false;
}

void drawLabelImg(TWebHtml&, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY) {
  if (!dom || dom->drawStyle.url.empty()) return;
  const std::string& url = dom->drawStyle.url;
  std::string path;
  if (!elementResourcePath(url, path)) return;
  // State 0 asks for the download, but drawing does not stop there: what counts is the file test
  // below, so a copy already on disk is still painted.
  if (getResourceFileState(url) == 0) checkNeedDownFile(url);
  if (!fileExists(path)) return;
  // The area is copied because the offsets belong to this paint only. Added to the style itself,
  // they would pile up from frame to frame.
  TDomStyleArea area = dom->drawStyle.FShowArea;
  area.left += offsetX, area.top += offsetY;
  loadPictureFile(bmp, canvas, path, area);
}

void drawLabelQr(TWebHtml&, TDom* dom, QImage*, QPainter* canvas, float offsetX, float offsetY) {
  if (!dom || !canvas) return;
  const TDomStyle& style = dom->drawStyle;
  const TDomStyleArea& work = style.FWorkArea;
  const std::string& id = dom->base.ID;
  const std::string& text = style.qr_code;
  const float fontSize = style.FFont.size;
  const std::string workText = num(work.width) + "x" + num(work.height);
  if (text.empty()) {
    if (qrKeyChanged("empty|" + id + "|" + num(fontSize)))
      WriteLog(
          "drawLabelQr 空码 id=" + id + " font=" + num(fontSize) + " work=" + workText + " display=" + style.FDisplay,
          "login_qr", 2);
    // The message gets a band 40 pixels high, centred in the work area: with a height of 200 and
    // top 0 it runs from 80 to 120.
    const float top = work.top + offsetY + (work.height - 40) / 2, left = work.left + offsetX;
    drawTextLine(canvas, TRectF{left, top, left + work.width, top + 40}, "二维码更新中...", "黑体", 12, false, kQrGrey,
                 ta_center, ta_center);
    return;
  }
  // The side is the larger of the font size and the shorter work side. Font 16 in a 300 x 120 area
  // gives 120.
  int32_t side = std::max(int32_t(std::lround(fontSize)), int32_t(std::lround(std::min(work.width, work.height))));
  // Anything under 80 becomes 200, even when the area is smaller. A 60 x 60 area then gets a 200
  // square whose left edge lies 70 pixels outside it, because the square stays centred.
  if (side < 80) side = 200;
  const float left = std::round(work.left + offsetX + (work.width - side) / 2);
  const float top = std::round(work.top + offsetY + (work.height - side) / 2);
  const TRectF square{left, top, left + side, top + side};
  const std::size_t length = utf8Length(text);
  // An exception from the encoder must not leave the draw, so it ends here as a log line and a
  // text in the same square.
  try {
    DrawQrCode(canvas, square, text, 1, 4, 0xFF000000u, 0xFFFFFFFFu);
  } catch (const std::exception& e) {
    WriteLog("drawLabelQr 绘制失败 id=" + id + " err=" + e.what() + " qrLen=" + std::to_string(length) +
                 " qr=" + utf8Copy(text, 0, 160),
             "login_qr", 2);
    drawTextLine(canvas, square, "二维码绘制失败", "黑体", 12, false, kQrGrey, ta_center, ta_center);
    return;
  }
  // The side and the text are part of the key, so a new code or a resized one logs again while
  // plain repaints stay quiet.
  if (qrKeyChanged("ok|" + id + "|" + std::to_string(side) + "|" + text))
    WriteLog("drawLabelQr ok id=" + id + " qrLen=" + std::to_string(length) + " size=" + std::to_string(side) +
                 " font=" + num(fontSize) + " work=" + workText + " qr=" + utf8Copy(text, 0, 80),
             "login_qr", 2);
}

void drawLabelImageView(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY) {
  if (!dom || dom->FImages.empty()) return;
  if (dom->FImageLastTick == 0) dom->FImageLastTick = TickCount64();
  // The index is brought back into range before it is used, since the image list may have become
  // shorter than the index kept on the element.
  if (dom->FImageIndex < 0 || dom->FImageIndex >= int32_t(dom->FImages.size())) dom->FImageIndex = 0;
  const std::string& file = dom->FImages[size_t(dom->FImageIndex)];
  const std::string& id = dom->base.ID;
  const std::string tag = dom->base.LabelName + "[" + id + "]";
  std::string path;
  if (!elementResourcePath(file, path)) return;
  switch (getResourceFileState(file)) {
    case 0:
      WriteLog(tag + "需要下载" + file, "文件下载", 2);
      checkNeedDownFile(file);
      break;
    case 1:
      WriteLog(tag + "可以使用本地资源文件" + file, "文件下载", 2);
      break;
    default:
      WriteLog(tag + "正在下载" + file, "文件下载", 2);
      break;
  }
  // The state is read again because the switch may just have asked for the download. A file not in
  // state 1 is still drawn if it exists on disk.
  if (getResourceFileState(file) != 1 && !fileExists(path)) return;
  const TDomStyleArea& show = dom->drawStyle.FShowArea;
  PTDomCacheDraw entry = page.domUsesDC(dom) ? page.getDC(id) : nullptr;
  if (entry && entry->FCacheBmp) {
    const int32_t w = std::max(1, int32_t(std::lround(show.width)));
    const int32_t h = std::max(1, int32_t(std::lround(show.height)));
    ensureDcCacheBmpSize(entry, w, h);
    {
      // The painter lives in its own block so that it has finished with the cache bitmap before
      // blitDC reads it.
      QPainter scene(entry->FCacheBmp.get());
      TSceneGuard end(scene);
      if (scene.isActive()) {
        // Source mode writes the transparent pixels over the previous frame. With SourceOver they
        // would change nothing and the old picture would show through.
        scene.setCompositionMode(QPainter::CompositionMode_Source);
        scene.fillRect(entry->FCacheBmp->rect(), Qt::transparent);
        scene.setCompositionMode(QPainter::CompositionMode_SourceOver);
        TDomStyleArea area;
        area.width = float(w), area.height = float(h);
        loadPictureFile(entry->FCacheBmp.get(), &scene, path, area);
      }
    }
    // The cache position is kept without the offsets, which are handed to blitDC separately.
    entry->cacheLeft = int32_t(std::floor(show.left));
    entry->cacheTop = int32_t(std::floor(show.top));
    entry->cacheWidth = w, entry->cacheHeight = h;
    entry->needRedraw = false;
    // With FSkipImageViewPaint set the cache is still refreshed, only the copy to the canvas is
    // left out.
    if (!page.FSkipImageViewPaint && canvas) page.blitDC(entry, canvas, dom, offsetX, offsetY);
    return;
  }
  TDomStyleArea area = show;
  area.left += offsetX, area.top += offsetY;
  loadPictureFile(bmp, canvas, path, area);
}
