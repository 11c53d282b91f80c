/*
 * Gives keyword text one comparable form; text of blanks alone becomes empty.
 */
#include "page/model/style_text.h"

#include "runtime/strings.h"

std::string trimLower(std::string_view s) { return asciiLowerCase(TrimBlanks(s)); }
