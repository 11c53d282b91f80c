/*
 * Finds the host and port of the business server and leaves them in two globals. getBuinessUrl
 * tries the signed cache file first; when that is missing or rejected, it asks the list servers in
 * turn and takes the first usable host:port of their "[release]" section. Both ways end by writing
 * the file again with today's date, which keeps the cache alive as long as it is used. Writing and
 * loading share one byte layout and one signed text, so a change to either must be made on both
 * sides.
 */
#include "net/endpoint.h"

#include <curl/curl.h>

#include <charconv>
#include <mutex>

#include "net/wire.h"
#include "runtime/datetime.h"
#include "runtime/file_info.h"
#include "runtime/file_read.h"
#include "runtime/file_replace.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/workspace.h"

std::string g_Buiness_URL;
int32_t g_Buiness_port = 0;

namespace {

const char* const kFileName = "wqf.db";
const char* const kSalt = "grainledgerqh@5821";  // 13 letters, "@", 4 digits
const char* const kUserAgent = "quillbornedge";
const char* const kChanLogin = "登录调试";
const char* const kChanList = "域名列表";
const char* const kBadLength = "域名列表文件长度不合法，需要重新获取";
const char* const kFetchFailed = "从域名列表服务器获取业务域名地址失败,请检查网络是否畅通";
// The window waits for discovery while it is created: keep every wait short.
constexpr long kConnectTimeoutMs = 5000;
// Holds for each URL, so with several silent servers the waits add up.
constexpr long kTotalTimeoutMs = 15000;
constexpr std::size_t kMaxBody = 1 << 20;
constexpr std::size_t kMaxFile = 1 << 16;  // a real file is some 150 bytes

// The list of endpoint-list servers (QH_ENDPOINT_LIST_URLS of the build), scrambled:
// byte i is xor-ed with (0x5A + 7i) mod 256.
#include "net/endpoint_list_urls.inc"

std::vector<std::string> g_urlListForTest;
std::function<void(const std::string&)> g_statusHook;

// The hook runs synchronously on the thread doing the discovery, so it has to hand the text over
// itself if its label belongs to another thread.
void showStatus(const std::string& text) {
  if (g_statusHook) g_statusHook(text);
}

// An integer of the whole text, 0 when it is not one.
int64_t textToIntDef0(std::string_view s) {
  // from_chars takes no leading blanks or plus sign and reports overflow, so "80x", " 80" and a
  // number beyond 64 bits all give 0, which parseHostPort refuses as a port.
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() ? v : 0;
}

std::string pad(int v, int width) { return ZeroPadded(std::to_string(v), std::size_t(width)); }

std::string todayText() {
  TDateTimeParts p = DecodeDateTime(NowDateTime());
  return pad(p.year, 4) + pad(p.month, 2) + pad(p.day, 2);
}

std::string nowStampText() {
  TDateTimeParts p = DecodeDateTime(NowDateTime());
  return pad(p.year, 4) + pad(p.month, 2) + pad(p.day, 2) + pad(p.hour, 2) + pad(p.minute, 2) + pad(p.second, 2) +
         pad(p.msec, 3);
}

// The digit check comes before std::stoi, which would throw on other text. A well-formed but
// impossible date such as "20240230" fails at IsValidDate; days is set only on success.
bool parseDate8(const std::string& s, int64_t& days) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(4, 2)), d = std::stoi(s.substr(6, 2));
  if (!IsValidDate(y, m, d)) return false;
  days = static_cast<int64_t>(EncodeDateTime(y, m, d));  // whole days: no time part
  return true;
}

// Fields are placed one by one, so struct padding and the machine's byte order don't reach the
// file: magic at 0, eight signature words at 8 to 71, version at 72, port at 76, the three
// locators at 80, 88 and 96. LoadEndpointFile reads the same offsets.
TBytes headerBytes(const TEndpointFileHeader& h) {
  TBytes b(TEndpointFileHeader::kSize, 0);
  SetUInt64LE(b.data(), h.magic);
  for (int i = 0; i < 8; ++i) SetUInt64LE(b.data() + 8 + 8 * i, uint64_t(h.signature.data[std::size_t(i)]));
  SetUInt32LE(b.data() + 72, uint32_t(h.version));
  SetUInt32LE(b.data() + 76, uint32_t(h.port));
  SetUInt64LE(b.data() + 80, uint64_t(h.hostLoc));
  SetUInt64LE(b.data() + 88, uint64_t(h.createdLoc));
  SetUInt64LE(b.data() + 96, uint64_t(h.lastUseLoc));
  return b;
}

