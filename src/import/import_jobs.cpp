// The parser's worker threads: each page job runs on its own thread, kept until joined, so
// that freeing the parser can wait for a running one.
#include "import/excel_ac_parser.h"

void TExcelACParser::StartJob(std::function<void()> ABody) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> g(FJobsLock);
    for (auto it = FJobs.begin(); it != FJobs.end();) {
      if (it->Done->load()) {
        finished.push_back(std::move(it->Thread));
        it = FJobs.erase(it);
      } else {
        ++it;
      }
    }
    FJobs.push_back({std::thread([body = std::move(ABody), done] {
                       body();
                       done->store(true);
                     }),
                     done});
  }
  for (std::thread& t : finished) t.join();
}

void TExcelACParser::JoinJobs() {
  std::vector<TJob> jobs;
  {
    std::lock_guard<std::mutex> g(FJobsLock);
    jobs.swap(FJobs);
  }
  for (TJob& j : jobs) {
    if (!j.Thread.joinable()) continue;
    // A job that ends by freeing the parser cannot wait for itself.
    if (j.Thread.get_id() == std::this_thread::get_id())
      j.Thread.detach();
    else
      j.Thread.join();
  }
}
