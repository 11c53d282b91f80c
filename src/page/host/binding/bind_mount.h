#pragma once
// Binding mount and patch: the page's compiled binding tree becomes elements of the live
// tree (mount), and later brings them up to date in place after page data changed
// (patch): conditional branches switch, lists are matched by key, texts are replaced and
// the bound attributes applied again. Both leave on the page FBindPatchAffect (ids to lay
// out again), FBindPatchStruct (elements were created or removed) and FBindPatchExcel
// (one of them was a grid).
//
// Draw thread only, on the live tree. Each list holds the value store's lock while it
// renders and works on a copy of its array's element list; input values it sets (and the
// page events they fire) wait until the outermost list let the lock go.
#include <cstdint>

class TWebHtml;

// What one mount or patch did to the tree.
struct TBindRenderStats {
  int32_t created = 0;  // elements added (subtrees of v-html counted element by element)
  int32_t deleted = 0;  // elements removed, with their subtrees
};

void bindMountFromWeb(TWebHtml* web, TBindRenderStats* stats = nullptr);
// Ends by clearing the page's dirty paths and full-refresh flag.
void bindPatchFromWeb(TWebHtml* web, TBindRenderStats* stats = nullptr);
// Mounts the binding subtree of "workroot" into its element; false when the page has no
// ready tree, no element "workroot" or no binding node "workroot".
bool bindMountWorkRootFromWeb(TWebHtml* web, TBindRenderStats* stats = nullptr);
