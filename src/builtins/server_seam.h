#pragma once
// The server calls of the built-ins go through this seam so tests can record them and fire
// replies from any thread. Empty entries mean the real call layer. Install before scripts run.
#include <cstdint>
#include <functional>
#include <string>

#include "net/ajax.h"
#include "net/file_records.h"

struct TBuiltinServerSeam {
  std::function<bool(const std::string& control, const std::string& postData, TAjaxPro success, TAjaxPro error,
                     bool markAnswered)>
      ajax;
  // True when the call was sent.
  std::function<bool(const std::string& control, const std::string& postData, const std::string& successFunction,
                     const std::string& errorFunction, uint64_t idSuccess, uint64_t idError)>
      jsAjax;
  std::function<bool()> isClientConnected;
  std::function<std::string()> buildServerQueryParams;
  // The blocking named call: the reply text ("" on time-out), code set as ajaxWait sets it.
  std::function<std::string(const std::string& control, const std::string& postData, int32_t timeoutMs,
                            int32_t& code)>
      ajaxWait;
  int32_t ajaxWaitMs = kAjaxWaitDefaultMs;  // tests shorten it
  // A file by id into the file cache; the callback gets "" when it is written, else the error.
  std::function<void(int32_t fileID, uint8_t isplus, TDownFileByID callback)> downFileFromServerByID;
};

void installBuiltinServerSeam(TBuiltinServerSeam seam);
void resetBuiltinServerSeam();

bool builtinAjax(const std::string& control, const std::string& postData, TAjaxPro success = nullptr,
                 TAjaxPro error = nullptr, bool markAnswered = false);
bool builtinJsAjax(const std::string& control, const std::string& postData, const std::string& successFunction,
                   const std::string& errorFunction, uint64_t idSuccess, uint64_t idError);
bool builtinIsClientConnected();
std::string builtinServerQueryParams();
// Waits up to the seam's ajaxWaitMs for the reply.
std::string builtinAjaxWait(const std::string& control, const std::string& postData, int32_t& code);
void builtinDownFileFromServerByID(int32_t fileID, uint8_t isplus, TDownFileByID callback);
