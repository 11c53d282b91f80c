/*
 * Passes each server call of the built-ins to the replacement held in one process-wide seam, or to
 * the real call layer when that entry is empty. The seam is read again at every call, so an
 * installed or reset entry counts from the next call on. Nothing locks it, so it must not be
 * replaced while calls are running.
 */
#include "builtins/server_seam.h"

#include "net/file_transfer.h"
#include "net/server_data.h"
#include "net/win_client.h"

namespace {
// A function-local static is built at first use, so it is ready even for start-up code in another
// source file.
TBuiltinServerSeam& seam() {
  static TBuiltinServerSeam s;
  return s;
}
}  // namespace

void installBuiltinServerSeam(TBuiltinServerSeam s) { seam() = std::move(s); }
// Assigning a default seam empties every entry and also restores the default wait time.
void resetBuiltinServerSeam() { seam() = TBuiltinServerSeam{}; }

bool builtinAjax(const std::string& control, const std::string& postData, TAjaxPro success, TAjaxPro error,
                 bool markAnswered) {
  if (seam().ajax) return seam().ajax(control, postData, std::move(success), std::move(error), markAnswered);
  return ajax(control, postData, std::move(success), std::move(error), markAnswered);
}

bool builtinJsAjax(const std::string& control, const std::string& postData, const std::string& successFunction,
                   const std::string& errorFunction, uint64_t idSuccess, uint64_t idError) {
  if (seam().jsAjax) return seam().jsAjax(control, postData, successFunction, errorFunction, idSuccess, idError);
  return jsAjax(control, postData, successFunction, errorFunction, idSuccess, idError);
}

bool builtinIsClientConnected() {
  return seam().isClientConnected ? seam().isClientConnected() : isClientConnected();
}

std::string builtinServerQueryParams() {
  return seam().buildServerQueryParams ? seam().buildServerQueryParams() : buildServerQueryParams();
}

std::string builtinAjaxWait(const std::string& control, const std::string& postData, int32_t& code) {
  if (seam().ajaxWait) return seam().ajaxWait(control, postData, seam().ajaxWaitMs, code);
  // The seam's wait time applies to the real call as well, so it can be shortened without
  // replacing ajaxWait.
  return ajaxWait(control, postData, seam().ajaxWaitMs, code);
}

void builtinDownFileFromServerByID(int32_t fileID, uint8_t isplus, TDownFileByID callback) {
  if (seam().downFileFromServerByID) return seam().downFileFromServerByID(fileID, isplus, std::move(callback));
  downFileFromServerByID(fileID, isplus, std::move(callback));
}
