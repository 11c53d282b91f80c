#pragma once
// Shared helpers of the network tests: byte literals, fixtures and the Python peer.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

std::vector<uint8_t> HexBytes(const std::string& hex);  // "6F 6F 5F" or "6f6f5f"
std::string ToHex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> AsBytes(const std::string& s);
std::string FixturePath(const std::string& name);
std::vector<uint8_t> ReadFixture(const std::string& name);
std::string PeerPath(const std::string& script);
// What the fakes of a test were called with, from any thread.
class TCallLog {
 public:
  void add(const std::string& entry);
  std::vector<std::string> take();  // everything so far; the log is empty afterwards
  std::vector<std::string> all();
  bool has(const std::string& entry);
  // "name(a,b)": how a fake page records a call of one of its functions.
  static std::string call(const std::string& name, const std::vector<std::string>& args);

 private:
  std::mutex lock_;
  std::vector<std::string> entries_;
};

// Waits (real time, without serving the main thread) until done(); false after timeoutMs.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000);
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
  // The next line of output without its newline (at the end, an unfinished last line);
  // false at the end with nothing left.
  bool ReadLine(std::string& line);
  // The same, waiting at most timeoutMs (a negative one: without limit); false on time-out.
  bool ReadLine(std::string& line, int timeoutMs);
  // Reads lines until one starts with prefix (returned whole); "" after timeoutMs.
  std::string WaitFor(const std::string& prefix, int timeoutMs = 10000);
  // Writes one command line to the peer's stdin.
  void Send(const std::string& line);
  // Closes stdin, returns the remaining output lines and waits for the exit.
  std::vector<std::string> Finish();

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
