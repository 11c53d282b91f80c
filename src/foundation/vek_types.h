#pragma once
// What every container of the foundation shares: the liveness tag, the error,
// the expand-step levels, the traversal orders and the match key.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

// Tag bytes spell "VEKARR_I" while live and "VEKARR_D" after Finalize.
inline constexpr int64_t kVekLiveTag = 0x56454B4152525F49;
inline constexpr int64_t kVekFinalizedTag = 0x56454B4152525F44;

class TVekArrayException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace vektext {
inline constexpr const char* kNotInitialized = "TVekArray 未 Initialize";
inline constexpr const char* kFinalized = "TVekArray 已 Finalize，禁止再使用";
inline constexpr const char* kLockTimeout = "TVekArray 获取锁超时（可能存在死锁）";
inline constexpr const char* kConfigLocked = "配置已锁定，首次扩容后不可修改";
inline constexpr const char* kNegIndexDisabled = "负数索引已被禁用";
inline constexpr const char* kOutOfRange = "索引越界";
inline constexpr const char* kEmptyArray = "数组为空";
inline constexpr const char* kNeedIndexByPro = "indexBy 方法必须先调用 SetIndexByPro 设置匹配方法";
inline constexpr const char* kManualNeedsCreate = "手动内存管理模式要求 FOnCreateNew 不为空";
inline constexpr const char* kManualNeedsFree = "手动内存管理模式要求 FOnFreeItem 不为空";
inline constexpr const char* kFillNeedsAssign = "池拥有 class 对象时必须设置 AssignItemProc，禁止替换池内指针";
inline constexpr const char* kCopyOutNeedsBoth =
    "class 拷出需要同时配置 CreateNewProc 与 AssignItemProc，避免与池对象共享引用";
}  // namespace vektext

enum TExpandStepLevel : uint8_t { sl_small = 0, sl_normal = 1, sl_big = 2 };
enum TTraverseOrder : uint8_t { toAscOrder = 0, toDescOrder = 1, toReverse = 2 };

// The key handed to an array's match callback (indexBy).
using TVekKey = std::variant<int64_t, std::string>;

// Specialise as std::true_type for pointer element types that the container owns
// as objects (class instances): FillItem and CopyItemOut then refuse to share them.
template <typename T>
struct TVekIsObjectRef : std::false_type {};

// Default equality of an element type: operator== where it exists, else equal bytes
// for plain records. Types with neither compare unequal.
template <typename T>
bool vekEquals(const T& a, const T& b) {
  if constexpr (requires { { a == b } -> std::convertible_to<bool>; }) {
    return a == b;
  } else if constexpr (std::is_trivially_copyable_v<T>) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  } else {
    return false;
  }
}

template <typename T>
bool vekIsDefault(const T& a) {
  return vekEquals(a, T{});
}

inline const char* vekBoolText(bool b) { return b ? "True" : "False"; }
