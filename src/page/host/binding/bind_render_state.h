#pragma once
// The state of the mount or patch running on this thread, shared by the mount and the
// bound attributes: the affected ids as a set beside the page's text, the list nesting
// and the input values held back while a list holds the value store's lock.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class TWebHtml;

struct TBindHeldInput {
  int32_t treeNodeIndex = -1;
  std::string domID, value;
};

struct TBindRenderState {
  TWebHtml* web = nullptr;
  std::unordered_set<std::string> affected;  // FBindPatchAffect's ids
  int32_t forDepth = 0;                      // lists rendering (the store lock is held)
  std::vector<TBindHeldInput> heldInputs;     // set once the outermost list let the lock go
  int32_t created = 0, deleted = 0;
  int32_t depth = 0;           // nodes being rendered, one inside the other
  bool depthLogged = false;
};

// The render running on this thread for web; nil when none.
TBindRenderState* bindRenderStateFor(TWebHtml* web);
// Sets an input's value now, or, while a list holds the store lock, once it let it go.
void bindSetInputValue(TWebHtml* web, TDom* dom, const std::string& value);