// Steps of the cached file; true when it gave the endpoint.
bool useEndpointFile(const std::string& path) {
  TBytes file;
  const TFileReadResult read = ReadFileBytes(path, file, kMaxFile);
  if (read.status == frs_too_large) {
    WriteLog(kBadLength, kChanList, 2);
    return false;
  }
  if (!read.ok()) {
    WriteLog("域名列表文件不存在，需要重新获取", kChanLogin, 2);
    return false;
  }
  TEndpointFile f;
  std::string today = todayText();
  std::string failure = LoadEndpointFile(file, today, f);
  if (!failure.empty()) {
    WriteLog(failure, kChanList, 2);
    return false;
  }
  // Set before the file is rewritten: the endpoint is good for this run even if the write fails,
  // which is only logged.
  g_Buiness_URL = f.host;
  g_Buiness_port = f.header.port;
  // The creation time is kept and only the last-use date moves. That date is part of the signed
  // text, so the whole file is built and signed again.
  if (!writeEndpointFile(path, f.created, today, f.host, f.header.port))
    WriteLog("域名列表文件无法写入 file=" + path, kChanList, 2);
  WriteLog("域名列表文件正常使用，并更新最后使用时间", kChanList, 2);
  return true;
}

void downloadEndpoint(const std::string& path) {
  WriteLog("需要重新获取域名列表", kChanList, 2);
  showStatus("即将联网获取业务域名列表");
  std::string text;
  // Only an empty answer leads to the next server; the first text that is not empty is the one
  // parsed below.
  for (const std::string& url : getUrlListUrl()) {
    WriteLog("text=" + text, kChanLogin, 2);
    text = GetUrlText(url);
    if (!text.empty()) break;
  }
  if (text.empty()) {
    showStatus("获取域名列表失败,请检查网络是否畅通");
    return;
  }
  WriteLog("获取到数据=" + text, kChanList, 2);
  std::string host;
  int32_t port = 0;
  bool found = false;
  // The first entry that parses wins. parseHostPort clears host and port on each call, so a
  // refused entry leaves nothing behind for the next.
  for (const std::string& entry : parseReleaseSection(text)) {
    if (parseHostPort(entry, host, port)) {
      found = true;
      WriteLog("business endpoint=" + host + ":" + std::to_string(port), "url list", 2);
      break;
    }
  }
  // Without a usable entry neither the globals nor the file are touched, and getBuinessUrl judges
  // by what the globals hold.
  if (!found) return;
  g_Buiness_URL = host;
  g_Buiness_port = port;
  WriteLog("g_Buiness_URL=" + host, kChanList, 2);
  WriteLog("g_Buiness_port=" + std::to_string(port), kChanList, 2);
  if (!writeEndpointFile(path, nowStampText(), todayText(), host, port))
    WriteLog("域名列表文件无法写入 file=" + path, kChanList, 2);
  WriteLog("新建域名列表文件", kChanList, 2);
}

// libcurl may call this many times for one body, hence the append. Returning fewer bytes than were
// offered makes the transfer fail, so GetUrlText then gives an empty text.
std::size_t curlCollect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  std::size_t n = size * count;
  if (body->size() + n > kMaxBody) return 0;  // aborts the transfer: no list is this long
  body->append(data, n);
  return n;
}

}  // namespace

// The string area (creation time, last-use date, host) follows the header's locators and signature.
bool writeEndpointFile(const std::string& path, const std::string& created, const std::string& lastUse,
                       const std::string& host, int32_t port) {
  // The area starts empty, so the locators count from the start of the string area and not of the
  // file; the loader passes the header size along with each locator to make up for it.
  TMemoryStream area;
  TEndpointFileHeader h;
  h.port = port;
  h.createdLoc = AppendCompactText(&area, created);
  h.lastUseLoc = AppendCompactText(&area, lastUse);
  h.hostLoc = AppendCompactText(&area, host);
  // Must come after the port and all three locators are set, because the signed text contains
  // them, and before headerBytes copies the signature out.
  signEndpointRecord(h, created + "&" + lastUse + "&" + host);
  TBytes file = headerBytes(h);
  file.insert(file.end(), area.Bytes().begin(), area.Bytes().end());
  return ReplaceFileDurably(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size())).empty();
}

