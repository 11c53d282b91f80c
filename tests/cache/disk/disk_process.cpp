/*
 * Launches the disk_crash_helper program and builds its crypto arguments: a fixed machine name and
 * a hex-coded key blob.
 */
#include "disk_process.h"

#include "disk_test_support.h"

THelperProcess SpawnHelper(const std::vector<std::string>& args, bool withInput) {
  return SpawnChild("disk_crash_helper", args, withInput);
}

std::vector<std::string> HelperCryptoArgs() { return {"test-machine-A", HexOf(TestRsa().blob)}; }
