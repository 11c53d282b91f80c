#pragma once
// Style entries, style classes and the computed style of an element (TDom.drawStyle)
// with its component records. Plain values: copies are independent.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/vek_array.h"
#include "page/model/dom_font.h"
#include "page/model/ico_style.h"
#include "page/model/value_types.h"

// One style entry. Every writer trims and lower-cases `key`.
struct TStyle {
  std::string key;
  std::string code_value;
  double num_value = 0;
  std::string str_value;
  bool canOverLoad = false;

  // In place, field by field: a pooled entry is reset twice per use and keeps its buffers.
  void init() {
    key.clear();
    code_value.clear();
    num_value = 0;
    str_value.clear();
    canOverLoad = false;
  }
  void assigned(const TStyle& v) { *this = v; }
};
using PTStyle = TStyle*;

// One style class of a page; its entries are lent by g_cPool.FPoolStyle.
struct TCssClass {
  std::string name;
  TVekArray<PTStyle> List;

  // Hands every entry back to the style pool (nil slots included) and forgets them.
  void clear();
};
using PTCssClass = TCssClass*;

struct TBorderRadius {
  float topleft = 0, topright = 0, bottomleft = 0, bottomright = 0;

  void asigned(const TBorderRadius& v) { *this = v; }
  bool operator==(const TBorderRadius&) const = default;
  std::string asString() const;
};

struct TDomStyleData {
  float overflow_y_value = 0, overflow_y_maxHeight = 0, overflow_y_maxScrollTop = 0;
  float overflow_x_value = 0, overflow_x_maxWidth = 0, overflow_x_maxScrollLeft = 0;

  void init() { *this = TDomStyleData(); }
  bool operator==(const TDomStyleData&) const = default;
};

struct TListStyle {
  int32_t showItemCount = 0, itemHeight = 0, AllShowItemHeight = 0, itemLineHeight = 0;
  TAlphaColor itemBackgroundColor = 0, itemBackgroundOverColor = 0, itemBackgroundDownColor = 0,
              itemBackgroundCheckColor = 0;
  TAlphaColor itemFontColor = 0, itemFontOverColor = 0, itemFontDownColor = 0, itemFontCheckColor = 0;
  int32_t itemFontSize = 0;
  std::string itemFontName;
  bool itemFontBold = false, itemFontItalic = false, itemFontUnderline = false, itemFontStrikeOut = false;
  bool itemCheckStatus = false;
  bool onlySelectLeaf = true;
  int32_t lefticoSize = 7;
  int32_t excepandIcoSize = 7;
  TDomLayout excepandIcoLayout = dl_right;
  TCursor excepandIcoCursor = 0;
  int32_t curBeginShowItemId = 0;
  int32_t itemPadding = 0;  // kept by init
  std::vector<TCellDimIco> itemButtons;

  void init();
  void assigned(const TListStyle& v);
  bool operator==(const TListStyle&) const = default;
};

struct TButtonStyle {
  TDomIcoStyle ico;
  std::string text;
  int32_t cooltime = 1000;
  bool disabled = false, showLoadding = false, loadding = false;

  void init() { *this = TButtonStyle(); }
  void assigned(const TButtonStyle& v) { *this = v; }
  bool operator==(const TButtonStyle&) const = default;
};

inline constexpr TAlphaColor kInputIcoGrey = 0xFF969696u;  // rgb(150,150,150)
inline constexpr TAlphaColor kPickerWhite = 0xFFFFFFFFu;   // #FFF
inline constexpr TAlphaColor kComboButtonDark = 0xFF333333u;  // #333

struct TInputStyle {
  TDomStyleArea titleArea, editArea;
  std::string title;
  TDomStyleFont titlefont;
  float titleWidth = 0;
  TDomLayout titleLayout = dl_left;
  bool titleOutBorder = false;
  bool showClearIco = false;
  int32_t ClearIcoSize = 13;
  TAlphaColor ClearIcoColor = kInputIcoGrey, ClearIcoOverColor = kInputIcoGrey, ClearIcoDownColor = kInputIcoGrey;
  bool showDataIco = false;
  int32_t DataIcoSize = 13;
  TAlphaColor DataIcoColor = kInputIcoGrey, DataIcoOverColor = kInputIcoGrey, DataIcoDownColor = kInputIcoGrey;
  TDomIcoStyle leftIco;
  std::vector<TDomIcoStyle> otherIco;
  std::string placeholder;
  TDomStyleFont placeholderFont;
  bool itemOnlySelect = false, clickClosePick = false;
  std::string file_filter, file_type;
  bool item_multiple = false, item_only_parent_value = false, onlySelectLeaf = false, comboEmptyHide = false,
       allowNull = false;
  TCursor itemCursor = 0;
  TAlphaColor picker_background_color = kPickerWhite;
  TVEKBorder picker_border;
  TAlphaColor item_background_color = kPickerWhite, item_background_color_over = kPickerWhite,
              item_background_color_check = kPickerWhite, item_background_color_down = kPickerWhite;
  TDomStyleFont item_font;
  float item_height = 25, item_width = 25;
  std::string combobox_button_ico;
  int32_t combobox_button_size = 0;
  TAlphaColor combobox_button_color = kComboButtonDark, combobox_button_over_color = kComboButtonDark,
              combobox_button_down_color = kComboButtonDark;
  TDomLayout combobox_button_align = dl_bottomRight;
  std::string data_format, item_format;
  std::string password_char;  // kept by init
  std::string verify, fieldName;

  void init();
  void assigned(const TInputStyle& v);
  bool operator==(const TInputStyle&) const = default;
};

// The computed style and geometry of an element, filled by the layout pass.
struct TDomStyle {
  std::string FPosition = "relative";
  std::string FDisplay, Fflex;
  std::string FJustify_content = "flex-start";
  std::string FFlex_wrap;       // kept by init
  float FFlex_rowMaxHeight = 0;  // kept by init
  float FFlex_curTop = 0;        // kept by init
  bool FFlex_FirstCol = false;   // kept by init, never copied
  TDomStyleArea FFullArea, FShowArea, FWorkArea;
  TVEKBorder FBorder;
  TBorderRadius FBorderRadius;
  TAlphaColor FBackgroundColor = 0, FBackgroundColorMouseOver = 0, FBackgroundColorMouseDown = 0;
  uint8_t FBackgroundLabelStyle = 0;
  std::string overflow_y, overflow_x;
  bool overflow_x_hide_bar = false;
  int32_t FZIndex = 0;
  bool FMouseDrag = false;
  std::string FMouseDragID;
  TCursor FCursor = 0;
  TDomStyleFont FFont;
  TInputStyle FInput;
  TListStyle FList;  // kept by init
  TButtonStyle FButton;
  bool FLoadingEnabled = false;
  std::string url;
  std::string FFa;  // kept by init
  std::string onOffText = "关闭,开启";
  std::string listItemText;  // kept by init
  std::string transform, FTransformOrigin;
  bool readOnly = false;
  std::string queryField;
  TDomStyleData domdata;
  std::string hint;
  int32_t frame_rate = 200;
  std::string listkey, qr_code;
  std::string FTipTarget, FTipListItem, FTipCell, FTipDir, FTipArrow, FTipButton;
  std::string FBoxShadow;

  void init();
  void assigned(const TDomStyle& v);
  // Every field, FFlex_FirstCol included (assigned keeps the target's).
  bool operator==(const TDomStyle&) const = default;
  // The developer console's listing, full-width colons, lines joined by CR LF.
  std::string asString() const;
};
