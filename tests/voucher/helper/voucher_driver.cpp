// Driver of the voucher's end-to-end tests: the real engine with its worker thread, the real
// slot-file store, the real socket client and the voucher worker on its own thread, with a
// recording voucher page, talking to the loopback peer.
//   voucher_driver <workspace> <peer port> <machine secret>
// Commands on stdin, one a line:
//   login ID ACCOUNT PASSWORD   g_user set, the user row stored as the login built-ins do
//   enter SHOP YEAR             UserInBook, then setShopAndYear
//   user KEY VALUE              a user setting (UserSetValue)
//   page                        the voucher page opened (documentHtmlInit)
//   open ID                     the voucher page opened on voucher ID
//   new                         createNewDocument ("new TEXT", TEXT empty when queued)
//   info KEY VALUE              editInfo
//   line N MEMO ACCOUNT DEBIT CREDIT CUSTOMER
//                               line N (0-based) of the open voucher written into the model
//                               (amounts in cents; the memo runs without spaces)
//   save TYPE                   saveDocument
//   dump                        "voucher {id, no, word, date, ticks, J, D, edit, lines: [{memo,
//                               account, J, D, customer}]}"
//   report                      "report dirty=N commands=N"
//   quit
// Further output: "page NAME|ARG|..." for page functions, "toast TEXT".
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cache/cache_hooks.h"
#include "cache/cash_engine.h"
#include "cache/disk/disk_key.h"
#include "cache/scenes.h"
#include "cache/views/cash_data_views.h"
#include "host_fake.h"
#include "net/net_hooks.h"
#include "net/win_client.h"
#include "support/driver_loop.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcl.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "runtime/app_flags.h"
#include "runtime/digest.h"
#include "runtime/int_text.h"
#include "runtime/main_thread.h"
#include "runtime/thread_manager.h"
#include "voucher/document_base.h"
#include "voucher/document_thread.h"

namespace {

std::mutex g_out;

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

// The voucher page: its page functions are printed; element writes go to the published tree.
class TDriverPage : public TPageModelPage {
 public:
  bool getClassStyle(const std::string&, const std::string&, std::string&) override { return false; }
  bool haveOneStyleInClass(const std::string&, const std::string&) override { return false; }
  PTFunction getOneFunction(const std::string& name) override {
    std::lock_guard g(FLock);
    std::unique_ptr<TFunction>& f = FFunctions[name];
    if (!f) {
      f = std::make_unique<TFunction>();
      f->name = name;
    }
    return f.get();
  }
  void callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) override {
    std::string line = "page " + function->name;
    for (const std::string& p : params) line += "|" + p;
    say(line);
  }
  bool hasJsData() override { return true; }
  bool hasJsDataRoot() override { return true; }
  std::string pageFileName() override { return "document.html"; }
  void setHtmlText(const std::string&, const std::string&) override {}
  void setInputValue(const std::string& domID, const std::string& value, TSytleChangeLinkMode) override {
    if (PTDom d = g_domTree.findDomInTree(domID)) d->base.FInputValue = value;
    g_domTree.patchInputValueToSnapshot(domID, value);
  }
  void setDomStyle(const std::string&, const std::string&, const std::string&) override {}
  bool haveLabelIDInSourceCode(const std::string& id) override { return g_domTree.findDomInTree(id) != nullptr; }

 private:
  std::mutex FLock;
  std::map<std::string, std::unique_ptr<TFunction>> FFunctions;
};

void publishPage() {
  for (const char* id : {"doucment_body", "d_sn_1", "d_sn_2", "d_date", "d_tick_count", "d_tick_no", "d_tick_time",
                         "d_coustomer", "d_department", "d_person", "d_supplier", "d_total_big", "d_total_J",
                         "d_total_D", "d_lable_1", "d_lable_2"}) {
    PTDom d = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
    d->base.ID = id;
    d->base.LabelName = id[2] == 's' || id[2] == 't' || id[2] == 'l' ? "div" : "input";
    g_domTree.updateDict(d->FTreeNodeIndex);
  }
  g_domTree.TakeSnapshot();
}

std::string dump(TDocumentTHread& worker, TCashData& engine) {
  nlohmann::ordered_json out;
  TDocumentTHread::TDocGuard g(worker);
  const TDocumentData& d = worker.FDocumentData;
  out["id"] = d.id;
  out["no"] = d.document_no;
  out["word"] = d.document_pzzid;
  out["date"] = d.time_write;
  out["ticks"] = d.tick_count;
  out["J"] = d.total_debit_side;
  out["D"] = d.total_credit_side;
  out["edit"] = worker.getEditModelStatus();
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (int32_t i = 0; i < d.fenLuCount(); ++i) {
    const TFenLu* L = d.fenLuAt(i);
    if (!TDocumentTHread::fenLuHasContent(L)) continue;
    int32_t account = 0;
    if (L->b.code_sn) account = engine.getCashIndexExBySN(cs_ac_code, L->b.code_sn, true).d.base.id;
    lines.push_back({{"memo", L->memo},
                     {"account", account},
                     {"J", L->b.money_64_J},
                     {"D", L->b.money_64_D},
                     {"customer", L->b.coustomer}});
  }
  out["lines"] = lines;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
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
  return "report dirty=" + std::to_string(dirty) + " commands=" + std::to_string(engine.queuedCommandValues().size());
}

