#pragma once
// Where editing of a drawn input starts and stops: the editor that fits an input's data
// type, in-place text editing of a region, and closing whatever editor or picker is open.
// They run on the thread that handles the click or the command; the overlay and the colour
// panel are reached through the host's editor hooks, which hand control work to the main
// thread.
#include <string>

class TWebHtml;
struct TDomBase;

void openInputEditor(TWebHtml& page, const TDomBase& domBase);
void setVclEditModel(TWebHtml& page, const std::string& vclID);
// The page's picker-close functions run after FPickerLock is released.
void EditHide(TWebHtml& page);
// Installs the three into the engine's input hooks.
void installInputEditingHooks();
