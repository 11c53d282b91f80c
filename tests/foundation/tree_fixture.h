#pragma once
// A pooled tree of heap elements (P = TElem*, D = TElem) with counting callbacks,
// as the page model keeps its element tree.
#include <atomic>
#include <functional>
#include <string>

#include "foundation/vek_tree.h"

struct TElem {
  int32_t id = 0;
  std::string name;
  std::string note;  // kept out of reduced copies
};

using TElemTree = TVekTreeLink<TElem*, TElem>;

inline void installElemCallbacks(TElemTree& t, std::atomic<int>& live) {
  t.SetCreateNewProc([&live] {
    ++live;
    return new TElem{};
  });
  t.SetFreeItemProc([&live](TElem*& p) {
    if (!p) return;
    --live;
    delete p;
    p = nullptr;
  });
  t.SetClearItemDataProc([](TElem*& p) {
    if (p) *p = TElem{};
  });
  t.SetAssignItemProc([](TElem*& dest, TElem* const& src) {
    if (dest && src) *dest = *src;
  });
}

inline std::string raisedText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}
