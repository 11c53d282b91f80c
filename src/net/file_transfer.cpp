/*
 * Moves files over the server connection in both directions, with one locked job table per
 * direction linking callers to the replies that arrive later. An upload is cut into pieces and
 * stored as a job before its header is sent; the server's reply then looks the job up and releases
 * the pieces, reports progress or ends it. A download registers a job, sends a request, collects
 * pieces by index and writes the file once the last is in. Jobs are entered before sending because
 * the answer may come on another thread before the send returns.
 */
#include "net/file_transfer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

#include "net/ajax.h"
#include "net/frame.h"
#include "net/net_hooks.h"
#include "net/net_paths.h"
#include "net/server_data.h"
#include "net/win_client.h"
#include "runtime/clock.h"
#include "runtime/escaping.h"
#include "runtime/file_info.h"
#include "runtime/file_replace.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/time_sn.h"
#include "runtime/url_param.h"
#include "runtime/utf.h"
#include "runtime/workspace.h"

using json = nlohmann::ordered_json;

namespace {
const char* const kUploadChannel = "报表右键";
const char* const kReplyChannel = "上传文件";
const char* const kDownloadChannel = "下载文件";

// Upload jobs by serial text, the SN that also goes into the header and the pieces. The pointers
// are shared so that a reply handler can go on using a job after releasing the lock, even if the
// entry is erased meanwhile. lastAccepted is atomic because it is read and set without the lock.
struct TUploads {
  std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<TPostFileNetClient>> jobs;
  std::atomic<uint64_t> lastAccepted{0};  // 0: none yet
};

// Download jobs by downloadKey. The table is the sole owner of a job until the message handler
// moves a finished one out, so a plain pointer to a job may be followed only under the lock.
struct TDownloads {
  std::mutex lock;
  std::unordered_map<std::string, std::unique_ptr<TDownFileNetClient>> jobs;
};

TUploads& uploads() {
  static TUploads u;
  return u;
}

TDownloads& downloads() {
  static TDownloads d;
  return d;
}

// File 12 gives "12_0" as an ordinary file and "12_1" as a plug-in, so equal ids of the two sorts
// don't block each other.
std::string downloadKey(int32_t fileID, uint8_t isplus) {
  return std::to_string(fileID) + "_" + std::to_string(isplus);
}

// Common end of a postFileToServer call that fails, whether refused early or not sent. It doesn't
// touch the job table, so a job already entered must be erased by the caller first.
void postFileToServerFail(const std::string& message, const TAjaxPro& errorCallBack) {
  WriteLog("postFileToServer 失败 " + message, kUploadChannel, 2);
  if (errorCallBack) errorCallBack(message);
  const TNetHooks& h = NetHooks();
  if (h.addOneToast) h.addOneToast(message, 2, 3);
  if (h.ClosePostFileProcess) h.ClosePostFileProcess();
}

// The function text of a plug-in table: list functions flagged, direct saves prefixed.
std::string uploadFunctionText(std::string functionText, const std::string& args, TFileNetHeader& header) {
  // The flag has to be taken before the next line strips the marker it looks for.
  header.haveListFunction = functionText.find("[listfunction]") != std::string::npos ? 1 : 0;
  replaceAllText(functionText, "[listfunction]", "");
  if (getUrlParamInt(args, "direct_save", 0) == 1) {
    const int32_t plusId = getUrlParamInt(args, "plus_id", 0);
    // With direct_save=1, plus_id=7 puts "[direct_save:7]" in front of the text; a missing, zero
    // or negative plus_id gives the bare "[direct_save]".
    functionText = (plusId < 1 ? std::string("[direct_save]") : "[direct_save:" + std::to_string(plusId) + "]") +
                   functionText;
    WriteLog("postFileToServer direct_save plus_id=" + std::to_string(plusId) + " file=" + header.fileName +
                 " prefix=" + utf8Copy(functionText, 0, 40),
             kUploadChannel, 2);
  }
  return functionText;
}

// The download's message buffer: a field of `size` bytes at `at` is there.
bool has(const TBytes& b, std::size_t at, std::size_t size) { return b.size() >= at + size; }
// Doesn't check the length, so callers test the buffer first. The cast keeps the sign, which lets
// them reject negative counts, lengths and indexes.
int32_t readInt32(const TBytes& b, std::size_t at) { return int32_t(GetUInt32LE(b.data() + at)); }

// Writes an assembled download; an error text, empty on success.
std::string writeDownload(int32_t fileID, uint8_t isplus, const std::vector<TFileNetPices>& pices) {
  const TNetHooks& h = NetHooks();
  // Only the value 1 selects the plug-in lookup. An unset hook yields an empty name, which ends
  // below as a missing target.
  const auto& lookup = isplus == 1 ? h.getPlusPathFileName : h.getPathFileName;
  const std::string name = lookup ? lookup(fileID) : std::string();
  std::string path;
  // The name comes from a hook, so it is resolved against the cash/file/ folder, and nothing is
  // written when confinePath refuses it.
  if (name.empty() || !confinePath(netDataFolder() + "cash/file/", name, path)) {
    WriteLog("downFileFromServerPieces 无保存位置 id=" + std::to_string(fileID) + " isplus=" +
                 std::to_string(isplus) + " file=" + backslashPath(name),
             kDownloadChannel, 2);
    return TransferText::kDownloadNoTarget;
  }
  // The sizes are summed first so that the joined text is allocated once.
  std::size_t total = 0;
  for (const TFileNetPices& p : pices) total += p.info.size();
  std::string bytes;
  bytes.reserve(total);
  // Pieces stand at their own index, so joining them in vector order restores the file whatever
  // order they arrived in. No pieces at all gives an empty file.
  for (const TFileNetPices& p : pices) bytes.append(reinterpret_cast<const char*>(p.info.data()), p.info.size());
  // The path is cut just after its last slash, leaving the parent folder to be created before the
  // write.
  ForceDirectories(path.substr(0, path.rfind('/') + 1));
  std::string error = ReplaceFileDurably(path, bytes);
  if (!error.empty()) {
    WriteLog("downFileFromServerPieces 写文件失败 file=" + backslashPath(name) + " err=" + error, kDownloadChannel, 2);
    // The detailed reason stays in the log; the caller hears the fixed text.
    return TransferText::kDownloadWriteFailed;
  }
  WriteLog("downFileFromServerPieces 完成 file=" + backslashPath(name) + " bytes=" + std::to_string(total),
           kDownloadChannel, 2);
  return {};
}
}  // namespace

