#pragma once
// Helpers of the page click actions shared with the surface input routing.
#include <string>
#include <string_view>
#include <vector>

// The voucher's auxiliary inputs: their drawn combobox takes the arrow keys and Enter.
// The fixed ids compare without case; "d_dim_" must begin the id exactly.
bool isSubsidiaryComboInput(std::string_view domID);
// A Windows file filter "A (*.a)|*.a|B (*.b)|*.b" as Qt's "A (*.a);;B (*.b)"; a caption
// without a bracketed pattern gets its pattern appended.
std::string qtFileFilter(std::string_view filter);
// A call text "name(a,b)" or "name": the name, and the arguments split at "," after a final
// ")" is removed. False for an empty text.
bool splitCallText(std::string_view text, std::string& name, std::vector<std::string>& args);
// The function named after the first "@" of an alert button text, cut at the next "|" and
// trimmed; "" when the text has no "@".
std::string alertActionFunction(std::string_view text);
