#pragma once
// Endpoint discovery at start-up (on a helper thread while the main thread waits): the
// business host and port come from the signed cache file "wqf.db" in the workspace folder
// when it was used in the last 7 days, otherwise from the first endpoint-list server that
// answers, and are cached anew.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/vek_hash.h"
#include "net/wire.h"

// Written at start-up, while the window waits for discovery, before the socket client
// starts; read-only afterwards.
extern std::string g_Buiness_URL;  // host; an IPv6 address without brackets
extern int32_t g_Buiness_port;

// The head of "wqf.db" (104 bytes, little-endian); locators point into the string area
// that follows it (creation time, last-use date, host).
struct TEndpointFileHeader {
  static constexpr uint64_t kMagic = 0x0135250F;
  static constexpr std::size_t kSize = 104;
  uint64_t magic = kMagic;
  TVekHash signature;
  int32_t version = 1;
  int32_t port = 0;
  int64_t hostLoc = 0;
  int64_t createdLoc = 0;
  int64_t lastUseLoc = 0;
};

// The texts of a loaded file.
struct TEndpointFile {
  TEndpointFileHeader header;
  std::string created;  // "YYYYMMDDHHmmsszzz"
  std::string lastUse;  // "YYYYMMDD"
  std::string host;
};

// Checks a file image as discovery does (length, magic, at most 7 days since last use,
// host and port, signature). Empty on success, else the log line of the failed check.
std::string LoadEndpointFile(const TBytes& file, const std::string& today, TEndpointFile& out);

// Writes a new signed "wqf.db" image to path (durably); false when it cannot be written.
bool writeEndpointFile(const std::string& path, const std::string& created, const std::string& lastUse,
                       const std::string& host, int32_t port);

// recordText is creation time + "&" + last-use date + "&" + host.
void signEndpointRecord(TEndpointFileHeader& header, const std::string& recordText);
bool verifyEndpointRecord(const TEndpointFileHeader& header, const std::string& recordText);
// The signed text: version&port&hostLoc&createdLoc&lastUseLoc + recordText + salt.
std::string endpointSignedText(const TEndpointFileHeader& header, const std::string& recordText);

// Finds the endpoint and sets g_Buiness_URL / g_Buiness_port; true when both are usable.
bool getBuinessUrl();

// The endpoint-list server URLs, unscrambled, in the order they are asked.
std::vector<std::string> getUrlListUrl();
// Test seam: replaces the list; an empty list restores the built-in one.
void SetUrlListForTest(std::vector<std::string> urls);

// The body of one URL, trimmed; empty on any failure, including a status other than 2xx.
std::string GetUrlText(const std::string& url);

std::vector<std::string> parseReleaseSection(const std::string& text);
bool parseHostPort(const std::string& entry, std::string& host, int32_t& port);
// Whole days from a to b ("YYYYMMDD" each); 0 when either is not a valid date.
int32_t daysBetweenDates(const std::string& a, const std::string& b);

// The main window's start-up status label; installed by the main window, faked by tests.
void SetStartupStatusHook(std::function<void(const std::string&)> hook);
