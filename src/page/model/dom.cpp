/*
 * Resets, copies, compares and describes elements, and carries their state between live records
 * and flat snapshot copies. A live element keeps its events, styles and text lines in records lent
 * by g_cPool, which go back when the element is cleared. flatCopyOf carries events, current styles
 * and class names as joined text in FAddrSnapshotData instead; sameAs compares that text with a
 * live record, and copyFromSnapshotData adds the events and styles a live element lacks. The
 * writer and these readers must agree on separators, order and escaping. The mouse tests work on
 * flat copies and climb through the snapshot's parents.
 */
#include "page/model/dom.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "page/model/dom_tree.h"
#include "page/model/kept_text_lines.h"
#include "page/model/style_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {
constexpr char kEscape = '\\';
// Caps the climbs of the drag tests at 64 elements, so that they end even if the parent links
// formed a ring.
constexpr int kWalkLimit = 64;

// Text that is no integer counts as 0, and the rest is forced into a byte: "300" gives 255 and
// "-5" gives 0.
uint8_t clampModify(std::string_view text) {
  int64_t v = 0;
  if (!TextToInt64(text, v)) return 0;
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

// The copy gets a pooled record of its own, so two elements do not share one and each can hand its
// records back independently.
void appendPooledStyle(TPooledHolder<PTStyle>& list, const TStyle& from) {
  PTStyle s = g_cPool.FPoolStyle.getOnePointer();
  s->assigned(from);
  list.Add(s);
}

// Written into the pooled record itself, whose buffers a page load after the first reuses.
void appendPooledEntry(TPooledHolder<PTStyle>& list, std::string_view key, std::string_view value) {
  PTStyle s = g_cPool.FPoolStyle.getOnePointer();
  s->init();
  // Keys are stored trimmed and in lower case, while the value stays as written. The key test in
  // copyFromSnapshotData lowers only the snapshot's side and relies on this.
  key = TrimBlanks(key);
  s->key.assign(key);
  for (char& c : s->key) c = asciiLowerChar(c);
  s->code_value.assign(value);
  list.Add(s);
}

void returnStyles(TPooledHolder<PTStyle>& list) {
  if (!list.IsLive()) return;
  VekReturnAllToPool(list, g_cPool.FPoolStyle);
  noteStyleShapeChange();  // the pool's return takes the bare array
}

// One of these events is enough for hasMouseResponse to count an element as reacting to the mouse,
// whatever its label.
const char* const kMouseEvents[] = {"click", "rightclick", "mousedown", "mouseup", "changed"};

// Puts the escape before each separator or escape inside a part: with ';' and ':' as separators,
// a:b;c is written as a\:b\;c.
void appendJoinedPart(std::string& out, std::string_view part, char entrySep, char partSep) {
  // Appended in runs: every element's parts are joined on every publication, and most hold
  // no separator at all.
  size_t from = 0;
  for (size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c != kEscape && c != entrySep && c != partSep) continue;
    out.append(part.substr(from, i - from));
    out += kEscape;
    // The next run starts at the escaped character itself, so that character is appended with the
    // text after it.
    from = i;
  }
  out.append(part.substr(from));
}

// Calls fn with the parts of each entry of a joined text. Without escapes the parts are
// views into the text: the write-back reads every element's texts on every cycle.
template <typename Fn>
void forEachJoinedEntry(std::string_view text, char entrySep, char partSep, Fn&& fn) {
  if (text.empty()) return;
  // Since this list is shared within the thread, fn must not call forEachJoinedEntry again: the
  // inner call would clear the parts the outer one is using. The views are valid only during the
  // call of fn, which must not change the text either.
  thread_local std::vector<std::string_view> parts;  // kept: one per element per cycle otherwise
  parts.clear();
  if (text.find(kEscape) != std::string_view::npos) {
    for (const auto& entry : snapshotTextSplit(text, entrySep, partSep)) {
      parts.assign(entry.begin(), entry.end());
      fn(parts);
    }
    return;
  }
  size_t start = 0;
  // Runs one step past the last character so that the last entry, which has no separator after it,
  // is delivered too: "a:1;b:2" gives a, 1 and then b, 2.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != entrySep && text[i] != partSep) continue;
    parts.push_back(text.substr(start, i - start));
    start = i + 1;
    if (i == text.size() || text[i] == entrySep) {
      fn(parts);
      parts.clear();
    }
  }
}
}  // namespace

