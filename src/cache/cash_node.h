#pragma once
// One cached row of a business table: a fixed 288-byte part that the disk store keeps
// verbatim, the row's texts, and its place in a slot. Rows are plain records: a copy is
// independent of the original. No locking of their own; a row inside a slot is guarded by
// the slot's lock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cache/cache_hooks.h"
#include "cache/schema.h"
#include "foundation/vek_hash.h"
#include "runtime/text_fields.h"

// Row flag bits (d.base.flag).
enum : uint16_t {
  cdf_DataStale = 0x0001,       // the data text must be fetched again
  cdf_PostSent = 0x0002,        // post sent, reply awaited
  cdf_ClientChanged = 0x0004,   // changed here; write to the local store
  cdf_ServerChanged = 0x0008,   // changed by the server; write to the local store
  cdf_ClientAdd = 0x0010,
  cdf_ClientEdit = 0x0020,
  cdf_ClientDelete = 0x0040,
  cdf_IndexOnlyEdit = 0x0080,
  cdf_PostReceived = 0x0100,    // the server has the post; its write-back is awaited
  cdf_DataPresent = 0x0200,
  cdf_QueuedForPost = 0x0400,
  cdf_ClientDeleted = 0x0800,
  cdf_ServerDropped = 0x1000,
  cdf_PlaceholderAsked = 0x2000,
  cdf_PostAbandoned = 0x4000,
  cdf_PostRejected = 0x8000,
};

struct TCashDataBaseN {
  int32_t id;
  uint64_t sn;
  uint16_t flag;
  uint8_t is_stop;
  uint64_t server_updated_at;
  uint64_t client_updated_at;
  uint8_t append_data[16];  // first 32 bits: 1 on a voucher header whose pending edit is a verification
  uint8_t unkown[16];
  void init();
};

struct TCashDataLevelN {
  int32_t level;
  int64_t code;  // string locators inside a packed row
  int32_t parent_id;
  uint64_t p_sn;
  uint8_t child_count;
  void init();
};

struct TCashDataFetchN {
  int64_t text;
  uint64_t user_code;
  TExtInt64Array ext;
  TExtInt64Array client_ext;
  uint64_t Index_more;
  void init();
};

struct TCashDataDataN {
  TVekHash single;  // fingerprint of data_json
  int64_t json;
  void init();
};

struct TCashDataNodeN {
  TCashDataBaseN base;
  TCashDataLevelN level;
  TCashDataFetchN fetch;
  TCashDataDataN data;
};

static_assert(std::is_trivially_copyable_v<TCashDataNodeN>);
static_assert(sizeof(TCashDataNodeN) == 288);
static_assert(offsetof(TCashDataNodeN, level.code) == 80);
static_assert(offsetof(TCashDataNodeN, fetch.text) == 112);
static_assert(offsetof(TCashDataNodeN, fetch.ext) == 128);
static_assert(offsetof(TCashDataNodeN, fetch.client_ext) == 168);
static_assert(offsetof(TCashDataNodeN, fetch.Index_more) == 208);
static_assert(offsetof(TCashDataNodeN, data.single) == 216);
static_assert(offsetof(TCashDataNodeN, data.json) == 280);

struct TCashDataStr {
  std::string fetch_text;       // T
  std::string fetch_user_code;  // U
  TExtValueArray fetch_ext;
  TExtValueArray fetch_client_ext;  // in the order of the slot's FClientExtName
  std::string index_more;       // ext part
  std::string level_code;       // C
  std::string data_json;        // data text, "~1|" voucher body or JSON object
  void init();
};

enum TCashDataTyle : uint8_t { cdt_formatstring = 0, cdt_json = 1, cdt_logstring = 2 };

struct TCashDataNode {
  TCashDataNodeN d;
  TCashDataStr strValue;
  int32_t index = -1;
  uint16_t sceneIndex = 0;
  int32_t shop_id = 0;
  uint16_t year = 0;
  TCashDataNode* next = nullptr;  // post-back queue link
  uint64_t lastPostToServerTick = 0;
  uint64_t fetchingTick = 0;

