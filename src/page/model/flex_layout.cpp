#include "page/model/flex_layout.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "page/model/box_model.h"
#include "page/model/dom_tree.h"
#include "page/model/layout_read.h"
#include "page/model/style_text.h"
#include "page/model/style_value.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {
constexpr float kLoadingIndicatorRoom = 18 + 8;

// A container's plan with its rows: entries rowStart[r] .. rowStart[r + 1] - 1 form row r.
struct TFlexPlan {
  std::vector<TCssFlexPlanItem> items;
  std::vector<size_t> rowStart;
  std::vector<double> rowUsed;      // the sum of the row's used widths
  std::vector<double> usedBefore;   // per entry: the used widths before it in its row
  std::vector<std::pair<PTDom, size_t>> byNode;  // (item, entry), by item's address
  // The tops of the rows (rowTop[r]: the tallest items of rows before r, added in row
  // order) for calls that come in item order within a pass at one container height.
  // Between two such calls only the earlier item is laid out, so every row before the
  // current one is complete and its tallest item can be added once instead of per item.
  struct TRowTops {
    std::vector<double> rowTop;
    size_t lastItem = SIZE_MAX;
    float H = 0;
  };
  mutable TRowTops tops;
};

std::atomic<bool> g_planCacheEnabled{true};

bool nodeBefore(const std::pair<PTDom, size_t>& a, const std::pair<PTDom, size_t>& b) {
  return std::less<PTDom>()(a.first, b.first);
}

// Empties a plan for another build, keeping its storage.
void clearPlan(TFlexPlan& p) {
  p.items.clear();
  p.rowStart.clear();
  p.rowUsed.clear();
  p.usedBefore.clear();
  p.byNode.clear();
  p.tops.rowTop.clear();
  p.tops.lastItem = SIZE_MAX;
  p.tops.H = 0;
}

// The entry of item in the plan, or SIZE_MAX. Items are asked in order, so the one after
// the last asked is tried first.
size_t entryOf(const TFlexPlan& p, PTDom item) {
  const size_t next = p.tops.lastItem == SIZE_MAX ? 0 : p.tops.lastItem + 1;
  if (next < p.items.size() && p.items[next].node == item) return next;
  const auto it = std::lower_bound(p.byNode.begin(), p.byNode.end(), std::make_pair(item, size_t(0)), nodeBefore);
  return it != p.byNode.end() && it->first == item ? it->second : SIZE_MAX;
}

// This thread's open passes and their plans, by container and work width. Plans and their
// vectors are kept from pass to pass and refilled: a pass builds one per flex container,
// and freeing them all at its end cost an allocation per vector, node and item. A plan
// counts only in the pass that built it; a container's plans are chained from its tree
// node index.
struct TPlanSlot {
  PTDom container = nullptr;
  float width = 0;
  int32_t next = -1;                // the container's next plan (another width), or -1
  std::unique_ptr<TFlexPlan> plan;  // a stable address: a build may add slots
};
struct TPlanHead {
  uint32_t pass = 0;
  int32_t first = -1;
};
struct TPlanCache {
  int32_t depth = 0;
  uint32_t pass = 0;
  size_t used = 0;  // the open pass's slots: slots[0 .. used - 1]
  std::vector<TPlanSlot> slots;
  std::vector<TPlanHead> heads;  // by container tree node index
};
thread_local TPlanCache t_plans;
constexpr int32_t kPlanIndexLimit = 1 << 22;  // beyond: built afresh on every call

float readNumberOr(std::string_view text, float def) {
  double v = 0;
  return TextToFloat(TrimBlanks(text), v) ? float(v) : def;
}