// ---- upload -------------------------------------------------------------------------------
void postFileToServer(const TBytes* stream, const std::string& info, bool isPlus, TAjaxPro successCallBack,
                      TAjaxPro errorCallBack, TAjaxPro processCallBack) {
  TUploads& u = uploads();
  if (!stream) return postFileToServerFail(TransferText::kNoContent, errorCallBack);
  const uint64_t now = TickCount64(), last = u.lastAccepted.load();
  // A last value of 0 means no upload yet, so the first one is not held back. With last at 100000,
  // a call at 104999 is refused and one at 105000 passes.
  if (last != 0 && now - last < kUploadSpacingMs) return postFileToServerFail(TransferText::kTooFrequent, errorCallBack);
  const int32_t count = FilePieceCount(int64_t(stream->size()));
  if (count == 0) return postFileToServerFail(TransferText::kNoContent, errorCallBack);
  // This limit also keeps the later narrowing of the size to 32 bits exact. At the limit,
  // 536870912 / 40960 is 13107.2, hence 13108 pieces with 13107 as the highest index, which equals
  // kMaxPieceIndex.
  if (int64_t(stream->size()) > kMaxUploadFileSize) return postFileToServerFail(TransferText::kUploadTooLarge, errorCallBack);
  // Set after the checks, so a refused call doesn't restart the waiting time. An upload that fails
  // further down still counts.
  u.lastAccepted = now;

  std::string args = decodeSpecialChars(info), functionText;
  // Everything after the first "_F0_" is function text and is not searched for parameters:
  // "a=1_F0_xyz" splits into "a=1" and "xyz". The tail must be copied before args is shortened.
  if (std::size_t f0 = args.find("_F0_"); f0 != std::string::npos) {
    functionText = args.substr(f0 + 4);
    args.resize(f0);
  }
  auto job = std::make_shared<TPostFileNetClient>();
  TFileNetHeader& header = job->header;
  header.fileName = "plus/wqf/" + getUrlParam(args, "excel_plus_name") + ".wqf";
  header.is_plus = isPlus ? 1 : 0;
  header.user_id = NetHooks().currentUserId ? NetHooks().currentUserId() : 0;
  header.shop_id = currentShop().id;
  header.PicesCount = count;
  header.totalSize = int32_t(stream->size());
  header.plus_style = getUrlParamByte(args, "excel_plus_style", 0);
  header.plus_classify = getUrlParamByte(args, "excel_plus_classify", 0);
  header.plus_free = getUrlParamByte(args, "excel_plus_free", 0);
  // Style 1 with classify 1 turns an absent or zero plus_free into 1; other combinations keep the
  // value given.
  if (header.plus_free == 0 && header.plus_style == 1 && header.plus_classify == 1) header.plus_free = 1;
  header.plus_ico = getUrlParam(args, "excel_plus_ico");
  header.ico_size = getUrlParamInt(args, "excel_plus_size", 0);
  header.plus_color = getUrlParam(args, "excel_plus_color");
  header.plus_overcolor = getUrlParam(args, "excel_plus_overcolor");
  header.plus_bgcolor = getUrlParam(args, "excel_plus_bgcolor");
  header.plus_bgovercolor = getUrlParam(args, "excel_plus_bgovercolor");
  // Needs header.fileName already filled for its log line, and sets header.haveListFunction as a
  // side effect, so it must come before the header is encoded.
  header.functioninfo = uploadFunctionText(std::move(functionText), args, header);
  // The serial is fixed before the pieces are built, since each piece carries a copy and the reply
  // is matched by it.
  header.SN = getTimeSnText(true);

  job->pices.resize(std::size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    TFileNetPices& p = job->pices[std::size_t(i)];
    p.sn = header.SN;
    p.index = i;
    // A stream of 100000 bytes gives pieces of 40960, 40960 and 18080; the minimum below stops the
    // last one at the end. The bytes are copied, so the caller's stream is not needed after this
    // call returns.
    const std::size_t from = std::size_t(i) * kFilePieceSize;
    p.info.assign(stream->begin() + std::ptrdiff_t(from),
                  stream->begin() + std::ptrdiff_t(std::min(stream->size(), from + kFilePieceSize)));
  }
  job->successCallBack = std::move(successCallBack);
  // Copied, not moved like its neighbours, because the failure paths below still call the local
  // one.
  job->errorCallBack = errorCallBack;
  job->processCallBack = std::move(processCallBack);
  const TBytes headerBytes = header.ToBuff();
  {
    std::lock_guard<std::mutex> g(u.lock);
    // An existing job with the same serial stays untouched; the new one is dropped, and the empty
    // pointer carries that result out of the lock.
    if (!u.jobs.emplace(header.SN, job).second) {
      job.reset();
    }
  }
  // After the reset, header refers to a destroyed job and must not be used. On the normal path the
  // local pointer keeps it valid even if a reply erases the table entry.
  if (!job) return postFileToServerFail(TransferText::kUploadExists, errorCallBack);

  if (NetHooks().ShowPostFileProcess) NetHooks().ShowPostFileProcess(header.fileName, 0, count);
  WriteLog("postFileToServer 已发文件头 sn=" + header.SN + " size=" + std::to_string(stream->size()) +
               " pices=" + std::to_string(count) + " file=" + header.fileName,
           kUploadChannel, 2);
  auto client = getWinClient();
  // A nonzero result counts as sent, and the job then waits in the table for the server's reply.
  // Otherwise it is taken out before the failure is reported.
  if (client && client->SendData(nw_postFileHeader, headerBytes) != 0) return;
  {
    std::lock_guard<std::mutex> g(u.lock);
    u.jobs.erase(header.SN);
  }
  postFileToServerFail(TransferText::kUploadNotSent, errorCallBack);
}

