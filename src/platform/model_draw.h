#pragma once
// The page model's shapes (QR symbols, label outlines) drawn on a Qt painter; callers
// outside platform/ see only a forward declaration. A null painter draws nothing.
#include <cstdint>
#include <string>

#include "page/model/geometry.h"
#include "page/model/qr_code.h"

class QPainter;

// The symbol fills the largest square centred in rect; margin is the quiet zone in
// modules (negative counts as 0). Dark modules grow 0.25 px each side so no hairline shows.
void DrawQrMatrix(QPainter* canvas, const TRectF& rect, const TQrCodeMatrix& matrix, int32_t margin,
                  TAlphaColor darkColor, TAlphaColor lightColor);
// Encodes then draws; throws EQrError for a text too long, drawing nothing.
void DrawQrCode(QPainter* canvas, const TRectF& rect, const std::string& text, uint8_t level, int32_t margin,
                TAlphaColor darkColor, TAlphaColor lightColor);
// Fills the label outline with the painter's current brush colour, made solid.
void DrawLabelBackground(QPainter* canvas, const TRectF& rect, uint8_t style);
