// A progress bar of the pairs done, on standard error, for runs watched on a
// terminal: the share done, the pairs a second and an estimate of the time
// left, redrawn a few times a second on one line and erased at the end.
#pragma once

#include <chrono>

namespace pedtally {

class ProgressBar {
 public:
  explicit ProgressBar(long long total);
  ~ProgressBar() { clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // `done` pairs of the total are written; redraws when the last drawing is
  // a quarter of a second old.
  void update(long long done);
  // Erases the bar, if it was drawn.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  long long total_;
  Clock::time_point start_, lastDrawn_;
  bool drawn_ = false;
};

}  // namespace pedtally