// The mark disqualifies an ID wherever it stands in the text, not just at the front.
bool isUserDomID(std::string_view id) {
  return !id.empty() && id.find(kGeneratedDomIDMark) == std::string_view::npos;
}

std::string TScrollerInfo::asString() const {
  return std::to_string(FList_ScorllerY) + "/" + std::to_string(FList_ShowBeginRow);
}

// ---- the text form of pooled parts ----

std::string snapshotTextJoin(const std::vector<std::vector<std::string>>& entries, char entrySep, char partSep) {
  // Escaping lets snapshotTextSplit recover parts that contain separators. The exception is a
  // single entry with one empty part: it joins to the empty text, which splits into no entries.
  std::string out;
  for (size_t e = 0; e < entries.size(); ++e) {
    if (e) out += entrySep;
    for (size_t p = 0; p < entries[e].size(); ++p) {
      if (p) out += partSep;
      appendJoinedPart(out, entries[e][p], entrySep, partSep);
    }
  }
  return out;
}

std::vector<std::vector<std::string>> snapshotTextSplit(std::string_view text, char entrySep, char partSep) {
  std::vector<std::vector<std::string>> entries;
  if (text.empty()) return entries;
  // A new entry starts with one empty part, so back().back() exists before the first character
  // arrives.
  entries.emplace_back(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The character after an escape is taken literally, even a separator. An escape at the very
    // end has nothing to protect and is kept as an ordinary character.
    if (c == kEscape && i + 1 < text.size()) {
      entries.back().back() += text[++i];
    } else if (c == entrySep) {
      entries.emplace_back(1);
    } else if (c == partSep) {
      entries.back().emplace_back();
    } else {
      entries.back().back() += c;
    }
  }
  return entries;
}

void TAddrSnapshotData::assigned(PTDom v) {
  // Emptied rather than reset, and written part by part as snapshotTextJoin writes them: a
  // record used again keeps its buffers.
  FDomEvent.clear();
  FCurStyle.clear();
  FClassNames.clear();
  FChartOption.clear();
  FChartState.clear();
  if (!v) return;
  bool first = true;
  // Null slots write nothing, so an entry's position in the text can be lower than the record's
  // position in the live list. An entry reads name|modify|callfunction.
  for (int32_t i = 0, n = v->domEvent.size(); i < n; ++i)
    if (PTDomEvent e = v->domEvent.at(i)) {
      if (!std::exchange(first, false)) FDomEvent += ',';
      appendJoinedPart(FDomEvent, e->name, ',', '|');
      FDomEvent += '|';
      appendJoinedPart(FDomEvent, std::to_string(e->modify), ',', '|');
      FDomEvent += '|';
      appendJoinedPart(FDomEvent, e->callfunction, ',', '|');
    }
  first = true;
  for (int32_t i = 0, n = v->curStyle.size(); i < n; ++i)
    if (PTStyle s = v->curStyle.at(i)) {
      if (!std::exchange(first, false)) FCurStyle += ';';
      appendJoinedPart(FCurStyle, s->key, ';', ':');
      FCurStyle += ':';
      appendJoinedPart(FCurStyle, s->code_value, ';', ':');
    }
  // Names are trimmed and joined by single blanks without escaping, and blank names are dropped.
  // sameAs has to skip and trim in the same way.
  for (int32_t i = 0, n = v->classNames.size(); i < n; ++i) {
    const std::string name(TrimBlanks(v->classNames.at(i)));
    if (name.empty()) continue;
    if (!FClassNames.empty()) FClassNames += ' ';
    FClassNames += name;
  }
  FChartOption = v->chartOption;
  FChartState = v->chartState;
}

namespace {
// Holds a holder's lock (when it is live) across a walk of its items: the write-back reads
// every element's entries on every cycle. The lock is re-entrant, so adding stays possible.
template <typename T>
class THeldItems {
 public:
  // Whether the holder is live is decided once, here, so that the destructor unlocks exactly when
  // the constructor locked.
  explicit THeldItems(TPooledHolder<T>& holder) : FHolder(holder), FLive(holder.IsLive()) {
    if (FLive) holder.Lock();
  }
  ~THeldItems() {
    if (FLive) FHolder.Unlock();
  }
  // A copy would unlock a second time for a single lock.
  THeldItems(const THeldItems&) = delete;
  THeldItems& operator=(const THeldItems&) = delete;
  // As TPooledHolder::at.
  T at(int32_t i) const { return FLive && i >= 0 && i < FHolder.Count() ? FHolder.slot(i) : T{}; }
  int32_t size() const { return FLive ? FHolder.Count() : 0; }

