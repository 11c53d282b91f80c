#pragma once
// The import workspace of an opening sheet: what the sheet parser leaves for
// TAcBeginDraft::ApplyImport. The draft owns one (FImport); both sides use it under FGate.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// One draft account as the parser sees it.
struct TBeginAccSnap {
  std::string Id;
  std::string Title;
  std::string FullPath;
  int32_t Child = 0;
  int32_t Fx = 0;
  bool Aux = false;
  bool Stopped = false;
  std::string Sn;
  std::string Code;
  bool Dept = false;
  bool Person = false;
  bool Supplier = false;
  bool Customer = false;
  bool Fa = false;
  int32_t DimId = 0;
};

// One parsed sheet row; ApplyImport writes AllocCode, RealId, RealSn and ParentId back.
struct TBeginRowSnap {
  int32_t RowNo = 0;
  std::string Path;
  bool IsAux = false;
  std::string AuxNote;
  std::string AccCode;
  double Debit = 0;
  double Credit = 0;
  int32_t Hit = -1;
  std::string Tail;
  bool WantNew = false;
  bool WantMiss = false;
  bool WantAmt = false;
  int32_t ParentId = 0;
  int32_t ParentRow = -1;
  std::string LeafName;
  double SignedAmt = 0;
  std::string AuxItemName;
  int32_t AuxHostRow = -1;
  int32_t AuxType = 0;
  int32_t AuxItemId = 0;
  bool AuxAutoNew = false;
  bool AuxSkip = false;
  std::string AllocCode;
  int32_t RealId = 0;
  std::string RealSn;
  std::string SaveRes;
  int32_t FaYears = 0;
  std::string DeptName;
};

struct TBeginAuxLineSnap {
  int32_t HostRow = -1;
  int32_t HostHit = -1;
  std::string AccId;
  std::string AccSn;
  int32_t AuxType = 0;
  int32_t ItemId = 0;
  std::string Token;
  double Debit = 0;
  double Credit = 0;
  bool AutoNew = false;
  int32_t FaYears = 0;
  std::string DeptName;
};

struct TBeginOpenAuxSnap {
  std::string AccId;
  int32_t AuxType = 0;
};

struct TBeginImportWorkspace {
  std::vector<TBeginRowSnap> ImportRows;
  std::vector<TBeginAccSnap> ImportAccounts;
  std::vector<uint8_t> ImportAuxFlags;  // one per account snapshot
  std::vector<TBeginAuxLineSnap> ImportAuxLines;
  std::vector<TBeginOpenAuxSnap> ImportOpenAux;
  std::string ImportNewGroups = "|";  // "|NG" + id + "=" + name entries
  std::string ImportZeroYearNote;
  // Set by ApplyImport: the accounts the sheet does not name that kept an opening balance, as
  // "code title 借amount" items joined by "、" (the first few, then a count), "" for none.
  std::string ImportKeptNote;
  std::set<std::string> ImportAllocatedCodes;
  std::vector<int32_t> ImportNewRowList;
  std::string ImportStatus;
};

// Orders row indexes by the depth of their Path ("-" separated), shallow first.
void SortNewRowsByDepth(const std::vector<TBeginRowSnap>& rows, std::vector<int32_t>& list);
