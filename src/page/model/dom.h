#pragma once
// TDom: one element of a drawn page. A live record (in the element tree) owns five
// holders of pooled records; a flat copy (a TDom value from the snapshot) carries
// those parts as text in FAddrSnapshotData instead. Copying a TDom in C++ is a flat
// copy: pooled holders are neither copied nor shared (see TPooledHolder); only
// `assigned` copies pooled parts, into fresh pooled records.
//
// Live records are changed on the draw thread only; other threads read and patch the
// snapshot (TDomTree).
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "page/model/common_enum.h"
#include "page/model/div_text.h"
#include "page/model/dom_datetime.h"
#include "page/model/dom_style.h"
#include "page/model/pooled_holder.h"
#include "page/model/record_pools.h"

inline constexpr const char* kRootDomID = "_ROOT_B_";
inline constexpr const char* kGeneratedDomIDMark = "___domid_";

// Not empty and not generated ("___domid_" marks generated ids).
bool isUserDomID(std::string_view id);

struct TScrollerInfo {
  int32_t FList_ScorllerY = 0;
  int32_t FList_ShowBeginRow = 0;

  std::string asString() const;
  bool operator==(const TScrollerInfo&) const = default;
};

struct TDomBase {
  std::string LabelName;
  std::string ID;
  std::string Name;
  std::string FInputValue;
  std::string FInputValueComboboxListItemIDs;
  TInputDataType FInputDataType = dt_text;
  TScrollerInfo FScrollerInfo;

  void init() { *this = TDomBase(); }
  bool operator==(const TDomBase&) const = default;
};

// The separator-escaped text form of a flat copy's pooled parts. Entries are joined
// by entrySep, the parts of an entry by partSep; a separator or "\" inside a part is
// preceded by "\", so a part holding neither comes out unchanged. Every reader of
// FDomEvent (entries ",", parts "|") and FCurStyle (";" and ":") splits with
// snapshotTextSplit.
std::string snapshotTextJoin(const std::vector<std::vector<std::string>>& entries, char entrySep, char partSep);
std::vector<std::vector<std::string>> snapshotTextSplit(std::string_view text, char entrySep, char partSep);

struct TDom;
using PTDom = TDom*;
struct TListItemInfo;
struct TListItemInfoList;

struct TAddrSnapshotData {
  std::string FDomEvent;   // name|modify|callfunction, entries joined by ","
  std::string FCurStyle;   // key:code_value, entries joined by ";"
  std::string FClassNames;  // trimmed, joined by one blank
  std::string FChartOption;
  std::string FChartState;

  void init() { *this = TAddrSnapshotData(); }
  void assigned(PTDom v);
  // True when assigned(v) would leave this record as it is; builds nothing.
  bool sameAs(PTDom v) const;
  bool operator==(const TAddrSnapshotData&) const = default;
};

struct TDom {
  TDomBase base;
  std::string vforID, vforPID, bindKey, bindDynClass, bindDynStyleKeys;
  bool bindOnceFrozen = false;
  std::string bindTplDisplay, bindVModelPath;
  bool bindVModelTrim = false, bindVModelNumber = false;
  uintptr_t bindVModelNode = 0;
  uint32_t bindVModelGen = 0;
  std::string ParentID;
  std::string htmltext;
  std::string chartOption, chartState;
  TDivTextCodeShow textShow;
  TPooledHolder<PTDomEvent> domEvent;
  TPooledHolder<std::string> classNames;
  TPooledHolder<PTStyle> code_style;
  TPooledHolder<PTStyle> curStyle;
  TDomStyle drawStyle;
  bool reCheckDom = false;
  TDomDateTime FInputDateValue;
  bool mouseMoveNeedRepaint = false;
  bool DC = false;
  std::string FHint;
  std::vector<std::string> FImages;
  int32_t FImageIndex = 0;
  uint64_t FImageLastTick = 0;
  TAddrSnapshotData FAddrSnapshotData;
  int32_t FTreeNodeIndex = -1;

