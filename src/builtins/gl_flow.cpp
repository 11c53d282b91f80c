// Plug-in data to and from the general ledger: one blocking named call per built-in.
#include <nlohmann/json.hpp>
#include <string>

#include "net/plus_pages.h"
#include "page/host/html_host.h"
#include "runtime/log.h"
#include "builtins/builtin_groups.h"
#include "builtins/server_seam.h"

namespace {
// Sends one script call to the general ledger and holds the script until the reply is there. Each
// built-in joins its three arguments into a query, and glFlowCall adds the shared parameters,
// waits and reads the JSON reply. The error text alone decides the outcome: when it is empty the
// data becomes the script's answer, otherwise it is shown and logged and the result stays
// untouched.
constexpr int32_t kFlowToastSeconds = 4;
constexpr uint8_t kErrorToast = 2;

void glFlowToast(const std::string& text) {
  if (THtml* host = g_html.load()) host->AddOneToast(text, kErrorToast, kFlowToastSeconds);
}

// The reply's "data" on success; else error holds the text to show.
std::string glFlowCall(const std::string& call, const std::string& ownQuery, std::string& error) {
  // Callers test only error, so it must start empty. The returned text cannot signal failure,
  // since a success without data is empty too.
  error.clear();
  std::string query = builtinServerQueryParams() + "&" + ownQuery;
  if (THtml* host = g_html.load()) appendPlusHostParams(call, host->getCurHtmlName(), query);
  int32_t code = 0;
  const std::string reply = builtinAjaxWait(call, query, code);
  if (reply.empty()) {
    error = "总账没有返回";
    return {};
  }
  // The last argument turns exceptions off: bad JSON comes back as a discarded value.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(reply, nullptr, false);
  if (j.is_discarded()) {
    error = "总账返回无法识别";
    return {};
  }
  int64_t status = 0;
  if (j.is_object() && j.contains("code")) {
    // The code may be a number or text, so 200 and "200" both succeed. Any other type leaves
    // status at 0, which counts as a refusal.
    const auto& c = j["code"];
    if (c.is_number_integer()) status = c.get<int64_t>();
    else if (c.is_string()) status = std::atoll(c.get<std::string>().c_str());
  }
  if (status == 200) {
    if (!j.contains("data") || j["data"].is_null()) return {};
    // A string is returned without its JSON quotes; an object such as {"no":7} is returned as JSON
    // text.
    return j["data"].is_string() ? j["data"].get<std::string>() : j["data"].dump();
  }
  if (j.is_object() && j.contains("msg") && j["msg"].is_string()) error = j["msg"].get<std::string>();
  // A refusal must never leave error empty, or the callers would take it for a success.
  if (error.empty()) error = "总账拒绝";
  return {};
}

void glInflow(std::string& result, TFunction* func, const std::string& text) {
  const std::vector<std::string> a = builtinArgs(func, text);
  if (a.size() < 3) {
    glFlowToast("glInflow 需要插件编码、业务键、紧凑数据");
    return;
  }
  std::string error;
  const std::string data =
      glFlowCall("AcDocument\\glInflow", "plugin=" + a[0] + "&bizkey=" + a[1] + "&body=" + a[2], error);
  if (!error.empty()) {
    glFlowToast(error);
    WriteLog("glInflow " + error, "glflow", 2);
    return;
  }
  WriteLog("glInflow no=" + data, "glflow", 2);
  result = data;
}

void glOutflow(std::string& result, TFunction* func, const std::string& text) {
  const std::vector<std::string> a = builtinArgs(func, text);
  if (a.size() < 3) {
    glFlowToast("glOutflow 需要插件编码、查询名、键");
    return;
  }
  std::string error;
  const std::string data =
      glFlowCall("AcDocument\\glOutflow", "plugin=" + a[0] + "&query=" + a[1] + "&qkey=" + a[2], error);
  if (!error.empty()) {
    glFlowToast(error);
    WriteLog("glOutflow " + error, "glflow", 2);
    return;
  }
  WriteLog("glOutflow " + a[1] + "=" + data, "glflow", 2);
  result = data;
}
}  // namespace

std::vector<TBuiltinEntry> glFlowBuiltins() {
  return {{fn_glInflow, &glInflow}, {fn_glOutflow, &glOutflow}};
}
