#pragma once
// The host's overlay editor and colour panel: created by the host's constructor (the editor,
// then the hidden panel), freed by its destructor, and the engine's editor hooks that reach
// them. Main thread. Without a Qt application nothing is created and the hooks find nothing.
class QWidget;
class TColorPanel;
class TPageSurface;

void createHostInputOverlays(TPageSurface* surface);
void freeHostInputOverlays();
// The hidden panel with the host's change and double-click handlers; it becomes ColorPanel.
TColorPanel* createHostColorPanel(QWidget* parent);
void installHostEditorHooks();
void resetHostEditorHooks();