std::string LoadEndpointFile(const TBytes& file, const std::string& today, TEndpointFile& out) {
  out = TEndpointFile{};
  // Checked before anything else, since the reads below use fixed offsets up to byte 103.
  if (file.size() < TEndpointFileHeader::kSize || file.size() > kMaxFile) return kBadLength;
  TEndpointFileHeader& h = out.header;
  h.magic = GetUInt64LE(file.data());
  if (h.magic != TEndpointFileHeader::kMagic) return "域名列表文件类型不对，需要重新获取";
  for (int i = 0; i < 8; ++i) h.signature.data[std::size_t(i)] = int64_t(GetUInt64LE(file.data() + 8 + 8 * i));
  h.version = int32_t(GetUInt32LE(file.data() + 72));
  h.port = int32_t(GetUInt32LE(file.data() + 76));
  h.hostLoc = int64_t(GetUInt64LE(file.data() + 80));
  h.createdLoc = int64_t(GetUInt64LE(file.data() + 88));
  h.lastUseLoc = int64_t(GetUInt64LE(file.data() + 96));
  TMemoryStream stream(file);
  // The texts are read before the signature is checked because they are part of what it covers.
  out.host = ReadCompactText(&stream, h.hostLoc, TEndpointFileHeader::kSize);
  out.created = ReadCompactText(&stream, h.createdLoc, TEndpointFileHeader::kSize);
  out.lastUse = ReadCompactText(&stream, h.lastUseLoc, TEndpointFileHeader::kSize);
  std::string failure;
  // Last used on 20240101, a file still passes on 20240108 (7 days) and is refused on 20240109 (8
  // days).
  if (daysBetweenDates(out.lastUse, today) >= 8) failure = "域名列表文件距离上次使用已经超过7天，需要重新获取";
  else if (out.host.empty() || h.port <= 0) failure = "域名列表文件里没域名或端口，需要重新获取";
  else if (!verifyEndpointRecord(h, out.created + "&" + out.lastUse + "&" + out.host))
    failure = "域名列表文件数据签名不对，需要重新获取";
  if (!failure.empty()) out = TEndpointFile{};  // nothing of a rejected file is used
  return failure;
}

void SetStartupStatusHook(std::function<void(const std::string&)> hook) { g_statusHook = std::move(hook); }

// No "&" stands between the last locator and recordText, so the two run together. Any change to
// this text makes existing cache files fail the signature check, after which the endpoint is
// fetched anew.
std::string endpointSignedText(const TEndpointFileHeader& h, const std::string& recordText) {
  return std::to_string(h.version) + "&" + std::to_string(h.port) + "&" + std::to_string(h.hostLoc) + "&" +
         std::to_string(h.createdLoc) + "&" + std::to_string(h.lastUseLoc) + recordText + kSalt;
}

void signEndpointRecord(TEndpointFileHeader& header, const std::string& recordText) {
  header.signature.hash(endpointSignedText(header, recordText));
}

// Hashes the text afresh from the header's own fields. The stored signature is not part of that
// text, so a fully loaded header can be passed as it is.
bool verifyEndpointRecord(const TEndpointFileHeader& header, const std::string& recordText) {
  TVekHash expected;
  expected.hash(endpointSignedText(header, recordText));
  return expected.compare(header.signature);
}

bool getBuinessUrl() {
  WriteLog("in getBuinessUrl", "log", 2);
  std::string path = WorkspaceFolder() + kFileName;
  WriteLog("file=" + path, "log", 2);
  bool fromFile = false;
  if (!pathExists(path)) {
    WriteLog("域名列表文件不存在，需要重新获取", kChanLogin, 2);
  } else {
    fromFile = useEndpointFile(path);
  }
  if (!fromFile) downloadEndpoint(path);
  // Judged by the globals and not by which way was taken, as downloadEndpoint reports no result of
  // its own.
  return !g_Buiness_URL.empty() && g_Buiness_port > 0;
}

void SetUrlListForTest(std::vector<std::string> urls) { g_urlListForTest = std::move(urls); }

std::vector<std::string> getUrlListUrl() {
  std::string list;
  if (!g_urlListForTest.empty()) {
    // Joined with commas so that a test list goes through the same cleaning and splitting as the
    // built-in one; a test URL holding a comma would therefore become two.
    for (const auto& u : g_urlListForTest) list += (list.empty() ? "" : ",") + u;
  } else {
    // The cast does the "mod 256": at i = 24 the key is 0x5A + 168 = 258, which becomes 2.
    for (std::size_t i = 0; i < sizeof kScrambledUrlList; ++i)
      list += char(kScrambledUrlList[i] ^ uint8_t(0x5A + 7 * i));
  }
  std::string compact;
  // Blanks go wherever they stand, not just at the ends. Empty pieces are dropped below, so
  // "a,,b," gives a and b.
  for (char c : list)
    if (c != '\t' && c != '\r' && c != '\n' && c != ' ') compact += c;
  WriteLog(compact, kChanLogin, 2);
  std::vector<std::string> urls;
  for (std::string& url : splitAtChar(compact, ','))
    if (!url.empty()) urls.push_back(std::move(url));
  return urls;
}

