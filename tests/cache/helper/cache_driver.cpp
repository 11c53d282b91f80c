// Driver of the cache's conversation tests: the real engine with its worker thread, the real
// slot-file store and the real socket client, talking to the loopback peer.
//   cache_driver <workspace> <peer port> <machine secret> <public key blob in hex, or "-"> [fakeclock]
// With "fakeclock" the engine's clock stands still from the start and moves only by "advance":
// held saves and resends wait for the test (threads still wake in real time).
// At start it logs in (Login) and wires the socket client's connect and disconnect events to
// the engine as the main window does; it also reports a connection it finds lost itself.
// Commands on stdin, one a line:
//   login ID ACCOUNT PASSWORD   g_user set, the user row stored as the login built-ins do
//   enter SHOP YEAR             UserInBook, then setShopAndYear
//   switch SHOP YEAR            setShopAndYear
//   edit SCENE OPTION TEXT      updateClientEditDataToCash
//   delete SCENE ID             deleteOneData
//   fetch SCENE ID,ID...        getSourceData ("fetch CODE N ids" when answered)
//   report                      "report dirty=N commands=N queue=TEXT"
//   dump SCENE                  "slot {scene, key, rows: [{id, sn, text, flag, data, ext}]}" (ext:
//                               the five client extension texts)
//   find SCENE ID               "row ASKED FOUND TEXT"
//   dropbodies SCENE            forgets the rows' data texts, so that they are fetched again
//   ledger STYLE CODE YEAR PAGE LIMIT MONTH
//                               getLayuiDataListBookLayuiData on this thread
//                               ("ledger OK PAGESTR MSG")
//   snapretry PLUS MONTH DOM    a closed-month snapshot retry of the report on the grid DOM
//                               ("grid calc PLUS MONTH", "grid done", "toast TEXT"); the
//                               snapshot counts as a shell while no summary row has an amount
//   list NAME PAGE LIMIT WHERE  getLayuiDataList: "list CODE MSG [{id, fetch}]"
//   verify ID STATUS            documentVerify of the voucher (info "ok"), answered as the page
//                               call OnDocumentVerifyed
//   advance MS                  moves the fake clock on ("advanced MS")
//   quit
// Further output: "page NAME|ARG|..." for page functions, "log CHANNEL|TEXT" for the lines of
// a few channels, "edit-saved ID OPTION" for save callbacks.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "cache/views/report_calc_hooks.h"
#include "net/net_hooks.h"
#include "cache/disk/disk_key.h"
#include "cache/scenes.h"
#include "host_fake.h"
#include "net/win_client.h"
#include "support/driver_loop.h"
#include "runtime/app_flags.h"
#include "runtime/clock.h"
#include "runtime/digest.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/thread_manager.h"

