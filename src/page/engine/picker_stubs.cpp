// The drawn pickers draw and lay out nothing until they are built.
#include "page/engine/web_html.h"

void TWebHtml::drawDomPicker(QImage*, QPainter*) {}
void TWebHtml::AccountPickerBoxScrollerAreaAndPositon() {}
void TWebHtml::layuiPickerScrollerArea() {}
void TWebHtml::clickPickerDatetimeButton(const std::string&) {}
void TWebHtml::clickPickerDatetimeYear(const std::string&) {}
void TWebHtml::clickPickerDatetimeMonth(const std::string&) {}
void TWebHtml::clickPickerDatetimeDay(const std::string&) {}
