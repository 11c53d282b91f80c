#pragma once
// Plug-in table uploads (a header of kind 5, then pieces of kind 6 once the server accepts
// it; the server answers with pushes of server index 12) and downloads by id (a request of
// kind 4; the server answers with begin, piece and error messages of kind 4, assembled
// under the data folder's "cash/file/").
// Jobs stay in their tables and change under the table's lock; files are written, frames
// sent and callbacks called outside it. The handlers run on the dispatch thread, the
// requests on their callers' threads.
#include <cstdint>
#include <string>

#include "net/file_records.h"

// The texts a caller of a transfer hears, in one place.
namespace TransferText {
inline constexpr const char* kNoContent = "没有文件内容";
inline constexpr const char* kTooFrequent = "上传文件过于频繁，请等5秒后再试";
inline constexpr const char* kUploadExists = "上传任务已存在，请稍后重试";
inline constexpr const char* kUploadTooLarge = "文件超过512MB，不能上传";
inline constexpr const char* kUploadNotSent = "没有连接服务器，文件未能上传";
inline constexpr const char* kDownloading = "正在下载中";
inline constexpr const char* kDownloadNotSent = "没有连接服务器，文件未能下载";
inline constexpr const char* kDownloadTimeout = "下载超时，已重新请求";
inline constexpr const char* kDownloadServerError = "服务器未能提供该文件";
inline constexpr const char* kDownloadBadMessage = "下载数据有误，请重新下载";
inline constexpr const char* kDownloadNoTarget = "找不到文件的保存位置";
inline constexpr const char* kDownloadWriteFailed = "文件保存失败";
}  // namespace TransferText

// Spacing of accepted uploads, and the silence after which a download job no longer blocks
// a new request for the same file.
constexpr uint64_t kUploadSpacingMs = 5000;
constexpr uint64_t kDownloadSilenceMs = 60000;

// stream null: no file. Callbacks may be empty.
void postFileToServer(const TBytes* stream, const std::string& info, bool isPlus, TAjaxPro successCallBack,
                      TAjaxPro errorCallBack, TAjaxPro processCallBack);
void postFileToServerCallBack(const std::string& reply);
void downFileFromServerByID(int32_t fileID, uint8_t isplus, TDownFileByID callback);
void downFileFromServerPieces(const TBytes& buffer);

// Installs the file-transfer entries of the server connection's hooks (resource cache,
// plug-in pages, uploads and downloads). Called at start-up and by tests.
void installFileTransferHooks();

// Test seams: jobs in the tables, and a clean state (tables emptied, no upload accepted yet).
std::size_t uploadJobCountForTest();
std::size_t downloadJobCountForTest();
void addDownloadJobForTest(int32_t fileID, uint8_t isplus, TDownFileByID callback);
void resetFileTransfersForTest();
