#pragma once
// The browser launch of openBrowser, replaceable so tests record the addresses instead of
// opening them. Empty: xdg-open.
#include <functional>
#include <string>

using TBrowserOpener = std::function<void(const std::string& url)>;
void setBrowserOpenerForTest(TBrowserOpener opener);
