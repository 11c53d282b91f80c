#pragma once
// Plug-in pages, found under "plus/html/" + group + "/" … name + "." + extension: their
// identity, the context they add to server calls and rows, the owner rule of private plug-in
// tables, opening them, telling the page that a plug-in table file arrived, and the plug-in
// server messages. No state; the callers' threads (the dispatch thread for the last two).
#include <cstdint>
#include <string>
#include <string_view>

// "\" becomes "/", trimmed, lower-cased.
std::string normalizePlusPath(std::string_view path);
// Group and name (lower case) of a plug-in page path; true when both are found.
bool splitPlusHtmlPath(std::string_view path, std::string& group, std::string& name);
// Adds the calling plug-in page's context to the query of a "plus\…" or "acdocument\gl…" call.
void appendPlusHostParams(std::string_view callName, std::string_view hostPagePath, std::string& query);
// Sets "cp" and "cg" of a packed row text from the page path.
void setPlusPageParams(std::string_view pagePath, std::string& packedText);
bool plusTableWriterAllowed(std::string_view tableName, std::string_view pageName);
void openOnePlusHtml(std::string_view path, std::string_view params, bool asChild);
void notifyPlusFileReady(const std::string& name);
void updateServerPlus(int32_t fileID, int32_t id, const std::string& plusName, int32_t style);
void AccountPlusTableCallBack(const std::string& reply);

// Size of a plug-in page opened as a child page.
constexpr float kPlusChildWidth = 960;
constexpr float kPlusChildHeight = 640;
constexpr uint8_t kPlusChildAlign = 1;  // dl_center
