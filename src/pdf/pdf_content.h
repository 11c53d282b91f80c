#pragma once
// A page's content stream: its operations in order, then the watermark (as text or as
// the placed bitmap), then the header and the footer.
#include <cstdint>

#include "pdf/pdf_document.h"

class TVEKPdfBuffer;

void EmitOp(TVEKPdfBuffer& ABuf, TVEKPdfDocument& ADoc, const TDrawOp& AOp);
TPdfBytes BuildPageContent(TVEKPdfDocument& ADoc, const TPage& APage, int32_t APageIndex, bool ADrawWatermarkText,
                           bool ADrawWatermarkImage);
