/*
 * Starts Python peer scripts with pipes on their stdin and stdout. RunPeer makes one complete
 * exchange, while TPeerProcess keeps a script running and buffers its output in pending_, from
 * which the read methods cut whole lines. Closing the script's stdin is the signal to end, so
 * Finish does that first, then drains the output and reaps the process.
 */
#include "support/peer_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/child_process.h"
#include "support/test_paths.h"

// QH_PEER_DIR in the environment wins, so that the peer can be swapped without a rebuild.
static std::string peerDir() {
  const char* dir = std::getenv("QH_PEER_DIR");
  return dir ? std::string(dir) : std::string(QhTestSourceDir()) + "/tests/peer";
}

std::string PeerPath(const std::string& script) { return peerDir() + "/" + script; }

std::string PeerPython() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// Starts the peer script with its stdin and stdout on pipes; false when it cannot be started.
static bool spawnPeer(const std::string& script, const std::vector<std::string>& args, pid_t& pid, int& toPeer,
                      int& fromPeer) {
  int in[2], out[2];
  // O_CLOEXEC keeps stray copies of the pipe ends out of started programs. A child holding a copy
  // of in[1] would stop the peer from ever seeing the end of its stdin.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  std::vector<std::string> all{PeerPath(script)};
  all.insert(all.end(), args.begin(), args.end());
  pid = SpawnProcess(PeerPython(), all, {{in[0], 0}, {out[1], 1}});
  // The child's ends are closed here at once: while this process held out[1], reading out[0] could
  // never report the end of output.
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return false;
  }
  toPeer = in[1];
  fromPeer = out[0];
  return true;
}

std::string RunPeer(const std::string& script, const std::vector<std::string>& args, const std::string& input) {
  pid_t pid = -1;
  int toPeer = -1, fromPeer = -1;
  if (!spawnPeer(script, args, pid, toPeer, fromPeer)) {
    ADD_FAILURE() << "pipe";
    return "";
  }
  // Feed stdin from a thread so that a large answer cannot deadlock the pipes.
  std::thread feeder([fd = toPeer, &input] {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t w = write(fd, input.data() + done, input.size() - done);
      if (w <= 0) break;
      done += size_t(w);
    }
    // Closing tells the script that its input is complete; a script reading to the end of stdin
    // would otherwise wait forever.
    close(fd);
  });
  std::string result;
  char buf[65536];
  for (;;) {
    ssize_t r = read(fromPeer, buf, sizeof buf);
    if (r <= 0) break;
    result.append(buf, size_t(r));
  }
  close(fromPeer);
  // The thread uses input by reference and must be joined before the function returns.
  feeder.join();
  int status = 0;
  waitpid(pid, &status, 0);
  // A script ended by a signal fails as well as one with a nonzero exit code. EXPECT does not stop
  // the function, so the output read is returned either way.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << script << " failed, status " << status;
  return result;
}

TPeerProcess::TPeerProcess(const std::string& script, const std::vector<std::string>& args) {
  pid_t pid = -1;
  if (!spawnPeer(script, args, pid, in_, out_)) throw std::runtime_error("pipe");
  pid_ = pid;
}

namespace {
// Moves the first whole line of pending (without its newline) into line.
bool takeLine(std::string& pending, std::string& line) {
  // With pending "port 5\nab", line becomes "port 5" and "ab" stays for the next read. Without a
  // newline both strings are left alone.
  const std::size_t nl = pending.find('\n');
  if (nl == std::string::npos) return false;
  line = pending.substr(0, nl);
  pending.erase(0, nl + 1);
  return true;
}
}  // namespace

TPeerProcess::~TPeerProcess() {
  // Finish sets pid_ to -1, so a test that has already called it does not do the work twice.
  if (pid_ > 0) Finish();
}

