#pragma once
// The host's overlay editor and colour panel: created by the host's constructor (the editor,
// then the hidden panel), freed by its destructor, and the engine's editor hooks that reach
// them. Main thread. Without a Qt application nothing is created and the hooks find nothing.
class TPageSurface;

void createHostInputOverlays(TPageSurface* surface);
void freeHostInputOverlays();
void installHostEditorHooks();
void resetHostEditorHooks();
