// A progress bar of the pairs done, on standard error, for runs watched on a
// terminal: the share done, the pairs a second and an estimate of the time
// left, redrawn a few times a second on one line (the console's status line)
// and erased at the end.
//
// The pairs are counted as their work completes, from any thread: the
// kernels add a call's pairs in step with the markers they have gone
// through, so that a call of a million pairs moves the bar as it runs; a
// drawing thread of the bar's own redraws it whether or not rows are
// written meanwhile. The rate is smoothed: over the whole run at first,
// then over the last kRateSeconds or so, so that both it and the time left
// settle while a steady run goes on and follow a run that speeds up or
// slows down.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace pedtally {

class ProgressBar {
 public:
  // `total` pairs to do, named `what` in the frames; the first frame is
  // drawn at once.
  explicit ProgressBar(long long total, std::string what = "pairs");
  ~ProgressBar() { clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // `pairs` more are done; safe from any thread.
  void add(long long pairs) { done_.fetch_add(pairs, std::memory_order_relaxed); }
  // The count itself, for the kernels' scratch.
  std::atomic<long long>& pairsDone() { return done_; }
  // Stops the redrawing and erases the bar (once).
  void clear();

  // The frame for `done` of `total` pairs at `rate` pairs a second (0:
  // not known yet).
  static std::string frame(long long done, long long total, const std::string& what, double rate);

 private:
  using Clock = std::chrono::steady_clock;
  void draw();
  void redraw();

  const long long total_;
  const std::string what_;
  std::atomic<long long> done_{0};
  Clock::time_point start_, last_;
  long long lastDone_ = 0;
  double rate_ = 0;  // pairs a second, smoothed; 0 until some are done

  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopped_ = false;
  std::thread drawer_;
};

}  // namespace pedtally
