/*
 * Holds the parts of the keyed array that do not depend on the item type: its dump header text and
 * its locked-configuration error.
 */
#include "foundation/vek_array_dict.h"

namespace vekdict {
std::string DumpHeader(int32_t count, int32_t capacity, size_t intMaps, size_t strMaps, bool locked) {
  return "TVekArrayDict - 业务长度: " + std::to_string(count) + ", 内存长度: " + std::to_string(capacity) +
         ", Int字典数: " + std::to_string(intMaps) + ", Str字典数: " + std::to_string(strMaps) +
         ", 配置锁定: " + vekBoolText(locked);
}
void ThrowDictLocked() { throw TVekArrayException("字典配置已锁定，无法添加关键字"); }
}  // namespace vekdict
