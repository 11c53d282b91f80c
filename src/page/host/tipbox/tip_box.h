#pragma once
// Tip boxes: the notices built into the program that the user must accept, and whether the
// user accepted one under the current client version ("tipbox.ini" in the workspace
// folder). Any thread; the file functions share one lock and the table is constant.
#include <cstdint>
#include <functional>
#include <string>

// The client version the flags are kept under (the main window caption shows the same).
inline constexpr const char* kTipBoxClientVersion = "1.0.0.33";
inline constexpr int32_t tipBoxCount = 2;

struct TTipBoxItem {
  std::string id;
  std::string title;
  std::string content;  // lines separated by CR LF
  std::string okText = "我知道了";
  std::string cancelText;             // empty: no decline button
  std::string cancelAction = "none";  // "exitapp", "closepage" or "none"
  bool rePrompt = false;              // asked again after every client version change
  bool enabled = true;
  bool needCheck = false;  // a must-read check box gates the accept button
  std::string checkText = "我已经完整阅读提示，明白了责任申明";

  void init() { *this = TTipBoxItem(); }
  // Trims the texts, fills empty captions with their defaults and reduces cancelAction to
  // "exitapp", "closepage" or "none".
  void normalize();
  // The built-in tip of an index (not normalised); any other index gives the default tip.
  static TTipBoxItem byIndex(int32_t index);
  // The tip of an id (trimmed, case ignored); the default tip (empty id) when none.
  static TTipBoxItem byId(const std::string& id);
};

// Index of the tip of that id; -1 for an empty id or one that is not in the table.
int32_t tipBoxIndexOf(const std::string& id);

// These three migrate an older "tipbox.ini" first (once per process) and throw
// std::runtime_error when the file cannot be read or saved.
// A known, enabled tip not accepted under the current version.
bool needShowTipBox(const std::string& id);
// True for an id that is not in the table.
bool isTipBoxSeen(const std::string& id);
// Records the acceptance of a known tip; nothing for another id or without a workspace.
void markTipBoxSeen(const std::string& id);

std::string getTipBoxTitle(const std::string& id);
// The content with every line break (CR LF, CR, LF) as "<br>".
std::string getTipBoxContent(const std::string& id);
std::string getTipBoxOkText(const std::string& id);
std::string getTipBoxCancelText(const std::string& id);
std::string getTipBoxCancelAction(const std::string& id);

// The file's full path; empty when there is no workspace folder.
std::string tipBoxIniPath();
// Whether the key id is accepted in the current version's section; reads without the lock
// (the file is always replaced whole).
bool readTipBoxSeen(const std::string& id);

// Test seams: the folder the file lives in (an empty answer: no workspace; empty function:
// the workspace folder), and forgetting that this process migrated the file.
void SetTipBoxFolderForTest(std::function<std::string()> folder);
void ResetTipBoxMigrationForTest();
