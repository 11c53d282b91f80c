#pragma once
// Where the console (main thread) and the page's drawing thread meet: the inspected and the
// hovered element, the pending style edits, and a dirty mark published as a generation.
// One lock guards the texts and the edit list and is held only while copying; the dirty
// flag and the generation are lock-free, as the drawing thread touches them every cycle.
#include <cstdint>
#include <string>
#include <vector>

struct TDomInspectSelection {
  std::string webFile;  // the page file of the element
  std::string domID;
};

enum TDomInspectEditKind : uint8_t { dieInlineSet, dieInlineDel, dieClassSet, dieClassDel };

struct TDomInspectEdit {
  TDomInspectEditKind Kind = dieInlineSet;
  std::string DomID;
  std::string ClassName;
  std::string Key;    // style name
  std::string Value;  // ignored by the delete kinds
};

void setInspectSelection(const std::string& webFile, const std::string& domID);
void clearInspectSelection();
TDomInspectSelection getInspectSelection();

// True when no hover was active or the element differs from the stored one.
bool setInspectHover(const std::string& webFile, const std::string& domID);
// Clears the hover when it is active on exactly this id.
bool clearInspectHoverIf(const std::string& domID);
void clearInspectHover();
// The hovered element while a hover is active, otherwise the inspected one.
TDomInspectSelection getInspectHighlight();

// Any thread that changes an element's style: marks dirty when it is the inspected element
// (case ignored).
void markDomInspectDirtyIfSelected(const std::string& domID);
// The drawing thread, once per cycle: a pending mark raises the generation by one.
void publishInspectDirty();
int32_t inspectGeneration();

void queueInspectEdit(const TDomInspectEdit& edit);
// Moves every pending edit, in queue order, into edits; false (and edits empty) when none.
bool takeInspectEdits(std::vector<TDomInspectEdit>& edits);

// Back to the start-up state: empty texts, no hover, no edits, flag and generation 0.
void resetDomInspectStateForTest();
