#pragma once
// The values of a page's inputs for the script built-ins and the cache writer, and the
// checks of the rules written in their "verify" style. Values come from the published
// snapshot; while the edit overlay edits an input, its current text counts. Any thread;
// only reads.
#include <cstdint>
#include <functional>
#include <string>

struct TDomBase;

// The edit overlay as seen here: the element being edited and the overlay's current text;
// false while nothing is edited.
using TInputEditView = std::function<bool(TDomBase& editDom, std::string& text)>;
// Empty restores the default, which reads the page engine hooks' g_pageModelHooks.edit.editState.
void SetInputEditView(TInputEditView view);

// The value of one input; empty when there is none.
std::string hostGetInputDataByID(const std::string& domID);
// The first failing rule's message among the inputs named domName (case ignored), empty
// when all pass. rowID is the edited row's id, 0 or less for a new row.
std::string hostVerifyInputValueByName(const std::string& domName, int32_t rowID);