 private:
  TPooledHolder<T>& FHolder;
  bool FLive;
};
}  // namespace

namespace {
// Reads a joined text as assigned writes it, comparing instead of appending: the snapshot
// checks every element's copy against its live record on every publication.
class TJoinedReader {
 public:
  explicit TJoinedReader(std::string_view text) : FRest(text) {}
  void sep(char c) {
    // A mismatch is final: once FSame is false, later steps cannot set it again, and the loops in
    // sameAs use that to stop early.
    if (FSame && !FRest.empty() && FRest.front() == c)
      FRest.remove_prefix(1);
    else
      FSame = false;
  }
  // In runs, as appendJoinedPart writes them.
  void part(std::string_view p, char entrySep, char partSep) {
    size_t from = 0;
    for (size_t i = 0; i < p.size() && FSame; ++i) {
      const char c = p[i];
      if (c != kEscape && c != entrySep && c != partSep) continue;
      text(p.substr(from, i - from));
      sep(kEscape);
      from = i;
    }
    text(p.substr(from));
  }
  void text(std::string_view t) {
    // If less text is left than t holds, substr returns the shorter rest and the comparison fails
    // without reading past the end.
    if (FSame && FRest.substr(0, t.size()) == t)
      FRest.remove_prefix(t.size());
    else
      FSame = false;
  }
  bool same() const { return FSame; }
  // Text left over means the copy holds more than the live record, which is a difference although
  // everything read so far matched.
  bool atEnd() const { return FSame && FRest.empty(); }

 private:
  std::string_view FRest;
  bool FSame = true;
};
}  // namespace

// Walks the live record just as assigned does, with the same order, separators and skipped slots.
// A change to the text in one of them needs the same change in the other, or unchanged elements
// would be reported as different.
bool TAddrSnapshotData::sameAs(PTDom v) const {
  if (!v) return FDomEvent.empty() && FCurStyle.empty() && FClassNames.empty() && FChartOption.empty() &&
                 FChartState.empty();
  if (FChartOption != v->chartOption || FChartState != v->chartState) return false;
  TJoinedReader events(FDomEvent);
  bool first = true;
  const THeldItems<PTDomEvent> liveEvents(v->domEvent);
  for (int32_t i = 0, n = liveEvents.size(); i < n && events.same(); ++i)
    if (PTDomEvent e = liveEvents.at(i)) {
      if (!std::exchange(first, false)) events.sep(',');
      events.part(e->name, ',', '|');
      events.sep('|');
      // modify is a byte, so "255" and the closing zero are the longest content and fit exactly.
      char digits[4];
      const int len = std::snprintf(digits, sizeof digits, "%u", unsigned(e->modify));
      events.part(std::string_view(digits, size_t(len)), ',', '|');
      events.sep('|');
      events.part(e->callfunction, ',', '|');
    }
  if (!events.atEnd()) return false;
  TJoinedReader styles(FCurStyle);
  first = true;
  const THeldItems<PTStyle> liveStyles(v->curStyle);
  for (int32_t i = 0, n = liveStyles.size(); i < n && styles.same(); ++i)
    if (PTStyle s = liveStyles.at(i)) {
      if (!std::exchange(first, false)) styles.sep(';');
      styles.part(s->key, ';', ':');
      styles.sep(':');
      styles.part(s->code_value, ';', ':');
    }
  if (!styles.atEnd()) return false;
  TJoinedReader classes(FClassNames);
  first = true;
  for (int32_t i = 0, n = v->classNames.size(); i < n && classes.same(); ++i) {
    // The local string has to outlive the trimmed view, which points into it.
    const std::string name = v->classNames.at(i);
    const std::string_view trimmed = TrimBlanks(name);
    if (trimmed.empty()) continue;
    if (!std::exchange(first, false)) classes.sep(' ');
    classes.text(trimmed);
  }
  return classes.atEnd();
}

