/*
 * Moves the settings between the INI file, the global record and the process-wide switches.
 * Reading parses the file once, gives each absent key its default, corrects the window geometry
 * and then passes the switch values to their setters. Saving loads the file afresh and sets the
 * record's keys in that text before replacing the file, so keys it does not know survive. Both
 * directions share one loader that tells an absent file from an unreadable one: reading falls back
 * to defaults for either, while saving stops at the second.
 */
#include "runtime/settings.h"

#include "runtime/file_replace.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "runtime/file_read.h"
#include "runtime/ini_text.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/rounding.h"
#include "runtime/switches.h"
#include "runtime/workspace.h"

TConfigIniold ConfigIniData;

namespace {
// 4 MiB, or 4,194,304 bytes.
constexpr std::size_t kMaxFileBytes = 4u << 20;  // a settings file is a few hundred bytes

// The file's bytes (empty when there is none); nullopt when it exists but cannot be read
// or is far too large.
std::optional<std::string> readSettingsBytes(const std::string& path) {
  std::string bytes;
  const TFileReadResult r = ReadFileBytes(path, bytes, kMaxFileBytes);
  if (r.ok()) return bytes;
  // Only ENOENT counts as "no file yet", which lets a first save create one. Any other failure
  // must stay distinct, or save would start from empty text and drop the existing keys.
  if (r.status == frs_cannot_open && r.error == ENOENT) return std::string();
  return std::nullopt;
}

int32_t readInt(const TIniText& ini, std::string_view section, std::string_view key, int32_t def) {
  return ini.readInt(section, key, def);
}

std::string readText(const TIniText& ini, std::string_view section, std::string_view key, std::string def) {
  auto v = ini.get(section, key);
  // The default applies only when get returns no value; an empty string it does return is kept.
  return v ? std::move(*v) : def;
}

}  // namespace

std::string SettingsFilePath() { return WorkspaceFolder() + "setup.data"; }

void TConfigIniold::read(int32_t screenWidth, int32_t screenHeight) {
  const std::optional<std::string> bytes = readSettingsBytes(SettingsFilePath());
  // An unreadable file is parsed as empty text, so every key below takes its default.
  const TIniText ini(bytes ? *bytes : std::string());

  formWidth = readInt(ini, "app", "formWidth", 0);
  formHeight = readInt(ini, "app", "formHeight", 0);
  formLeft = readInt(ini, "app", "formLeft", 0);
  formTop = readInt(ini, "app", "formTop", 0);
  const auto sw = static_cast<double>(screenWidth), sh = static_cast<double>(screenHeight);
  // Both sides must be at least 301 and no larger than the screen. If one fails, both are
  // replaced, so a stored width is never paired with a computed height.
  const bool fits = formWidth > 300 && formHeight > 300 && formWidth <= screenWidth && formHeight <= screenHeight;
  if (!fits) {
    // Worked out in double, so the multiplication by 7 cannot overflow an int32_t. A 1920 x 1080
    // screen gives 1344 x 756.
    formWidth = RoundToInt32(sw * 7 / 10);
    formHeight = RoundToInt32(sh * 7 / 10);
  }
  // The sums are 64-bit because the stored position can be any int32_t and adding the size could
  // overflow. A replaced size also discards the stored position, which belonged to the old size.
  if (!fits || static_cast<int64_t>(formLeft) + formWidth > screenWidth ||
      static_cast<int64_t>(formTop) + formHeight > screenHeight) {
    // Centres the window: 1344 x 756 on 1920 x 1080 lands at left 288, top 162.
    formLeft = RoundToInt32((sw - formWidth) / 2);
    formTop = RoundToInt32((sh - formHeight) / 2);
  }

  // save writes this key but it is not read back, so the console starts hidden whatever the file
  // says.
  console_show = false;
  console_width = readInt(ini, "app", "console_width", 0);
  // A lower bound only: an absent key reads as 0 and becomes 300, while a large width is kept.
  if (console_width <= 300) console_width = 300;
  console_wordwrap = readInt(ini, "app", "console_wordwrap", 0) != 0;

  split_htmlvcl_w = readInt(ini, "split", "htmlvcl_w", 0);
  split_net_tab_h = readInt(ini, "split", "net_tab_h", 0);
  split_func_list_h = readInt(ini, "split", "func_list_h", 0);
  split_dom_param_h = readInt(ini, "split", "dom_param_h", 0);
  split_allvcl_h = readInt(ini, "split", "allvcl_h", 0);
  split_tv_data_w = readInt(ini, "split", "tv_data_w", 0);
  split_tv_business_w = readInt(ini, "split", "tv_business_w", 0);
  split_tv_data2_h = readInt(ini, "split", "tv_data2_h", 0);

  app_background_color = readText(ini, "app", "app_background_color", "#d4e3fc");
  excel_open_dir = readText(ini, "app", "excel_open_dir", "");
  excel_save_dir = readText(ini, "app", "excel_save_dir", "");
  remember_login = readInt(ini, "app", "remember_login", 0);
  account = readText(ini, "app", "account", "");
  password = readText(ini, "app", "password", "");

  // Limited to 0 or 1, so a stored 5 becomes 1 and -3 becomes 0; save then writes the limited
  // value.
  tls_enabled = std::clamp(readInt(ini, "tls", "enabled", 0), 0, 1);
  // Blanks around the value are cut off here, so the record and a later save hold the trimmed
  // text.
  tls_pin = std::string(TrimBlanks(readText(ini, "tls", "pin", "")));
  tls_server_name = std::string(TrimBlanks(readText(ini, "tls", "server_name", "")));

  // The switches default to 1, so a file without a [compact] section passes 1 to each setter. The
  // record keeps no copy of them, which is why save leaves these keys alone.
  setM7aEnabled(readInt(ini, "compact", "m7a_enable", 1));
  setM7bEnabled(readInt(ini, "compact", "m7b_enable", 1));
  setM8Enabled(readInt(ini, "compact", "m8_enable", 1));
  setM9Enabled(readInt(ini, "compact", "m9_enable", 1));
  setM10Enabled(readInt(ini, "compact", "m10_enable", 1));
  setM1Enabled(readInt(ini, "compact", "m1_enable", 1));
  setM3aEnabled(readInt(ini, "compact", "m3a_enable", 1));
  setM6Enabled(readInt(ini, "compact", "m6_enable", 1));
  setLz4Enabled(readInt(ini, "compact", "lz4_enable", 1));
  setM5Enabled(readInt(ini, "compact", "m5_enable", 1));
  setM3bEnabled(readInt(ini, "compact", "m3b_enable", 1));
  setM2Enabled(readInt(ini, "compact", "m2_enable", 1));

  // Level 3 and above let the log carry book contents (see log_privacy.h); read, never written.
  LogLevel.store(static_cast<uint8_t>(std::clamp(readInt(ini, "log", "level", 2), 0, 255)), std::memory_order_relaxed);

  seller_id = 0;
}

