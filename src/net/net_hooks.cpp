/*
 * Holds the process's single hook set and wraps the two page hooks so that an unset one answers
 * false.
 */
#include "net/net_hooks.h"

TNetHooks& NetHooks() {
  static TNetHooks hooks;
  return hooks;
}

bool netHasCurrentPage() { return NetHooks().hasCurrentPage && NetHooks().hasCurrentPage(); }

bool netCallPageFunction(const std::string& name, const std::vector<std::string>& args) {
  return netHasCurrentPage() && NetHooks().callPageFunction && NetHooks().callPageFunction(name, args);
}
