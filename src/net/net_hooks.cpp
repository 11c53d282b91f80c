#include "net/net_hooks.h"

TNetHooks& NetHooks() {
  static TNetHooks hooks;
  return hooks;
}
