#pragma once
// The worker's seams in other subsystems: g_documentThread, the cache's voucher hooks and the
// page model's voucher entries. Installed when the worker is made, reset when it goes (only
// while they are still its own).
#include <memory>

class TDocumentTHread;
struct TDocumentTHreadAnchor;

std::shared_ptr<TDocumentTHreadAnchor> installDocumentThreadHooks(TDocumentTHread* worker);
// After this returns no hook call reaches the worker.
void removeDocumentThreadHooks(TDocumentTHread* worker, TDocumentTHreadAnchor& anchor);
