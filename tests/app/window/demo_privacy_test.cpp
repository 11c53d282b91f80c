// What the user types stays in the encrypted cache: after a session of signing in with a
// password, entering and saving a voucher, starting another and cancelling it while its draft was
// kept, no file of the program's workspace (its logs among them) holds the password, its digest,
// the memos or the amounts in any form they are written, and the log files are the user's alone.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cache/views/cash_data_views.h"
#include "runtime/digest.h"
#include "runtime/workspace.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "qh2024pw";
// ASCII: the test keyboard types nothing else.
constexpr const char* kMemo = "PRIVMEMO-5Q7X";
constexpr const char* kDraftMemo = "PRIVDRAFT-8K3W";
// 7,391.23 saved, 4,567.81 typed into the cancelled voucher.
constexpr int64_t kCents = 739123, kDraftCents = 456781;

// Every place a text occurs in a file; a run of digits counts only where no digit stands beside it
// (a serial or a tick that merely holds the digits is not the amount).
std::vector<size_t> Occurrences(const std::string& bytes, const std::string& text) {
  std::vector<size_t> out;
  const bool digits = text.find_first_not_of("0123456789") == std::string::npos;
  const auto digitAt = [&](size_t i) { return i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; };
  for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) {
    if (digits && ((at > 0 && digitAt(at - 1)) || digitAt(at + text.size()))) continue;
    out.push_back(at);
  }
  return out;
}

class DemoPrivacyTest : public DemoVoucherTest {
 protected:
  // The files the program wrote: the workspace without the demo server's own folder (its book
  // holds the vouchers as the server stores them) and the grabs of the steps.
  std::vector<fs::path> ProgramFiles() {
    std::vector<fs::path> out;
    const fs::path demo = fs::path(WorkspaceDir()) / "demo", grabs = fs::path(WorkspaceDir()) / "grabs";
    for (auto it = fs::recursive_directory_iterator(workspace_.root()); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path() == demo || it->path() == grabs) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file()) out.push_back(it->path());
    }
    return out;
  }

  // The session: the demo user signs in with a password of its own, enters and saves a voucher, types another that is kept as a draft and
  // cancels it; then the program ends. Returns the digest.
  std::string RunSession(std::unique_ptr<TForm1>& form) {
    const std::string digest = getPasswordMd5(kPassword);
    if (!StartDemo()) {
      ADD_FAILURE() << "the demo server did not start";
      return digest;
    }
    DemoCommand(std::string("password demo ") + kPassword);
    if (HasFatalFailure()) return digest;
    form = OpenSignedIn(kPassword);
    if (HasFatalFailure()) return digest;
    EnterSampleBook(*form);
    if (HasFatalFailure()) return digest;
    OpenVoucherPage(*form);
    if (HasFatalFailure()) return digest;
    title_ = Std(form->windowTitle());

    // 新增 right after the login: the editor still holds the password typed last.
    EnterTwoLines(*form, kMemo, "1001", "6001", "7391.23", kCents);
    if (HasFatalFailure()) return digest;
    ClickElement(*form, "b_save");
    EXPECT_TRUE(PumpUntil([&] { return CurPageData("saved") == "0" && StoredVoucherRows(kMemo).size() == 1; }, 30000))
        << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");

    // Another voucher typed and kept as a draft, then cancelled.
    StartNewVoucher(*form);
    if (HasFatalFailure()) return digest;
    EnterVoucherLines(*form, kDraftMemo, {{"100202", "4567.81", ""}});
    if (HasFatalFailure()) return digest;
    EXPECT_TRUE(PumpUntil([] { return g_cashDataViews.load()->haveDocumentDraft(); }, 10000)) << "no draft was kept";
    ClickElement(*form, "b_cancel");
    PumpEvents(1000);
    GrabStep(*form, "cancelled");

    // The program ends: whatever it keeps is on disk.
    form.reset();
    LogFlushForTest();
    return digest;
  }

  // Each secret's occurrences, by file, with a little text around the first for a message.
  std::map<std::string, std::vector<std::string>> Find(const std::vector<std::string>& secrets) {
    std::map<std::string, std::vector<std::string>> found;
    for (const fs::path& file : ProgramFiles()) {
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const std::string& secret : secrets) {
        const std::vector<size_t> at = Occurrences(bytes, secret);
        if (at.empty()) continue;
        const size_t from = at[0] > 120 ? at[0] - 120 : 0;
        found[secret].push_back(file.string() + " (" + std::to_string(at.size()) + " times): " + bytes.substr(from, 240));
      }
    }
    return found;
  }

  std::string title_;
};

TEST_F(DemoPrivacyTest, NoFileOfTheProgramHoldsThePasswordTheMemosOrTheAmounts) {
  ASSERT_EQ(LogLevel.load(), 2) << "the test runs at the level a user runs at";
  std::unique_ptr<TForm1> form;
  const std::string digest = RunSession(form);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(title_.find("诊断日志"), std::string::npos) << title_;

  const std::vector<std::string> secrets = {kPassword,
                                            digest,
                                            asciiLowerCase(digest),
                                            kMemo,
                                            kDraftMemo,
                                            std::to_string(kCents),
                                            money(kCents),
                                            money(kCents, true),
                                            std::to_string(kDraftCents),
                                            money(kDraftCents),
                                            money(kDraftCents, true)};
  for (const auto& [secret, places] : Find(secrets))
    for (const std::string& place : places) ADD_FAILURE() << "\"" << secret << "\" found in " << place;

  int logs = 0;
  for (const fs::path& file : ProgramFiles()) {
    if (file.extension() != ".log") continue;
    ++logs;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
  EXPECT_GT(logs, 5) << "the session wrote hardly any log";
  // The log's folders are the user's alone as well.
  for (auto it = fs::recursive_directory_iterator(WorkspaceDir() + "log"); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) continue;
    struct stat st {};
    ASSERT_EQ(::stat(it->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << it->path();
  }
}

// The user who switches the diagnostic level on in the settings is told so on the title, and the
// log then holds what the vouchers hold; a password still goes into no file.
TEST_F(DemoPrivacyTest, TheDiagnosticLevelIsTheUsersAndStillKeepsThePasswordOut) {
  const uint8_t saved = LogLevel.load();
  ASSERT_TRUE(ForceDirectories(WorkspaceDir()));
  WriteWholeFile(WorkspaceDir() + "setup.data", "[log]\nlevel=3\n");
  std::unique_ptr<TForm1> form;
  const std::string digest = RunSession(form);
  LogLevel = saved;
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(title_.find("诊断日志已开启：日志含账簿内容"), std::string::npos) << title_;

  const auto found = Find({kPassword, digest, asciiLowerCase(digest), kMemo, std::to_string(kCents)});
  for (const std::string& secret : {std::string(kPassword), digest, asciiLowerCase(digest)})
    if (found.count(secret)) ADD_FAILURE() << "\"" << secret << "\" found in " << found.at(secret)[0];
  // The memo and the amount are in the logs now, and only there.
  for (const std::string& text : {std::string(kMemo), std::to_string(kCents)}) {
    ASSERT_TRUE(found.count(text)) << text << " is in no log at the diagnostic level";
    for (const std::string& place : found.at(text))
      EXPECT_NE(place.find(".log ("), std::string::npos) << text << " outside the logs: " << place;
  }
}

}  // namespace
