#pragma once
// A file-ops layer that knows what a power cut keeps of one folder: a file's data becomes
// durable at its flush; creates, renames and deletes at the folder's flush. cut() rebuilds
// the folder from the durable part alone, or with a seeded random subset of the changes that
// were not yet durable.
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "disk_passthrough.h"

class TPowerCutOps : public TPassThroughOps {
 public:
  // The folder's present files count as durable.
  explicit TPowerCutOps(std::string folder);
  void cut(std::mt19937* rng);

  std::unique_ptr<TD05File> create(const std::string& path) override;
  void rename(const std::string& from, const std::string& to) override;
  void remove(const std::string& path) override;
  void syncFolder(const std::string& path) override;

  void flushed(int inode, const std::string& path);

 private:
  struct TEntryChange {
    std::string name, from;  // from: the renamed name; empty for a create or delete
    int inode;               // -1: delete
  };
  bool tracked(const std::string& path) const;
  std::string nameOf(const std::string& path) const;
  std::unique_ptr<TD05File> wrap(std::unique_ptr<TD05File> f, const std::string& path) override;

  std::recursive_mutex lock_;
  std::string folder_;
  int nextInode_ = 1;
  std::map<std::string, int> entries_, durableEntries_;
  std::vector<TEntryChange> pending_;
  std::map<int, std::string> durableData_;
};