// ---- reset and copy ----

void TDom::Initialize() {
  // Each holder started here is ended in Finalize; a holder added to the element belongs in both.
  textShow.data.Initialize();
  domEvent.Initialize();
  classNames.Initialize();
  code_style.Initialize();
  curStyle.Initialize();
}

void TDom::Finalize() {
  textShow.data.Finalize();
  domEvent.Finalize();
  classNames.Finalize();
  code_style.Finalize();
  curStyle.Finalize();
}

namespace {

// Resets plain values only. The draw style and the date are left to the callers: initNotAddrData
// resets them, while assigned overwrites them with the source's.
void resetPlainFields(TDom& d) {
  d.base.init();
  d.vforID.clear();
  d.vforPID.clear();
  d.bindKey.clear();
  d.bindDynClass.clear();
  d.bindDynStyleKeys.clear();
  d.bindTplDisplay.clear();
  d.bindVModelPath.clear();
  d.ParentID.clear();
  d.chartOption.clear();
  d.chartState.clear();
  d.FHint.clear();
  d.htmltext.clear();
  d.bindOnceFrozen = d.bindVModelTrim = d.bindVModelNumber = d.reCheckDom = d.mouseMoveNeedRepaint = d.DC = false;
  d.bindVModelNode = 0;
  d.bindVModelGen = 0;
}

void clearPooledParts(TDom& d) {
  // Comes before the text lines are handed back; assigned keeps the same order before it replaces
  // them.
  forgetKeptTextLines(&d);
  d.textShow.initClear();
  d.clearDomEvent();
  // Class names are plain strings rather than pooled records, so emptying the list is enough.
  if (d.classNames.IsLive()) d.classNames.SetCount(0);
  d.clearCodeStyle();
  d.clearCurStyle();
}

}  // namespace

// Leaves the pooled lists untouched, which is what separates it from init. The searches below use
// it to make the empty element they return when nothing is found.
void TDom::initNotAddrData() {
  resetPlainFields(*this);
  drawStyle.init();
  FInputDateValue.init();
  FAddrSnapshotData.init();
}

void TDom::init() {
  // A reused element gives back records scattered over the heap, and every element of a
  // page being built is one: their loads are started first and overlap the resets between.
  VekPrefetchItemStorage(code_style);
  VekPrefetchItemStorage(curStyle);
  VekPrefetchItemStorage(textShow.data);
  initNotAddrData();
  // These hints have to come before clearPooledParts, which empties the very lists they are given.
  VekPrefetchGiveBacks(g_cPool.FPoolStyle, {&code_style, &curStyle});
  VekPrefetchGiveBacks(g_cPool.FPoolDivTextCodeShowLine, {&textShow.data});
  clearPooledParts(*this);
}

void TDom::clearDomEvent() {
  if (domEvent.IsLive()) VekReturnAllToPool(domEvent, g_cPool.FPoolDomEvent);
}

void TDom::clearCodeStyle() { returnStyles(code_style); }

void TDom::clearCurStyle() {
  // An empty list is skipped here, so clearing it does not report a style shape change, whereas
  // clearCodeStyle reports one for an empty live list too.
  if (curStyle.size() > 0) returnStyles(curStyle);
}

