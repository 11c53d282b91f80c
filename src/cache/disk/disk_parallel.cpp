#include "cache/disk/disk_parallel.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMaxHelpers = 7;

// Helpers wait for jobs; each part of a job is claimed by whichever thread comes first, the
// caller included, so a job finishes even when every helper is busy elsewhere. Creating a
// thread costs far more than waking one, hence helpers that stay.
class TPartPool {
 public:
  static TPartPool& instance() {
    static TPartPool pool;
    return pool;
  }

  ~TPartPool() {
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
  }

  void run(size_t parts, const std::function<void(size_t)>& part) {
    auto job = std::make_shared<TJob>();
    job->parts = parts;
    job->part = &part;
    {
      std::lock_guard<std::mutex> g(lock_);
      const size_t wanted = std::min({parts - 1, CashDiskAvailableCores() - 1, kMaxHelpers});
      while (helpers_.size() < wanted) {
        try {
          helpers_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
          break;  // fewer helpers; the caller claims what they leave
        }
      }
      jobs_.push_back(job);
    }
    wake_.notify_all();
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
      size_t p;
      if (!claim(*job, p)) break;
      l.unlock();
      part(p);
      l.lock();
      ++job->done;
    }
    finished_.wait(l, [&] { return job->done == job->parts; });
  }

 private:
  struct TJob {
    size_t parts = 0;
    const std::function<void(size_t)>* part = nullptr;
    size_t next = 0;  // next part to claim
    size_t done = 0;  // parts ended
  };

  // Under lock_: takes the job's next part; a job with none left leaves the queue.
  bool claim(TJob& job, size_t& p) {
    if (job.next == job.parts) return false;
    p = job.next++;
    if (job.next == job.parts)
      jobs_.erase(std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& j) { return j.get() == &job; }));
    return true;
  }

  void serve() {
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
      wake_.wait(l, [&] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      std::shared_ptr<TJob> job = jobs_.front();
      size_t p;
      if (!claim(*job, p)) continue;
      l.unlock();
      (*job->part)(p);
      l.lock();
      if (++job->done == job->parts) finished_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, finished_;
  std::deque<std::shared_ptr<TJob>> jobs_;
  std::vector<std::thread> helpers_;
  bool stop_ = false;
};

}  // namespace

size_t CashDiskAvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

void CashDiskRunParts(size_t parts, const std::function<void(size_t part)>& part) {
  if (parts == 0) return;
  if (parts == 1) {
    part(0);
    return;
  }
  TPartPool::instance().run(parts, part);
}