void buildPlan(PTDom container, float c, TFlexPlan& result) {
  clearPlan(result);
  std::vector<TCssFlexPlanItem>& plan = result.items;
  for (int32_t index : TChildIndexList(container->FTreeNodeIndex)) {
    PTDom child = g_domTree.domInTree(index);
    if (!child || !isInFlow(child)) continue;
    TCssFlexSpec spec;
    if (!parseFlexText(getFlexText(child), c, spec)) spec = TCssFlexSpec();
    TCssFlexPlanItem item;
    item.node = child;
    item.grow = spec.grow;
    item.shrink = spec.shrink;
    item.baseW = flexItemBaseWidth(child, c, spec);
    item.usedW = item.baseW;
    result.byNode.emplace_back(child, plan.size());
    plan.push_back(item);
  }
  if (plan.empty()) return;
  std::sort(result.byNode.begin(), result.byNode.end(), nodeBefore);

  const bool wrap = container->drawStyle.FFlex_wrap == "wrap";
  double sum = 0;
  int32_t row = 0;
  result.rowStart.push_back(0);
  for (size_t i = 0; i < plan.size(); ++i) {
    if (wrap && i > 0 && sum > 0.01 && sum + plan[i].baseW > double(c) + 0.01) {
      ++row;
      sum = 0;
      result.rowStart.push_back(i);
    }
    plan[i].lineNo = row;
    sum += plan[i].baseW;
  }
  result.rowStart.push_back(plan.size());

  for (size_t r = 0; r + 1 < result.rowStart.size(); ++r) {
    const size_t first = result.rowStart[r], last = result.rowStart[r + 1];
    double total = 0, growSum = 0, shrinkSum = 0;
    for (size_t i = first; i < last; ++i) {
      total += plan[i].baseW;
      growSum += plan[i].grow;
      shrinkSum += double(plan[i].shrink) * plan[i].baseW;
    }
    const float freeSpace = float(double(c) - total);
    for (size_t i = first; i < last; ++i) {
      TCssFlexPlanItem& e = plan[i];
      double used = e.baseW;
      if (freeSpace > 0.01f && growSum > 0.0001)
        used = double(e.baseW) + double(freeSpace) * e.grow / growSum;
      else if (freeSpace < -0.01f && shrinkSum > 0.0001)
        used = double(e.baseW) + double(freeSpace) * (double(e.shrink) * e.baseW) / shrinkSum;
      e.usedW = float(std::max(used, 0.0));
    }
    double before = 0;
    for (size_t i = first; i < last; ++i) {
      result.usedBefore.push_back(before);
      before += plan[i].usedW;
    }
    result.rowUsed.push_back(before);
  }
}

// The plan of the container at work width c: from the pass's cache while a pass is open.
const TFlexPlan& planFor(PTDom container, float c, TFlexPlan& scratch) {
  TPlanCache& t = t_plans;
  const int32_t node = container->FTreeNodeIndex;
  if (t.depth == 0 || !g_planCacheEnabled.load(std::memory_order_relaxed) || node < 0 || node >= kPlanIndexLimit) {
    buildPlan(container, c, scratch);
    return scratch;
  }
  if (size_t(node) >= t.heads.size()) t.heads.resize(std::max(size_t(node) + 1, t.heads.size() * 2));
  TPlanHead& head = t.heads[size_t(node)];
  if (head.pass != t.pass) {
    head.pass = t.pass;
    head.first = -1;
  }
  for (int32_t i = head.first; i >= 0; i = t.slots[size_t(i)].next) {
    const TPlanSlot& s = t.slots[size_t(i)];
    if (s.container == container && s.width == c) return *s.plan;
  }
  if (t.used == t.slots.size()) t.slots.emplace_back().plan = std::make_unique<TFlexPlan>();
  const int32_t mine = int32_t(t.used++);
  TPlanSlot& slot = t.slots[size_t(mine)];
  slot.container = container;
  slot.width = c;
  slot.next = head.first;
  head.first = mine;
  TFlexPlan& plan = *slot.plan;
  buildPlan(container, c, plan);
  return plan;
}

// Forgets every plan of the last pass; their storage stays for the next.
void startPlanPass(TPlanCache& t) {
  t.used = 0;
  if (++t.pass == 0) {  // stamps wrapped: old heads could pass for this pass's
    t.heads.assign(t.heads.size(), TPlanHead{});
    t.pass = 1;
  }
}
}  // namespace

