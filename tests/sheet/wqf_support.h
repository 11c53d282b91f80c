#pragma once
// Shared by the table file tests: a fixed save time, a temporary folder, the independent
// Python reader in tests/peer/wqf_file.py, and a fingerprint of a table's whole state.
#include <nlohmann/json.hpp>

#include <string>

#include "net/wire.h"
#include "sheet/model/table_file.h"
#include "sheet_fixture.h"
#include "support/temp_dir.h"

struct WqfTest : SheetTest {
  TTempDir dir;
  void SetUp() override;
  void TearDown() override;

  // Writes the table's signed image (no code block) to a file of the folder.
  std::string save(TExcelTable& t, const std::string& name, const std::string& filename = "表格.wqf");
  // Loads a file into t; the error text or "".
  std::string load(TExcelTable& t, const std::string& path);
};

// The Python reader's view of a file; fails the test when it rejects the file.
nlohmann::json PeerCheck(const std::string& path);
// Damages a valid file the way `kind` names (see wqf_file.py) and writes it to out.
void PeerCraft(const std::string& kind, const std::string& in, const std::string& out);

// Everything a load may change: the image with a fixed save time, the file name and the
// sheet handles.
std::string Fingerprint(TExcelTable& t);
// Recomputes the digest of an image in place, with OpenSSL, independently of the writer.
void Reseal(TBytes& image);
