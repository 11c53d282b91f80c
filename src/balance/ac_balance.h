#pragma once
// TAcBalance: the model behind the opening-balance page's grid. With the draft switch on it
// forwards to the program's draft; otherwise it keeps the rows edited since init, writes the
// grid's row objects itself and runs its own trial balance and save.
//
// Used from the page's script thread; it takes no lock for its rows. sgin is also written by
// the save's reply on the dispatch thread, hence its mutex.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "balance/begin_draft.h"
#include "foundation/vek_array.h"
#include "foundation/vek_hash.h"

class TPageModelGrid;

// One edited account row; data[n - 1] is slot n (d1..d4, e1..e4, f1..f4).
struct TEditDataUnit {
  int32_t code_id = 0;
  uint64_t code_sn = 0;
  std::string code_text;
  int32_t level = 0;
  uint8_t fx = 0;
  std::array<int64_t, 12> data{};
  int64_t& slot(int n) { return data[size_t(n - 1)]; }
  int64_t slot(int n) const { return data[size_t(n - 1)]; }
};

class TAcBalance {
 public:
  void init();
  std::string getBeginBalanceData();
  std::string applyBeginBalanceToRowsJson(const std::string& rowsJson);
  std::string balanceDataChanged(const std::vector<std::string>& params);
  std::string balanceAccountAndSave(const std::string& auxPack);
  void setMoneyByCodeId(int32_t codeId, double debit, double credit, const std::string& codeText, uint64_t codeSn);
  void markNeedRebuildShow() { FNeedRebuildShow = true; }
  std::string overlayPageAuxPack(const std::string& pagePack);

  TVekHash Sgin();
  // Tests: the server pair and the save's wait.
  void setServerForTest(TBeginDraftServer server, double waitSeconds);

  bool FDataChanged = false;
  TVekArray<TEditDataUnit> FEditData;
  uint8_t FdecimalPlacesMoney = 0;
  uint8_t FdecimalPlacesNumber = 0;
  bool FAuxLoadFailed = false;
  bool FNeedRebuildShow = false;

  // The line pack of a page pack ("|" fields, ";" lines); n: the lines.
  std::string normalizeAuxPack(const std::string& pack, int32_t& n);
  // The page pack of a line pack, with the lines' sums folded into FEditData.
  std::string buildAuxPackAndOverlay(const std::string& lines);
  std::string moneySignText();

 private:
  struct TSave;
  static bool useDraft();
  std::string codeFormat();
  std::shared_ptr<TPageModelGrid> sheetGrid();
  void saveSucceeded(const std::shared_ptr<TSave>& save, const std::string& reply);

  std::mutex FSginLock;
  TVekHash sgin{};
  TBeginDraftServer FServer;
  bool FServerSet = false;
  double FWaitSeconds = 60;
};

// The program's sheet, made and freed with the draft.
extern TAcBalance* AcBalance;
void CreateAcBalance();
void FreeAcBalance();
