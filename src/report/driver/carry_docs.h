#pragma once
// The period-end carry-over templates of a report request, read from the cached template
// tree (documents and their lines): lines that stand for a parent account become one line
// per leaf, and profit-and-loss leaves the template leaves out get a line of their own.
#include <cstdint>
#include <string>
#include <vector>

#include "report/formula/calc_records.h"

class TCashData;
struct TCashDataNode;

namespace report_load {

// One template row as read.
struct TCarryRaw {
  int32_t Id = 0;
  int32_t ParentId = 0;
  int32_t Level = 0;
  int32_t Classify = 0;  // 1 document, 2 line, other: decided by ParentId
  int32_t Sort = 0;
  int32_t DocType = 0;
  int32_t CodeId = 0;
  uint64_t CodeSn = 0;
  uint8_t Fx = 0;
  uint8_t ParentFenlu = 0;
  std::string Text, Fun, OverMonth, AcCode, DataJson;

  bool isDocument() const { return Classify == 1 || (Classify != 2 && ParentId <= 0); }
  bool isLine() const { return Classify == 2 || (Classify != 1 && ParentId > 0); }
};

TCarryRaw ReadCarryRaw(TCashData& engine, const TCashDataNode& row);
void LoadCarryDocs(TCashData& engine, const std::vector<TAcCodeOverInfo>& codes,
                   std::vector<TReportCarryDocument>& docs);
// The line rows whose formula or account is not cached yet, in row order.
std::vector<int32_t> ReportCalcCollectCarryDocs(TCashData* engine);

std::vector<TAcCodeOverBase> LeafCodesWithPrefix(const std::vector<TAcCodeOverInfo>& codes, const std::string& text);
TAcCodeOverInfo FindAcCodeById(const std::vector<TAcCodeOverInfo>& codes, int32_t id);
void ExpandCarryLines(TReportCarryDocument& doc, const std::vector<TAcCodeOverInfo>& codes);

}  // namespace report_load
