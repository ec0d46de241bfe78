#pragma once
// Working buffers that a thread reuses from one frame to the next.
//
// The card finder builds a few megabytes of tables for every frame. Allocated afresh, they made
// the allocator hand the pages back to the system after each frame and fault them in again on
// the next, which on some allocation histories cost twice as much as the finding itself. A
// buffer taken here comes from the thread's own spares and goes back to them when released, so
// the vision thread touches the same pages frame after frame.
#include <cstddef>
#include <utility>
#include <vector>

namespace pellwyn::vision {

template <typename T>
class Scratch {
 public:
  // At least `n` elements, holding whatever the last user left: callers write before they read.
  explicit Scratch(std::size_t n) {
    auto& spares = spare();
    if (!spares.empty()) {
      buffer_ = std::move(spares.back());
      spares.pop_back();
    }
    if (buffer_.size() < n) buffer_.resize(n);
  }
  ~Scratch() {
    auto& spares = spare();
    if (spares.size() < MAX_SPARES) spares.push_back(std::move(buffer_));
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  T* get() { return buffer_.data(); }
  const T* get() const { return buffer_.data(); }
  T& operator[](std::size_t i) { return buffer_[i]; }
  const T& operator[](std::size_t i) const { return buffer_[i]; }

 private:
  // More than the finder holds at once; a thread keeps no more spares than this.
  static constexpr std::size_t MAX_SPARES = 8;
  static std::vector<std::vector<T>>& spare() {
    thread_local std::vector<std::vector<T>> spares;
    return spares;
  }
  std::vector<T> buffer_;
};

}  // namespace pellwyn::vision
