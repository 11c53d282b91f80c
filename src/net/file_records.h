#pragma once
// Byte layouts of file transfers inside socket frames: the piece packet, the upload header,
// the download-by-id messages, and the records of upload and download jobs. Integers are
// little-endian here (unlike the frame itself); texts are compact-encoded behind locators.
// Writers check nothing; readers check everything and leave a cleared record on failure.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/wire.h"

constexpr int32_t kFilePieceSize = 40960;
constexpr int32_t kMaxPieceIndex = 13107;
constexpr int64_t kMaxUploadFileSize = 536870912;
constexpr std::size_t kMaxUploadHeaderSize = 2097152;
constexpr std::size_t kMaxPiecePacketSize = 20 + 128 + kFilePieceSize;
constexpr std::size_t kUploadHeaderHeadSize = 104;

// Raised by the plain readers; what() is "invalid piece" or "invalid upload header".
class EFileNetRecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A callback taking one text (success data, error text or progress).
using TAjaxPro = std::function<void(const std::string&)>;
// Download-by-id outcome: empty text is success, any other text is the server's error.
using TDownFileByID = std::function<void(const std::string&)>;

struct TFileNetPices {
  std::string sn;  // 1 to 128 of "-", "_", digits, ASCII letters
  int32_t index = -1;
  TBytes info;
  bool flag = false;  // set by a successful read

  void clear();
  TBytes toBuff() const;
  bool TryReadFromBuff(const TBytes& buff, std::string& error);
  void readFromBuff(const TBytes& buff);  // throws EFileNetRecordError
};

struct TFileNetHeader {
  std::string fileName;
  std::string SN;
  int32_t user_id = 0;
  int32_t shop_id = 0;
  int32_t PicesCount = 0;
  int32_t totalSize = 0;
  uint8_t is_plus = 0;
  uint8_t plus_style = 0;
  uint8_t plus_classify = 0;
  uint8_t plus_free = 0;
  std::string plus_ico;
  int32_t ico_size = 20;
  std::string plus_color;
  std::string plus_overcolor;
  std::string plus_bgcolor;
  std::string plus_bgovercolor;
  std::string functioninfo;
  uint8_t haveListFunction = 0;

  void init();  // every text and number cleared, ico_size 20
  TBytes ToBuff() const;
  bool TryReadFromBuff(const TBytes& buff, std::string& error);
  void readFromBuff(const TBytes& buff);  // throws EFileNetRecordError
};

// Pieces of `totalSize` bytes at kFilePieceSize each, the last one possibly shorter.
int32_t FilePieceCount(int64_t totalSize);

struct TPostFileNetClient {
  TFileNetHeader header;
  std::vector<TFileNetPices> pices;  // in index order
  TAjaxPro successCallBack;
  TAjaxPro errorCallBack;
  TAjaxPro processCallBack;
};

struct TDownFileNetClient {
  int32_t fileID = 0;
  uint8_t isplus = 0;
  int32_t count = 0;  // distinct pieces received so far; a received piece has its flag set
  std::vector<TFileNetPices> pices;  // empty until the pieces are announced
  TDownFileByID callback;
  uint64_t lastTick = 0;  // the request or the last message for it
};

// The byte buffer of a server frame of kind nw_downFileByID: offsets of its fields.
namespace DownFileByIDLayout {
constexpr std::size_t kMinLength = 10;  // a buffer of 9 bytes or fewer is not a message
constexpr std::size_t kType = 4;        // 1 byte: kTypeError, kTypeBegin or kTypePiece
constexpr std::size_t kFileId = 5;      // signed 32-bit
constexpr std::size_t kIsPlus = 9;      // 1 byte
constexpr std::size_t kErrorLocator = 10;    // error: 8-byte locator, offset from the buffer start
constexpr std::size_t kBeginPieceCount = 10; // begin: signed 32-bit piece count
constexpr std::size_t kBeginUnused = 14;     // begin: 4 bytes the client does not use
constexpr std::size_t kPieceIndex = 10;      // piece: signed 32-bit index
constexpr std::size_t kPieceLength = 14;     // piece: signed 32-bit data length
constexpr std::size_t kPieceData = 18;       // piece: the data
constexpr uint8_t kTypeError = 1;
constexpr uint8_t kTypeBegin = 2;
constexpr uint8_t kTypePiece = 3;
}  // namespace DownFileByIDLayout