namespace {

std::mutex g_out;
std::atomic<uint64_t> g_fakeNow{0};

void say(const std::string& line) {
  std::lock_guard lock(g_out);
  const std::string l = line + "\n";
  size_t done = 0;
  while (done < l.size()) {
    const ssize_t n = ::write(1, l.data() + done, l.size() - done);
    if (n <= 0) return;
    done += size_t(n);
  }
}

std::vector<int32_t> idsOf(const std::string& text) {
  std::vector<int32_t> ids;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t comma = text.find(',', from);
    const std::string piece = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (!piece.empty()) ids.push_back(TextToInt32Def(piece, 0));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return ids;
}

std::string slotJson(TCashData& engine, int32_t scene) {
  TCashSceneData* slot = engine.sceneSlot(scene);
  nlohmann::ordered_json out;
  out["scene"] = scene;
  std::lock_guard lock(slot->FLock);
  out["key"] = slot->FUpdateKey;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const TCashDataNode& r : slot->FDataList)
    rows.push_back({{"id", r.d.base.id}, {"sn", r.d.base.sn}, {"text", r.strValue.fetch_text},
                    {"flag", r.d.base.flag}, {"data", r.strValue.data_json},
                    {"ext", std::vector<std::string>(r.strValue.fetch_client_ext.begin(), r.strValue.fetch_client_ext.end())}});
  out["rows"] = rows;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

class TDriverGrid : public TReportGrid {
 public:
  void setReportCalcRecalc(bool) override {}
  void setSuppressNotifyDone(bool) override {}
  void calcTable(int32_t plusId, uint8_t monthId, const std::string&) override {
    say("grid calc " + std::to_string(plusId) + " " + std::to_string(monthId));
  }
  void notifyAccountFunctionDone() override { say("grid done"); }
};

// The snapshot is a shell while no live summary row carries a non-zero "ojie_" amount.
bool summaryIsShell(TCashData& engine) {
  TCashSceneData* slot = engine.sceneSlot(cs_ac_period_end_summary);
  std::lock_guard lock(slot->FLock);
  for (const TCashDataNode& r : slot->FDataList)
    for (const std::string* text : {&r.strValue.data_json, &r.strValue.index_more, &r.strValue.fetch_text})
      for (size_t at = text->find("ojie_"); at != std::string::npos; at = text->find("ojie_", at + 1)) {
        const size_t colon = text->find(':', at);
        if (colon != std::string::npos && colon + 1 < text->size() && (*text)[colon + 1] != '0') return false;
      }
  return true;
}

std::string report(TCashData& engine) {
  int dirty = 0;
  for (int32_t s = 0; s < kCashSceneCount; ++s) {
    if (isUnknownSceneByIndex(s) || isMarkerSceneByIndex(s)) continue;
    TCashSceneData* slot = engine.sceneSlot(s);
    std::lock_guard lock(slot->FLock);
    bool d = slot->FNeedSave;
    for (const TCashDataNode& r : slot->FDataList) d |= (r.d.base.flag & (cdf_ClientChanged | cdf_ServerChanged)) != 0;
    dirty += d;
  }
  std::string queue;
  {
    TSpinLockGuard post(engine.FPostToServerDataLock);
    if (post.Held()) queue = engine.postQueueStatusText();
  }
  return "report dirty=" + std::to_string(dirty) + " commands=" + std::to_string(engine.queuedCommandValues().size()) +
         " queue=" + queue;
}

void run(TCashData& engine, const std::string& line, bool& quit) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  auto rest = [&] {
    std::string text;
    std::getline(in, text);
    return text.empty() ? text : text.substr(1);
  };
  if (verb == "login") {
    int32_t id = 0;
    std::string account, password;
    in >> id >> account >> password;
    g_user = id;
    engine.UpdateUserInfoToCash("I" + std::to_string(id) + "|E" + std::to_string(id) + "|T" + account +
                                "|A1|password:" + getPasswordMd5(password));
    say("login " + std::to_string(engine.userLogin(account, password)));
    engine.updateUserCashDataFromServer(account);
    engine.updateShopUserCashDataFromServer();
  } else if (verb == "enter" || verb == "switch") {
    int32_t shop = 0, year = 0;
    in >> shop >> year;
    if (verb == "enter") engine.UserInBook(shop, uint16_t(year));
    engine.setShopAndYear(shop, uint16_t(year));
  } else if (verb == "edit") {
    int32_t scene = 0, option = 0;
    in >> scene >> option;
    engine.updateClientEditDataToCash(TCashSceneStyle(scene), uint8_t(option), rest(),
                                      false, [](int32_t id, uint8_t opt, const std::string&) {
                                        say("edit-saved " + std::to_string(id) + " " + std::to_string(opt));
                                      });
  } else if (verb == "delete") {
    int32_t scene = 0, id = 0;
    in >> scene >> id;
    engine.deleteOneData(TCashSceneStyle(scene), id);
  } else if (verb == "fetch") {
    int32_t scene = 0;
    std::string ids;
    in >> scene >> ids;
    engine.getSourceData(
        TCashSceneStyle(scene), idsOf(ids),
        [](const std::vector<TCashDataNode>& rows, int32_t code, const std::string&) {
          std::string text;
          for (const TCashDataNode& r : rows) text += (text.empty() ? "" : ",") + std::to_string(r.d.base.id);
          say("fetch " + std::to_string(code) + " " + std::to_string(rows.size()) + " " + text);
        },
        0, "");
  } else if (verb == "report") {
    say(report(engine));
  } else if (verb == "dump") {
    int32_t scene = 0;
    in >> scene;
    say("slot " + slotJson(engine, scene));
  } else if (verb == "find") {
    int32_t scene = 0, id = 0;
    in >> scene >> id;
    const TCashDataNode row = engine.getCashIndexExByID(scene, id, true);
    say("row " + std::to_string(id) + " " + std::to_string(row.d.base.id) + " " + row.strValue.fetch_text);
  } else if (verb == "dropbodies") {
    int32_t scene = 0;
    in >> scene;
    TCashSceneData* slot = engine.sceneSlot(scene);
    std::lock_guard lock(slot->FLock);
    for (TCashDataNode& r : slot->FDataList) {
      r.strValue.data_json.clear();
      r.d.data.init();
    }
    say("dropped " + std::to_string(scene));
  } else if (verb == "ledger") {
    int32_t style = 0, code = 0, year = 0, page = 0, limit = 0, month = 0;
    in >> style >> code >> year >> page >> limit >> month;
    std::string pagestr, msg;
    const bool ok = g_cashDataViews.load()->getLayuiDataListBookLayuiData(
        uint8_t(style), code, 0, uint16_t(year), page, limit, uint8_t(month), pagestr, msg);
    say("ledger " + std::to_string(ok) + " " + pagestr + " " + msg);
  } else if (verb == "snapretry") {
    int32_t plus = 0, month = 0;
    std::string dom;
    in >> plus >> month >> dom;
    static const auto grid = std::make_shared<TDriverGrid>();
    setReportGridLookup([](const std::string&, const std::string&) -> std::shared_ptr<TReportGrid> { return grid; });
    TReportCalcLoader loader;
    loader.periodEndSummary = [](TCashData& e) { return summaryIsShell(e); };
    setReportCalcLoader(loader);
    TCashDataViews* views = g_cashDataViews.load();
    views->markWorkPeriodSnapRetry(plus, uint8_t(month), dom, "");
    views->requestPeriodEndSnapshotFullIndex(0);
  } else if (verb == "list") {
    std::string name;
    int32_t page = 1, limit = 50;
    in >> name >> page >> limit;
    if (TCashDataViews* views = g_cashDataViews.load())
      views->getLayuiDataList(
          name, page, limit, rest(),
          [](const std::vector<TCashDataNode>& rows, int32_t code, const std::string& msg) {
            nlohmann::ordered_json out = nlohmann::ordered_json::array();
            for (const TCashDataNode& r : rows) out.push_back({{"id", r.d.base.id}, {"fetch", r.strValue.fetch_text}});
            say("list " + std::to_string(code) + " " + (msg.empty() ? "-" : msg) + " " +
                out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
          },
          false);
  } else if (verb == "verify") {
    int32_t id = 0, status = 0;
    in >> id >> status;
    if (TCashDataViews* views = g_cashDataViews.load())
      views->documentVerify(id, uint8_t(status), "ok", g_user.load(), "2024-06-20 10:00:00");
  } else if (verb == "advance") {
    uint64_t ms = 0;
    in >> ms;
    g_fakeNow += ms;
    say("advanced " + std::to_string(ms));
  } else if (verb == "quit") {
    quit = true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "fakeclock")) return 2;
  if (argc == 6) {
    g_fakeNow = TickCount64();
    SetTickSourceForTest([] { return g_fakeNow.load(); });
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::alarm(150);  // a bounded life whatever the test does
  setCacheFolderTexts(argv[1]);
  CashDiskSetMachineSecretForTest(std::string(argv[3]));
  if (std::string(argv[4]) != "-") {
    std::string blob;
    const std::string hex = argv[4];
    for (size_t i = 0; i + 1 < hex.size(); i += 2) blob += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    CashDiskSetPublicKeyBlobForTest(blob);
  }
  SetLogSinkForTest([](std::string_view text, std::string_view channel, uint8_t) {
    if (channel == "switchbook" || channel == "enterbook" || channel == "同步落库观察" || channel == "cdd磁盘" ||
        channel == "差量分级" || channel == "报表期间")
      say("log " + std::string(channel) + "|" + std::string(text));
  });
  SetMainThread();

  auto* manager = new TVekThreadManager;
  GlobalThreadManager = manager;
  TFakeHost host;
  setCachePageCallHook([](const std::string& name, const std::vector<std::string>& args) {
    std::string line = "page " + name;
    for (const std::string& a : args) line += "|" + a;
    say(line);
  });
  // Hooks are installed before the engine's worker starts, as the program does.
  NetHooks().addOneToast = [](const std::string& text, int32_t, int32_t) { say("toast " + text); };
  auto engine = std::make_unique<TCashData>(true);
  TCashDataViews views(*engine);
  engine->setViewHooks(&views);

  std::shared_ptr<TWinClient> client = ConnectDriverEngine(*engine, std::atoi(argv[2]));
  say("started");

  RunDriverLines(*engine, *client, [&](const std::string& line, bool& quit) { run(*engine, line, quit); });

  appClosing = true;
  manager->Shutdown();
  engine.reset();
  client->Destroy();
  freeWinClient();
  GlobalThreadManager = nullptr;
  delete manager;
  say("stopped");
  return 0;
}
