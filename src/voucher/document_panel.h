#pragma once
// What the published page snapshot shows of one panel element.
#include <string>

struct TPanelSnapshot {
  bool found = false;  // the element is in the snapshot
  bool shown = false;  // ... and its display is not "none"
  std::string ids;     // trimmed picked-item ids
  std::string text;    // trimmed input value
};
TPanelSnapshot panelSnapshot(const std::string& id);

// Marks a subsidiary-panel command that carries a fetched account's answer: the worker checks
// it against the current line before it sets the panel.
inline constexpr const char* kFetchedSubsidiaryCode = "fetched";
