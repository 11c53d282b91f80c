// Damaged and hostile table files: each is re-sealed, so only the structure checks stand
// between it and the table.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>

#include "wqf_support.h"

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand under its C name, only when AddressSanitizer's runtime is there to provide it.
// It returns 0 when the hooks could not be installed.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                          void (*freeHook)(const volatile void*));
#endif

namespace {
// One sheet of 4 x 3 with texts in every cell, a merged area and a fixed row.
void MakeBase(TExcelTable& t) {
  t.initTable(1, 4, 3);
  t.FSheets[0].FName = "底稿";
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 3; ++c) {
      // Numbers the cells row by row, so row 3, column 0 holds 3 * 3 + 0 = 9; the checks after a
      // load look for that text.
      t.setCellValue(r, c, "值" + std::to_string(r * 3 + c));
      t.getCellInMain(r, c, false)->FOtherValue[1] = "o" + std::to_string(r);
    }
  // The area is given column first: columns 2 to 3 and rows 3 to 4, the lower right corner of the
  // 4 x 3 sheet.
  t.mergeCell(Area(2, 3, 3, 4));
  t.setFixedRowColCountInMain(1, 1, 0);
  t.FPassWord = "pw";
}

// The table the damaged files are loaded over.
void MakeVictim(TExcelTable& t) {
  t.initTable(2, 3, 3);
  t.setCellValue(2, 2, "keep me");
  t.FFileName = "victim";
}

// Bytes allocated by the loading thread while counting is on (AddressSanitizer builds).
thread_local bool tCounting = false;
// The hooks run on whichever thread allocates, so the thread-local flag keeps other threads out of
// this sum.
std::atomic<uint64_t> gAllocated{0};
#if defined(__SANITIZE_ADDRESS__)
// Must not allocate, as that would call the hook again. Frees are not subtracted, so the sum is
// the bytes requested during the load, not its peak.
void CountMalloc(const volatile void*, size_t size) {
  if (tCounting) gAllocated += size;
}
void IgnoreFree(const volatile void*) {}
bool InstallCounter() { return __sanitizer_install_malloc_and_free_hooks(CountMalloc, IgnoreFree) != 0; }
#else
bool InstallCounter() { return false; }
#endif

// The first cell's value, and the rest of the base table intact.
void expectFirstValueAndRest(TExcelTable& t, const std::string& first) {
  // An ASSERT here ends only this helper, not the calling test; it keeps the lines below from
  // indexing a missing sheet.
  ASSERT_EQ(t.FSheets.size(), 1u);
  EXPECT_EQ(t.FSheets[0].FName, "底稿");
  EXPECT_EQ(t.getCellInMain(0, 0, false)->FValue, first);
  EXPECT_EQ(t.getCellInMain(0, 0, false)->FOtherValue[1], "o0");
  EXPECT_EQ(t.getCellInMain(3, 0, false)->FValue, "值9");
  EXPECT_EQ(t.FPassWord, "pw");
}

}  // namespace

using DamagedFile = WqfTest;