void postFileToServerCallBack(const std::string& reply) {
  WriteLog("postFileToServerCallBack res=" + reply, kReplyChannel, 2);
  if (reply.empty()) return;
  // Parsed only to drop replies that are not JSON; the fields come from getAjaxDataText, which
  // reads the reply text itself.
  json j = json::parse(reply, nullptr, false);
  if (j.is_discarded()) return;
  // The data reads serial|stage|more, so "S|1|200" is the acceptance of upload S. Fewer than three
  // fields, or a stage that gives 0, is ignored.
  const std::vector<std::string> parts = splitAtChar(getAjaxDataText(reply), '|');
  if (parts.size() < 3) return;
  const uint8_t stage = uint8_t(TextToInt32Def(parts[1], 0));
  if (stage == 0) return;
  TUploads& u = uploads();
  std::shared_ptr<TPostFileNetClient> job;
  {
    std::lock_guard<std::mutex> g(u.lock);
    auto it = u.jobs.find(parts[0]);
    if (it == u.jobs.end()) return;
    // Copying the pointer lets the callbacks, page calls and sends below run without the lock.
    job = it->second;
  }
  const std::string& fileName = job->header.fileName;
  switch (stage) {
    case 1: {
      WriteLog("postFileToServerCallBack in case style=1", kReplyChannel, 2);
      // Code 200 releases the pieces in index order. The job stays in the table, because later
      // progress replies look it up again.
      if (TextToInt32Def(parts[2], 0) == 200) {
        netCallPageFunction("OnPostFileBeginPostPices", {fileName, std::to_string(job->pices.size())});
        auto client = getWinClient();
        for (const TFileNetPices& p : job->pices)
          if (client) client->SendData(nw_postFilePices, p.toBuff());
        return;
      }
      // A refused upload is over: nothing of it will be sent.
      {
        std::lock_guard<std::mutex> g(u.lock);
        u.jobs.erase(parts[0]);
      }
      // The callback runs after the erase and outside the lock; the local pointer still holds the
      // job.
      if (job->errorCallBack) job->errorCallBack(parts[2]);
      netCallPageFunction("OnPostFileError", {parts[2]});
      return;
    }
    case 2: {
      WriteLog("postFileToServerCallBack in case style=2", kReplyChannel, 2);
      // Success needs at least eight fields and a positive number in the fourth, although just the
      // fourth and fifth are passed on.
      if (parts.size() < 8 || TextToInt32Def(parts[3], 0) <= 0) return;
      if (job->successCallBack) job->successCallBack(fileName + "|" + parts[3] + "|" + parts[4]);
      netCallPageFunction("OnPostFileSuccess", {fileName, parts[3], parts[4]});
      return;
    }
    case 3: {
      WriteLog("postFileToServerCallBack in case style=3", kReplyChannel, 2);
      if (parts.size() < 5) return;
      if (job->processCallBack) job->processCallBack(parts[3] + "|" + parts[4]);
      netCallPageFunction("OnPostFileProcess", {fileName, parts[3], parts[4]});
      // Equal texts end the job: "S|3|x|5|13" reports 5|13 and keeps it, "S|3|x|13|13" reports and
      // then removes it.
      if (parts[3] == parts[4]) {
        std::lock_guard<std::mutex> g(u.lock);
        u.jobs.erase(parts[0]);
      }
      return;
    }
    default:
      return;
  }
}

