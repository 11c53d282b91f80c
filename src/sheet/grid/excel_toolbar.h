#pragma once
// The grid's top toolbar: button records, the groups they are drawn in, the built-in
// buttons, and the two seams the toolbar needs from the windowing side (the installed font
// families and the colour panel). No Qt here: the drawing library fills both seams.
//
// Groups are held by value in TExcel::FToolButton; a group's `buttons` array is shared by
// every copy of the group until one copy changes its count or capacity. A button's value is changed
// through a group copy without writing the group back (the shared storage carries it); an
// added button needs the write-back.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vek_array.h"
#include "page/model/value_types.h"

enum TTopToolButtonSize : uint8_t { ttbs_small, ttbs_big };
enum TTopToolButtonStyle : uint8_t {
  ttbs_ico, ttbs_icocheck, ttbs_editcombobox, ttbs_combobox, ttbs_check, ttbs_ico_onoff, ttbs_radio, ttbs_color
};
// Stored for a size or style name that names no value; readers treat it as the first value.
constexpr uint8_t kToolEnumUnknown = 255;

struct TTopToolButtonChild {
  std::string id;
  std::string ico;
  int32_t icosize = 0;
  std::string text;
  bool isSplit = false;
  std::string js;
};

struct TTopToolButtonIco {
  int32_t groupID = 0;
  std::string ID;
  std::string ico;
  int32_t icosize = 16;
  std::string text;
  uint8_t textLayout = dl_right;   // TDomLayout
  uint8_t size = ttbs_small;       // TTopToolButtonSize, or kToolEnumUnknown
  std::string hint;
  uint8_t buttonstyle = ttbs_ico;  // TTopToolButtonStyle, or kToolEnumUnknown
  std::vector<TTopToolButtonChild> child;
  std::string js;
  bool enable = true;
  bool arrow = false;
  std::string value;
  std::string onffIds;
  int32_t fixedwidth = 0;

  void clear() { *this = TTopToolButtonIco(); }
  TTopToolButtonSize sizeValue() const { return size == ttbs_big ? ttbs_big : ttbs_small; }
  TTopToolButtonStyle styleValue() const {
    return buttonstyle <= ttbs_color ? TTopToolButtonStyle(buttonstyle) : ttbs_ico;
  }
};

struct TTopToolButtonGroup {
  int32_t GID = 0;
  TVekArray<TTopToolButtonIco> buttons;
  // Pixels: big buttons 60 each plus the first of the two rows of small buttons.
  int32_t accountWidth();
};

extern template class TVekArray<TTopToolButtonIco>;
extern template class TVekArray<TTopToolButtonGroup>;

// ---- the built-in buttons ----
// A copy of the default button of that lower-case name; false for a name that has none.
bool defaultTopToolButton(const std::string& name, TTopToolButtonIco& button);
// The font sizes of the "fontsize" button.
const std::vector<std::string>& toolFontSizes();
// The description text split into buttons in text order (custom ones with every key read,
// built-in ones by name; unknown names skipped). Buttons with groupID < 1 are kept here.
std::vector<TTopToolButtonIco> parseTopToolButtons(const std::string& buttonstr);
// Width of a small button: 10 + fixed width, or icon/check room + caption + arrow.
int32_t topToolButtonWidth(const TTopToolButtonIco& button);

// ---- the display lists of the two list buttons ----
// Rotate left by 5, exclusive-or each UTF-16 code unit of the UTF-8 name.
int32_t fontNameHash(const std::string& name);
// JSON arrays of {"id":..,"text":..} objects, compact.
std::string fontSizeListText(const std::vector<std::string>& sizes);
std::string fontNameListText(const std::vector<std::string>& families);

// ---- seams filled by the drawing library ----
// The installed font families in the system's order; empty while nothing is installed.
extern std::function<std::vector<std::string>()> g_excelFontFamilies;

// The grid's colour panel, a widget of the main window. Called on the main thread only.
class TExcelColorPanel {
 public:
  virtual ~TExcelColorPanel() = default;
  virtual void place(int32_t x, int32_t y) = 0;
  virtual void setVisible(bool v) = 0;
  virtual void bringToFront() = 0;
  virtual std::string hint() = 0;
  virtual void setHint(const std::string& hint) = 0;
  virtual TAlphaColor color() = 0;
  virtual void setColor(TAlphaColor color) = 0;
  // Mouse hooks of the page host: picks go to onPick while hooked.
  virtual void hook(std::function<void()> onPick) = 0;
  virtual void unhook() = 0;
  // Change and click events of the widget itself.
  std::function<void()> onChange, onClick;
};
// Makes a hidden panel of w x h at (x, y) over the page surface; null while there is no
// surface. Unset: no panel, and the colour arrows do nothing.
extern std::function<std::unique_ptr<TExcelColorPanel>(int32_t x, int32_t y, int32_t w, int32_t h)>
    g_excelColorPanelFactory;
