// The built program, started headless against the loopback peer and ended by SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "net/net_test_util.h"
#include "runtime/workspace.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "window_fixture.h"

namespace {

// Waits at most timeoutMs for the child; its wait status, or -1 when it is still running.
int WaitForExit(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

bool AnyLogHas(const std::string& folder, const std::string& text) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
    if (entry.is_regular_file() && ReadWholeFile(entry.path().string()).find(text) != std::string::npos) return true;
  return false;
}

// Starts the built qinghe offscreen; -1 when it is missing or cannot be started. The build
// lays the program out beside the tests as the sources are.
pid_t StartProgram() {
  const std::string program = ProgramFolder() + "../../../src/app/qinghe";
  if (access(program.c_str(), X_OK) != 0) return -1;
  return SpawnProcess(program, {}, {}, {"QT_QPA_PLATFORM=offscreen"});
}

// Sends SIGTERM and waits for the exit; -1 (after a SIGKILL) when the program did not end.
int StopProgram(pid_t pid) {
  kill(pid, SIGTERM);
  const int status = WaitForExit(pid, 60000);
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return status;
}

TEST(ProgramTest, StartsConnectsAndEndsCleanlyOnSigterm) {
  TTempWorkspace workspace;
  TPeerProcess peer("server.py", {"serve"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  WriteEndpointFile("127.0.0.1", port);
  const pid_t pid = StartProgram();
  ASSERT_GT(pid, 0);
  const bool accepted = !peer.WaitFor("accepted", 60000).empty();
  const int status = StopProgram(pid);
  ASSERT_TRUE(accepted);
  ASSERT_NE(status, -1) << "the program did not end after SIGTERM";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string dir = workspace.root() + "青禾簿/";
  EXPECT_EQ(access((dir + "setup.data").c_str(), F_OK), 0);
  EXPECT_TRUE(AnyLogHas(dir + "log", "域名列表文件正常使用，并更新最后使用时间"));
}

// Polls the log folder until a line holds text; false after timeoutMs.
bool WaitForLog(const std::string& folder, const std::string& text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (AnyLogHas(folder, text)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(ProgramTest, OpensTheLoginPageAndClosesInOrderOnSigterm) {
  TTempWorkspace workspace;
  TPeerProcess peer("server.py", {"serve"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  WriteEndpointFile("127.0.0.1", port);
  const pid_t pid = StartProgram();
  ASSERT_GT(pid, 0);
  const std::string dir = workspace.root() + "青禾簿/";
  const bool opened = WaitForLog(dir + "log", "打开一个页面url=login.html", 60000);
  const int status = StopProgram(pid);
  EXPECT_TRUE(opened) << "the login page was never asked for";
  ASSERT_NE(status, -1) << "the program did not end after SIGTERM";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(AnyLogHas(dir + "log", "prepareForAppExit进入"));
}

// The demo's pages with a login page that signs the demo user in by itself: the home page
// follows, and with it the start-up notice of a user who never accepted it.
std::string AutoLoginPages(const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path demoPages = fs::path(QhTestSourceDir()) / "demo" / "pages";
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(demoPages))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename());
  WriteWholeFile(folder + "/login.html",
                 "<html>\r\n"
                 "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;\"></div>\r\n"
                 "<script>\r\n"
                 "function OnLoadHtml(){\r\n"
                 "userLogin(\"demo\", \"demo\");\r\n"
                 "}\r\n"
                 "function OnUserLogin(a, b){\r\n"
                 "if (a == 1) {\r\n"
                 "nativeTo(\"home.html\");\r\n"
                 "}\r\n"
                 "}\r\n"
                 "</script>\r\n"
                 "</html>\r\n");
  return folder;
}

TEST(ProgramTest, SigtermWhileTheStartUpNoticeIsShownEndsTheProgram) {
  TTempWorkspace workspace;
  const std::string dir = workspace.root() + "青禾簿/";
  TPeerProcess demo("../../demo/server.py",
                    {"--list-port", "0", "--port", "0", "--state", workspace.root() + "demo/book.db", "--pages",
                     AutoLoginPages(workspace.root() + "pages"), "--exit-on-eof"});
  const std::string port = demo.WaitFor("port ", 30000);
  ASSERT_NE(port, "");
  ASSERT_NE(demo.WaitFor("ready", 30000), "");
  WriteEndpointFile("127.0.0.1", std::atoi(port.c_str() + 5));
  const pid_t pid = StartProgram();
  ASSERT_GT(pid, 0);
  const bool signedIn = !demo.WaitFor("login demo ok", 60000).empty();
  // The notice shows once the home page has run its load event.
  const bool home = WaitForLog(dir + "log", "打开一个页面url=home.html", 60000);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  kill(pid, SIGTERM);
  const int status = WaitForExit(pid, 10000);
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(signedIn);
  ASSERT_TRUE(home);
  ASSERT_NE(status, -1) << "the program still ran 10 s after SIGTERM";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(AnyLogHas(dir + "log", "prepareForAppExit进入"));
  EXPECT_EQ(access((dir + "setup.data").c_str(), F_OK), 0);
  // Answered as declined: the notice is asked again at the next start.
  EXPECT_EQ(ReadWholeFile(dir + "tipbox.ini").find("startup_disclaimer=1"), std::string::npos);
}

}  // namespace