  // ---- reset and copy ----
  void Initialize();  // the five holders of a live record
  void Finalize();    // after init has handed every pooled record back
  void initNotAddrData();
  void init();
  void clearDomEvent();
  void clearCodeStyle();
  void clearCurStyle();
  void assigned(const TDom* dom, bool isSnapshotCopy);
  // True when assigned(&dom, true) would change none of the fields it copies (htmltext
  // only counted withText); FFlex_FirstCol, which it keeps, does not count.
  bool sameCopiedFields(const TDom& dom, bool withText) const;
  // The log lines a copy of `from` by assigned writes.
  static void logCopyOf(const TDom& from);
  // The snapshot's copy of a live element: a fresh TDom given assigned(&live, true) and
  // its pooled parts as text (FAddrSnapshotData.assigned(&live)).
  static TDom flatCopyOf(TDom& live);
  void copyFromSnapshotData(const TDom& dom);

  // ---- pooled parts of a live record ----
  void addDomEvent(std::string_view name, uint8_t modify, std::string_view callfunction);
  void addClassName(std::string_view name);
  // Appends a style entry (key trimmed and lower-cased) to code_style or curStyle.
  void addCodeStyle(std::string_view key, std::string_view value);
  void addCurStyle(std::string_view key, std::string_view value);

  // ---- events of flat copies ----
  bool getDomEventInSnapshot(std::string_view eventName, TDomEvent& event) const;
  bool getEventInSnapshotTDom(std::string_view eventname, TDomEvent& event) const;

  // ---- tree access ----
  PTDom parentInTree() const;
  TDom parentInSnapshot(bool isFull) const;
  std::vector<int32_t> childArray(uint64_t AHandle) const;
  std::vector<TDom> childSnapshotArray() const;
  int32_t childCount() const;
  bool isNull() const { return base.ID.empty(); }
  bool notNull() const { return !base.ID.empty(); }

  // ---- mouse tests on flat copies ----
  bool hasMouseResponse() const;
  TDom findDomInMeAndParentIsMouseDrag() const;
  TDom allowMouseDragFromHere() const;

  // ---- developer texts ----
  std::string asDomString(int32_t level) const;
  std::string asDomParamString() const;
  void asLogString(std::string_view header);
  std::string asConsoleString(bool isSnapshot);

  // ---- style lookup on live records ----
  bool getStyleInTree(std::string_view key, std::string& value, std::string_view defaultValue,
                      bool useParentParam);
  std::string getStyleInTree(std::string_view key, std::string_view defaultValue, bool useParentParam);
  bool getCurStyle(std::string_view styleName, PTStyle& style);
  void codeStyle2CurStyle();
  PTDom findDomInMeAndParentHaveOneSetStyle(std::string_view styleName);
  void asFontStyle(TDomStyleFont& fontstyle);
  bool asFontItalic();
  PTDom getPreviousRelativeBrother(bool checkDisplay);
  PTDom getPreviousFlexeBrother();
  bool isLastFlex();

  // ---- rich text ----
  // Lays htmltext (plain text, span runs and "<br>") out into textShow, word-wrapped to
  // the work area's width; only for "div" and "bubble", others keep their lines.
  void aaccountHtmlText();
  // The same layout at `width` into `lines` (emptied first; their lines come from the
  // pools), whatever the tag; textShow is not touched.
  void layoutHtmlTextInto(TDivTextCodeShow& lines, float width);

  // ---- values and display lists (live records, draw thread: getShowText and the setters
  // write into the element) ----
  // Always lower-case.
  std::string asListKey();
  TListItemInfoList* listOfDom();  // the display list under asListKey; null for none
  std::string getHtmlText(bool onlyText) const;
  // The text an input shows; rewrites FInputValue of integer and float inputs and of a
  // single-select combobox that holds an item id.
  std::string getShowText();
  // Placeholders "[name]" filled from a JSON object, a list item or a JSON text; every
  // inserted value is passed over, and a "[" without "]" ends the filling. The empty text
  // when no placeholder gave a value.
  std::string getformatText(std::string_view format, const nlohmann::ordered_json* jo);
  std::string getformatText(std::string_view format, const TListItemInfo* item);
  std::string getformatText(std::string_view format, const std::string& jsonstr);
  std::string getFullTextInListItem(int32_t id);
  void getFListItemNeedShowItem();
  void accountListStyle(std::string_view logstr);
  TListItemInfo* findItemListNodeByIdInLink(int32_t ID, bool isAllList);
  void listItemExcepandByID(int32_t ID);
  void listItemCheckByID(int32_t ID);
  void listItemCheckAll(bool checkAll);
  bool needHideEmptyCombobox();
  bool assignedDateTime(std::string_view v);
  void setInputComboboxValueByID(int32_t id);
};
