#pragma once
// The message of the exception f raises, or "" when it raises none.
#include <exception>
#include <functional>
#include <string>

inline std::string raisedText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}
