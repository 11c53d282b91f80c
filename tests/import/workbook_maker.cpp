/*
 * Turns CSV-like sheet descriptions into JSON and runs a Python script that writes, damages or
 * mutates xlsx files. MakeWorkbook parses the rows into typed cells, writes the JSON beside the
 * workbook and feeds it to the script's standard input. The other two functions pass file names
 * and numbers as arguments. All of them take exit status zero as success.
 */
#include "workbook_maker.h"

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "xlsx/tool_runner.h"  // tests/xlsx

namespace {

const std::string kPeer = std::string(QhTestSourceDir()) + "/tests/xlsx/xlsx_peer.py";

// The whole text must match: "-0.5", "0" and "10" pass, while "007", "1.", ".5" and "+1" stay
// text. Empty text has no digits and fails at the first test.
bool isPlainNumber(const std::string& t) {
  size_t i = t[0] == '-' ? 1 : 0;
  const size_t digits = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == digits || (t[digits] == '0' && i - digits > 1)) return false;
  if (i < t.size() && t[i] == '.') {
    const size_t frac = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == frac) return false;
  }
  return i == t.size();
}

nlohmann::ordered_json cellValue(const std::string& t) {
  // The null still takes its place in the row, so in "a,,b" the b stays in the third column.
  if (t.empty()) return nullptr;
  if (t[0] == '\'') return t.substr(1);
  // "12" becomes an integer and "12.0" a double. An integer must fit long long, or stoll throws
  // out_of_range; a longer digit string needs the leading apostrophe.
  if (isPlainNumber(t)) return t.find('.') == std::string::npos ? nlohmann::ordered_json(std::stoll(t))
                                                                 : nlohmann::ordered_json(std::stod(t));
  return t;
}

nlohmann::ordered_json parseRows(const std::string& text) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const std::vector<std::string>& fields : ParseCsv(text)) {
    nlohmann::ordered_json row = nlohmann::ordered_json::array();
    for (const std::string& f : fields) row.push_back(cellValue(f));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace


bool MakeWorkbook(const std::string& APath, const std::vector<TSheetSpec>& ASheets, std::string* AError) {
  nlohmann::ordered_json spec = nlohmann::ordered_json::array();
  for (const TSheetSpec& s : ASheets) {
    nlohmann::ordered_json sheet = {{"name", s.name}, {"rows", parseRows(s.rows)}, {"merges", s.merges}};
    nlohmann::ordered_json cells = nlohmann::ordered_json::object();
    // A reference listed twice keeps its last value.
    for (const auto& [ref, value] : s.cells) cells[ref] = cellValue(value);
    sheet["cells"] = cells;
    spec.push_back(sheet);
  }
  const std::string input = APath + ".json";
  WriteWholeFile(input, spec.dump());
  const TToolResult r = RunTool("/", OpenpyxlPython() + " '" + kPeer + "' sheets '" + APath + "' < '" + input + "'");
  if (AError) *AError = r.output;
  return r.status == 0;
}

bool DamageEntry(const std::string& AIn, const std::string& AEntry, const std::string& AOut) {
  return RunTool("/", OpenpyxlPython() + " '" + kPeer + "' damage '" + AIn + "' '" + AEntry + "' '" + AOut + "'").status == 0;
}

bool MakeMutants(const std::string& AIn, const std::string& ADir, int ACount, int ASeed) {
  return RunTool("/", OpenpyxlPython() + " '" + kPeer + "' mutants '" + AIn + "' '" + ADir + "' " + std::to_string(ACount) +
                          " " + std::to_string(ASeed))
             .status == 0;
}
