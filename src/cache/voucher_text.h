#pragma once
// The compact voucher text "~1": a voucher header and its entry lines as numbered slots with
// one-character keys; values equal to their default are left out. Works on UTF-8 bytes (every
// marker is ASCII). Decoding never raises.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kVoucherHeaderSlots = 52;
constexpr int kVoucherEntrySlots = 36;

struct TVoucherNewAAux {
  int32_t kind = 0;  // auxiliary group id, or -1..-4: department, person, supplier, customer
  int64_t item = 0;
};

struct TVoucherNewAEntry {
  std::array<int64_t, kVoucherEntrySlots> num{};
  std::array<std::string, kVoucherEntrySlots> txt{};
  std::vector<TVoucherNewAAux> aux;
};

struct TVoucherNewADoc {
  std::array<int64_t, kVoucherHeaderSlots> num{};
  std::array<std::string, kVoucherHeaderSlots> txt{};
  std::vector<TVoucherNewAEntry> entry;
};

// Write rule of a slot (0 never written ... 10 defaults to header slot 29); rule 4 slots are text.
int voucherNewAHeaderRule(int slot);
int voucherNewAEntryRule(int slot);
char voucherNewAHeaderKey(int slot);
char voucherNewAEntryKey(int slot);

// True for any text starting with "~"; the decoder makes the full test.
bool IsVoucherNewAText(std::string_view text);
std::string EncodeVoucherNewA(const TVoucherNewADoc& doc, bool levelOption);
// False (with a cleared voucher) unless the text has the "~1" form. duplicates lists the keys
// repeated within one section, separated by ",".
bool DecodeVoucherNewA(std::string_view text, TVoucherNewADoc& doc, std::string& duplicates, bool levelOption);
// The same with the lines read past: the header as DecodeVoucherNewA gives it, no lines, and
// the same duplicates (the lines' repeated keys included).
bool DecodeVoucherNewAHeader(std::string_view text, TVoucherNewADoc& doc, std::string& duplicates, bool levelOption);
void InitVoucherNewADoc(TVoucherNewADoc& doc, bool levelOption);
void InitVoucherNewAEntry(TVoucherNewAEntry& line, int32_t position, bool levelOption);
// Appends an initialised line and returns its index.
int32_t AddVoucherNewAEntry(TVoucherNewADoc& doc, bool levelOption);