// ---- download by id -----------------------------------------------------------------------
void downFileFromServerByID(int32_t fileID, uint8_t isplus, TDownFileByID callback) {
  TDownloads& d = downloads();
  const std::string key = downloadKey(fileID, isplus);
  TDownFileByID stale;
  TDownFileNetClient* mine = nullptr;
  {
    std::lock_guard<std::mutex> g(d.lock);
    const uint64_t now = TickCount64();
    auto it = d.jobs.find(key);
    // lastTick moves with each message for the job, so this measures silence and not total
    // duration; a long download that still receives pieces is not replaced.
    if (it != d.jobs.end() && now - it->second->lastTick < kDownloadSilenceMs) {
      mine = nullptr;
    } else {
      if (it != d.jobs.end()) {
        // Moved out here and called after the lock is released, so a callback may itself start a
        // download without deadlocking.
        stale = std::move(it->second->callback);
        d.jobs.erase(it);
      }
      auto job = std::make_unique<TDownFileNetClient>();
      job->fileID = fileID;
      job->isplus = isplus;
      job->callback = callback;
      job->lastTick = now;
      // Kept to recognise this job later by address. Once the lock is released it is compared but
      // not dereferenced, as another thread may have destroyed the job.
      mine = job.get();
      d.jobs.emplace(key, std::move(job));
    }
  }
  if (!mine) {
    WriteLog("downFileFromServerByID 正在下载 key=" + key, kDownloadChannel, 2);
    if (callback) callback(TransferText::kDownloading);
    return;
  }
  if (stale) {
    WriteLog("downFileFromServerByID 超时重新请求 key=" + key, kDownloadChannel, 2);
    stale(TransferText::kDownloadTimeout);
  }
  const std::string text =
      buildServerQueryParams() + "&id=" + std::to_string(fileID) + "&isplus=" + std::to_string(isplus);
  if (sendToServer(nw_downFileByID, text) != 0) return;
  {
    std::lock_guard<std::mutex> g(d.lock);
    auto it = d.jobs.find(key);
    // Whoever removed the job has taken over its callback, so returning here avoids reporting
    // twice.
    if (it == d.jobs.end() || it->second.get() != mine) return;  // answered or replaced meanwhile
    d.jobs.erase(it);
  }
  WriteLog("downFileFromServerByID 未发出 key=" + key, kDownloadChannel, 2);
  if (callback) callback(TransferText::kDownloadNotSent);
}

