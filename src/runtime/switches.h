#pragma once
// The twelve feature switches of the compact data formats: on from start-up until
// "setup.data" says otherwise. Readable from any thread.

bool isM1Enabled();   // compact work of the voucher worker
bool isM2Enabled();   // compact JSON of the cache index
bool isM3aEnabled();  // compact opening-balance draft saving and page model
bool isM3bEnabled();  // compact opening-balance draft texts
bool isM5Enabled();   // compact schema loading and cache node data output
bool isM6Enabled();   // compact capability word in socket frames
bool isM7aEnabled();  // child-count updates of the display-list manager
bool isM7bEnabled();  // compact display lists
bool isM8Enabled();   // compact spreadsheet cell values and shown texts
bool isM9Enabled();   // compact account lists of the drop-down picker
bool isM10Enabled();  // compact data-table lists
bool isLz4Enabled();  // LZ4 frame compression on the socket

// Any non-zero value switches on. Called by the settings reader (and tests).
void setM1Enabled(int v);
void setM2Enabled(int v);
void setM3aEnabled(int v);
void setM3bEnabled(int v);
void setM5Enabled(int v);
void setM6Enabled(int v);
void setM7aEnabled(int v);
void setM7bEnabled(int v);
void setM8Enabled(int v);
void setM9Enabled(int v);
void setM10Enabled(int v);
void setLz4Enabled(int v);
// All twelve on, as at start-up.
void resetSwitches();
