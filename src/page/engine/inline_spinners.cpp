// Inline spinners: busy indicators the host draws on an element of the page while a script
// waits for the server. They run on the script threads and only call the host, whose
// progress list has its own lock; the click token is the calling thread's.
#include <charconv>

#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "platform/progress_ring.h"

namespace {

constexpr int32_t kDomLoadingSize = 18;

// A spinner id in decimal, else this page's live spinner on the element of that id; 0 none.
uint64_t spinnerOf(TWebHtml& page, const std::string& domOrToken) {
  uint64_t id = 0;
  const char* first = domOrToken.data();
  const char* last = first + domOrToken.size();
  const auto [end, ec] = std::from_chars(first, last, id);
  if (ec == std::errc() && end == last && id != 0) return id;
  TProgress progress;
  const auto& find = PageEngineHooks().input.getInlineProgress;
  return find && find(page, domOrToken, progress) ? progress.id : 0;
}

}  // namespace

uint64_t TWebHtml::beginDomLoading(const std::string& domID, const std::string& text) {
  const TPageEngineHooks& h = PageEngineHooks();
  if (domID.empty() || !h.host.startInlineProgress) return 0;
  const uint64_t id = h.host.startInlineProgress(*this, domID, kDomLoadingSize);
  if (id == 0) return 0;
  if (!text.empty() && h.input.setProgressText) h.input.setProgressText(id, text);
  // Held, so that only endDomLoading (or the host's own clean-up) ends it.
  if (h.input.holdProgress) h.input.holdProgress(id);
  return id;
}

void TWebHtml::holdDomLoading(const std::string& domOrToken) {
  const auto& hold = PageEngineHooks().input.holdProgress;
  if (!hold) return;
  if (const uint64_t id = spinnerOf(*this, domOrToken)) hold(id);
}

void TWebHtml::setDomLoadingText(const std::string& domOrToken, const std::string& text) {
  const auto& set = PageEngineHooks().input.setProgressText;
  if (!set) return;
  if (const uint64_t id = spinnerOf(*this, domOrToken)) set(id, text);
}

void TWebHtml::endDomLoading(const std::string& domOrToken) {
  const auto& end = PageEngineHooks().input.endProgress;
  if (!end) return;
  if (const uint64_t id = spinnerOf(*this, domOrToken)) end(id);
}

bool TWebHtml::isDomLoading(const std::string& domID) {
  const auto& busy = PageEngineHooks().input.isInlineProgressBusy;
  return busy && busy(*this, domID);
}

uint64_t TWebHtml::currentClickLoadingToken() { return runState().FCurrentClickLoadingToken; }

void TWebHtml::attachCurrentClickLoading() {
  const auto& pending = PageEngineHooks().input.addProgressPending;
  if (!pending) return;
  if (const uint64_t token = currentClickLoadingToken()) pending(token);
}
