#pragma once
// Where an export writes its PDF: the folder of the given path (up to the last "/" or "\\"),
// created with its parents, and the file name, the current time ("YYYYMMDDHHmmsszzz") when
// it is missing, with ".pdf" appended unless it already ends so (in any case).
#include <string>

// '' and the file's full path, or the error text shown to the user (a long folder shortened).
std::string pdfOutputFileName(const std::string& pathfilename, std::string& fileName);
