#pragma once
// Shared helpers of the network tests: byte literals, fixtures and the Python peer.
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> HexBytes(const std::string& hex);  // "6F 6F 5F" or "6f6f5f"
std::string ToHex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> AsBytes(const std::string& s);
std::string FixturePath(const std::string& name);
std::vector<uint8_t> ReadFixture(const std::string& name);
std::string PeerPath(const std::string& script);
// The interpreter for the peer: Debian's python3, which has the lz4 module.
std::string PeerPython();
// Runs a peer script with the given arguments, feeding `input` on stdin; returns stdout.
// Fails the test (and returns "") when the script exits with an error.
std::string RunPeer(const std::string& script, const std::vector<std::string>& args, const std::string& input);

// A peer script running beside the test: its stdout is read line by line; closing its stdin
// ends it.
class TPeerProcess {
 public:
  TPeerProcess(const std::string& script, const std::vector<std::string>& args);
  ~TPeerProcess();
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;
  // The next line of output without its newline; false at the end.
  bool ReadLine(std::string& line);
  // Closes stdin, returns the remaining output lines and waits for the exit.
  std::vector<std::string> Finish();

 private:
  int pid_ = -1, in_ = -1, out_ = -1;
  std::string pending_;
};
