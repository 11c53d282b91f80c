// The console's "网络" tab: entries for calls and pushes, coloured by the reply code, and
// the request and reply texts of a clicked entry.
#include <QPlainTextEdit>

#include <cstdlib>

#include "app/window/main_window.h"
#include "app/window/net_log.h"
#include "net/ajax.h"
#include "runtime/log_privacy.h"
#include "runtime/main_thread.h"

namespace {
constexpr uint32_t kTitleColor = 0xAA333333;
constexpr uint32_t kPendingColor = 0xAA444444;
constexpr uint32_t kGoodColor = 0xFF008000;
constexpr uint32_t kBadColor = 0xFFFF0000;
constexpr uint32_t kPushColor = 0xFF0000FF;
}  // namespace

// Off the main thread the call returns at once, because the log model may be touched only there.
// The row is named after the decimal ref: ref 17 is listed as "netListBoxItem_17", the name that
// netReplyReceived looks up later.
void TForm1::netRequestPosted(const TAjaxMessage& message) {
  if (!IsMainThread()) return;
  TNetLogEntry entry;
  entry.Title = message.control;
  entry.TitleColor = kTitleColor;
  // A message that already carries a backTick shows its code and time at once; otherwise the
  // waiting text stands until the reply replaces it.
  entry.Detail = message.backTick != 0 ? netLogDetailText(message) : "请求中...";
  entry.DetailColor = kPendingColor;
  FNetLog->Append(std::to_string(message.ref), std::move(entry));
}

void TForm1::netReplyReceived(const TAjaxMessage& message) {
  if (!IsMainThread()) return;
  const int row = FNetLog->FindRow("netListBoxItem_" + std::to_string(message.ref));
  if (row >= 0) {
    // Codes 200 and 201 count as success; every other code turns both title and detail red.
    const uint32_t color = message.code == 200 || message.code == 201 ? kGoodColor : kBadColor;
    const std::string detail = netLogDetailText(message);
    FNetLog->Update(row, [&](TNetLogEntry& e) {
      e.Detail = detail;
      e.DetailColor = color;
      e.TitleColor = color;
    });
    return;
  }
  // A push, or the reply to a call sent before the log was installed.
  const std::string reference = "F" + std::to_string(std::llabs(static_cast<long long>(message.ref)));
  TNetLogEntry entry;
  // The "F" marks a negative ref: -5 is listed as "F5", and netLogHintReference turns that back
  // into -5.
  entry.ItemText = message.serverindex == nsw_menulist ? "OnMenuList" : reference;
  entry.ItemColor = kPushColor;
  entry.Title = message.control;
  entry.TitleColor = kTitleColor;
  entry.Detail = "接收";
  entry.DetailColor = kPushColor;
  FNetLog->Append(reference, std::move(entry));
}

// Both memos are emptied before the checks, so a row out of range or an entry whose message is no
// longer found leaves them blank instead of showing the previous call.
void TForm1::netListItemClick(int row) {
  netmemopost->clear();
  netmemoback->clear();
  if (row < 0 || row >= FNetLog->rowCount()) return;
  const int32_t ref = netLogHintReference(FNetLog->At(row).Hint);
  TAjaxMessage message;
  // Zero is what an unreadable hint gives, so it is not looked up.
  if (ref == 0 || !getAjaxMessage(ref, message)) return;
  netmemopost->appendPlainText(QString::fromStdString("请求计数：" + std::to_string(message.ref)));
  netmemopost->appendPlainText(QString::fromStdString("请求方法：" + message.control));
  netmemopost->appendPlainText(QString::fromStdString("请求数据：" + message.postData));
  // A login's reply carries the password's digest.
  netmemoback->setPlainText(QString::fromStdString(HideSecretParams(message.msg)));
}
