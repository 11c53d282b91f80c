// The PDF export built-ins.
#include "builtins/builtin_groups.h"
#include "builtins/pdf/data_list_pdf.h"
#include "builtins/pdf/doc_list_pdf.h"
#include "builtins/pdf/fa_card_pdf.h"
#include "builtins/pdf/ledger_pdf.h"

// Pairs the function identifiers of the PDF exports with the handlers that start them; a new
// export needs its own pair here to appear in this table.
std::vector<TBuiltinEntry> pdfExportBuiltins() {
  return {
      {fn_printLedgerToPdf, &printLedgerToPdfBuiltin},
      {fn_printDocumentListToPdf, &printDocumentListToPdfBuiltin},
      {fn_printLayuiDataListToPdf, &printLayuiDataListToPdfBuiltin},
      {fn_printFaCardToPdf, &printFaCardToPdfBuiltin},
  };
}