TFlexPlanPass::TFlexPlanPass() {
  if (t_plans.depth++ == 0) startPlanPass(t_plans);
}

TFlexPlanPass::~TFlexPlanPass() {
  if (--t_plans.depth == 0) startPlanPass(t_plans);
}

void SetFlexPlanCacheEnabled(bool enabled) { g_planCacheEnabled.store(enabled, std::memory_order_relaxed); }

std::string getFlexText(PTDom dom) {
  const std::string flex(TrimBlanks(ownStyle(dom, "flex")));
  if (!flex.empty()) return flex;
  std::string grow(TrimBlanks(ownStyle(dom, "flex-grow")));
  std::string shrink(TrimBlanks(ownStyle(dom, "flex-shrink")));
  std::string basis(TrimBlanks(ownStyle(dom, "flex-basis")));
  if (grow.empty() && shrink.empty() && basis.empty()) return {};
  if (grow.empty()) grow = "0";
  if (shrink.empty()) shrink = "1";
  if (basis.empty()) basis = "auto";
  return grow + " " + shrink + " " + basis;
}

bool parseFlexText(std::string_view text, float base, TCssFlexSpec& spec) {
  spec = TCssFlexSpec();
  const std::string keyword = trimLower(text);
  if (keyword.empty() || keyword == "initial") return true;
  if (keyword == "none") {
    spec.shrink = 0;
    return true;
  }
  if (keyword == "auto") {
    spec.grow = 1;
    return true;
  }
  std::vector<std::string> pieces;
  for (const std::string& p : splitAtChar(TrimBlanks(text), ' ')) {
    const std::string piece(TrimBlanks(p));
    if (!piece.empty()) pieces.push_back(piece);
  }
  if (pieces.empty()) {
    spec.valid = false;
    WriteLog("flex parse fail raw=" + std::string(text) + " -> 0 1 auto", "脚本用例", 2);
    return false;
  }
  if (pieces.size() == 1) {
    if (isPlainNumber(pieces[0])) {
      spec.grow = readNumberOr(pieces[0], 0);
      spec.basis = 0;
    } else {
      spec.grow = 1;
      spec.basis = calcStyleExpression(pieces[0], base);
    }
    spec.basisAuto = false;
    return true;
  }
  spec.grow = readNumberOr(pieces[0], 0);
  if (pieces.size() == 2) {
    if (isPlainNumber(pieces[1])) {
      spec.shrink = readNumberOr(pieces[1], 1);
      spec.basisAuto = false;
    } else if (!isAutoValue(pieces[1])) {
      spec.basis = calcStyleExpression(pieces[1], base);
      spec.basisAuto = false;
    }
    return true;
  }
  spec.shrink = readNumberOr(pieces[1], 1);
  if (!isAutoValue(pieces[2])) {
    spec.basis = calcStyleExpression(pieces[2], base);
    spec.basisAuto = false;
  }
  return true;
}

bool hasLoadingIndicator(PTDom dom) {
  const std::string loading(TrimBlanks(ownStyle(dom, "loading")));
  if (loading == "1" || asciiSameText(loading, "true")) return true;
  for (int32_t i = 0, n = dom->domEvent.size(); i < n; ++i) {
    PTDomEvent e = dom->domEvent.at(i);
    if (e && asciiSameText(e->name, "click") && (e->modify & 2)) return true;
  }
  return false;
}

float flexItemBaseWidth(PTDom dom, float containerWidth, const TCssFlexSpec& spec) {
  if (!spec.basisAuto) return std::max(spec.basis, 0.0f);
  const std::string width(TrimBlanks(ownStyle(dom, "width")));
  double w = isFixedLength(width) ? calcStyleExpression(width, containerWidth) : contentMaxWidth(dom, 0);
  if (isAutoValue(width)) {
    float mt, mr, mb, ml, pt, pr, pb, pl;
    readBoxSides(dom, "margin", containerWidth, containerWidth, mt, mr, mb, ml);
    readBoxSides(dom, "padding", containerWidth, containerWidth, pt, pr, pb, pl);
    w += std::max(ml, 0.0f) + std::max(mr, 0.0f) + std::max(pl, 0.0f) + std::max(pr, 0.0f);
    if (hasLoadingIndicator(dom)) w += kLoadingIndicatorRoom;
  }
  return float(std::max(w, 0.0));
}