  TCashDataNode() { init(); }
  // Zeroes every byte of d (padding included, so stored rows are deterministic).
  void init();
  // New data text: fingerprint taken, flag word and fetch stamp cleared.
  void setData(const std::string& value);
  uint8_t isClientEditOption() const;  // 1 add, 2 edit, 3 delete, 0 none
  bool isClientEdited() const { return isClientEditOption() > 0; }
  bool isNeedSaveToCash() const;
  void setSaveToLocalSuccess();
  bool checkDataIsCanUse() const;
  bool isNeedPostToServer() const;
  // A new row of this client the server has not acknowledged: it still holds its local id.
  // A row the server sends under its serial may be another client's (their serials met) as
  // well as this add stored and heard before its acknowledgement; only that acknowledgement
  // tells them apart.
  bool isUnacknowledgedAdd() const { return d.base.id >= 1000000000 && (d.base.flag & cdf_ClientAdd); }
  std::string asData(TCashDataTyle cashDataType, bool onlyLevelData) const;
};

// Process-wide count of row text writes (setData) and index-value writes (setRowClientExt),
// in any slot or copy. Data derived from a slot's rows keys on it besides the slot's change
// marks, so a write that sets no mark of its own (a body read in from disk) still voids it.
uint64_t cashRowWrites();
void noteCashRowWrite();

// One field of a row by key; slot may be null.
std::string getCashNodeFieldValue(const TSceneSlotView* slot, const TCashDataNode& row, std::string_view key);
struct TVoucherNewADoc;
// getCashNodeFieldValue for many rows of one slot: the key is matched against the fixed
// fields, the client-ext names and the schema once, not per row. The slot's client-ext
// names must stay as they are while the reader is used; one thread.
class TCashNodeFieldReader {
 public:
  TCashNodeFieldReader(const TSceneSlotView* slot, std::string_view key);
  std::string read(const TCashDataNode& row) { return read(row, nullptr); }
  // body, when given, is the row's voucher data text already decoded: its header is not decoded again.
  std::string read(const TCashDataNode& row, const TVoucherNewADoc* body);

 private:
  void resolveScene(uint16_t scene);
  const TSceneSlotView* FSlot;
  std::string FKey;
  int FFixed;                       // a fixed field's kind, or -1
  int FVoucherSlot;                 // the key's voucher header slot, or -1
  std::vector<size_t> FExtColumns;  // client-ext columns named by the key, in order
  int32_t FScene = -1;              // the scene FPacketKey and FIsExt were resolved for
  std::string FPacketKey;
  bool FIsExt = false;
};
// The voucher totals of a header row without a data text, from its fifth client-ext text.
std::string voucherTotalFromClientExt(const TSceneSlotView* slot, const TCashDataNode& row, std::string_view key);
// The fields of a compact row text as JSON members, each preceded by ",".
std::string packedRowAsJsonMembers(const std::string& text);
// jsonEscapeText (runtime/json_text.h) after the placeholder characters are decoded.
std::string jsonEscapeRowText(const std::string& text);
// A value as it can stand bare in JSON: "0" for an empty or non-numeric value, leading zeros
// of the integer part dropped; a valid JSON number comes back unchanged.
std::string jsonNumberText(std::string_view value);
std::string stripRowIndexFields(const TSceneSlotView* slot, const std::string& text);
// The same with the slot's keys prepared once (rowIndexFieldKeys), for many rows.
std::string stripRowIndexFields(const TPackKeyDeleter& keys, const std::string& text);
TPackKeyDeleter rowIndexFieldKeys(const TSceneSlotView* slot);
// Splits a row text into the table's ext fields (named by their packet keys) and the rest.
void splitRowTextByExt(uint16_t scene, const std::string& text, std::string& extPart, std::string& dataPart);
void setRowTexts(const TSceneSlotView* slot, TCashDataNode* row, const std::string& text);
bool repairAcCodeRowTexts(const TSceneSlotView* slot, TCashDataNode& row);
void applyPlusRowCode(uint16_t scene, TCashDataNode& row, const std::string& text);
void copyRowFixedAssetFlag(TCashDataNode& row, const std::string& text);
