/*
 * Holds DomBase aside while a fresh record overwrites the other fields.
 */
#include "page/model/html_edit_info.h"

#include <utility>

#include "runtime/clock.h"

void THtmlEditInfo::init() {
  TDomBase keep = std::move(DomBase);
  *this = THtmlEditInfo();
  DomBase = std::move(keep);
  cursorTick = TickCount64();
}
