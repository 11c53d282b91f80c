#pragma once
// One cached table: the rows of one scene for one book and year, the dictionaries that find a
// row by id, client serial number, code, text or client-ext value, the marks that tell the
// disk store to write it, and a small list of business key/value texts.
//
// FLock (re-entrant) guards the rows, the dictionaries and every field but the business list,
// which FBuinessListLock guards; a thread holding FLock may take FBuinessListLock, never the
// other way round. Row pointers handed out stay valid only while the caller holds FLock and the
// row list does not grow: after appending, find a row again by its position.
//
// The code, text and client-ext dictionaries key a 64-bit text hash to a position. A hit is
// accepted only when the row there carries the text; otherwise the rows are scanned and the
// entry repaired, so hash collisions and re-ordered rows never answer with another row.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cache/cache_hooks.h"
#include "cache/cash_node.h"

struct TCashDataBinuessN {
  int64_t key = 0;
  int64_t value = 0;
};
struct TCashDataBinuessS {
  std::string key;
  std::string value;
};
struct TCashDataBinuess {
  TCashDataBinuessN base;
  TCashDataBinuessS data;
};

class TCashSceneData {
 public:
  TCashSceneData();
  ~TCashSceneData();
  TCashSceneData(const TCashSceneData&) = delete;
  TCashSceneData& operator=(const TCashSceneData&) = delete;

  // FSceneIndex, FYear and FClientExtName change through setSceneIndex, setBookYear,
  // setExtName and initData, which publish the slot's view anew.
  int32_t FSceneIndex = 0;
  int32_t FShop_id = 0;
  uint16_t FYear = 0;
  int32_t FMaxID = 0;  // largest local id issued or loaded; 0 when none
  std::string FTableName;
  uint8_t FTableType = 0;  // 1 user or public, 2 shop-public, 3 shop-year
  uint64_t FUpdateKey = 0;
  // The slot's files did not read and were moved aside: its rows come again from the server.
  // Cleared when the server's index of the scene has arrived.
  bool FDiskReadError = false;
  bool FNeedSave = false;
  uint64_t FLastSaveTick = 0;
  // After a failed write no unforced write is tried before FSaveRetryTick; the delay starts
  // at 1 s, doubles up to 60 s, and a successful write resets both.
  uint64_t FSaveRetryTick = 0;
  uint32_t FSaveRetryDelay = 0;
  // The store did not read and could not be moved aside: nothing is written to it until a
  // later load or move succeeds.
  bool FStoreBlocked = false;
  // A local edit queued for posting is not in the store yet. The post step writes the slot
  // before it sends, so that the pending rows a restart posts again are never older than what
  // the server was sent. Cleared by a successful write; read without FLock.
  std::atomic<bool> FPostUnsaved{false};
  TExtNameArray FClientExtName;  // lower case, trimmed
  std::vector<TCashDataNode> FDataList;
  mutable std::recursive_mutex FLock;
  TCashDataTyle FDataType = cdt_formatstring;
  bool FOnlyIndexData = false;
  std::string FComboJson;     // last list output, valid while FComboJsonSig matches
  std::string FComboJsonSig;  // emptied by every change mark
  uint64_t FChangeCount = 0;  // raised by every change mark
  std::unordered_map<int32_t, int32_t> FDictID;
  std::unique_ptr<std::unordered_map<int32_t, int32_t>> FDashIdAlias;  // local id -> server id
  std::unordered_map<uint64_t, int32_t> FDictSn;
  // The index merge's proof that FDictID / FDictSn name every row's id / serial, so that a miss
  // there is an answer. It stands only while the key count, the rows' place and count and the
  // dictionaries' sizes are those recorded with it: whoever sets a row's id or serial, or writes
  // either dictionary, without going through the merge calls noteKeysChanged. Change marks do
  // not void it (the merging callers set one after every merge, and a whole pass per merge
  // made a stream of one-row merges quadratic).
  struct TKeyProof {
    bool ids = false;
    bool sns = false;
    uint64_t keyChanges = 0;
    const TCashDataNode* rows = nullptr;
    size_t rowCount = 0;
    size_t idCount = 0;
    size_t snCount = 0;
  };
  void noteKeysChanged() { ++FKeyChanges; }
  uint64_t keyChanges() const { return FKeyChanges; }
  // The recorded proof while it still stands, else one that proves nothing.
  TKeyProof keyProof() const;
  void recordKeyProof(bool ids, bool sns);
  std::unordered_map<int64_t, int32_t> FDictText;
  std::unordered_map<int64_t, int32_t> FDictCode;
  TExtDictArray FDictExt;        // scan hits and the local load's registrations
  TExtDictArray FDictClientExt;  // registrations of the opening-balance staging
  std::vector<TCashDataBinuess> FBuinessList;
  std::recursive_mutex FBuinessListLock;

