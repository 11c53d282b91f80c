#pragma once
// A loopback peer started beside the test and the network layer's global client asked to
// connect to it; each fixture waits for the connection in its own way.
#include <memory>
#include <string>
#include <vector>

#include "net/win_client.h"
#include "support/peer_process.h"

// Null (with the peer kept for its output) when the peer announced no port.
inline std::shared_ptr<TWinClient> StartPeerClient(const std::string& script, std::unique_ptr<TPeerProcess>& peer) {
  peer = std::make_unique<TPeerProcess>(script, std::vector<std::string>{"serve", "--lifetime", "120"});
  const int port = PeerPort(*peer);
  if (port <= 0) return nullptr;
  std::shared_ptr<TWinClient> client = TWinClient::Create("127.0.0.1", port);
  setWinClient(client);
  client->EnsureConnected();
  return client;
}
