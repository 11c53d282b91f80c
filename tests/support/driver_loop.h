#pragma once
// The main loop of the driver programs the conversation tests run against the loopback peer:
// the engine connected as the main window connects it, then line commands read from standard
// input on a thread of their own and run on the main thread between passes of its queue, until
// the input ends or a command asks to quit.
#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cache/cash_engine.h"
#include "net/win_client.h"
#include "runtime/main_thread.h"

// As the main window: the connection is started at its creation, the login when it is shown.
inline std::shared_ptr<TWinClient> ConnectDriverEngine(TCashData& engine, int port) {
  std::shared_ptr<TWinClient> client = TWinClient::Create("127.0.0.1", port);
  setWinClient(client);
  TCashData* e = &engine;
  client->SetOnClientConnectEventSucess([e] { e->queueResumeAfterNetUp(); });
  client->SetOnClientConnectEventDicConnect([e] { e->queueOnNetDown(); });
  client->EnsureConnected();
  engine.Login();
  return client;
}

inline void RunDriverLines(TCashData& engine, TWinClient& client,
                           const std::function<void(const std::string& line, bool& quit)>& run) {
  static std::mutex inputLock;
  static std::vector<std::string> input;
  static std::atomic<bool> inputDone{false};
  std::thread reader([] {
    for (std::string line; std::getline(std::cin, line);) {
      std::lock_guard lock(inputLock);
      input.push_back(line);
    }
    inputDone = true;
  });
  reader.detach();

  bool quit = false, wasConnected = client.IsConnectedFlag();
  while (!quit) {
    ServeMainThreadQueue(20);
    std::vector<std::string> lines;
    {
      std::lock_guard lock(inputLock);
      lines.swap(input);
    }
    for (const std::string& line : lines) run(line, quit);
    if (inputDone && lines.empty()) quit = true;
    // A loss found by the receive side is not reported by the keep-alive tick.
    const bool connected = client.IsConnectedFlag();
    if (wasConnected && !connected) engine.queueOnNetDown();
    wasConnected = connected;
  }
}
