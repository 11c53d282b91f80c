#pragma once
// The older voucher workbook import: a workbook held as sheets of cell texts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import/document_code_processor.h"
#include "voucher/document_base.h"

struct TEFC_Cell {
  std::string text;
  std::string func;  // the formula; not read
};

struct TEFC_Sheel {
  std::string sheelName;
  int32_t rows = 0;
  int32_t cols = 0;
  std::vector<std::vector<TEFC_Cell>> rowArr;  // a row may hold fewer cells than cols
};

// ---- the voucher import of one sheet ----
struct TColTitle {
  int32_t col = 0;  // 1-based; 0 when absent
  std::string title;
};

struct TCodeOrientation {
  uint8_t codeHeader = 0;   // the first digit of the codes
  uint8_t Orientation = 0;  // 1 debit, 2 credit, 0 neither
  std::string title;
};

struct TDoucmentCheckResult {
  uint8_t style = 0;  // 2 for a voucher table
  int32_t beginRow = 0;
  TColTitle colMemo, colCode, colMoneyJie, colMoneyDai, colData, colSN;
  std::vector<TColTitle> colOther;
  std::vector<TCodeOrientation> ac_code_type;
  std::string code_format;  // "?" inside: undetermined
  uint16_t year = 0;
  uint8_t minmonth = 0, maxMonth = 0;
  void init() { *this = TDoucmentCheckResult(); }
};

struct TExcelDocumentBadInfo {
  int32_t index = 0;
  std::string msg;
};

struct TExcelDocumentInfo {
  std::vector<std::unique_ptr<TDocumentData>> documentlist;
  int32_t count = 0;
  std::vector<TExcelDocumentBadInfo> badIndex;
};

struct TYearCount {
  uint16_t year = 0;
  uint8_t minMonth = 0, maxMonth = 0;
  int32_t count = 0;
};

// An account as the orientation classification reads it.
struct TEFC_Account {
  std::string code;
  std::string name;
};

struct TEFC_Excel {
  std::string filename;
  std::vector<TEFC_Sheel> sheels;
  TDoucmentCheckResult document_type;
  TExcelDocumentInfo document_info;
  TProcessingResult document_classify;
  std::vector<std::string> errorInfo;

  // Back to the empty workbook; the layout and the results stay.
  void init();
  // Reading a workbook file is not provided: callers fill sheels.
  void loadFromExelFile(const std::string& filename);
  std::string toSheelJsonList() const;
  // Recognises the voucher table of a sheet; messages accumulate in errorInfo.
  void documentStyle(int32_t sheet);
  // Vouchers of a sheet whose style is 2, numbered, dated and checked; then tells the page.
  void parseDocument(int32_t sheet);
  std::string asPostData() const;
  std::string asErrorMsg() const;

  // The steps, public for their tests.
  // Empty when the voucher passes; then its totals are set.
  std::string CheckVoucher(TDocumentData& doc) const;
  static void SplitCodeAndName(const std::string& text, std::string& code, std::string& name, std::string& sep);
  static bool IsMoneyColumn(const TEFC_Sheel& sheet, int32_t col);  // col 0-based
  static bool IsDateColumn(const TEFC_Sheel& sheet, int32_t col);
  static bool IsNumberColumn(const TEFC_Sheel& sheet, int32_t col);
  static bool IsTextColumn(const TEFC_Sheel& sheet, int32_t col);
  static bool IsCodeColumn(const TEFC_Sheel& sheet, int32_t col);
  // Balance sides per first code digit, sorted by digit, into document_type.ac_code_type.
  void DetermineCodeOrientationsFromArray(const std::vector<TEFC_Account>& accounts);
};
