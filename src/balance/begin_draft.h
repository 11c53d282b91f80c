#pragma once
// TAcBeginDraft: the client's working copy of one book's opening balances (accounts, archive
// items, one money row per account serial and the auxiliary detail lines), loaded from the
// data cache and the server, shown in the opening-balance grid, edited, checked and saved.
//
// One program-wide instance, AcBeginDraft, made and freed by the program's start and end;
// tests make their own. FGate (re-entrant) guards every field except the atomics. Load
// answers arrive on the cache's worker, the named-call dispatch thread and the main thread;
// each takes FGate, drops itself when a newer load began, and raises page events only after
// releasing it. Lock order: FGate before any cache or grid lock; no server call or cache
// request is made under FGate.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "balance/begin_import.h"
#include "cache/scenes.h"
#include "foundation/vek_hash.h"

class TPageModelGrid;
struct TCashDataNode;

struct TBeginDraftCode {
  int32_t id = 0;
  uint64_t sn = 0;
  std::string code;
  std::string title;
  int32_t level = 0;
  int32_t parent_id = 0;
  int32_t fx = 0;
  int32_t code_type = 0;
  int32_t account_department = 0;
  int32_t account_person = 0;
  int32_t account_customer = 0;
  int32_t account_supplier = 0;
  std::string dim_item;
  int32_t is_fixed_assets = 0;
  int32_t paper_type = 0;
  int32_t is_number_price = 0;
  int32_t is_stop = 0;
  int32_t child_count = 0;
  bool pending_new = false;
  bool open_dept = false;
  bool open_person = false;
  bool open_customer = false;
  bool open_supplier = false;
  bool open_fa = false;
  std::string open_dim;
};

// data[n - 1] is slot n: d1..d4, e1..e4, f1..f4.
struct TBeginDraftMoney {
  int32_t code_id = 0;
  uint64_t code_sn = 0;
  std::array<int64_t, 12> data{};
  int64_t& slot(int n) { return data[size_t(n - 1)]; }
  int64_t slot(int n) const { return data[size_t(n - 1)]; }
};

// v: d1, d2, d3, e1, e2, e3, f1, f2, f3.
struct TBeginDraftAux {
  int32_t code_id = 0;
  uint64_t code_sn = 0;
  int32_t aux_type = 0;
  int32_t item_id = 0;
  std::string item_name;
  int32_t fa_years = 0;
  int32_t fa_code1602_id = 0;
  int32_t fa_expense_id = 0;
  int64_t fa_accum = 0;
  std::array<int64_t, 9> v{};
};

struct TBeginDraftItem {
  TCashSceneStyle scene = cs_none;
  int32_t id = 0;
  int32_t parent_id = 0;
  int32_t typ = 0;
  int32_t is_stop = 0;
  int32_t level = 0;
  std::string text;
  std::string code;
  bool pending_new = false;
};

// The two named calls of the draft. Defaults: the connection's ajax and shared query text.
struct TBeginDraftServer {
  std::function<bool(const std::string& call, const std::string& data, std::function<void(const std::string&)> success,
                     std::function<void(const std::string&)> error)>
      ajax;
  std::function<std::string()> queryParams;
};

// ---- shared functions of the draft ----
std::string BeginDraftJsonEscape(const std::string& text);
bool IsBalanceWorkName(const std::string& work);
std::string IndentByLevel(const std::string& text, int32_t level);
TCashSceneStyle AuxTypeScene(int32_t auxType);
int32_t AuxTypeItemTyp(int32_t auxType);
bool IsDescendantCode(const std::string& code, const std::string& ancestor, const std::string& format);
// Rewrites the grid's data rows in tree order by code; ancestors named in expandedPack
// ("|id|id|") are marked expanded.
void ReorderDraftGridRows(TPageModelGrid& grid, const std::string& expandedPack);

class TAcBeginDraft {
 public:
  TAcBeginDraft();
  ~TAcBeginDraft();
  TAcBeginDraft(const TAcBeginDraft&) = delete;
  TAcBeginDraft& operator=(const TAcBeginDraft&) = delete;

  // ---- state and loading ----
  void Clear();
  bool IsReady() const { return FReady.load() && FOk.load(); }
  bool IsLoading() const { return FLoading.load(); }
  bool AuxLoadFailed() const { return FAuxLoadFailed.load(); }
  uint8_t CanEdit() const { return FCanEdit.load(); }
  // Starts a load from the current opening-balance page; the answers finish it.
  void Load();
  // The three answers of the load of generation gen (public for the threads that bring them).
  void MoneyAnswer(int32_t gen, const std::vector<TCashDataNode>& rows, int32_t code, const std::string& msg);
  void AuxAnswer(int32_t gen, const std::string& text);
  void AuxFailure(int32_t gen, const std::string& text);

