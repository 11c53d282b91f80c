#include "page_window_fixture.h"

#include "net/web_file_info.h"
#include "net/win_client.h"

TPeerClient::TPeerClient(int port) : FClient(TWinClient::Create("127.0.0.1", port)) {
  setWinClient(FClient);
  FClient->EnsureConnected();
  FConnected = PumpUntil([this] { return FClient->connected(); }, 10000);
}

TPeerClient::~TPeerClient() { FClient->Destroy(); }

TMainWindowServices PeerPageServices() {
  TMainWindowServices services = DefaultMainWindowServices();
  services.createWinClient = nullptr;
  services.showMessage = [](QWidget*, const std::string&) {};
  const auto load = services.loadWebFileInfo;
  services.loadWebFileInfo = [load] {
    load();
    getWebFileInfo()->updateWebVersionInfo("Tlogin.html|C3", true);
  };
  return services;
}