// A snapshot copy takes the plain values and leaves this element's pooled lists as they are; a
// full copy also replaces those lists with records of its own. A null source resets the element to
// the same extent.
void TDom::assigned(const TDom* dom, bool isSnapshotCopy) {
  // Copying onto itself would otherwise wipe the fields before they are read.
  if (dom == this) return;
  if (!dom) {
    if (isSnapshotCopy)
      initNotAddrData();
    else
      init();
    return;
  }
  // The draw style and the date are copied whole below, so they are not reset first: the
  // date's reset reads the clock and builds a month of cells, for every element of every
  // snapshot.
  resetPlainFields(*this);
  // Emptied and not taken from the source; flatCopyOf is where the joined texts are filled in.
  FAddrSnapshotData.init();
  if (!isSnapshotCopy) clearPooledParts(*this);
  logCopyOf(*dom);
  base = dom->base;
  ParentID = dom->ParentID;
  vforID = dom->vforID;
  vforPID = dom->vforPID;
  bindKey = dom->bindKey;
  bindDynClass = dom->bindDynClass;
  bindDynStyleKeys = dom->bindDynStyleKeys;
  bindOnceFrozen = dom->bindOnceFrozen;
  bindTplDisplay = dom->bindTplDisplay;
  bindVModelPath = dom->bindVModelPath;
  bindVModelTrim = dom->bindVModelTrim;
  bindVModelNumber = dom->bindVModelNumber;
  bindVModelNode = dom->bindVModelNode;
  bindVModelGen = dom->bindVModelGen;
  FHint = dom->FHint;
  htmltext = dom->htmltext;
  chartOption = dom->chartOption;
  chartState = dom->chartState;
  drawStyle.assigned(dom->drawStyle);
  reCheckDom = dom->reCheckDom;
  FInputDateValue.assigned(dom->FInputDateValue);
  mouseMoveNeedRepaint = dom->mouseMoveNeedRepaint;
  DC = dom->DC;
  FImageIndex = dom->FImageIndex;
  FImageLastTick = dom->FImageLastTick;
  if (!dom->FImages.empty()) FImages = dom->FImages;
  if (isSnapshotCopy) return;
  auto& src = const_cast<TDom&>(*dom);
  forgetKeptTextLines(this);
  textShow.assigned(src.textShow);
  // Null slots are skipped, so the copy's list can be shorter than the source's. The same goes for
  // the two style lists below.
  for (int32_t i = 0, n = src.domEvent.size(); i < n; ++i)
    if (PTDomEvent e = src.domEvent.at(i)) addDomEvent(e->name, e->modify, e->callfunction);
  for (int32_t i = 0, n = src.classNames.size(); i < n; ++i) classNames.Add(src.classNames.at(i));
  for (int32_t i = 0, n = src.code_style.size(); i < n; ++i)
    if (PTStyle s = src.code_style.at(i)) appendPooledStyle(code_style, *s);
  for (int32_t i = 0, n = src.curStyle.size(); i < n; ++i)
    if (PTStyle s = src.curStyle.at(i)) appendPooledStyle(curStyle, *s);
}

TDom TDom::flatCopyOf(TDom& live) {
  // Copy-constructed rather than made empty and then assigned: every publication after a
  // load copies each element. Pooled holders start empty in a copy; what assigned leaves
  // as a fresh record has is put back.
  logCopyOf(live);
  TDom d(live);
  d.drawStyle.FFlex_FirstCol = false;
  // assigned's icon copy leaves an icon area's right and bottom as a fresh icon has them.
  if (!live.drawStyle.FInput.otherIco.empty()) d.drawStyle.FInput.assigned(live.drawStyle.FInput);
  // A flat copy has no place in the live tree; its relatives are looked up in the snapshot by ID.
  d.FTreeNodeIndex = -1;
  // The copy's pooled lists are empty, so these texts are its record of events, current styles and
  // class names.
  d.FAddrSnapshotData.assigned(&live);
  return d;
}

void TDom::logCopyOf(const TDom& from) {
  // Every publication copies each list: level 3.
  if (from.base.LabelName == "list" && LogLevel.load() >= 3)
    WriteLog(from.base.FScrollerInfo.asString(), "list滚动调试", 3);
  if (from.base.ID == "excel_sheet_list")
    WriteLog("TDom.assigned  " + from.base.FInputValueComboboxListItemIDs, "多选下拉框排查", 2);
}

namespace {
// Ignores FFlex_FirstCol, which flatCopyOf clears in the copy; a live element with the flag set
// would otherwise differ from its own copy. The style is duplicated only when the flags differ,
// which spares the usual case that cost.
bool sameDrawStyle(const TDomStyle& a, const TDomStyle& b) {
  if (a.FFlex_FirstCol == b.FFlex_FirstCol) return a == b;
  TDomStyle c = b;
  c.FFlex_FirstCol = a.FFlex_FirstCol;
  return a == c;
}
}  // namespace