  // Empties rows, dictionaries, business values and marks; scene, table name, tier, data form,
  // index-only mark and client-ext names stay. The caller holds FLock.
  void initData();
  // Names separated by ","; the first five, each lower-cased and trimmed.
  void setExtName(std::string_view key);
  void setSceneIndex(int32_t scene);
  void setBookYear(int32_t shop, uint16_t year);
  // The slot's published view: immutable, valid while the slot lives, readable without FLock.
  const TSceneSlotView* view() const { return FView.load(std::memory_order_acquire); }

  // Marks the rows changed: to be written to the local store, list output dropped.
  void markChanged();
  // markChanged for a local edit that is queued for posting.
  void markEdited();
  // Whether a row holds a local edit still to be posted that is not in the store yet: the user
  // was told it is kept, and only the slot has it. The caller holds FLock.
  bool holdsUnwrittenEdit() const;
  // Drops the cached list output (rows changed without a save mark of their own).
  void dropListOutput();
  // Appends a cleared row with the slot's scene, book and year, its position and the id.
  TCashDataNode& appendRow(int32_t id);
  // Sets client-ext value i of a row of this slot (text and 64-bit value) and drops the
  // look-up entries that pointed to the row under its old text.
  void setRowClientExt(TCashDataNode& row, int32_t extIndex, const std::string& text, int64_t value);

  // The server acknowledged own, a new row of this client, under id: another row holding that
  // id is the server's copy of own, kept apart when it came before the acknowledgement. It is
  // dropped (out of both dictionaries) unless it has edits of its own to post; true when it was.
  // The caller holds FLock and gives own its id after this.
  bool dropServedCopyOf(const TCashDataNode& own, int32_t id);

  TCashDataNode* getCachIndex(int32_t id, bool uselock);
  // The row a server item names by its serial and id (0: none). Serials are drawn by every
  // client alone: a row here under the serial with another id is that row only when no row
  // holds the id, and never a new row of this client the server has not acknowledged. The
  // caller holds FLock.
  TCashDataNode* servedRow(uint64_t sn, int32_t id);
  TCashDataNode* getCachIndexBySn(uint64_t sn, bool uselock);
  TCashDataNode* getCashIndexByCode(const std::string& code, bool uselock);
  TCashDataNode* getCashIndexByText(const std::string& text, bool uselock);
  TCashDataNode* getCashIndexByClientExt(int32_t extIndex, const std::string& findvalue, bool uselock);

  // Renumbers the rows and rebuilds the id and serial dictionaries. The caller holds FLock.
  void rebuildIdIndex();
  // Forgets the code, text and client-ext dictionaries (positions that may have moved).
  void clearValueIndexes();
  // Sorts the rows by id, then rebuilds the id index and drops the value dictionaries.
  void sortRowsById();
  // Local ids still standing in code paths of rows that have server ids become aliases.
  // The caller holds FLock.
  bool registerLocalIdAliases();

  void updateSourceData(int32_t ashop_id, uint16_t ayear, int32_t aSceneIndex, const std::string& json, bool uselock);
  void updateBaseConfigData(const std::string& json);  // caller holds FLock
  void updateMenuCashData(const std::string& value);   // caller holds FLock
  void updateMenuList(const std::string& value, bool uselock);
  static void updateCashData(std::string& data, const std::string& fieldName, const std::string& newValue);
  std::vector<int32_t> allIds(bool useLock, bool haveStop);
  void clearBuiness();

  static int32_t lastPathId(std::string_view path);
  static int32_t maxLocalIdInPath(std::string_view path);
  static std::string replacePathId(const std::string& path, const std::string& oldId, const std::string& newId);
  // The decimal signed 32-bit lookup3 hash of the text's UTF-16LE bytes; "0" for an empty text.
  static std::string textSignature(std::string_view text);

 private:
  bool validRow(int32_t pos) const { return pos >= 0 && size_t(pos) < FDataList.size(); }
  void publishView();

  uint64_t FKeyChanges = 0;
  TKeyProof FKeyProof;
  std::atomic<const TSceneSlotView*> FView{nullptr};
  std::vector<std::unique_ptr<TSceneSlotView>> FViews;  // every view published, kept to the end
};

// Rewrites a replaced local id in the slot's parent ids and code paths and records the alias.
// The caller holds the slot's FLock and marks the slot changed.
void remapLocalIdInTree(TCashSceneData& slot, int32_t localId, int32_t serverId);
