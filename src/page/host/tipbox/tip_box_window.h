#pragma once
// Showing a tip box: a small modal window on the main thread; other threads hand the request
// over (waiting for the answer or not). Answers: true = accepted or nothing to show, false =
// declined or another tip box is already on screen.
#include <string>

// Main thread only.
bool showTipBoxModal(const std::string& id);
// Any thread; true at once when the tip needs no showing, else a worker waits for the main
// thread's answer.
bool showTipBoxIfNeeded(const std::string& id);
// Any thread; a worker returns at once and the box shows when the main thread serves its
// queue.
void showTipBoxLater(const std::string& id);
// A quit request (a signal, the main window closing, the program asked to end) answers an open
// tip box as declined, so that its modal loop ends and the program can close. Main thread;
// false when no box is open.
bool cancelTipBoxForQuit();

// One request carried to the main thread.
class TTipBoxMainCall {
 public:
  explicit TTipBoxMainCall(std::string id) : FId(std::move(id)) {}
  void DoModal();  // FOk := the answer of showTipBoxModal
  void DoLater();  // showTipBoxIfNeeded; a failure is logged, not raised into the queue

  std::string FId;
  bool FOk = false;
};
