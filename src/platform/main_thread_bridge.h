#pragma once
// Serves the runtime's main-thread queue from Qt's event loop: a call queued from any
// thread wakes the loop, which runs the queue on the main thread.

// Main thread, after the QApplication exists; runs what was queued before.
void InstallMainThreadBridge();
// Main thread, before the QApplication goes; calls queued afterwards wait for a serve.
void RemoveMainThreadBridge();
