#pragma once
// Voucher field keys (long names and two-letter keys of the voucher header) and the
// operations that read or rewrite the "~1" voucher body inside a row text.
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "cache/scenes.h"
#include "cache/voucher_text.h"

// Finds the header slot of a key ("id", "I", " hb ", "month:"). All outputs are cleared first;
// a text slot sets isText and text, a numeric slot sets number.
void voucherNewAFieldByKey(const TVoucherNewADoc& doc, std::string_view key, bool& isText, bool& found,
                           int64_t& number, std::string& text);
// Header slot of a key, or -1.
int voucherNewAKeySlot(std::string_view key);

// The decimal text of the value; empty for 0.
std::string nonZeroIntText(int64_t value);

bool isVoucherNewAText(std::string_view text);
// The text from "~1|" on when that lies after the start, else the whole text.
std::string cutToCompactBody(const std::string& text);
// Where a voucher's compact body begins: "~1|" opening the text or one of its fields; npos
// when there is none.
size_t compactBodyStart(std::string_view text);
// Decodes (level option clear) and reports repeated keys on the developer console.
bool parseVoucherNewAText(std::string_view text, TVoucherNewADoc& doc);
// The same for the header alone (no lines built); the report is the same.
bool parseVoucherNewAHeader(std::string_view text, TVoucherNewADoc& doc);
// Shows "[ERROR] 凭证新A重复键 " + keys once per thread for each text and report pair.
void reportVoucherDuplicateKey(std::string_view text, std::string_view keys);

// Reads the entry lines of a voucher key text: `part` is the text after its "|fenlu:", with the
// five bracket placeholders ("_#1_" … "_#5_") undone first. The key text's own closing "}", and
// fields an edit appended after it, may follow the array; the array alone is read when the
// whole text is no JSON. True when an array was read;
// `unescaped` gets the text as read, for log lines.
bool readFenluLines(std::string part, nlohmann::ordered_json& out, std::string* unescaped = nullptr);

// Header slot 0..51 := value, re-encoded; other slots and texts that do not decode come back unchanged.
std::string voucherBodySetNumber(const std::string& text, int32_t slot, int64_t value);
std::string voucherBodySetNoAndStatus(const std::string& text, int32_t documentNo, int32_t status);
// Puts the row's id and serial number into the body after "~1|" and clears the client voucher number.
std::string voucherBodySetIds(const std::string& text, int32_t id, uint64_t sn);
// The server version ("A") a stored voucher text was read from, 0 without a compact body; and
// the text based on another version (unchanged without a compact body).
uint64_t voucherBodyUpdatedAt(const std::string& text);
std::string voucherBodySetUpdatedAt(const std::string& text, uint64_t key);
// A voucher with a model name whose debit lines do not add up to its debit total.
bool voucherBodyIncomplete(const std::string& text);
// The same test on a body already decoded.
bool voucherDocIncomplete(const TVoucherNewADoc& doc);

// TCashData.ClientSN2Id: the id of a row of a scene by its client serial number.
using TClientSN2Id = std::function<int32_t(TCashSceneStyle scene, uint64_t sn)>;
// Whether a line of the voucher uses the account code; an empty lookup (no engine) gives false.
bool voucherBodyUsesAcCode(const TClientSN2Id& clientSN2Id, std::string_view text, int32_t codeId, uint64_t codeSn);
