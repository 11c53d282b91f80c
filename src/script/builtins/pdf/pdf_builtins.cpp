// The PDF export built-ins.
#include "script/builtins/builtin_groups.h"
#include "script/builtins/pdf/data_list_pdf.h"
#include "script/builtins/pdf/doc_list_pdf.h"
#include "script/builtins/pdf/fa_card_pdf.h"
#include "script/builtins/pdf/ledger_pdf.h"

// Pairs a function id with the address of the handler that serves it. The vector is built anew on
// each call, so callers share no state through it.
std::vector<TBuiltinEntry> pdfExportBuiltins() {
  return {
      {fn_printLedgerToPdf, &printLedgerToPdfBuiltin},
      {fn_printDocumentListToPdf, &printDocumentListToPdfBuiltin},
      {fn_printLayuiDataListToPdf, &printLayuiDataListToPdfBuiltin},
      {fn_printFaCardToPdf, &printFaCardToPdfBuiltin},
  };
}