// The fields assigned copies, each of them: a field added there belongs here too.
bool TDom::sameCopiedFields(const TDom& d, bool withText) const {
  // With withText false a difference in htmltext alone is ignored. The pooled lists are not
  // compared here; TAddrSnapshotData::sameAs does that for events, current styles and class names.
  return base == d.base && ParentID == d.ParentID && vforID == d.vforID && vforPID == d.vforPID &&
         bindKey == d.bindKey && bindDynClass == d.bindDynClass && bindDynStyleKeys == d.bindDynStyleKeys &&
         bindOnceFrozen == d.bindOnceFrozen && bindTplDisplay == d.bindTplDisplay &&
         bindVModelPath == d.bindVModelPath && bindVModelTrim == d.bindVModelTrim &&
         bindVModelNumber == d.bindVModelNumber && bindVModelNode == d.bindVModelNode &&
         bindVModelGen == d.bindVModelGen && FHint == d.FHint && (!withText || htmltext == d.htmltext) &&
         chartOption == d.chartOption && chartState == d.chartState && reCheckDom == d.reCheckDom &&
         mouseMoveNeedRepaint == d.mouseMoveNeedRepaint && DC == d.DC && FImageIndex == d.FImageIndex &&
         FImageLastTick == d.FImageLastTick && FImages == d.FImages && FInputDateValue == d.FInputDateValue &&
         sameDrawStyle(drawStyle, d.drawStyle);
}


// The chart texts are overwritten, but events and styles are only added. A name or key the live
// element already has keeps its live value, even if the snapshot's differs, and entries missing
// from the snapshot are not removed.
void TDom::copyFromSnapshotData(const TDom& dom) {
  chartOption = dom.FAddrSnapshotData.FChartOption;
  chartState = dom.FAddrSnapshotData.FChartState;
  // The live parts are usually the copy's, in the same order: the entry at the same
  // position is tried before the whole list.
  int32_t entry = -1;
  if (!dom.FAddrSnapshotData.FDomEvent.empty()) {
    const THeldItems<PTDomEvent> events(domEvent);
    forEachJoinedEntry(dom.FAddrSnapshotData.FDomEvent, ',', '|', [&](const std::vector<std::string_view>& parts) {
      // Counted before the malformed entries are dropped, so that the position stays in step with
      // the text.
      ++entry;
      if (parts.size() != 3) return;
      // Past the end of the list this is null and the full search decides. The search is also
      // needed when null slots have shifted the positions.
      PTDomEvent same = events.at(entry);
      bool present = same && same->name == parts[0];
      for (int32_t i = 0, n = events.size(); i < n && !present; ++i)
        if (PTDomEvent e = events.at(i)) present = e->name == parts[0];
      if (!present) addDomEvent(parts[0], clampModify(parts[1]), parts[2]);
    });
  }
  // Without style text there is nothing to merge, and the style list's lock is not taken.
  if (dom.FAddrSnapshotData.FCurStyle.empty()) return;
  const THeldItems<PTStyle> styles(curStyle);
  entry = -1;
  forEachJoinedEntry(dom.FAddrSnapshotData.FCurStyle, ';', ':', [&](const std::vector<std::string_view>& parts) {
    ++entry;
    if (parts.size() != 2) return;
    // Compared without a lowered copy: after a load every element meets all its entries here.
    const std::string_view raw = TrimBlanks(parts[0]);
    const auto isKey = [&](const std::string& key) {
      if (key.size() != raw.size()) return false;
      for (size_t k = 0; k < raw.size(); ++k)
        if (asciiLowerChar(raw[k]) != key[k]) return false;
      return true;
    };
    PTStyle same = styles.at(entry);
    bool present = same && isKey(same->key);
    for (int32_t i = 0, n = styles.size(); i < n && !present; ++i)
      if (PTStyle s = styles.at(i)) present = isKey(s->key);
    if (present) return;
    PTStyle s = g_cPool.FPoolStyle.getOnePointer();
    s->key = trimLower(parts[0]);
    s->code_value = parts[1];
    curStyle.Add(s);
  });
}

// Does not look for an event of the same name; a caller that wants no duplicates has to check
// first, as copyFromSnapshotData does. Setting all three fields leaves nothing of the record's
// earlier use in them.
void TDom::addDomEvent(std::string_view name, uint8_t modify, std::string_view callfunction) {
  PTDomEvent e = g_cPool.FPoolDomEvent.getOnePointer();
  e->name = name;
  e->modify = modify;
  e->callfunction = callfunction;
  domEvent.Add(e);
}

void TDom::addClassName(std::string_view name) { classNames.Add(std::string(name)); }

void TDom::addCodeStyle(std::string_view key, std::string_view value) {
  appendPooledEntry(code_style, key, value);
}

