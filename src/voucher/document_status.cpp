// Who may edit or delete the open voucher, voiding it on the server and verifying it in the
// cache.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "net/ajax.h"
#include "net/net_hooks.h"
#include "net/server_data.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "runtime/datetime.h"
#include "runtime/escaping.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "voucher/document_anchor.h"
#include "voucher/document_thread.h"

namespace {

std::string nowText() {
  const TDateTimeParts t = DecodeDateTime(NowDateTime());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

}  // namespace

std::string TDocumentTHread::curDocumentCanEdit() {
  TDocGuard g(*this);
  const TDocumentData& d = FDocumentData;
  TCashData* e = g_cashData.load();
  if (d.id <= 0) return "当前会计凭证不能编辑";
  // A voucher the server refused never reached its book: it stays open to correction (a date
  // in the open month) whatever month it was refused for, also after a restart.
  if (!e || ((d.year != e->ShopWord("work_year") || d.month != e->ShopByte("work_month")) &&
             !e->postRefusedFor(cs_ac_document_main, d.id)))
    return "非当前账套工作期间的凭证，不能编辑";
  if (d.status >= 2) return "当凭证已经进入流程，不能编辑";
  if (d.person_write != g_user.load()) return "当凭证不是您生成的，不能编辑";
  if (d.document_type == 1) return "当凭证是系统凭证，不能编辑";
  if (e->verificationQueued(d.id)) return "取消审核还没有送到服务器，连上服务器后再修改";
  return {};
}

uint8_t TDocumentTHread::getDocumentDeleteOption() {
  int32_t id = 0;
  {
    TDocGuard g(*this);
    id = FDocumentData.id;
  }
  TCashDataViews* views = g_cashDataViews.load();
  return id <= 0 || !views ? 0 : views->getDocumentDeleteOption(id);
}

std::string TDocumentTHread::voidDocument() {
  std::string refusal;
  int32_t id = 0;
  {
    TDocGuard g(*this);
    const TDocumentData& d = FDocumentData;
    id = d.id;
    // An unsaved voucher has nothing on the server to void.
    if (d.id <= 0)
      refusal = "当前没有打开会计凭证";
    else if (d.document_type != 0)
      refusal = "当前凭证是系统凭证，不能作废";
    else if (d.status >= 2)
      refusal = "当前凭证不是\u201c未审核状态\"状态，不能作废";
    else if (d.is_summary == 1)
      refusal = "当前凭证已汇总，不能作废";
  }
  if (!refusal.empty()) {
    pageHostShowAlert(refusal, "exclamation_triangle", 2, "知道了|FC_#F33", "", false, "");
    return refusal;
  }
  workerLog("voidDocument id=" + IntText(id));
  const std::shared_ptr<TDocumentTHreadAnchor> anchor = FAnchor;
  ajax("acdocument/voidOneDocument", buildServerQueryParams() + "&id=" + IntText(id),
       [anchor, id](const std::string& reply) { voidDocumentReplied(anchor, id, reply); });
  return {};
}

void TDocumentTHread::voidDocumentReplied(const std::shared_ptr<TDocumentTHreadAnchor>& anchor, int32_t voidedId,
                                         const std::string& reply) {
  if (NetHooks().addOneToast) NetHooks().addOneToast("操作成功", 1, 3);
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(reply, nullptr, false);
  if (!j.is_array() || j.empty()) return;
  // The reply thread holds none of the cache's locks.
  anchor->with([&](TDocumentTHread& w) {
    TDocGuard g(w);
    // The user may have moved on: only the voided voucher is reset.
    if (w.FDocumentData.id == voidedId) w.FDocumentData.init();
    else workerLog("voidDocument reply for " + IntText(voidedId) + " kept open " + IntText(w.FDocumentData.id));
  });
}

void TDocumentTHread::verifyDocument(uint8_t status, const std::string& info, int32_t id) {
  if (status > 2) return callJavaScript("OnDocumentVerifyed", {"0", "审核凭证数据错误"});
  const bool takeBack = status == 2;
  const uint8_t stored = takeBack ? uint8_t(1) : uint8_t(status + 2);
  std::string reason = takeBack ? std::string() : info;
  if (status == 1) {
    reason = std::string(TrimBlanks(info));
    if (reason.empty()) return callJavaScript("OnDocumentVerifyed", {"0", "不通过审核，需要说明原因"});
    reason = textToFullWidth(reason);
  }
  // A verification taken back leaves no verifier nor time behind.
  const std::string time = takeBack ? std::string() : nowText();
  const int32_t user = takeBack ? 0 : g_user.load();
  bool open = false;
  int32_t memStatus = 0;
  int32_t docYear = 0, docMonth = 0;
  {
    TDocGuard g(*this);
    memStatus = FDocumentData.status;
    if (id <= 0) {
      if (takeBack && FDocumentData.status != 2 && FDocumentData.status != 3)
        return callJavaScript("OnDocumentVerifyed", {"0", "当前凭证没有审核，不用取消审核"});
      if (!takeBack && FDocumentData.status > 1)
        return callJavaScript("OnDocumentVerifyed", {"0", "当前凭证不是可审核状态"});
      id = FDocumentData.id;
      docYear = FDocumentData.year;
      docMonth = FDocumentData.month;
      open = true;
    }
  }
  TCashDataViews* views = g_cashDataViews.load();
  if (!views) return;
  if (takeBack && open) {
    uint16_t lastYear = 0;
    uint8_t lastMonth = 0;
    if (views->GetShopLastClosed(lastYear, lastMonth) &&
        (lastYear > docYear || (lastYear == docYear && lastMonth >= docMonth)))
      return callJavaScript("OnDocumentVerifyed", {"0", IntText(docYear) + "年" + IntText(docMonth) +
                                                           "月已结账，请先反结账再取消审核"});
  }
  WriteLog("凭证打开审核 verifyWrite id=" + IntText(id) + " status=" + IntText(stored) + " memStatus=" + IntText(memStatus),
           "凭证打开审核", 2);
  std::function<void(const std::string&)> done;
  if (open) {
    // The open voucher takes and shows the new status only once the cache has stored it. The
    // cache answers holding its lock, so the change goes through the worker, and the page hears
    // of it after that: a 修改 clicked as soon as the page shows the voucher verified would
    // otherwise find the open voucher unverified and start editing it.
    const std::shared_ptr<TDocumentTHreadAnchor> anchor = FAnchor;
    done = [anchor, id, stored, reason, user, time](const std::string& error) {
      if (!error.empty()) return;
      anchor->with([&](TDocumentTHread& w) {
        w.post([&w, id, stored, reason, user, time] {
          TDocumentData& d = w.FDocumentData;
          if (d.id == id) {
            d.status = stored;
            d.status_info = reason;
            d.person_verify = user;
            d.time_verify = time;
            w.showStatusUI();
          }
          callJavaScript("OnDocumentVerifyed", {"1"});
        });
      });
    };
  }
  views->documentVerify(id, stored, reason, user, time, done);
}

// ---- jobs for the worker's thread ----

void TDocumentTHread::post(std::function<void()> job) {
  if (!job) return;
  {
    std::lock_guard<std::mutex> g(FComandListLock);
    FJobs.push_back(std::move(job));
  }
  Wake();
}

void TDocumentTHread::runPostedJobs() {
  std::vector<std::function<void()>> jobs;
  {
    std::lock_guard<std::mutex> g(FComandListLock);
    jobs.swap(FJobs);
  }
  for (auto& job : jobs) {
    TDocGuard g(*this);
    job();
  }
}
