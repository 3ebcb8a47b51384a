#include "run/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "files/console.h"

namespace pedtally {

namespace {

// How often the bar is redrawn: PEDTALLY_PROGRESS_MS, for the tests of short
// runs, or a quarter of a second.
std::chrono::milliseconds redrawInterval() {
  const char* given = std::getenv("PEDTALLY_PROGRESS_MS");
  const long long ms = given ? std::atoll(given) : 0;
  return std::chrono::milliseconds(ms > 0 ? ms : 250);
}

// The rate follows the last this many seconds or so of the run.
constexpr double kRateSeconds = 20;

}  // namespace

ProgressBar::ProgressBar(long long total, std::string what)
    : total_(total), what_(std::move(what)), start_(Clock::now()), last_(start_) {
  if (total_ <= 0) return;
  draw();
  try {
    drawer_ = std::thread([this, interval = redrawInterval()] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stop_.wait_for(lock, interval, [this] { return stopped_; })) {
        lock.unlock();
        redraw();
        lock.lock();
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: the run goes on without a bar.
    clearStatus();
  }
}

void ProgressBar::redraw() {
  const Clock::time_point now = Clock::now();
  const long long done = std::min(done_.load(std::memory_order_relaxed), total_);
  const double dt = std::chrono::duration<double>(now - last_).count();
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // Once all are done, the rate stays as it was while the last rows are
  // written.
  if (done > 0 && lastDone_ < total_ && dt > 0 && elapsed > 0) {
    // The average over the whole run while it is young, then an average
    // whose weights fall off over kRateSeconds.
    const double latest = static_cast<double>(done - lastDone_) / dt;
    const double weight = std::max(1 - std::exp(-dt / kRateSeconds), dt / elapsed);
    rate_ = rate_ > 0 ? rate_ + weight * (latest - rate_) : static_cast<double>(done) / elapsed;
    last_ = now;
    lastDone_ = done;
  }
  draw();
}

void ProgressBar::draw() { showStatus(frame(std::min(lastDone_, total_), total_, what_, rate_)); }

std::string ProgressBar::frame(long long done, long long total, const std::string& what, double rate) {
  const double share = static_cast<double>(done) / static_cast<double>(total);
  constexpr int kWidth = 30;
  char bar[kWidth + 1];
  const int filled = static_cast<int>(share * kWidth);
  for (int k = 0; k < kWidth; ++k) bar[k] = k < filled ? '#' : '.';
  bar[kWidth] = '\0';
  char rateText[64] = "";
  // The time left only while it says something (under 100 days): a rate
  // that has decayed towards 0 while nothing was counted would make it
  // overflow.
  const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0;
  if (rate > 0 && left < 100.0 * 86400) {
    const auto s = static_cast<long long>(left);
    std::snprintf(rateText, sizeof rateText, ", %.3g pairs/s, %lld:%02lld:%02lld left", rate, s / 3600,
                  s / 60 % 60, s % 60);
  } else if (rate > 0) {
    std::snprintf(rateText, sizeof rateText, ", %.3g pairs/s", rate);
  }
  char head[96];
  std::snprintf(head, sizeof head, "%3d%% [%s] %lld of %lld ", static_cast<int>(share * 100), bar, done, total);
  return head + what + rateText;
}

void ProgressBar::clear() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  stop_.notify_all();
  if (drawer_.joinable()) drawer_.join();
  if (total_ > 0) clearStatus();
}

}  // namespace pedtally
