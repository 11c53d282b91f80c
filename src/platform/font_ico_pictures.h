#pragma once
// The icon pictures, embedded in the program as Qt resources (":/font_ico/<key>.png",
// 32 x 32, a one-colour glyph on a plain background) and decoded once at start-up.

// Makes g_fontIco (font_ico.h) with every picture in Format_ARGB32_Premultiplied; throws
// std::runtime_error naming the key of a missing picture. FinalizeFontIco frees it.
void InitFontIcoPictures();