  // ---- look-ups and upkeep (caller holds FGate) ----
  int32_t CodeIndexById(int32_t id) const;
  int32_t CodeIndexBySn(uint64_t sn) const;
  int32_t MoneyIndexBySn(uint64_t sn) const;
  int32_t EnsureMoney(int32_t codeId, uint64_t sn);
  void RebuildIndex();
  void RecountChildren();
  int32_t NextTempId();
  uint64_t NewSn();
  std::string CodeFormat();
  std::string CacheField(TCashSceneStyle scene, int32_t id, const std::string& key);
  int32_t CacheFieldInt(int32_t id, const std::string& longKey, const std::string& shortKey);
  char CodeClassChar(int32_t index) const;
  void SumAuxToHost(uint64_t sn);
  void SumAllAuxHosts();
  void LoadCodes();
  void LoadItems();
  void LoadMoney(const std::vector<TCashDataNode>& rows);
  void LoadAuxLines(const std::string& text);
  void SelfCheck(int32_t expected);
  void FinishLoad();

  // ---- rows on the page ----
  std::shared_ptr<TPageModelGrid> HostExcel();
  void SyncCodesFromGrid();
  std::string FaAccountList(int32_t kind);
  std::string RowFlags(int32_t showIndex);
  std::string RowFlagAt(int32_t showIndex, int32_t which);
  // The sum of one slot over the account with that code and its descendants (caller holds FGate).
  int64_t SubtreeSum(const std::string& code, int32_t slot);
  // The same by walking every money row; the reference the summed table is checked against.
  int64_t SubtreeSumDirect(const std::string& code, int32_t slot);
  void FillExcelFromDraft();
  void FillRowsJson(const std::string& rowsJson, std::string& outJson);
  void NotifyChanged(const std::string& kind);

  // ---- money edits and packs ----
  std::string SetMoney(int32_t showIndex, int32_t col, const std::string& value);
  bool ApplyCellMoney(int32_t codeId, int32_t excelRow, int32_t acol, const std::string& value);
  void ApplyMoneyByCodeId(int32_t codeId, double debit, double credit, const std::string& codeText, uint64_t codeSn);
  std::string ApplyPageAuxPack(const std::string& pagePack);
  void SetMoneySlots(int32_t index, int64_t d2, int64_t d3, int64_t e2, int64_t e3);
  std::string AuxPackOfCode(int32_t codeId);
  std::string AuxPack();
  std::string PickListJson(TCashSceneStyle scene, int32_t typ, int32_t parentId);
  void StorePickLists();
  void BindAuxColumns();
  // Writes the local draft after an edit (without FGate; takes it itself).
  void AutoSaveLocalDraft();

  // ---- auxiliary items ----
  std::string SetAux(const std::string& pack);
  bool FindItem(TCashSceneStyle scene, int32_t typ, const std::string& token, int32_t& id);
  bool FindItemByAuxType(int32_t auxType, const std::string& token, int32_t& id);
  int32_t EnsureItem(TCashSceneStyle scene, int32_t typ, const std::string& name, int32_t parentId, int32_t presetId);
  void OpenAuxType(int32_t codeId, int32_t auxType);
  std::string EffectiveDims(const TBeginDraftCode& code) const;
  std::string FullTitle(int32_t index);

  // ---- checks and request texts (caller holds FGate) ----
  static std::string CleanText(const std::string& text);
  // The kind number a new item is sent and kept under (1 department … 4 dimension item); 0: none.
  static int PendingItemKind(int32_t scene);
  std::string SignText();
  std::string BuildInfoText();
  std::string BuildAuxText(int32_t& rows);
  std::string BuildPubText();
  std::string BuildAccText();
  std::string BuildOpenText();
  bool PreSaveCheck(std::string& msg);
  bool BalanceCheck(std::string& msg);
  std::string LeafBalanceText();

  // ---- local drafts in page storage ----
  std::string LocalDraft(const std::string& action);
  std::string LocalDraftText();                              // caller holds FGate
  std::string ApplyLocalDraftText(const std::string& text);  // caller holds FGate
  std::string LocalDraftKey();
  bool IsFirstPeriod();
  bool IsPastFirstPeriod();