void downFileFromServerPieces(const TBytes& buffer) {
  namespace L = DownFileByIDLayout;
  // Ten bytes cover the type, id and plug-in flag at offsets 4 to 9, which are read before any
  // check specific to the type.
  if (buffer.size() < L::kMinLength) return;
  const uint8_t type = buffer[L::kType];
  const int32_t fileID = readInt32(buffer, L::kFileId);
  const uint8_t isplus = buffer[L::kIsPlus];
  const std::string key = downloadKey(fileID, isplus);

  TDownloads& d = downloads();
  std::unique_ptr<TDownFileNetClient> finished;  // out of the table: complete or failed
  std::string error, problem;
  {
    std::lock_guard<std::mutex> g(d.lock);
    auto it = d.jobs.find(key);
    // Messages without a job are dropped, such as pieces still arriving after their download was
    // aborted.
    if (it == d.jobs.end()) return;
    TDownFileNetClient& job = *it->second;
    job.lastTick = TickCount64();
    bool complete = false;
    if (type == L::kTypeError) {
      if (!has(buffer, L::kErrorLocator, 8)) {
        problem = "short error";
      } else {
        const int64_t loc = int64_t(GetUInt64LE(buffer.data() + L::kErrorLocator));
        const uint64_t off = LocatorOffset(loc);
        const int32_t len = LocatorLength(loc);
        // The offset is tested before it is subtracted, so the unsigned difference can't wrap
        // round.
        if (loc != 0 && len > 0 && off <= buffer.size() && uint64_t(len) <= buffer.size() - off)
          error = DecodeCompactText(buffer.data() + off, std::size_t(len));
        // An empty text would mean success to the caller, so an unreadable or empty error gets a
        // fixed one.
        if (error.empty()) error = TransferText::kDownloadServerError;
      }
    } else if (type == L::kTypeBegin) {
      // Asking for the unused bytes too makes 18 the least size of a begin message; a shorter one
      // becomes -1 and fails the range check.
      const int32_t count = has(buffer, L::kBeginUnused, 4) ? readInt32(buffer, L::kBeginPieceCount) : -1;
      if (count < 0 || count > kMaxPieceIndex + 1) {
        problem = "bad begin count=" + std::to_string(count);
      } else {
        // A repeated begin discards the pieces received so far and starts the count again.
        job.pices.assign(std::size_t(count), TFileNetPices());
        for (int32_t i = 0; i < count; ++i) job.pices[std::size_t(i)].index = i;
        job.count = 0;
        // A file of zero pieces is complete at once, as no piece message would follow to finish
        // it.
        complete = count == 0;
      }
    } else if (type == L::kTypePiece) {
      if (!has(buffer, L::kPieceData, 0)) {
        problem = "short piece";
      } else if (job.pices.empty()) {
        problem = "piece before begin";
      } else {
        const int32_t index = readInt32(buffer, L::kPieceIndex);
        const int32_t length = readInt32(buffer, L::kPieceLength);
        // The negative test must come before the conversion to an unsigned size. A length of 0 is
        // accepted.
        if (length < 0 || length > kFilePieceSize || !has(buffer, L::kPieceData, std::size_t(length))) {
          problem = "bad piece length=" + std::to_string(length);
        } else if (index < 0 || std::size_t(index) >= job.pices.size()) {
          WriteLog("downFileFromServerPieces 忽略越界分片 key=" + key + " index=" + std::to_string(index),
                   kDownloadChannel, 2);
        } else if (job.pices[std::size_t(index)].flag) {
          WriteLog("downFileFromServerPieces 忽略重复分片 key=" + key + " index=" + std::to_string(index),
                   kDownloadChannel, 2);
        } else {
          TFileNetPices& p = job.pices[std::size_t(index)];
          p.info.assign(buffer.begin() + std::ptrdiff_t(L::kPieceData),
                        buffer.begin() + std::ptrdiff_t(L::kPieceData + std::size_t(length)));
          p.flag = true;
          // Repeats never reach this point, so count equals the number of flagged pieces, and the
          // last missing one completes the job in whatever order they come.
          complete = ++job.count == int32_t(job.pices.size());
        }
      }
    } else {
      WriteLog("downFileFromServerPieces 未知类型 key=" + key + " type=" + std::to_string(type), kDownloadChannel, 2);
    }
    if (!problem.empty()) error = TransferText::kDownloadBadMessage;
    if (complete || !error.empty()) {
      // Moving the job out under the lock ensures that one thread alone writes the file and calls
      // back.
      finished = std::move(it->second);
      d.jobs.erase(it);
    }
  }
  if (!finished) return;
  if (!problem.empty())
    WriteLog("downFileFromServerPieces 下载中止 key=" + key + " " + problem, kDownloadChannel, 2);
  // Runs without the lock, so a slow disk doesn't hold up other downloads. No error here means
  // that every piece is present.
  if (error.empty()) error = writeDownload(fileID, isplus, finished->pices);
  if (finished->callback) finished->callback(error);
}

