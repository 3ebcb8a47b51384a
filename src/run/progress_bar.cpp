#include "run/progress_bar.h"

#include <cstdio>

namespace pedtally {

ProgressBar::ProgressBar(long long total) : total_(total), start_(Clock::now()), lastDrawn_(start_) {}

void ProgressBar::update(long long done) {
  const Clock::time_point now = Clock::now();
  if (now - lastDrawn_ < std::chrono::milliseconds(250) || total_ <= 0) return;
  lastDrawn_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double share = static_cast<double>(done) / static_cast<double>(total_);
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  constexpr int kWidth = 30;
  char bar[kWidth + 1];
  const int filled = static_cast<int>(share * kWidth);
  for (int k = 0; k < kWidth; ++k) bar[k] = k < filled ? '#' : '.';
  bar[kWidth] = '\0';
  char left[48] = "";
  if (rate > 0) {
    const long long s = static_cast<long long>(static_cast<double>(total_ - done) / rate);
    std::snprintf(left, sizeof left, ", %lld:%02lld:%02lld left", s / 3600, s / 60 % 60, s % 60);
  }
  std::fprintf(stderr, "\r%3d%% [%s] %lld of %lld pairs, %.3g pairs/s%s\033[K",
               static_cast<int>(share * 100), bar, done, total_, rate, left);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace pedtally