void run(TCashData& engine, TDocumentTHread& worker, const std::string& line, bool& quit) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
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
  } else if (verb == "enter") {
    int32_t shop = 0, year = 0;
    in >> shop >> year;
    engine.UserInBook(shop, uint16_t(year));
    engine.setShopAndYear(shop, uint16_t(year));
  } else if (verb == "user") {
    std::string key, value;
    in >> key >> value;
    engine.UserSetValue(key, value);
  } else if (verb == "page" || verb == "open") {
    int32_t id = 0;
    in >> id;
    worker.documentHtmlInit(id);
  } else if (verb == "words") {
    say("words " + std::to_string(worker.getDefaultPzzId()));
  } else if (verb == "new") {
    say("new " + worker.createNewDocument(""));
  } else if (verb == "info") {
    std::string key, value;
    in >> key >> value;
    worker.editInfo(key, value);
  } else if (verb == "line") {
    int32_t n = 0, account = 0, customer = 0;
    int64_t debit = 0, credit = 0;
    std::string memo;
    in >> n >> memo >> account >> debit >> credit >> customer;
    TDocumentTHread::TDocGuard g(worker);
    TDocumentData& d = worker.FDocumentData;
    while (d.fenLuCount() <= n) d.addFenLu();
    PTFenLu L = d.fenLuAt(n);
    L->memo = memo;
    L->b.code_sn = account ? engine.Id2ClientSn(cs_ac_code, account) : 0;
    L->b.money_64_J = debit;
    L->b.money_64_D = credit;
    L->b.coustomer = customer;
    say("line " + std::to_string(n));
  } else if (verb == "save") {
    int32_t type = 0;
    in >> type;
    worker.saveDocument(uint8_t(type));
  } else if (verb == "dump") {
    say("voucher " + dump(worker, engine));
  } else if (verb == "report") {
    say(report(engine));
  } else if (verb == "quit") {
    quit = true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  ::signal(SIGPIPE, SIG_IGN);
  ::alarm(150);  // a bounded life whatever the test does
  setCacheFolderTexts(argv[1]);
  CashDiskSetMachineSecretForTest(std::string(argv[3]));
  SetMainThread();

  auto* manager = new TVekThreadManager;
  GlobalThreadManager = manager;
  g_htmlPool = new THtmlPool;
  g_cPool.init();
  g_domTree.init();
  InitAtferEventList();
  SetUpDocumentPool();
  publishPage();
  TFakeHost host;
  auto page = std::make_shared<TDriverPage>();
  ResetPageModelHooks();
  g_pageModelHooks.hostExists = [] { return true; };
  g_pageModelHooks.CurHtml = [page]() -> std::shared_ptr<TPageModelPage> { return page; };
  g_pageModelHooks.addOneJsEvent = [](TFunctionSystemName, std::vector<std::string>, TJsEventCallback callback,
                                      int32_t) {
    if (callback) callback({});
  };
  setCachePageCallHook([](const std::string& name, const std::vector<std::string>& args) {
    std::string line = "page " + name;
    for (const std::string& a : args) line += "|" + a;
    say(line);
  });
  NetHooks().addOneToast = [](const std::string& text, int32_t, int32_t) { say("toast " + text); };
  auto engine = std::make_unique<TCashData>(true);
  TCashDataViews views(*engine);
  engine->setViewHooks(&views);
  auto worker = std::make_unique<TDocumentTHread>(TDocumentTHreadOptions{});

  std::shared_ptr<TWinClient> client = ConnectDriverEngine(*engine, std::atoi(argv[2]));
  say("started");

  RunDriverLines(*engine, *client, [&](const std::string& line, bool& quit) { run(*engine, *worker, line, quit); });

  appClosing = true;
  worker.reset();
  manager->Shutdown();
  engine.reset();
  client->Destroy();
  freeWinClient();
  GlobalThreadManager = nullptr;
  delete manager;
  ResetPageModelHooks();
  FinalizeAtferEventList();
  g_domTree.Finalize();
  g_cPool.Finalize();
  delete g_htmlPool;
  g_htmlPool = nullptr;
  TearDownDocumentPool();
  say("stopped");
  return 0;
}