std::string GetUrlText(const std::string& url) {
  WriteLog("GetUrlText  AUrl=" + url, kChanLogin, 2);
  static std::once_flag curlInit;
  // libcurl's global set-up is needed once per process; call_once also makes a second thread wait
  // until the first has finished it.
  std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return {};
  const std::string fetching = "正在从域名列表服务器获取业务域名地址，请稍后...";
  showStatus(fetching);
  WriteLog(fetching, kChanLogin, 2);

  std::string body;
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  // With the empty proxy below, this forces a direct connection, even where environment variables
  // name a proxy.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  // Together with the next option and the no-cache headers: a new connection each time, closed
  // afterwards, and no stored copy from a cache on the way.
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Limits the first URL and, by the next line, each redirect to http and https, so a redirect
  // can't lead to another scheme such as a local file.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
  // Keeps libcurl from using signals for its time-outs, which would be unsafe off the main thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curlCollect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // libcurl keeps only a pointer to this list, so it may be freed only once the transfer is over.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // An error page is not the list: only a 2xx body counts.
  if (rc != CURLE_OK || status < 200 || status > 299) {
    if (rc == CURLE_OK) WriteLog("GetUrlText status=" + std::to_string(status), kChanLogin, 2);
    showStatus(kFetchFailed);
    WriteLog(kFetchFailed, kChanLogin, 2);
    return {};
  }
  // A body of blanks alone becomes empty here and counts as a failure, which sends
  // downloadEndpoint on to the next server.
  std::string text(TrimBlanks(body));
  WriteLog("result=" + text, kChanLogin, 2);
  if (text.empty()) showStatus(kFetchFailed);
  return text;
}

// From "[release]{a:80;b:81}" come "a:80" and "b:81". The text is cut at the first "}" before "{"
// is looked for, so a brace pair of a later section is never taken. Entries are not trimmed;
// parseHostPort does that.
std::vector<std::string> parseReleaseSection(const std::string& text) {
  std::vector<std::string> entries;
  std::size_t at = text.find("[release]");
  if (at == std::string::npos) return entries;
  std::string section = text.substr(at + 9);
  std::size_t close = section.find('}');
  if (close == std::string::npos) return entries;
  section.resize(close);
  std::size_t open = section.find('{');
  if (open == std::string::npos) return entries;
  return splitAtChar(std::string_view(section).substr(open + 1), ';');
}

bool parseHostPort(const std::string& entry, std::string& host, int32_t& port) {
  host.clear();
  port = 0;
  std::string s = slashPath(TrimBlanks(entry));
  if (s.empty()) return false;
  if (std::size_t scheme = s.find("://"); scheme != std::string::npos) s = s.substr(scheme + 3);
  for (char cut : {'/', '?', '#'})
    if (std::size_t p = s.find(cut); p != std::string::npos) s.resize(p);
  s = std::string(TrimBlanks(s));
  int64_t value = 0;
  std::string h;
  if (!s.empty() && s[0] == '[') {
    std::size_t close = s.find(']');
    // close is 1 for "[]", a host without text. "[a::b]:443" gives "a::b" and 443; without a port
    // after the bracket, value stays 0 and is refused below.
    if (close == std::string::npos || close < 2) return false;
    h = std::string(TrimBlanks(s.substr(1, close - 1)));
    if (close + 1 < s.size() && s[close + 1] == ':') value = textToIntDef0(TrimBlanks(s.substr(close + 2)));
  } else {
    std::size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == s.size()) return false;
    h = s.substr(0, colon);
    // A second colon means an IPv6 address without brackets, where the port can't be told from the
    // last group.
    if (h.find(':') != std::string::npos) return false;
    h = std::string(TrimBlanks(h));
    value = textToIntDef0(TrimBlanks(s.substr(colon + 1)));
  }
  // The range is tested on the 64-bit value, before narrowing, so 70000 is refused instead of
  // being cut to fit.
  if (h.empty() || value <= 0 || value >= 65536) return false;
  host = h;
  port = int32_t(value);
  return true;
}

// Counts calendar days, so 20240228 to 20240301 is 2 in a leap year; negative when a is later than
// b.
int32_t daysBetweenDates(const std::string& a, const std::string& b) {
  int64_t da, db;
  if (!parseDate8(a, da) || !parseDate8(b, db)) return 0;
  return int32_t(db - da);
}