// Each case crafts a file from the same base, loads it over a fresh victim and goes one of two
// ways: a refusal must leave the victim's fingerprint and the number of lent cells as they were, a
// load is handed to the case's own check.
TEST_F(DamagedFile, CraftedFilesAreRefusedOrClamped) {
  TExcelTable source;
  MakeBase(source);
  const std::string base = save(source, "base.wqf");
  source.Finalize();
  PeerCheck(base);

  struct Case {
    const char* kind;
    const char* error;  // "" for a load with clamped values
    // Called only when error is empty, so refused cases can leave it null.
    std::function<void(TExcelTable&)> check;
  } cases[] = {
      {"short", kWqfNotWqfText, nullptr},
      {"other_magic", kWqfNotWqfText, nullptr},
      {"file_type_3", kWqfBadDataText, nullptr},
      {"body_changed", kWqfBadDataText, nullptr},
      {"no_digest", kWqfBadDataText, nullptr},
      {"offset_past_end", kWqfBadDataText, nullptr},
      {"count_past_end", kWqfBadDataText, nullptr},
      {"negative_count", kWqfBadDataText, nullptr},
      {"huge_count", kWqfBadDataText, nullptr},
      {"negative_sheet_cells", kWqfBadDataText, nullptr},
      {"rows_past_heights", kWqfBadDataText, nullptr},
      {"rows_times_cols", kWqfBadDataText, nullptr},
      {"cols_600", kWqfBadDataText, nullptr},
      {"cells_past_records", kWqfBadDataText, nullptr},
      {"decode_bomb", kWqfBadDataText, nullptr},
      {"string_area_past_end", kWqfBadDataText, nullptr},
      {"code_past_end", kWqfBadDataText, nullptr},
      {"truncated", kWqfBadDataText, nullptr},
      // A text outside the file is empty; the rest of the file loads. Inside the file a
      // text is read even past the string area, and texts may share bytes.
      {"locator_huge_offset", "", [](TExcelTable& t) { expectFirstValueAndRest(t, ""); }},
      {"locator_past_file_end", "", [](TExcelTable& t) { expectFirstValueAndRest(t, ""); }},
      {"locator_outside_area", "", [](TExcelTable& t) { expectFirstValueAndRest(t, std::string(4, '\0')); }},
      {"overlapping_texts", "",
       [](TExcelTable& t) {
         const PTCell first = t.getCellInMain(0, 0, false);
         ASSERT_TRUE(first);
         EXPECT_EQ(first->FValue, "值0");
         for (const std::string& other : first->FOtherValue) EXPECT_EQ(other, "值0");
       }},
      {"sheet_index_200", "",
       [](TExcelTable& t) {
         EXPECT_EQ(t.FSI, 0);  // the last sheet
         EXPECT_EQ(t.getCellInMain(3, 0, false)->FValue, "值9");
       }},
      {"fixed_above_rows", "",
       [](TExcelTable& t) {
         EXPECT_EQ(t.getFixedRowsInMain(), 4);
         EXPECT_EQ(t.getFixedLeftColsInMain(), 0);
       }},
      {"merge_outside", "",
       [](TExcelTable& t) {
         ASSERT_EQ(t.FSheets[0].FMergeCell.size(), 1u);
         // The area begins at 9, beyond the 3 columns and 4 rows, so it covers no cell: position
         // 1,1 is unmerged and a new merge there is added as a second entry.
         EXPECT_TRUE(t.FSheets[0].FMergeCell[0].area.isSame(9, 1, 40, 70));  // kept, normalised
         EXPECT_FALSE(t.cellInMergerInMain(1, 1));
         t.createSnapshot();
         EXPECT_EQ(t.getCellFromSnapshot(1, 1).mergeStatus, 0);
         t.mergeCell(Area(1, 1, 2, 1));
         EXPECT_EQ(t.FSheets[0].FMergeCell.size(), 2u);
       }},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    const std::string crafted = dir.file("crafted" + std::to_string(n++) + ".wqf");
    PeerCraft(k.kind, base, crafted);
    TExcelTable t;
    MakeVictim(t);
    const std::string before = Fingerprint(t);
    // The count spans tables, so the source had to be finalised before the loop for the check for
    // 0 at the end of each case to hold.
    const int32_t lent = LentCells();
    EXPECT_EQ(load(t, crafted), k.error);
    if (*k.error) {
      EXPECT_TRUE(Fingerprint(t) == before);
      EXPECT_EQ(LentCells(), lent);
    } else {
      k.check(t);
    }
    t.Finalize();
    EXPECT_EQ(LentCells(), 0);
  }
}

