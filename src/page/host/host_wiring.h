#pragma once
// The page engine's entries that the host's own parts answer once they all exist: the
// binding's setters and mount, the shared picker opened by the style handlers, and the key
// "focus". Installed with the host's other hooks, reset with them.
void installHostWiringHooks();
void resetHostWiringHooks();