  // ---- imported opening sheets ----
  // One snapshot per account, in FCodes order (caller holds FGate).
  void CopyAccSnap(std::vector<TBeginAccSnap>& acc);
  // Applies FImport whole or not at all; "" or the refusal.
  std::string ApplyImport();
  std::string AllocChildCode(const std::string& parentCode, std::set<std::string>& allocated);
  void InheritStop(TBeginDraftCode& code);
  void ClearOwnMoney(int32_t codeId);
  void AddAuxLine(int32_t codeId, uint64_t sn, int32_t auxType, int32_t itemId, int32_t years, const std::string& name,
                  double debit, double credit);

  // ---- saving ----
  void Save();
  // Expires saves unanswered for 60 s; run once a second by the save watch (tests call it).
  void CheckSaveTimeouts();

  // ---- test seams ----
  void setServerForTest(TBeginDraftServer server);

  // ---- state (FGate guards everything but the atomics) ----
  std::atomic<bool> FReady{false};
  std::atomic<bool> FLoading{false};
  int32_t FLoadGen = 0;
  std::atomic<bool> FOk{false};
  bool FSuppressLocalSave = false;
  std::string FMsg;
  std::atomic<int32_t> FLeft{0};
  std::atomic<uint8_t> FCanEdit{0};
  std::atomic<bool> FAuxLoadFailed{false};
  uint8_t FPlacesMoney = 0;
  uint8_t FPlacesNumber = 0;
  int32_t FMissHostMoney = 0;
  int32_t FMissHostAux = 0;
  int64_t FNextTempId = 1000000000;
  TVekHash FSgin{};
  std::vector<TBeginDraftCode> FCodes;
  std::unordered_map<int32_t, int32_t> FCodeById;
  std::unordered_map<uint64_t, int32_t> FCodeBySn;
  std::vector<TBeginDraftMoney> FMoney;
  std::unordered_map<uint64_t, int32_t> FMoneyBySn;
  std::vector<TBeginDraftAux> FAux;
  std::vector<TBeginDraftItem> FItems;
  int32_t FFlagCacheIndex = -1;
  std::string FFlagCacheValue;
  std::thread::id FFlagCacheThread;
  std::string FHostWork;
  TBeginImportWorkspace FImport;
  std::recursive_mutex FGate;

  struct TSavePending;

 private:
  // Keeps answers of a draft that is gone from reaching it.
  struct TAnchor {
    std::mutex lock;
    TAcBeginDraft* draft = nullptr;
  };
  // The page events of a completed load, raised after FGate is released.
  struct TLoadEvents {
    bool complete = false;
    std::vector<std::string> inited, ready;
  };
  // Counts one answer of the current load (caller holds FGate); the last completes it.
  void CountAnswer(TLoadEvents& events);
  static void RaiseLoadEvents(const TLoadEvents& events);
  void ClearFlagCache();
  void BuildSubtreeSums();
  std::string AmountText(int64_t value, int32_t places) const;
  void FillRowAmounts(nlohmann::ordered_json& row, const std::string& code, int32_t fx);
  void ReadPackItem(const std::vector<std::string>& f, TBeginDraftAux& line);
  void ReplaceAccountLines(int32_t codeId, const std::string& command);
  void SaveSucceeded(const std::shared_ptr<TSavePending>& save, const std::string& reply);
  void SaveFailed(const std::shared_ptr<TSavePending>& save, const std::string& msg);
  void StartSaveWatch();

  bool FMoneyFailed = false;
  int32_t FExpectedCodes = 0;  // accounts the current load found in the cache  // the money answer of this load reported an error
  // Subtree sums by code, valid during one fill.
  bool FSumsValid = false;
  std::unordered_map<std::string, std::array<int64_t, 12>> FSums;
  std::string FSumsFormat;
  TBeginDraftServer FServer;
  std::shared_ptr<TAnchor> FAnchor;
  // Saves sent and not answered, oldest first; and the staging number of the latest.
  std::vector<std::shared_ptr<TSavePending>> FPendingSaves;
  int64_t FStageSerial = 0;
  std::atomic<bool> FSaveWatchStarted{false};
  std::string FSaveWatchName;
};

// The program's draft while it lives.
extern std::atomic<TAcBeginDraft*> AcBeginDraft;
void CreateAcBeginDraft();
void FreeAcBeginDraft();
