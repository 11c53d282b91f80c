#pragma once
// An element's own text lines are kept across layout passes while its text, the width it
// is laid out to, its font and the text engine stay as they were: laying a text out
// measures it many times, and most passes find it unchanged.
struct TDom;

// Drops what is kept for the element; its lines are laid out afresh next time. For every
// change to its lines other than the layout's own.
void forgetKeptTextLines(const TDom* dom);
// Asks for the element's kept entry ahead of the layout's look at it; changes nothing.
void warmKeptTextLines(const TDom* dom);
// Off: every layout lays the lines out afresh, as the reference (tests).
void SetKeptTextLinesEnabled(bool enabled);
