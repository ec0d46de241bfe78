#include "server/rate_limiter.h"

namespace pellwyn::server {

bool RateLimiter::allow(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Keys whose attempts have all aged out are dropped now and then, so the table stays the size
  // of the recent traffic.
  if (now - last_sweep_ > window_) {
    for (auto it = attempts_.begin(); it != attempts_.end();)
      it = !it->second.empty() && now - it->second.back() < window_ ? std::next(it)
                                                                    : attempts_.erase(it);
    last_sweep_ = now;
  }
  auto& times = attempts_[key];
  while (!times.empty() && now - times.front() >= window_) times.pop_front();
  if (static_cast<int>(times.size()) >= limit_) return false;
  times.push_back(now);
  return true;
}

}  // namespace pellwyn::server
