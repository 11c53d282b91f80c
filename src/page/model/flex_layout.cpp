#include "page/model/flex_layout.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <unordered_map>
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
  std::unordered_map<PTDom, size_t> indexOf;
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

// This thread's open passes and their plans, by container and work width.
struct TPlanCache {
  int32_t depth = 0;
  std::map<std::pair<PTDom, float>, TFlexPlan> plans;
};
thread_local TPlanCache t_plans;

float readNumberOr(std::string_view text, float def) {
  double v = 0;
  return TextToFloat(TrimBlanks(text), v) ? float(v) : def;
}

TFlexPlan buildPlan(PTDom container, float c) {
  TFlexPlan result;
  std::vector<TCssFlexPlanItem>& plan = result.items;
  for (int32_t index : g_domTree.childIndexes(container->FTreeNodeIndex)) {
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
    result.indexOf.emplace(child, plan.size());
    plan.push_back(item);
  }
  if (plan.empty()) return result;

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
  return result;
}

// The plan of the container at work width c: from the pass's cache while a pass is open.
const TFlexPlan& planFor(PTDom container, float c, TFlexPlan& scratch) {
  if (t_plans.depth == 0 || !g_planCacheEnabled.load(std::memory_order_relaxed)) {
    scratch = buildPlan(container, c);
    return scratch;
  }
  const auto key = std::make_pair(container, c);
  auto it = t_plans.plans.find(key);
  if (it == t_plans.plans.end()) it = t_plans.plans.emplace(key, buildPlan(container, c)).first;
  return it->second;
}
}  // namespace

TFlexPlanPass::TFlexPlanPass() {
  if (t_plans.depth++ == 0) t_plans.plans.clear();
}

TFlexPlanPass::~TFlexPlanPass() {
  if (--t_plans.depth == 0) t_plans.plans.clear();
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
  const auto found = plan.indexOf.find(item);
  if (found == plan.indexOf.end()) return;
  const std::vector<TCssFlexPlanItem>& items = plan.items;
  const TCssFlexPlanItem& me = items[found->second];
  const size_t rowFirst = plan.rowStart[size_t(me.lineNo)], rowEnd = plan.rowStart[size_t(me.lineNo) + 1];

  TFlexPlan::TRowTops& tops = plan.tops;
  const size_t k = found->second;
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
  double at = plan.usedBefore[found->second];
  if (offset != 0 || gap != 0) {
    at = offset;
    for (size_t i = rowFirst; i < found->second; ++i) at += double(items[i].usedW) + gap;
  }
  const bool first = found->second == rowFirst;
  x = float(double(x0) + at);
  width = me.usedW;
  y = float(double(y0) + vertical);

  TDomStyle& cs = container->drawStyle;
  cs.FFlex_curTop = float(vertical);
  cs.FFlex_FirstCol = first;
  cs.FFlex_rowMaxHeight = first ? height : std::max(cs.FFlex_rowMaxHeight, height);
}
