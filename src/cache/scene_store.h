#pragma once
// The cache's side of the slot-file store: a row packed for the store, a slot written through
// CashDiskSave, a store read back into a scene image, and the save and read policies around
// them (back-off after failures, quarantine of stores that do not read).
//
// Packed row: the 288-byte fixed part of the row with its fifteen text fields (level code,
// text, user code, five ext and five client-ext texts, extra text, data text) replaced by
// locators ((offset << 32) | length) of the texts' compact forms in the row's plain bytes.
// Scene image: a 104-byte header (magic 20260911, scene, shop, year, row count, pool offset,
// 1, the store's updatedKey, MD5 of the body), the fixed parts of all rows in slot order,
// then one string pool; inside the image every locator is relative to the pool's start.
#include <cstdint>
#include <string>
#include <string_view>

#include "cache/disk/disk_format.h"

class TCashSceneData;
class TMemoryStream;
struct TCashDataNode;

inline constexpr int32_t kCashNodeBytes = 288;
inline constexpr int64_t kCashImageMagic = 20260911;
inline constexpr size_t kCashImageHeaderSize = 104;
// Node offsets of the locators, in the order the texts go into the pool: level code, text,
// user code, then ext k and client-ext k for k = 0..4, extra text, data text.
inline constexpr size_t kCashNodeLocatorOffsets[15] = {80,  112, 120, 128, 168, 136, 176, 144,
                                                       184, 152, 192, 160, 200, 208, 280};

// "<book>_<year>_<scene>": the shop-public group (29..58) and the simple-ledger group (87..115)
// use (book, 0), the shop-year group (59..86) (book, year), every other scene (0, 0);
// cs_user_feedback adds "_u" and the logged-in user.
std::string cashSceneFileKey(int32_t book, uint16_t year, int32_t scene);
// The book and year a scene's slot belongs to while (shop, year) is open.
void cashSceneTier(int32_t scene, int32_t shop, uint16_t year, int32_t& tierShop, uint16_t& tierYear);
// g_dataPath + "cash/"; empty while no workspace is set.
std::string cashStoreFolder();

void packCashDataNode(const TCashDataNode& row, std::string& node, std::string& plain);

struct TCashDiskWriteResult {
  bool ok = false;
  TCashDiskOutcome kind = TCashDiskOutcome::ok;
  std::string message;
};
// Writes the slot (its lock held) to the store at dataPath for (shop, year): rows flagged
// 0x1000 are left out (and leave the store), rows marked for writing are packed, all rows
// when the store has no index. Success clears the rows' write bits and FNeedSave; a failure
// keeps FNeedSave. Never raises.
TCashDiskWriteResult cashDiskWriteCid(TCashSceneData& slot, const std::string& dataPath, int32_t shop, uint16_t year);

// cashDiskWriteCid with the save policy: a store that cannot be read (unreadable, recovery
// required, or its key lost on a machine that has its secret) is quarantined and written
// afresh from the slot; any other failure backs the slot off (1 s, doubling up to 60 s). A
// blocked slot first retries the move. The slot's lock is held. Returns the last write's result.
TCashDiskWriteResult cashSaveSlotStore(TCashSceneData& slot, const std::string& dataPath, int32_t shop, uint16_t year);
// Whether a store's failure message carries the system's text for a full disk (or quota).
bool cashDiskFullText(const std::string& message);

// Reads the store into a scene image positioned at 0. False (with kind) when it does not
// load or a row's node is not 288 bytes; raises TCashDiskError "D05 packed node identity
// mismatch" and "D05 corrupt packed string pointer" (kind unreadable).
bool cashDiskReadScene(const std::string& dataPath, int32_t shop, uint16_t year, int32_t scene, TMemoryStream& image,
                       TCashDiskOutcome* kind = nullptr);

// Row i of a scene image whose rows and texts lie inside it: the fixed part with its flag
// word as stored, and the texts (the data text through setData).
void cashImageRowRead(const TMemoryStream& image, size_t i, uint64_t pool, TCashDataNode& row);

// Whether the image has its header, the magic, the expected scene (any for -1), a row count
// that fits and the digest of its body.
bool cashSceneImageUsable(const TMemoryStream& image, int32_t scene, uint64_t& updatedKey, int32_t& rows);

struct TCashStoreRead {
  bool ok = false;      // image holds a usable scene image
  bool absent = false;  // no file of the store exists
  uint64_t updatedKey = 0;
  TCashDiskOutcome kind = TCashDiskOutcome::ok;
  std::string message;
};
// Reads and checks the image of a store; a store that does not read is read once more after
// a pause (an input/output error can look like damage).
TCashStoreRead cashReadSceneStore(const std::string& dataPath, int32_t shop, uint16_t year, int32_t scene,
                                  TMemoryStream& image);
// What becomes of a store that did not read: quarantined (true), left alone because the
// failure says nothing about the files (true, nothing moved), or a failed move (false).
bool cashQuarantineUnreadStore(const std::string& dataPath, TCashDiskOutcome kind, std::string* movedTo = nullptr);

// Moves the store's file set into quarantine (the name the view-year code knows).
void cashDiskDeleteSceneFiles(const std::string& dataPath);

// MD5 of the stream's whole content, 16 bytes.
std::string cashStreamDigest(const TMemoryStream& stream);
// Byte by byte; false unless both are 16 bytes.
bool cashDigestEquals(std::string_view a, std::string_view b);
