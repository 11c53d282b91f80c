#pragma once
// Opening a report plug-in by its row of the plug-in scene: a page plug-in opens as a page, a
// table plug-in opens from the file cache into the page's grid, downloaded first when it is
// missing or fails its checks. Any thread.
#include <cstdint>

void OpenOnePlusByPlusID(int32_t plusid, bool onlyreadLocal, bool isplusMode);