// ---- seams --------------------------------------------------------------------------------
std::size_t uploadJobCountForTest() {
  std::lock_guard<std::mutex> g(uploads().lock);
  return uploads().jobs.size();
}

std::size_t downloadJobCountForTest() {
  std::lock_guard<std::mutex> g(downloads().lock);
  return downloads().jobs.size();
}

// Enters a job without sending a request, so that messages can be fed to the handler directly. A
// job already under that key is replaced and its callback is not called.
void addDownloadJobForTest(int32_t fileID, uint8_t isplus, TDownFileByID callback) {
  auto job = std::make_unique<TDownFileNetClient>();
  job->fileID = fileID;
  job->isplus = isplus;
  job->callback = std::move(callback);
  job->lastTick = TickCount64();
  std::lock_guard<std::mutex> g(downloads().lock);
  downloads().jobs[downloadKey(fileID, isplus)] = std::move(job);
}

void resetFileTransfersForTest() {
  {
    // The inner scope releases the upload lock before the download lock is taken, so the two are
    // not held together.
    std::lock_guard<std::mutex> g(uploads().lock);
    uploads().jobs.clear();
    uploads().lastAccepted = 0;
  }
  std::lock_guard<std::mutex> g(downloads().lock);
  downloads().jobs.clear();
}
