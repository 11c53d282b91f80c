// Our "~2" reader against the independent one of tests/peer on random, partly broken texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "balance/begin_text.h"
#include "support/peer_process.h"

namespace {

using json = nlohmann::ordered_json;

// Objects of ordered_json compare in member order, so the order of keys here, not just their
// values, has to match what the peer prints.
json asJson(const std::vector<TBeginNewARow>& rows) {
  json out = json::array();
  for (const TBeginNewARow& r : rows) {
    json row{{"R", r.code_id}, {"C", r.code}, {"E", r.code_sn}, {"d", r.data}, {"aux", json::array()}};
    for (const TBeginNewAAux& a : r.aux)
      row["aux"].push_back(json{{"Q", a.aux_type}, {"P", a.item_id}, {"T", a.item_name}, {"Y", a.fa_years},
                                {"U", a.fa_code1602_id}, {"X", a.fa_expense_id}, {"J", a.fa_accum}, {"v", a.v}});
    out.push_back(std::move(row));
  }
  return out;
}

// About four in five texts start with the mark; the others begin with whatever piece comes first,
// or stay empty when n is 0, so refusals are compared as well.
std::string randomText(std::mt19937_64& rng) {
  static const char* const pieces[] = {"~2", "|", ";", "\\", "R", "C", "E", "Q", "P", "T", "Y", "U", "X", "J", "Z",
                                       "d", "e", "f", "g", "1", "2", "4", "5", ":", "-", "9223372036854775807",
                                       "18446744073709551615", "甲", "𠀋", " ", "x", "0"};
  std::string text = rng() % 5 ? "~2" : "";
  for (int n = int(rng() % 40); n > 0; --n) text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
  return text;
}

TEST(BeginTextPeer, TheIndependentReaderAgrees) {
  std::mt19937_64 rng(2);
  std::vector<std::string> texts;
  for (int i = 0; i < 400; ++i) texts.push_back(randomText(rng));
  std::string input;
  // dump() quotes and escapes each text, so one text takes exactly one input line and the answers
  // can be matched to the texts by position.
  for (const std::string& t : texts) input += json(t).dump() + "\n";
  const std::string output = RunPeer("begin_text.py", {}, input);
  std::istringstream lines(output);
  std::string line;
  for (const std::string& t : texts) {
    ASSERT_TRUE(std::getline(lines, line)) << t;
    std::vector<TBeginNewARow> rows;
    const bool ok = BeginNewATextToRows(t, rows);
    // A refused text becomes JSON null, which differs from the empty array of a text that was
    // accepted but holds no rows.
    const json ours = ok ? asJson(rows) : json();
    ASSERT_EQ(json::parse(line), ours) << t;
  }
}

}  // namespace
