#include "platform/font_ico_pictures.h"

#include <QImage>
#include <QString>

#include "page/model/font_ico.h"

namespace {

TIcoPicture loadIcoPicture(const std::string& key) {
  QImage image(QStringLiteral(":/font_ico/") + QString::fromStdString(key) + QStringLiteral(".png"));
  if (image.isNull()) return {nullptr, nullptr};
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return {new QImage(std::move(image)), [](QImage* p) { delete p; }};
}

}  // namespace

void InitFontIcoPictures() {
  // The pictures live in this static library, whose resources register only when asked.
  Q_INIT_RESOURCE(font_icons);
  InitFontIco(loadIcoPicture);
}
