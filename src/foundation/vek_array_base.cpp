/*
 * Supplies the parts of the array that do not depend on the item type: failure reporting,
 * configuration changes, negative-index arithmetic, the trim timer and the dump header. Each
 * setter takes the guard, which tests the live tag and then locks, and checks the configuration
 * lock before it writes. ResolveNegative, TrimDue and DumpHeader take no lock themselves, so a
 * caller that needs a steady count must already hold it.
 */
#include "foundation/vek_array_base.h"

#include <cstdio>

#include "runtime/clock.h"
#include "runtime/log.h"

// The tag is read again only to choose the text: any value but the finalized tag counts as not
// initialized.
void TVekArrayBase::RaiseTag() const {
  const int64_t tag = FInitMagic.load(std::memory_order_acquire);
  throw TVekArrayException(tag == kVekFinalizedTag ? vektext::kFinalized : vektext::kNotInitialized);
}

void TVekArrayBase::RaiseLockTimeout() { throw TVekArrayException(vektext::kLockTimeout); }

bool TVekArrayBase::Lock() {
  EnterGuard();
  return true;
}

// Only a tag that is not live gives false. A lock time-out still raises through Lock(), as does an
// array that stops being live between the two checks.
bool TVekArrayBase::TryLock() {
  if (!IsLive()) return false;
  return Lock();
}

bool TVekArrayBase::IsEmpty() {
  TVekGuard g(*this);
  return Count() == 0;
}

void TVekArrayBase::SetExpandStep(int32_t step) {
  TVekGuard g(*this);
  CheckConfigLock();
  // Zero and negative steps are ignored and the previous step stays.
  if (step > 0) FExpandStep = step;
}

void TVekArrayBase::SetAutoExpand(bool enable) {
  TVekGuard g(*this);
  CheckConfigLock();
  FAutoExpand = enable;
}

void TVekArrayBase::SetAllowNegIndex(bool enable) {
  TVekGuard g(*this);
  CheckConfigLock();
  FAllowNegIndex = enable;
}

void TVekArrayBase::SetIndexByCreateNew(bool enable) {
  TVekGuard g(*this);
  CheckConfigLock();
  FIndexByCreateNew = enable;
}

void TVekArrayBase::SetAutoTrim(bool enable) {
  TVekGuard g(*this);
  CheckConfigLock();
  FAutoTrim = enable;
}

void TVekArrayBase::SetTrimThreshold(int32_t threshold) {
  TVekGuard g(*this);
  CheckConfigLock();
  FTrimThreshold = threshold < 0 ? 0 : (threshold > 100 ? 100 : threshold);
}

void TVekArrayBase::SetTrimTimeout(int32_t seconds) {
  TVekGuard g(*this);
  CheckConfigLock();
  FTrimTimeout = seconds < 0 ? 0 : seconds;
}

void TVekArrayBase::ResetConfig(bool fastMemOp) {
  // The tag goes first, so that CheckTag refuses the array while the fields below are being reset.
  FInitMagic.store(0, std::memory_order_release);
  FCount.store(0);
  FIndexByCreateNew = false;
  FExpandStep = 32;
  FAutoExpand = true;
  FAllowNegIndex = true;
  FUseFastMemOp = fastMemOp;
  FConfigLocked = false;
  FAutoTrim = false;
  FTrimThreshold = 20;
  FTrimTimeout = 60;
  FTrimStartTime = 0;
  FManualMemoryMode = false;
  FLock.Initialize(60, 10);
}

void TVekArrayBase::CheckConfigLock() const {
  if (FConfigLocked) throw TVekArrayException(vektext::kConfigLocked);
}

int32_t TVekArrayBase::ResolveNegative(int32_t index) const {
  if (index >= 0) return index;
  if (!FAllowNegIndex) throw TVekArrayException(vektext::kNegIndexDisabled);
  // With 5 items, -1 gives 4 and -5 gives 0, while -6 gives -1 and raises; on an empty array every
  // negative index raises.
  const int64_t resolved = int64_t{index} + Count();
  if (resolved < 0) throw TVekArrayException(vektext::kOutOfRange);
  return static_cast<int32_t>(resolved);
}