TEST_F(DamagedFile, MutatedFilesNeverCrashOverAllocateOrHalfLoad) {
  const bool counting = InstallCounter();
  std::vector<TBytes> bases;
  {
    TExcelTable a;
    MakeBase(a);
    TMemoryStream ms;
    ASSERT_TRUE(a.getTableMemoryStream(&ms, true, "a"));
    bases.push_back(ms.Bytes());
    a.initTable(3, 2, 5);
    a.setCellValue(1, 4, "𠮷");
    a.FSI = 1;
    a.setCellValue(0, 0, "b");
    a.mergeCell(Area(1, 1, 2, 2));
    ASSERT_TRUE(a.getTableMemoryStream(&ms, true, "b"));
    bases.push_back(ms.Bytes());
    a.Finalize();
  }
  // Includes 319 and 320, either side of the offset where the sheet records begin, and both ends
  // of the signed range. The pick below uses indices 0 to 11, so a change in length must be
  // carried over there.
  const int32_t interesting[] = {-1, 0, 1, 2, 319, 320, 512, 513, 0x7FFF, 0x10000, INT32_MAX, INT32_MIN};
  std::mt19937 rng(20240506);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  TExcelTable t;
  MakeVictim(t);
  int loaded = 0, refused = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    TBytes b = bases[size_t(pick(0, int64_t(bases.size()) - 1))];
    const int32_t value = pick(0, 3) == 0 ? int32_t(pick(INT32_MIN, INT32_MAX)) : interesting[pick(0, 11)];
    // Both counts are read before the damage, so the offsets chosen below come from the intact
    // file. They must be above 0, since pick needs a low bound no higher than the high one.
    const int sheets = static_cast<int32_t>(GetUInt32LE(b.data() + 140));
    const int cells = static_cast<int32_t>(GetUInt32LE(b.data() + 164));
    switch (pick(0, 5)) {
      case 0:
        for (int64_t k = pick(1, 4); k > 0; --k) b[size_t(pick(0, int64_t(b.size()) - 1))] ^= uint8_t(1u << pick(0, 7));
        break;
      case 1:
        b.resize(size_t(pick(0, int64_t(b.size()) - 1)));
        break;
      case 2:
        // Hits one of the fourteen header integers at offsets 136 to 188.
        SetUInt32LE(b.data() + 136 + 4 * pick(0, 13), uint32_t(value));
        break;
      case 3:
        SetUInt32LE(b.data() + 320 + 32 * pick(0, sheets - 1) + 8 + 4 * pick(0, 5), uint32_t(value));
        break;
      case 4: {
        const size_t at = 372 + 200 * size_t(pick(0, cells - 1)) + 48 + 8 * size_t(pick(0, 13));
        // Shifting by 0 to 40 bits spreads the values from full 64-bit numbers down to 24-bit
        // ones. A write that would cross the end of the file is skipped.
        if (at + 8 <= b.size()) SetUInt64LE(b.data() + at, uint64_t(pick(INT64_MIN, INT64_MAX)) >> pick(0, 40));
        break;
      }
      default:
        b[104] = uint8_t(pick(0, 255));
        SetUInt32LE(b.data() + 320 + 32 * pick(0, sheets - 1) + 16, uint32_t(value));
        break;
    }
    Reseal(b);
    const std::string before = Fingerprint(t);
    const int32_t lent = LentCells();
    TMemoryStream ms(b);
    gAllocated = 0;
    tCounting = true;
    const std::string error = t.loadFromStream(&ms);
    tCounting = false;
    if (counting) {
      // One MiB plus 600 bytes for each file byte: a file of 2,000 bytes may use 1,048,576 +
      // 1,200,000 = 2,248,576.
      EXPECT_LE(gAllocated.load(), (1u << 20) + 600 * uint64_t(b.size())) << "iteration " << iter;
    }
    if (!error.empty()) {
      ++refused;
      EXPECT_TRUE(error == kWqfNotWqfText || error == kWqfBadDataText) << error;
      EXPECT_TRUE(Fingerprint(t) == before) << "iteration " << iter;
      EXPECT_EQ(LentCells(), lent);
      // A refused load left the victim whole, so the next iteration reuses it; after a successful
      // load it is rebuilt.
      continue;
    }
    ++loaded;
    // What loads is a consistent table: sizes agree, the current sheet is valid or there
    // is none, and it can be drawn and saved again.
    for (const auto& s : t.FSheets) {
      ASSERT_EQ(s.FGrid.size(), s.base.FRowHeight.size());
      for (const auto& row : s.FGrid) ASSERT_EQ(row.size(), s.base.FColWidth.size());
      EXPECT_LE(s.base.FFixedRowsCount, s.base.rowCount());
      EXPECT_GE(s.base.FFixedRowsCount, 0);
    }
    EXPECT_TRUE(t.curSheetValid() || (t.FSheets.empty() && t.FSI == -1));
    t.createSnapshot();
    TMemoryStream again;
    EXPECT_TRUE(t.getTableMemoryStream(&again, true, "again"));
    if (HasFailure()) return;
    MakeVictim(t);
  }
  // Without both counts the loop could pass while, say, each file was refused at the first check.
  EXPECT_GT(loaded, 100);
  EXPECT_GT(refused, 100);
  t.Finalize();
}
