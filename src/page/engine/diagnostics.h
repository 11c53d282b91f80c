#pragma once
// Diagnostic lines of the page engine that repeat every frame.
#include <string>

// Logs the text on "意见反馈" (level 2) unless it equals the text this routine logged last.
void logDiagnosticOnce(const std::string& text);