void TDom::addCurStyle(std::string_view key, std::string_view value) { appendPooledEntry(curStyle, key, value); }

// ---- events of flat copies ----

bool TDom::getDomEventInSnapshot(std::string_view eventName, TDomEvent& event) const {
  // Names are compared with case. The first entry with this name and at least two parts decides:
  // unless it has exactly three parts the answer is false, even if a well-formed one follows. On
  // false the event stays reset.
  event.init();
  for (const auto& parts : snapshotTextSplit(FAddrSnapshotData.FDomEvent, ',', '|')) {
    if (parts.size() < 2 || parts[0] != eventName) continue;
    if (parts.size() != 3) return false;
    event.name = parts[0];
    event.modify = clampModify(parts[1]);
    event.callfunction = parts[2];
    return true;
  }
  return false;
}

bool TDom::getEventInSnapshotTDom(std::string_view eventname, TDomEvent& event) const {
  event.init();
  if (FAddrSnapshotData.FDomEvent.empty()) return false;
  for (const auto& parts : snapshotTextSplit(FAddrSnapshotData.FDomEvent, ',', '|')) {
    if (parts.size() < 2 || parts[0] != eventname) continue;
    // Unlike getDomEventInSnapshot, this accepts an entry with more than three parts and ignores
    // the extra ones.
    if (parts.size() < 3) return false;
    event.name = eventname;
    event.modify = clampModify(parts[1]);
    event.callfunction = parts[2];
    return true;
  }
  return false;
}

// ---- tree access ----

PTDom TDom::parentInTree() const { return g_domTree.ParentForDomInTree(FTreeNodeIndex); }

TDom TDom::parentInSnapshot(bool isFull) const {
  TDom parent = g_domTree.ParentForDomInSnapshot(base.ID, isFull);
  // The root is handed out as an empty element, so a climb that tests notNull ends after the
  // topmost element below the root.
  if (parent.base.ID == kRootDomID) {
    TDom empty;
    empty.initNotAddrData();
    return empty;
  }
  return parent;
}

std::vector<int32_t> TDom::childArray(uint64_t AHandle) const {
  return g_domTree.FDomTree.childArrayInTree(FTreeNodeIndex, AHandle);
}

std::vector<TDom> TDom::childSnapshotArray() const {
  if (isNull()) return {};
  return g_domTree.childDomsInSnapshot(base.ID);
}

int32_t TDom::childCount() const {
  // A standard exception from the tree is turned into 0, so a caller cannot tell a failed lookup
  // from an element without children.
  try {
    return g_domTree.FDomTree.childCount(FTreeNodeIndex);
  } catch (const std::exception&) {
    return 0;
  }
}

// ---- mouse tests ----

bool TDom::hasMouseResponse() const {
  if (isNull()) return false;
  const std::string label = asciiLowerCase(base.LabelName);
  if (label == "input" || label == "excel" || label == "button" || label == "list" || label == "timeline")
    return true;
  // Events are read from the joined text, which a live element leaves empty after init; the test
  // is therefore meant for flat copies.
  TDomEvent e;
  for (const char* name : kMouseEvents)
    if (getDomEventInSnapshot(name, e)) return true;
  return drawStyle.FCursor == -21 || drawStyle.FCursor == -4;
}

// Starts with the element itself, so the nearest element with FMouseDrag set is found, and gives
// an empty element when there is none.
TDom TDom::findDomInMeAndParentIsMouseDrag() const {
  TDom empty;
  empty.initNotAddrData();
  if (isNull()) return empty;
  TDom cur = *this;
  for (int step = 0; step < kWalkLimit && cur.notNull(); ++step) {
    if (cur.drawStyle.FMouseDrag) return cur;
    cur = cur.parentInSnapshot(true);
  }
  return empty;
}

// Dragging is allowed when nothing between this element and the draggable one reacts to the mouse.
// From plain text directly inside a draggable div the div is returned; if a button lies between
// them, the result is empty.
TDom TDom::allowMouseDragFromHere() const {
  TDom empty;
  empty.initNotAddrData();
  if (isNull()) return empty;
  TDom drag = findDomInMeAndParentIsMouseDrag();
  if (drag.isNull()) return empty;
  TDom cur = *this;
  for (int step = 0; step < kWalkLimit && cur.notNull(); ++step) {
    // Tested before the mouse response, so a draggable element that has a click event of its own
    // can still be dragged.
    if (cur.base.ID == drag.base.ID) return drag;
    if (cur.hasMouseResponse()) return empty;
    cur = cur.parentInSnapshot(true);
  }
  return empty;
}

