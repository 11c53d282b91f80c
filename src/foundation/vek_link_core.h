#pragma once
// The element-independent half of TVekArrayLink<T>: node link entries, list
// headers, linking, unlinking, splicing and the dump lines. Callers hold the
// store's lock.
#include <cstdint>
#include <string>
#include <vector>

struct TVekLinkNodeInfo {
  uint64_t Handle = 0;  // the list holding the node; 0 when in no list
  int32_t NextIndex = -1;
  int32_t PrevIndex = -1;
};

// The header fields of a list slot (TVekLink<T> adds the key functions and maps).
struct TVekLinkHead {
  uint64_t Handle = 0;  // 0 in a free slot
  int32_t FHeadIndex = -1;
  int32_t FTailIndex = -1;
  bool Active = false;
  int32_t NodeCount = 0;
  bool FConfigLocked = false;  // key set-up closed: set by the first item, cleared by deleteLink
};

namespace veklink {
inline constexpr const char* kInvalidHandle = "无效的链表句柄";
inline constexpr const char* kInvalidNode = "无效的节点索引";
inline constexpr const char* kNotInList = "节点不属于指定链表";
inline constexpr const char* kInvalidTargetNode = "无效的目标节点索引";
inline constexpr const char* kTargetNotInList = "目标节点不属于当前链表";
inline constexpr const char* kDictLocked = "链表字典配置已锁定，无法添加关键字";
inline constexpr const char* kSameList = "源链表和目标链表不能相同";
inline constexpr const char* kInvalidTargetList = "无效的目标链表句柄";
inline constexpr const char* kInvalidSourceList = "无效的源链表句柄";
inline constexpr const char* kSpliceTargetNode = "无效的目标节点索引";
inline constexpr const char* kSpliceNotInTarget = "目标节点不属于目标链表";
inline constexpr const char* kCopyNoB = "复制链表B句柄不存在";

[[noreturn]] void Raise(const char* text);

// Each link changes the entries and the header's ends and count; node n is unlinked on entry.
void LinkAtHead(TVekLinkHead& list, std::vector<TVekLinkNodeInfo>& info, int32_t n);
void LinkAtTail(TVekLinkHead& list, std::vector<TVekLinkNodeInfo>& info, int32_t n);
void LinkBeside(TVekLinkHead& list, std::vector<TVekLinkNodeInfo>& info, int32_t target, int32_t n, bool after);
// Takes n out of its list; its entry ends unlinked.
void Unlink(TVekLinkHead& list, std::vector<TVekLinkNodeInfo>& info, int32_t n);
// Moves every node of source (not empty) next to target node t of list.
void Splice(TVekLinkHead& list, TVekLinkHead& source, std::vector<TVekLinkNodeInfo>& info, int32_t t, bool after);
// A slot as deleteLink leaves it.
void ResetHead(TVekLinkHead& list);
// Entry sizing to the pool's slot count; new entries unlinked.
void SyncNodeInfo(std::vector<TVekLinkNodeInfo>& info, int32_t slotCount);

std::string InfoLine(const TVekLinkHead& list);
std::string ListHeader(const TVekLinkHead& list);
std::string SlotLine(int32_t slot, const TVekLinkHead& list);
std::string StoreHeader(size_t slots, int32_t nodes, int32_t idle);
}  // namespace veklink
