/*
 * Mirrors one folder in memory so that a test can put it back to what a power cut would have left.
 * Each name maps to a made-up inode number; contents are remembered per inode when a file is
 * flushed, names when the folder is synced, and entry changes in between are queued in order.
 * Opened files are wrapped so that the flush of a tracked one reports back here, and cut() writes
 * the surviving names and contents to the real folder.
 */
#include "disk_powercut.h"

#include <unistd.h>

#include "support/temp_dir.h"

namespace {

class TTrackedFile final : public TPassThroughFile {
 public:
  TTrackedFile(TPowerCutOps& ops, std::unique_ptr<TD05File> inner, int inode)
      : TPassThroughFile(std::move(inner)), ops_(ops), inode_(inode) {}
  // What a flush makes durable is modelled here; the device is never asked.
  void flush() override {
    if (inode_ > 0) ops_.flushed(inode_, path());
  }

 private:
  TPowerCutOps& ops_;
  int inode_;
};

}  // namespace

TPowerCutOps::TPowerCutOps(std::string folder) : folder_(std::move(folder)) {
  for (const auto& name : D05PosixOps().listFolder(folder_)) {
    // A lock entry present at the start stays out of the model, so it is not among the files cut()
    // deletes and rewrites.
    if (name == ".d05-locks") continue;
    const int inode = nextInode_++;
    entries_[name] = durableEntries_[name] = inode;
    durableData_[inode] = ReadWholeFile(folder_ + name);
  }
}

bool TPowerCutOps::tracked(const std::string& path) const {
  return D05FolderOf(path) == folder_ && path.size() > folder_.size();
}

std::string TPowerCutOps::nameOf(const std::string& path) const { return path.substr(folder_.size()); }

std::unique_ptr<TD05File> TPowerCutOps::wrap(std::unique_ptr<TD05File> f, const std::string& path) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Stays -1 for a path outside the folder or a name the model does not know; flushing such a file
  // records nothing.
  int inode = -1;
  if (tracked(path)) {
    auto it = entries_.find(nameOf(path));
    if (it != entries_.end()) inode = it->second;
  }
  return std::make_unique<TTrackedFile>(*this, std::move(f), inode);
}

void TPowerCutOps::flushed(int inode, const std::string& path) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  durableData_[inode] = ReadWholeFile(path);
}

std::unique_ptr<TD05File> TPowerCutOps::create(const std::string& path) {
  auto f = D05PosixOps().create(path);
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Creating over a known name keeps its inode and queues nothing, so the contents of its last
  // flush remain the durable ones until the next flush.
  if (tracked(path) && !entries_.count(nameOf(path))) {
    const int inode = nextInode_++;
    entries_[nameOf(path)] = inode;
    pending_.push_back({nameOf(path), "", inode});
  }
  // wrap() takes lock_ again while it is held here, which is why the mutex is recursive.
  return wrap(std::move(f), path);
}

void TPowerCutOps::rename(const std::string& from, const std::string& to) {
  D05PosixOps().rename(from, to);
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!tracked(from) || !tracked(to)) return;
  const int inode = entries_.at(nameOf(from));
  entries_.erase(nameOf(from));
  // The inode moves with the name, so contents flushed under the old name count for the new one,
  // and a file already at the target loses its entry.
  entries_[nameOf(to)] = inode;
  pending_.push_back({nameOf(to), nameOf(from), inode});
}

void TPowerCutOps::remove(const std::string& path) {
  D05PosixOps().remove(path);
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!tracked(path)) return;
  entries_.erase(nameOf(path));
  pending_.push_back({nameOf(path), "", -1});
}

void TPowerCutOps::syncFolder(const std::string& path) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (path != folder_) return;
  durableEntries_ = entries_;
  pending_.clear();
}

void TPowerCutOps::cut(std::mt19937* rng) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  std::map<std::string, int> kept = durableEntries_;
  std::map<int, std::string> data = durableData_;
  if (rng) {
    for (const TEntryChange& c : pending_) {
      // Each change is kept or lost on its own draw, so a rename can survive although the create
      // before it did not.
      if ((*rng)() % 2) continue;
      if (!c.from.empty()) kept.erase(c.from);
      if (c.inode < 0)
        kept.erase(c.name);
      else
        kept[c.name] = c.inode;
    }
    // Data written but not flushed may have reached the disk as well.
    for (const auto& [name, inode] : entries_)
      if ((*rng)() % 2) data[inode] = ReadWholeFile(folder_ + name);
  }
  for (const auto& [name, inode] : entries_) ::unlink((folder_ + name).c_str());
  // A surviving name whose inode has no durable contents comes back as an empty file.
  for (const auto& [name, inode] : kept) WriteWholeFile(folder_ + name, data.count(inode) ? data[inode] : "");
  // What is now on disk becomes the durable state, so the same object can go on and be cut again.
  entries_ = durableEntries_ = kept;
  pending_.clear();
  durableData_.clear();
  for (const auto& [name, inode] : kept) durableData_[inode] = ReadWholeFile(folder_ + name);
}