void TVekArrayBase::ThrowInconsistent(int32_t count, size_t capacity) {
  char text[400];
  std::snprintf(text, sizeof text,
                "TVekArray 内部不一致：Count=%d 超过底层容量=%d（疑似对含托管字段的记录做了 Move/位拷贝，破坏了动态数组引用）",
                count, static_cast<int>(capacity));
  throw TVekArrayException(text);
}

bool TVekArrayBase::TrimDue(size_t capacity) {
  if (!FAutoTrim) return false;
  if (capacity <= static_cast<size_t>(FExpandStep > 0 ? FExpandStep : 0)) return false;
  const size_t reserve = static_cast<size_t>(Count()) + 4;
  if (capacity == 0 || capacity <= reserve) return false;
  // Capacity 100 with 50 items gives reserve 54 and 46 percent unused, over the default threshold
  // of 20. With 80 items it is 16 percent, which clears the timer. Since the reserve is at least
  // 4, a threshold of 100 is never exceeded.
  const double unused = double(capacity - reserve) / double(capacity) * 100.0;
  if (!(unused > FTrimThreshold)) {
    FTrimStartTime = 0;
    return false;
  }
  const uint64_t now = TickCount64();
  // The first call over the threshold only starts the timer, so even a timeout of 0 needs a second
  // call before a trim is due.
  if (FTrimStartTime == 0) {
    FTrimStartTime = now;
    return false;
  }
  if (now - FTrimStartTime < uint64_t(FTrimTimeout) * 1000u) return false;
  FTrimStartTime = 0;
  return true;
}

std::string TVekArrayBase::DumpHeader(size_t capacity, bool hasCreate, bool hasClear, bool hasFree) const {
  std::string s = "TVekArray - 业务长度: " + std::to_string(Count()) + ", 内存长度: " + std::to_string(capacity);
  s += std::string(", 自动扩容: ") + vekBoolText(FAutoExpand) + ", 负数索引: " + vekBoolText(FAllowNegIndex) +
       ", 高速模式: " + vekBoolText(FUseFastMemOp) + ", indexOf/indexBy不存在自动新增: " +
       vekBoolText(FIndexByCreateNew) + ", 自动缩容: " + vekBoolText(FAutoTrim);
  // The threshold is a percentage; the appended 0 turns it into per mille, so 20 prints as 200‰.
  s += ", 缩容比率: " + std::to_string(FTrimThreshold) + "0‰, 缩容空闲时间: " + std::to_string(FTrimTimeout) + "秒";
  s += std::string(", 配置锁定: ") + vekBoolText(FConfigLocked) + ", 手动内存模式: " + vekBoolText(FManualMemoryMode) +
       ", FOnCreateNew: " + vekBoolText(hasCreate) + ", FOnClearItemData: " + vekBoolText(hasClear) +
       ", FOnFreeItem: " + vekBoolText(hasFree);
  return s;
}

void TVekArrayBase::LogFinalizeTimeout() const {
  WriteLog(std::string(vektext::kLockTimeout) + "：Finalize 未释放元素 锁：" + std::to_string(FLock.hwd), "锁", 2);
}

void TVekArrayBase::copyConfig(const TVekArrayBase& other) {
  // std::atomic cannot be copied, hence the load and store here. A new configuration field must be
  // added both here and in ResetConfig.
  FInitMagic.store(other.FInitMagic.load());
  FLock = other.FLock;
  FCount.store(other.FCount.load());
  FExpandStep = other.FExpandStep;
  FAutoExpand = other.FAutoExpand;
  FAllowNegIndex = other.FAllowNegIndex;
  FUseFastMemOp = other.FUseFastMemOp;
  FConfigLocked = other.FConfigLocked;
  FIndexByCreateNew = other.FIndexByCreateNew;
  FAutoTrim = other.FAutoTrim;
  FTrimThreshold = other.FTrimThreshold;
  FTrimTimeout = other.FTrimTimeout;
  FTrimStartTime = other.FTrimStartTime;
  FManualMemoryMode = other.FManualMemoryMode;
}
