#pragma once
// The folder's data key "cdd.key" and its wrap under the embedded RSA public key.
// The key file holds the 32-byte key protected by a machine-bound key (HKDF-SHA256 over the
// machine id, then AES-256-GCM): any local user of the machine can read it, another machine
// cannot. Created only in a folder with neither a key file nor an index file, so an existing
// store is never orphaned by a replaced key.
#include <optional>
#include <string>

#include "cache/disk/disk_format.h"

struct TCashDiskKey {
  bool ok = false;
  std::string key;      // 32 bytes
  std::string keyWrap;  // 256 bytes, RSA-OAEP-SHA256 of key
  std::string message;
  TCashDiskOutcome kind = TCashDiskOutcome::ok;  // absent for "D05 key missing"
};

// Reads the key of P's folder; creates it when create is set and the folder holds neither
// a key file nor a "*.cdi" file. Takes the key file's lock; raises only on lock or random
// failures. wrap false (a reader, which never writes a header) leaves keyWrap empty: the
// public key must still import, but no key is encrypted under it.
TCashDiskKey CashDiskEnsureKey(const std::string& dataPath, bool create, bool wrap = true);

// RSA-OAEP (SHA-256, MGF1 SHA-256, empty label) of the key under the embedded public key;
// false when the import or the encryption fails or does not give 256 bytes.
bool CashDiskWrapKey(const std::string& key, std::string& wrap);

// The 283-byte public key blob compiled into the program.
std::string CashDiskEmbeddedPublicKeyBlob();

// Test seams. A blob of 283 bytes replaces the embedded key (empty restores it). The machine
// secret replaces the machine id (nullopt restores it; an empty text stands for a machine
// without an id).
void CashDiskSetPublicKeyBlobForTest(const std::string& blob);
void CashDiskSetMachineSecretForTest(std::optional<std::string> secret);

// The key file's protected bytes (61 bytes) and back; false without a machine secret or on
// any mismatch.
bool CashDiskProtectKey(const std::string& key, std::string& protectedBytes);
bool CashDiskUnprotectKey(const std::string& protectedBytes, std::string& key);