void justifyContentOffsets(std::string_view keyword, float freeSpace, int32_t count, float& offset, float& gap) {
  offset = 0;
  gap = 0;
  if (count <= 0) return;
  const float f = std::max(freeSpace, 0.0f);
  const std::string k = trimLower(keyword);
  if (k == "flex-end" || k == "end") {
    offset = f;
  } else if (k == "center") {
    offset = f / 2;
  } else if (k == "space-between") {
    gap = count > 1 ? f / float(count - 1) : 0;
  } else if (k == "space-around") {
    gap = f / float(count);
    offset = gap / 2;
  } else if (k == "space-evenly") {
    gap = f / float(count + 1);
    offset = gap;
  }
}

float flexLineItemHeight(PTDom element, PTDom item, float containerHeight) {
  if (element != item && element->drawStyle.FFullArea.height > 0.5f) return element->drawStyle.FFullArea.height;
  const std::string h(TrimBlanks(ownStyle(element, "height")));
  return isFixedLength(h) ? calcStyleExpression(h, containerHeight) : 0;
}

void accountFlexItem(PTDom item, PTDom container, float x0, float y0, float W, float H,
                     std::string_view heightText, std::string_view bottomText, float& x, float& y, float& width,
                     float& height) {
  (void)bottomText;
  x = x0;
  y = y0;
  width = 0;
  height = heightText.empty() ? 0 : calcStyleExpression(heightText, H);
  if (!item || !container) return;
  const float c = std::max(W, 0.0f);
  TFlexPlan scratch;
  const TFlexPlan& plan = planFor(container, c, scratch);
  const size_t k = entryOf(plan, item);
  if (k == SIZE_MAX) return;
  const std::vector<TCssFlexPlanItem>& items = plan.items;
  const TCssFlexPlanItem& me = items[k];
  const size_t rowFirst = plan.rowStart[size_t(me.lineNo)], rowEnd = plan.rowStart[size_t(me.lineNo) + 1];

  TFlexPlan::TRowTops& tops = plan.tops;
  if (&plan == &scratch || tops.lastItem == SIZE_MAX || tops.lastItem + 1 != k || !(tops.H == H)) {
    tops.rowTop.assign(1, 0.0);
    tops.H = H;
  }
  while (tops.rowTop.size() <= size_t(me.lineNo)) {
    const size_t row = tops.rowTop.size() - 1;
    float tallest = 0;
    for (size_t i = plan.rowStart[row]; i < plan.rowStart[row + 1]; ++i)
      tallest = std::max(tallest, flexLineItemHeight(items[i].node, item, H));
    tops.rowTop.push_back(tops.rowTop.back() + tallest);
  }
  tops.lastItem = k;
  const double vertical = tops.rowTop[size_t(me.lineNo)];

  const double used = plan.rowUsed[size_t(me.lineNo)];
  std::string keyword = trimLower(ownStyle(container, "justify-content"));
  if (keyword.empty()) keyword = container->drawStyle.FJustify_content;
  float offset = 0, gap = 0;
  justifyContentOffsets(keyword, float(double(c) - used), int32_t(rowEnd - rowFirst), offset, gap);

  // Without offset and gap the running sum is the stored one, to the last bit.
  double at = plan.usedBefore[k];
  if (offset != 0 || gap != 0) {
    at = offset;
    for (size_t i = rowFirst; i < k; ++i) at += double(items[i].usedW) + gap;
  }
  const bool first = k == rowFirst;
  x = float(double(x0) + at);
  width = me.usedW;
  y = float(double(y0) + vertical);

  TDomStyle& cs = container->drawStyle;
  cs.FFlex_curTop = float(vertical);
  cs.FFlex_FirstCol = first;
  cs.FFlex_rowMaxHeight = first ? height : std::max(cs.FFlex_rowMaxHeight, height);
}
