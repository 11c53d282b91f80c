#pragma once
// The plug-in table rows a combobox list is built from: the row filter ("key=value" parts
// joined by "&") and the list as a JSON array. Exposed for the builders' tests.
#include <string>

struct TCashDataNode;
class TCashSceneData;

// A row's value of a filter key (keys without regard to case).
std::string plusRowFieldText(const TCashDataNode& row, const std::string& key);
bool plusRowMatchesWhere(const TCashDataNode& row, const std::string& filter);
// The live rows that pass the filter, copied under the branch's lock, as "[{…},{…}]".
std::string plusRowsAsJsonList(TCashSceneData& branch, const std::string& filter);
