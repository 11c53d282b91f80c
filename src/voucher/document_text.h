#pragma once
// The text forms of a voucher. Each routine reads the record (under the caller's lock when it
// is the open voucher) and builds a new text; none changes anything or fails.
//
// The key text is what the draft and, with the compact form switched off, the stored body
// hold; its readers take "|", quotes, brackets and "<d>" as structure, so the writer keeps
// them out of every value: header texts turn them full-width, line strings escape them.
#include <cstdint>
#include <string>
#include <string_view>

#include "voucher/document_base.h"

// The number, zero-padded to the book's "ac_book_documentNoLength" (4 without a book), or
// "[未编号]" without one; the client number stands in while no number is set.
std::string documentNoText(const TDocumentData& doc);
// Voucher word + "字第" + number + "号"; the number and "号" alone when the word is unknown.
std::string documentWordNoText(const TDocumentData& doc);
// The developer console's dump of the voucher and its lines.
std::string documentDumpText(const TDocumentData& doc);

// One line as compact JSON with two-letter keys; empty when nothing is written, and with
// onlyFlagged for a line that is not part of the stored voucher.
std::string fenLuToJson(const TFenLu& line, bool onlyFlagged);
// The packed key text ("shop_id:…|year:…|…|fenlu:[…]}").
std::string documentKeyText(const TDocumentData& doc, int32_t shopId, bool onlyFlagged);
// A header text as the key text stores it: | " ` ( ) [ ] { } < full-width, all else as is.
std::string keyTextHeaderValue(std::string_view text);

// One-letter forms, flagged lines only (the workbook import's new-book submission).
std::string fenLuLetterText(const TFenLu& line);
std::string documentLetterText(const TDocumentData& doc);

// The compact "~1" text of the voucher and its flagged lines; clientSn 0 for none.
std::string documentToVoucherNewAText(const TDocumentData& doc, uint64_t clientSn);
