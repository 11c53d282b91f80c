#include "foundation/vek_pool.h"

#include <charconv>

#include "runtime/clock.h"
#include "runtime/strings.h"

namespace vekpool {
std::vector<int32_t> ParseIndexList(std::string_view text) {
  std::vector<int32_t> out;
  for (const std::string& part : splitAtChar(text, ',')) {
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    // An empty or partly numeric part would read as slot 0 and give back a lent slot.
    if (!part.empty() && ec == std::errc() && end == part.data() + part.size()) out.push_back(v);
  }
  return out;
}

std::string DumpHeader(int32_t count, int32_t idle, bool autoTrim, int32_t threshold, int32_t timeout) {
  return "TVekPool - 总元素数: " + std::to_string(count) + ", 空闲元素数: " + std::to_string(idle) +
         ", 自动缩容: " + vekBoolText(autoTrim) + ", 缩容比率: " + std::to_string(threshold) +
         "0‰, 缩容空闲时间: " + std::to_string(timeout) + "秒";
}

int32_t ExpandStepOf(TExpandStepLevel level) {
  switch (level) {
    case sl_normal:
      return 64;
    case sl_big:
      return 128;
    default:
      return 32;
  }
}

bool IdleTrimDue(int32_t slotCount, int32_t idleCount, int32_t threshold, int32_t timeoutSeconds,
                 uint64_t& trimStartTime) {
  const double ratio = double(idleCount) / double(slotCount) * 100.0;
  const uint64_t now = TickCount64();
  if (!(ratio > threshold)) {
    trimStartTime = 0;
    return false;
  }
  if (trimStartTime == 0) {
    trimStartTime = now;
    return false;
  }
  return now - trimStartTime >= uint64_t(timeoutSeconds) * 1000u;
}

void ThrowEmptySlot(const char* where, int32_t index, bool longText) {
  std::string text = std::string(where) + ": 空闲槽对象为空（下标=" + std::to_string(index);
  text += longText ? "）。通常是误对池内元素 FreeItem/Finalize 后仍留在空闲链，禁止复用悬空地址" : "）";
  throw TVekArrayException(text);
}
}  // namespace vekpool

template class TVekPool<TStringBuilder*>;

TVekPool<TStringBuilder*>& StringBuilderPool() {
  // Never destroyed: builders may be touched by threads still running at exit.
  static TVekPool<TStringBuilder*>* pool = [] {
    auto* p = new TVekPool<TStringBuilder*>();
    p->Initialize(sl_small);
    p->SetCreateNewProc([] { return new TStringBuilder(); });
    p->SetFreeItemProc([](TStringBuilder*& b) {
      delete b;
      b = nullptr;
    });
    p->SetClearItemDataProc([](TStringBuilder*& b) {
      if (b) b->clear();
    });
    return p;
  }();
  return *pool;
}
