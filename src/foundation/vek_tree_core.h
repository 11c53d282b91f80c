#pragma once
// The element-independent half of TVekTreeLink<P,D>: the node table, tree headers,
// linking and unlinking of brothers, subtree walks, snapshot link building and the
// dump texts. Callers hold the structure lock (or, for snapshot links, the entry lock).
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct TVekTreeNodeInfo {
  uint64_t Handle = 0;  // the tree of the node; 0 = free slot
  bool IsUsed = false;
  int32_t ParentIndex = -1;  // negative: root level
  int32_t FirstChildIndex = -1;
  int32_t LastChildIndex = -1;
  int32_t PrevBrotherIndex = -1;
  int32_t NextBrotherIndex = -1;
  int32_t ChildCount = 0;
};

// The header fields of a tree (TVekTree<P> adds the key functions and maps).
struct TVekTreeHead {
  uint64_t Handle = 0;
  int32_t FRootIndex = -1;  // first root-level node
  bool Active = false;
  int32_t NodeCount = 0;
  bool FConfigLocked = false;  // key set-up closed by the first keyed add
};

// The links of a snapshot node, as positions in its entry.
struct TVekSnapLinks {
  int32_t SnapshotIndex = -1;
  int32_t ParentSnapshotIndex = -1;
  int32_t FirstChildSnapshotIndex = -1;
  int32_t LastChildSnapshotIndex = -1;
  int32_t PrevBrotherSnapshotIndex = -1;
  int32_t NextBrotherSnapshotIndex = -1;
  int32_t ChildCount = 0;
};

struct TVekSnapRoots {
  int32_t FirstChildSnapshotIndex = -1;
  int32_t LastChildSnapshotIndex = -1;
  int32_t ChildCount = 0;
};

namespace vektree {
using TNodeTable = std::vector<TVekTreeNodeInfo>;

inline constexpr const char* kInvalidTree = "无效的树句柄";
inline constexpr const char* kTreeKeysLocked = "树配置已锁定，无法添加关键字";
inline constexpr const char* kParentInvalid = "父节点索引无效";
inline constexpr const char* kParentRange = "父节点索引超出范围";
inline constexpr const char* kParentOtherTree = "父节点不属于当前树";
inline constexpr const char* kParentNoTree = "父节点不属于任何树";
inline constexpr const char* kParentUnused = "父节点未被使用";
inline constexpr const char* kRootNeedsHandle = "添加业务根节点必须提供有效的树句柄";
inline constexpr const char* kBrotherInvalid = "无效的兄弟节点索引";
inline constexpr const char* kBrotherOtherTree = "兄弟节点不属于当前树";
inline constexpr const char* kNodeRange = "节点索引越界";
inline constexpr const char* kNodeNoTree = "节点不属于任何树";
inline constexpr const char* kInvalidNode = "无效的节点索引";

inline constexpr const char* kInvalidSnap = "无效的快照句柄";
inline constexpr const char* kNoEntryTake = "快照入口不存在，请先创建快照入口";
inline constexpr const char* kNoEntry = "快照入口不存在";
inline constexpr const char* kNoTreeToSnap = "缺少树节点向快照节点数据拷贝的方法";
inline constexpr const char* kNoNodeKeyAddr = "未设置树节点关键字获取方法";
inline constexpr const char* kNoDataKeyAddr = "未设置快照节点关键字获取方法";
inline constexpr const char* kNoSnapToTreeRestore = "未设置快照向树拷贝数据的方法";
inline constexpr const char* kNoTree = "树不存在";
inline constexpr const char* kTreeKeyIdx = "无效的树节点字符串关键字索引或关键字方法未设置";
inline constexpr const char* kSnapKeyIdx = "无效的快照节点字符串关键字索引或关键字方法未设置";
inline constexpr const char* kSnapDictMissing = "快照字符串字典未初始化";
inline constexpr const char* kNoSnapToTreeSync = "未设置快照到树的数据复制回调";
inline constexpr const char* kSourceZero = "源快照句柄必须真实存在，不能为0";
inline constexpr const char* kDestZero = "目标快照句柄必须真实存在，不能为0";
inline constexpr const char* kSameSnap = "源快照和目标快照不能相同";
inline constexpr const char* kInvalidSource = "无效的源快照句柄";
inline constexpr const char* kInvalidDest = "无效的目标快照句柄";
inline constexpr const char* kLockedClear = "配置已锁定，无法修改快照数据清空回调";
inline constexpr const char* kLockedCopy = "配置已锁定，无法修改快照数据复制回调";
inline constexpr const char* kLockedIntKey = "配置已锁定，无法添加Integer关键字获取方法";
inline constexpr const char* kLockedStrKey = "配置已锁定，无法添加String关键字获取方法";
inline constexpr const char* kNoSnapText = "未找到数据输出方法";
inline constexpr const char* kNoRoot = "没有根节点";
// Taking, restoring or syncing a snapshot takes the entry lock before the
// structure lock; a caller already holding the structure lock would invert that.
inline constexpr const char* kUnderStructureLock = "持有树结构锁时不能拍摄、恢复或同步快照";

[[noreturn]] void Raise(const char* text);

// Sizes the table to the pool's slot count; added entries are free.
void SizeTable(TNodeTable& t, int32_t slots);
bool InTable(const TNodeTable& t, int32_t n);
int32_t LastRootLevel(const TNodeTable& t, const TVekTreeHead& tree);
// Links n (its entry set, links -1) as the last child of parent, or at the end of the root level.
void LinkLastChild(TNodeTable& t, TVekTreeHead& tree, int32_t parent, int32_t n);
// Links n next to brother b, under b's parent.
void LinkBeside(TNodeTable& t, TVekTreeHead& tree, int32_t b, int32_t n, bool after);
// Takes a out of its brothers' chain; the parent's ChildCount drops.
void Unlink(TNodeTable& t, TVekTreeHead& tree, int32_t a);
// Reorders brother a next to b; false when the move does not apply (tree may be null
// only when both are under a parent).
bool MoveBeside(TNodeTable& t, TVekTreeHead* tree, int32_t a, int32_t b, bool after);
// n's subtree in post-order (every node after its descendants, n last).
void SubtreePostOrder(const TNodeTable& t, int32_t n, std::vector<int32_t>& out);
// The children of n (or the root chain from `first`), first to last.
std::vector<int32_t> Chain(const TNodeTable& t, int32_t first);
// The same into `out` (emptied first), for walks that keep one buffer.
void ChainInto(const TNodeTable& t, int32_t first, std::vector<int32_t>& out);
void FreeEntry(TNodeTable& t, int32_t n);
bool IsBelow(const TNodeTable& t, int32_t parent, int32_t child);

// Pre-order positions of the trees from `root` along the root chain: the links of
// every snapshot node and the tree node each one copies.
void BuildSnapshotLinks(const TNodeTable& t, int32_t root, std::vector<TVekSnapLinks>& links,
                        std::vector<int32_t>& from, TVekSnapRoots& roots);

// Pre-order (index, level) of the subtree of `start`, or of every root-level tree
// from it when wholeChain.
std::vector<std::pair<int32_t, int32_t>> PreOrder(const TNodeTable& t, int32_t start, bool wholeChain);

std::string TreeHeader(const TVekTreeHead& tree, size_t snapshotCount);
std::string StructureHeader(size_t trees, int32_t nodes, int32_t idle);
std::string TreeLine(size_t position, const TVekTreeHead& tree);
}  // namespace vektree
