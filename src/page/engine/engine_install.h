#pragma once
// What the page engine installs into the subsystems built before it: the server connection's
// page-call push (applyServerCallUseJs) and page redraw (UpdateCurHtml with scm_none), the
// data cache's current page (its grids and its layout refresh, UpdateCurHtml with
// scm_account) and the page model's display-list hooks.
// Called once at start-up, after the page host installed its hooks and before the client
// threads run.
#include "page/model/style_change.h"

void installPageEngineHooks();
// UpdateCurHtml(mode) of the host's current page; nothing without a page.
void updateCurrentPage(TSytleChangeLinkMode mode);
