/*
 * Turns the path asked for into the file an export writes. The folder must be present in the path
 * and is created on the way; on each error return fileName stays empty.
 */
#include "pdf/pdf_output_path.h"

#include <filesystem>
#include <system_error>

#include "page/model/date_format.h"
#include "runtime/datetime.h"
#include "runtime/file_failure.h"
#include "runtime/int_text.h"
#include "runtime/utf.h"

std::string pdfOutputFileName(const std::string& pathfilename, std::string& fileName) {
  fileName.clear();
  if (pathfilename.empty()) return "没有文件路径与名称";
  const size_t slash = pathfilename.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? std::string() : pathfilename.substr(0, slash);
  // For "/a.pdf" the part before the slash is empty and would be refused below as a missing
  // folder.
  if (slash == 0) folder = "/";
  std::string name = slash == std::string::npos ? pathfilename : pathfilename.substr(slash + 1);
  if (folder.empty()) return "没有合法的路径";
  // The result of creating is not checked; whether the folder exists afterwards decides.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder, error)) return "待输出的路径(" + shortPathText(folder) + ")不存在";
  if (name.empty()) name = FormatDateTimeCodes("yyyymmddhhnnsszzz", NowDateTime(), "");
  const size_t dot = name.find_last_of('.');
  const std::string ext = dot == std::string::npos ? std::string() : utf8LowerCase(TrimBlanks(name.substr(dot)));
  if (ext != ".pdf") name += ".pdf";
  fileName = (folder == "/" ? std::string() : folder) + "/" + name;
  return {};
}
