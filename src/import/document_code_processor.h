#pragma once
// Voucher number analysis of the older workbook import: type word, main and sub number of
// each number text, whether the workbook numbers by month or by year, continuous
// renumbering from 1 per type and period, and the types found. No state: class operations.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/datetime.h"

enum TNumberingPeriod : uint8_t { npUnknown = 0, npMonthly = 1, npYearly = 2 };

struct TRawVoucherInfo {
  int32_t ID = 0;
  std::string OriginalCode;
  std::string DateStr;
  int32_t RowIndex = 0;
};

struct TProcessedVoucherInfo {
  int32_t ID = 0;
  std::string OriginalCode;
  std::string OriginalDateStr;
  std::string ProcessedCode;
  std::string FormattedDate;  // "yyyy-mm-dd", empty when the date text cannot be read
  std::string Header;
  int32_t MainNumber = 0, SubNumber = 0, TotalSubs = 0;
  TDateTime VoucherDate = 0;
  bool HasValidDate = false;
  bool IsFractional = false;
  bool WasAdjusted = false;
  std::string AdjustmentNote;
  std::vector<TRawVoucherInfo> RawInfos;
};

struct TDocType {
  int32_t id = 0;
  std::string Header;
  std::string Name;
  std::string SampleCode;
  TNumberingPeriod NumberingPeriod = npUnknown;
};

struct TProcessingResult {
  std::vector<TDocType> DocTypes;
  std::vector<TProcessedVoucherInfo> ProcessedInfos;
  std::vector<std::string> FormattedCodes;
  TNumberingPeriod NumberingPeriod = npUnknown;
  std::string PeriodAnalysis;
  // The id of the first type with exactly this header; 0 when none.
  int32_t getPzzID(std::string_view header) const;
};

class TDocumentCodeProcessor {
 public:
  TDocumentCodeProcessor() = delete;

  // ProcessAll and FormatCodesOnly raise std::runtime_error for an ID that two parsed entries share.
  static TProcessingResult ProcessAll(const std::vector<TRawVoucherInfo>& rawInfos);
  static std::vector<TDocType> AnalyzeTypesOnly(const std::vector<TRawVoucherInfo>& rawInfos);
  static TNumberingPeriod AnalyzePeriodOnly(const std::vector<TRawVoucherInfo>& rawInfos);
  static std::vector<TProcessedVoucherInfo> FormatCodesOnly(const std::vector<TRawVoucherInfo>& rawInfos,
                                                            TNumberingPeriod period);

  // The steps, public for the import and its tests.
  static std::string FormatCode(std::string_view header, int32_t main, int32_t sub, int32_t total);
  static std::string MapHeader(std::string_view text);
  static std::string ExtractHeader(std::string_view code);
  static bool ParseMain(std::string_view text, int32_t& main);
  static bool ParseCode(std::string_view code, int32_t& main, int32_t& sub, int32_t& total);
  static void ParseDate(std::string_view text, TProcessedVoucherInfo& info);
  static bool SplitDate(std::string_view formatted, int& year, int& month, int& day);
  static std::vector<TProcessedVoucherInfo> AnalyzeCodes(const std::vector<TRawVoucherInfo>& rawInfos);
  static TNumberingPeriod DetermineNumberingPeriod(const std::vector<TProcessedVoucherInfo>& infos);
  static std::vector<TProcessedVoucherInfo> GenerateContinuousNumbers(const std::vector<TProcessedVoucherInfo>& infos,
                                                                      TNumberingPeriod period);
  static std::vector<TDocType> BuildDocTypes(const std::vector<TProcessedVoucherInfo>& infos,
                                             TNumberingPeriod period);
};