// ---- developer texts ----

std::string TDom::asDomString(int32_t level) const {
  // Indents by eight blanks per level, so level 2 gives 16; a negative level counts as 0 and
  // cannot turn into a huge size.
  std::string s(size_t(std::max(0, level)) * 8, ' ');
  s += "<" + (base.LabelName.empty() ? std::string("html") : base.LabelName);
  if (!base.ID.empty()) s += " id=\"" + base.ID + "\"";
  if (!base.Name.empty()) s += " name=\"" + base.Name + "\"";
  return s + ">";
}

std::string TDom::asDomParamString() const {
  return "当前DOM【" + base.ID + "】的样式浏览：\r\n----------代码原始样式----------\r\n"
         "----------计算后的样式值----------\r\n" + drawStyle.asString();
}

void TDom::asLogString(std::string_view header) {
  // Skips elements other than divs, and divs whose ID starts with the generated mark.
  if (base.LabelName != "div" || base.ID.rfind(kGeneratedDomIDMark, 0) == 0 || base.ID == "xxx") return;
  // A trace of every div built or drawn: at the default level it filled the log by many MB
  // an hour, so it is written only when the level is raised.
  if (LogLevel.load(std::memory_order_relaxed) < 3) return;
  // Appended piece by piece into a kept buffer (taken out while in use, so a log sink
  // that writes such a line itself gets its own).
  thread_local std::string kept;
  std::string s = std::move(kept);
  // Replaces the line left in the buffer by the previous call and can reuse its storage.
  s.assign(header);
  s.append("<").append(base.LabelName).append(" id=\"").append(base.ID);
  s.append("\">--------------------\r\n        代码样式 style=");
  for (int32_t i = 0, n = code_style.size(); i < n; ++i)
    if (PTStyle st = code_style.at(i)) s.append(st->key).append(":").append(st->code_value).append("; ");
  s += "\r\n        运行时样式 style=";
  for (int32_t i = 0, n = curStyle.size(); i < n; ++i)
    if (PTStyle st = curStyle.at(i)) s.append(st->key).append(":").append(st->code_value).append("; ");
  s += "\r\n        class类名 =";
  for (int32_t i = 0, n = classNames.size(); i < n; ++i) s.append(classNames.at(i)).append(", ");
  s.append("\r\n        运行时属性 =FShowArea=").append(drawStyle.FShowArea.asString());
  s.append("; \r\n    </").append(base.LabelName).append("\">--------------------");
  WriteLog(s, "样式", 3);
  kept = std::move(s);
}

std::string TDom::asConsoleString(bool isSnapshot) {
  std::string s = "<" + base.LabelName + "  id=\"" + base.ID + "\"";
  const bool input = base.LabelName == "input";
  const std::string value =
      " value=\"" + base.FInputValue + "\"  ids=\"" + base.FInputValueComboboxListItemIDs + "\"";
  if (isSnapshot) {
    // Asks the tree directly because parentInSnapshot would turn the root into an empty element,
    // and a child of the root would then be shown as having no parent.
    const TDom parent = g_domTree.ParentForDomInSnapshot(base.ID, true);
    if (input) s += value;
    if (parent.notNull())
      s += " [parentDOM:<" + parent.base.LabelName + " id=\"" + parent.base.ID + "\">] ";
    else
      s += " [parentDOM: 无] ";
  } else {
    // The live form gives the node index and, for inputs, the record's address, which tell apart
    // records that carry the same ID.
    s += " [treenodeindex:" + std::to_string(FTreeNodeIndex) + "] ";
    if (input)
      s += value + "   [Index:" + std::to_string(FTreeNodeIndex) + ",Addr" +
           std::to_string(reinterpret_cast<uintptr_t>(this)) + "]";
    s += "  display:" + getStyleInTree("display", "", false) + "  area:" + drawStyle.FShowArea.asString();
    if (base.LabelName == "div") s += "  htmltext=" + htmltext;
  }
  return s + "></" + base.LabelName + ">";
}