bool TPeerProcess::ReadLine(std::string& line) {
  for (;;) {
    if (takeLine(pending_, line)) return true;
    char buf[4096];
    ssize_t r = read(out_, buf, sizeof buf);
    if (r <= 0) {
      // At the end of output, text without a closing newline is handed out once as a last line;
      // the call after that returns false.
      line = pending_;
      pending_.clear();
      return !line.empty();
    }
    pending_.append(buf, size_t(r));
  }
}

bool TPeerProcess::ReadLine(std::string& line, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (takeLine(pending_, line)) return true;
    // Past the deadline it still takes what is already there: a short timeout must not miss a
    // line the peer has written.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    // Clamped at 0 because poll takes a negative timeout as waiting without limit.
    if (poll(&p, 1, int(std::max<int64_t>(0, left.count()))) <= 0) return false;
    char buf[4096];
    ssize_t r = read(out_, buf, sizeof buf);
    // Unlike the untimed overload, this leaves an unfinished line in pending_, where Finish can
    // still collect it.
    if (r <= 0) return false;
    pending_.append(buf, size_t(r));
  }
}

std::string TPeerProcess::WaitFor(const std::string& prefix, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string line;
  for (;;) {
    // One deadline covers all the lines read, so a chatty peer cannot extend the wait. Lines that
    // do not match are consumed and are not seen by later reads.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadLine(line, int(left.count()))) return "";
    if (line.rfind(prefix, 0) == 0) return line;
  }
}

void TPeerProcess::Send(const std::string& line) {
  std::string data = line + "\n";
  std::size_t done = 0;
  while (done < data.size()) {
    // A pipe may accept only part of the data, hence the loop. A failed write drops the rest of
    // the command without a report.
    ssize_t w = write(in_, data.data() + done, data.size() - done);
    if (w <= 0) return;
    done += size_t(w);
  }
}

std::vector<std::string> TPeerProcess::Finish() {
  std::vector<std::string> lines;
  if (pid_ <= 0) return lines;
  close(in_);
  // A peer ends once its stdin is closed. One that has not within a minute is stuck: it is
  // killed and fails the test instead of holding it up for good.
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(60);
  bool eof = false;
  while (!eof) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{out_, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the deadline check, which alone decides when
    // to give up.
    if (poll(&p, 1, int(left)) <= 0) continue;
    char buf[4096];
    const ssize_t r = read(out_, buf, sizeof buf);
    if (r <= 0)
      eof = true;
    else
      pending_.append(buf, size_t(r));
  }
  std::string line;
  while (takeLine(pending_, line)) lines.push_back(line);
  // A last line without a newline still counts as output.
  if (!pending_.empty()) lines.push_back(std::exchange(pending_, {}));
  close(out_);
  // After end of output the peer has the rest of the minute to exit. Without it the time is
  // already used up, so a peer still running at the first check is killed.
  const auto reapBy = eof ? deadline : steady_clock::now();
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (steady_clock::now() >= reapBy) {
      ADD_FAILURE() << "the peer did not end after its input was closed: killed";
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  pid_ = -1;
  return lines;
}

std::map<std::string, TPeerCert> MakePeerCerts(const std::string& folder) {
  std::map<std::string, TPeerCert> out;
  // The false turns off parse exceptions: bad JSON, including the "" of a peer that could not be
  // started, comes back as a discarded value.
  auto j = nlohmann::json::parse(RunPeer("server.py", {"certs", folder}, ""), nullptr, false);
  if (j.is_discarded()) {
    ADD_FAILURE() << "peer made no certificates";
    return out;
  }
  for (auto& [name, v] : j.items())
    out[name] = {v["cert"].get<std::string>(), v["key"].get<std::string>(), v["pem"].get<std::string>(),
                 v["pin"].get<std::string>(), v["sha1"].get<std::string>()};
  return out;
}

int PeerPort(TPeerProcess& peer) {
  std::string line = peer.WaitFor("port ", 10000);
  // Skips the 5 characters of "port ", so "port 8080" gives 8080.
  return line.empty() ? 0 : std::atoi(line.c_str() + 5);
}
