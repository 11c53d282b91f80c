#include "page/host/binding/bind_seams.h"

namespace {
TBindSetters& setters() {
  static TBindSetters s;
  return s;
}
}  // namespace

TBindSetters& BindSetters() { return setters(); }

void ResetBindSetters() { setters() = TBindSetters(); }
