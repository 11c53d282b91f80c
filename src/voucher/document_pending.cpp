// Operations of the worker that the editing, drop-down list, subsidiary panel, grid and
// numbering code fills; until then they do nothing, so the operations that call them run as
// they will with them.
#include "voucher/document_thread.h"

void TDocumentTHread::CMD_CreateNewDocument(const std::string&) {}
void TDocumentTHread::CMD_CopyAndCreateNewDocument() {}
void TDocumentTHread::CMD_TextChanged(const std::string&, const std::string&) {}
void TDocumentTHread::CMD_MoneyColEnterSpace(int32_t, int32_t, const std::string&) {}
bool TDocumentTHread::isBitmapDumpText(const std::string&) { return false; }
std::string TDocumentTHread::previewText(const std::string&) { return {}; }
void TDocumentTHread::memoWatch(const std::string&, int32_t, int32_t, const std::string&, int32_t) {}
void TDocumentTHread::setDocumentInputsReadOnly(bool) {}
void TDocumentTHread::TextChanged(const std::string&, const std::string&) {}
std::string TDocumentTHread::createNewDocument(const std::string&) { return {}; }
void TDocumentTHread::getNewDocemntSN() {}
void TDocumentTHread::reShowThisDocumentWhenServerUpdated(int32_t, int32_t, int32_t) {}
