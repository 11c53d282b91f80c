#pragma once
// The program's 720 named icons: keys in the icon picker's order, found by name (also in
// the "fa-" style of writing) or by position. The pictures are decoded by platform/
// (font_ico_pictures.h), which hands them in through a loader; without one the set holds
// the names only, which is all that layout needs (Exists).
//
// g_fontIco is made by InitFontIco and freed by FinalizeFontIco; it is read-only between.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QImage;

// An icon picture; the loader that makes it supplies the deleter, so the page model never
// needs the picture type.
using TIcoPicture = std::unique_ptr<QImage, void (*)(QImage*)>;
using TFontIcoPictureLoader = std::function<TIcoPicture(const std::string& key)>;

struct TFontIcoUnit {
  std::string class_name;
  TIcoPicture ico{nullptr, nullptr};
};
using PTFontIcoUnit = TFontIcoUnit*;

// The 720 names joined by ", ".
extern const char* const kFontIcoNameList;

class TFontIco {
 public:
  // Throws std::runtime_error naming the key when the loader gives no picture.
  explicit TFontIco(const TFontIcoPictureLoader& loader = {});
  ~TFontIco();
  TFontIco(const TFontIco&) = delete;
  TFontIco& operator=(const TFontIco&) = delete;

  // The name as a key exactly as passed.
  bool Exists(std::string_view iconame) const;
  // "-" read as "_" and a leading "fa_" dropped; no case folding. Null when none.
  PTFontIcoUnit getFontIco(std::string_view iconame) const;
  PTFontIcoUnit getFontIcoByIndex(int32_t index) const;
  int32_t count() const;

 private:
  std::map<std::string, std::unique_ptr<TFontIcoUnit>, std::less<>> FListDict;
  std::vector<PTFontIcoUnit> FListList;
};

extern TFontIco* g_fontIco;
void InitFontIco(const TFontIcoPictureLoader& loader = {});
void FinalizeFontIco();
