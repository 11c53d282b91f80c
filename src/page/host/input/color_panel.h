#pragma once
// The colour panel of colour inputs and its mouse hooks. The panel is the page host's one
// hidden child of the surface; when a colour input is clicked it is shown under the input
// and hooked, so that a left double click anywhere on it (inner controls included) commits
// the colour and closes the editor. Main thread, except colorPickDomID and its setter.
#include <cstdint>
#include <functional>
#include <string>

class QObject;
class QWidget;
class TColorPanel;

using TColorPanelCallback = std::function<void(QObject* sender)>;

// Makes the panel the active one and hooks it and all its descendants; hooking twice
// never stacks. Nothing for a null panel.
void hookColorPanel(QWidget* panel, TColorPanelCallback callback);
// Removes the hooks of the panel and everything inside it.
void unhookColorPanel(QWidget* panel);
// The active panel exists, is visible, not parked left of -100 and holds the point.
bool pointInColorPanel(float x, float y);
// The input whose panel is open, else the overlay's element when it is a colour input.
std::string colorEditDomID();
// The double-click action: the panel's change handler, then the page's EditHide.
void commitColorPanelPick(QObject* sender);
// Queues the release to the sender and then the active callback.
void scheduleColorPanelDblClick(QObject* sender, float x, float y);
// The hooked controls, in hook order (tests).
int32_t colorPanelHookCount();

// The host's panel (null without one) and the input it edits (any thread).
extern TColorPanel* ColorPanel;
std::string colorPickDomID();
void setColorPickDomID(const std::string& id);
