// The fast paths of the work-area patch and fast drag decline until they are built.
#include "page/engine/web_html.h"

bool TWebHtml::canPatchWorkroot() { return false; }
void TWebHtml::savePageCompose(QImage*) {}
void TWebHtml::consumeWorkrootPatch() {}
bool TWebHtml::composeDirtyOnlyStep(TDom*, QImage*, QPainter*, int, float, float) { return false; }
int32_t TWebHtml::workrootPatchDecision(TDom*) { return 0; }
bool TWebHtml::drawWorkrootPatch(TDom*, QImage*, QPainter*, int, float, float) { return false; }
bool TWebHtml::drawFromDragBackdrop(QImage*) { return false; }
void TWebHtml::drawFastDragDC(QImage*, QPainter*, bool) {}