bool TConfigIniold::save() const {
  const std::string path = SettingsFilePath();
  // Logs the reason and returns false, so each failing path in save is a single return.
  auto refuse = [](const std::string& why) {
    WriteLog("保存设置失败 " + why, "ERROR", 2);
    return false;
  };
  // Comes before the file is read and replaced, since on a first run the workspace folder may not
  // exist yet.
  ForceDirectories(WorkspaceFolder());
  // A file that exists but cannot be read is not overwritten: its other keys would be lost.
  const std::optional<std::string> bytes = readSettingsBytes(path);
  if (!bytes) return refuse("无法读取 " + path);
  // Starts from the file's present contents rather than from empty text; the calls below then
  // change only the keys they name.
  TIniText ini(*bytes);
  auto i = [](int32_t v) { return std::to_string(v); };
  auto b = [](bool v) { return std::string(v ? "1" : "0"); };
  // These are the record's current values, so geometry that read corrected replaces the unusable
  // numbers in the file.
  ini.set("app", "formWidth", i(formWidth));
  ini.set("app", "formHeight", i(formHeight));
  ini.set("app", "formLeft", i(formLeft));
  ini.set("app", "formTop", i(formTop));
  ini.set("app", "console_show", b(console_show));
  ini.set("app", "console_width", i(console_width));
  ini.set("app", "console_wordwrap", b(console_wordwrap));
  ini.set("split", "htmlvcl_w", i(split_htmlvcl_w));
  ini.set("split", "net_tab_h", i(split_net_tab_h));
  ini.set("split", "func_list_h", i(split_func_list_h));
  ini.set("split", "dom_param_h", i(split_dom_param_h));
  ini.set("split", "allvcl_h", i(split_allvcl_h));
  ini.set("split", "tv_data_w", i(split_tv_data_w));
  ini.set("split", "tv_business_w", i(split_tv_business_w));
  ini.set("split", "tv_data2_h", i(split_tv_data2_h));
  ini.set("app", "app_background_color", app_background_color);
  ini.set("app", "excel_open_dir", excel_open_dir);
  ini.set("app", "excel_save_dir", excel_save_dir);
  ini.set("app", "remember_login", i(remember_login));
  ini.set("app", "account", account);
  ini.set("app", "password", password);
  ini.set("tls", "enabled", i(tls_enabled));
  ini.set("tls", "pin", tls_pin);
  ini.set("tls", "server_name", tls_server_name);
  // Mode 0600: the file holds the remembered account and password.
  const std::string err = ReplaceFileDurably(path, ini.text());
  // An empty error text means the replacement succeeded; otherwise it is logged together with the
  // path.
  return err.empty() ? true : refuse(path + " " + err);
}
