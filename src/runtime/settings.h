#pragma once
// The local settings file "setup.data" (INI, UTF-8) in the workspace folder: window
// geometry, console layout, last folders, remembered login, TLS settings, and, read but
// never written, the twelve feature switches of [compact] and the log level ("level" of [log],
// 2 when absent; 3 is the diagnostic level whose lines carry book contents). Read once at
// start-up and written by the main window, both on the main thread.
#include <cstdint>
#include <string>

struct TConfigIniold {
  int32_t formWidth = 0;
  int32_t formLeft = 0;
  int32_t formTop = 0;
  int32_t formHeight = 0;
  bool console_show = false;
  int32_t split_htmlvcl_w = 0;
  int32_t split_net_tab_h = 0;
  int32_t split_func_list_h = 0;
  int32_t split_dom_param_h = 0;
  int32_t split_allvcl_h = 0;
  int32_t split_tv_data_w = 0;
  int32_t split_tv_business_w = 0;
  int32_t split_tv_data2_h = 0;
  int32_t console_width = 0;
  bool console_wordwrap = false;
  std::string app_background_color;
  int32_t seller_id = 0;  // not stored: 0 after every read
  std::string excel_open_dir;
  std::string excel_save_dir;
  int32_t remember_login = 0;
  std::string account;
  std::string password;
  int32_t tls_enabled = 0;
  std::string tls_pin;
  std::string tls_server_name;

  // Fills the record and the switches from the file; a missing or unreadable file gives
  // the defaults. The window is fitted to a screen of the given size.
  void read(int32_t screenWidth, int32_t screenHeight);
  // Writes the record (not the switches) and keeps every other section and key. The file
  // is replaced crash-safely and readable by its owner only. False (and a line on channel
  // "ERROR") when it cannot be written; the old file then stays as it was.
  bool save() const;
};

extern TConfigIniold ConfigIniData;

// Workspace folder + "setup.data".
std::string SettingsFilePath();
