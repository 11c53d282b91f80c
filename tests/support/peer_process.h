#pragma once
// The loopback peer scripts of tests/peer: run once with input, or kept running beside the
// test with line commands on stdin and output lines on stdout.
#include <map>
#include <string>
#include <vector>

// The peer script's path (QH_PEER_DIR in the environment wins over the checkout's folder).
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
  // The next line, waiting at most timeoutMs; false on time-out or at the end.
  bool ReadLine(std::string& line, int timeoutMs);
  // Reads lines until one starts with prefix (returned whole); "" after timeoutMs.
  std::string WaitFor(const std::string& prefix, int timeoutMs = 10000);
  // Writes one command line to the peer's stdin.
  void Send(const std::string& line);
  // Closes stdin, returns the remaining output lines and waits for the exit.
  std::vector<std::string> Finish();
  // The process, for a test that stops or kills it as a crash would.
  int Pid() const { return pid_; }

 private:
  int pid_ = -1, in_ = -1, out_ = -1;
  std::string pending_;
};

// Certificates the peer makes into folder: "valid", "expired", "notyet", "other" (a second
// key), each as .crt, .key and .pem (both), with their SHA-256 pin and SHA-1 thumbprint.
struct TPeerCert {
  std::string cert, key, pem, pin, sha1;
};
std::map<std::string, TPeerCert> MakePeerCerts(const std::string& folder);
// The port from the peer's first line ("port N"); 0 when it did not start.
int PeerPort(TPeerProcess& peer);
