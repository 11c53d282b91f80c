#pragma once
// Workbooks for the import's tests, written by openpyxl through the peer script
// (tests/xlsx/xlsx_peer.py sheets). Each sheet is given as CSV-like rows: "\n" ends a row,
// "," ends a cell, "…" quotes a cell; a cell that reads as a plain decimal number is written
// as a number unless it starts with "'" (then the rest is text); an empty cell is no cell.
#include <string>
#include <utility>
#include <vector>

#include "xlsx/tool_runner.h"  // OpenpyxlPython: empty when no python3 has openpyxl

struct TSheetSpec {
  TSheetSpec(std::string AName, std::string ARows, std::vector<std::string> AMerges = {},
             std::vector<std::pair<std::string, std::string>> ACells = {})
      : name(std::move(AName)), rows(std::move(ARows)), merges(std::move(AMerges)), cells(std::move(ACells)) {}
  std::string name;
  std::string rows;
  std::vector<std::string> merges;                          // "C1:D1"
  std::vector<std::pair<std::string, std::string>> cells;   // extra cells by reference: "XFD1", text
};

// Writes the workbook; false (with the peer's output in AError) when the peer fails.
bool MakeWorkbook(const std::string& APath, const std::vector<TSheetSpec>& ASheets, std::string* AError = nullptr);
// The file with one byte of an entry's stored data flipped, made with Python's zipfile.
bool DamageEntry(const std::string& AIn, const std::string& AEntry, const std::string& AOut);
// ACount packages ADir + "m<k>.xlsx" whose sheet and shared-string parts have bytes flipped
// or are cut short, each part with a valid checksum (a fixed seed gives the same files).
bool MakeMutants(const std::string& AIn, const std::string& ADir, int ACount, int ASeed);
