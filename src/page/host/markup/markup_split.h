#pragma once
// The legacy builder's element splitter. The first element of a markup text is found by
// its tag name: openings "<" + name (without case, also as the start of a longer name) count
// +1, closings "</" + name + ">" (without case) count -1, and the element ends where the count
// falls to 0. In every output, each such opening and closing is written with the name's
// letter case as read from the first element.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// label: the tag name; elementText: the opening tag up to its first ">" directly followed by
// the closing tag; inner: between that ">" and the matching closing tag; rest: the markup
// after the element. False (all four empty) when the element is never closed.
bool splitFirstElement(const std::string& code, std::string& label, std::string& elementText, std::string& inner,
                       std::string& rest);

// The end (just after the closing tag) of the element opening with "<" + name at start,
// counting openings and closings as above; npos when it never closes or name is empty.
size_t markupElementEnd(std::string_view code, size_t start, std::string_view name);

// The same split walked over the elements of one level without copying the rest each time:
// every call takes the next element after the previous one.
class TMarkupLevelScan {
 public:
  explicit TMarkupLevelScan(std::string_view code) : FCode(code) {}
  // False when no further element closes; the scan is then over.
  bool next(std::string& label, std::string& elementText, std::string& inner);
  // What a caller of splitFirstElement would hold as rest after the last element taken.
  std::string rest() const;
  // Skips a markup comment ("<!--" … "-->") when one is the next thing in the text.
  void skipComment();

 private:
  std::string normalizedCopy(size_t begin, size_t end) const;
  // Appends what normalizedCopy gives, into the caller's buffer.
  void appendNormalized(std::string& out, size_t begin, size_t end) const;
  std::string_view FCode;
  size_t FPos = 0;
  bool FDone = false;
  // Tag names whose spelling was imposed on the text after each split, oldest first; a
  // name appears once, at the place of its latest split.
  std::vector<std::string> FNames;
};
