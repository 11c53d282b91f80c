// Placeholder until the frame pass and the element setters land.
#include "page/engine/web_html.h"

void TWebHtml::Draw(QImage*, bool, int) {}
void TWebHtml::setInputValue(const std::string&, const std::string&, TSytleChangeLinkMode) {}
void TWebHtml::setHtmlText(const std::string&, const std::string&) {}
void TWebHtml::setDomStyle(const std::string&, const std::string&, const std::string&) {}
