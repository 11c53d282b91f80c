#pragma once
// A page's style classes as the element style look-up and the developer console read them,
// and the live edits the console's style inspector queues. Class look-ups run on the draw
// thread and the main thread, each under the class list's lock; the edits are applied on
// the draw thread.
#include <string>
#include <vector>

class TWebHtml;

// The class name is trimmed and lower-cased; a class setting a key twice answers the later value.
bool getClassStyle(TWebHtml& page, const std::string& classname, const std::string& key, std::string& value);
bool haveOneStyleInClass(TWebHtml& page, const std::string& classname, const std::string& stylename);
// "key:value" of the class's entries joined by ";", configuration placeholders filled in.
std::string copyClassStyleList(TWebHtml& page, const std::string& classname);
// Applies every queued inspector edit to the page; accountIDs gets each element to lay out
// again once ("_ROOT_B_" after a class edit). False when nothing was queued.
bool applyDomInspectEdits(TWebHtml& page, std::vector<std::string>& accountIDs);

// Puts the two class look-ups behind the page model's TPageModelPage of every page.
void installClassStyleHooks();
