#include "platform/windows/hotkey_thread.h"

#include <chrono>

namespace pellwyn::windows {

namespace {

// How often a held hotkey is checked for its release.
constexpr UINT RELEASE_CHECK_MS = 30;

}  // namespace

HotkeyThread::HotkeyThread(HotkeyKeys always, HotkeyKeys arena,
                           std::function<void(int id)> on_hotkey)
    : always_(std::move(always)), arena_(std::move(arena)), on_hotkey_(std::move(on_hotkey)) {}

HotkeyThread::~HotkeyThread() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void HotkeyThread::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { run(); });
}

void HotkeyThread::set_arena_present(bool present) {
  const DWORD id = thread_id_;
  if (id == 0 || present == arena_present_) return;
  arena_present_ = present;
  PostThreadMessageW(id, present ? MSG_BIND_ARENA : MSG_UNBIND_ARENA, 0, 0);
}

void HotkeyThread::stop() {
  // The flag covers a stop that comes before the thread has a queue to post to.
  stopping_ = true;
  if (const DWORD id = thread_id_) PostThreadMessageW(id, WM_QUIT, 0, 0);
}

bool HotkeyThread::wait(int ms) {
  if (!thread_.joinable()) return true;
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return finished_; });
}

std::vector<int> HotkeyThread::unavailable() const {
  std::lock_guard lock(mutex_);
  return {unavailable_.begin(), unavailable_.end()};
}

std::vector<int> HotkeyThread::registered() const {
  std::lock_guard lock(mutex_);
  return {registered_copy_.begin(), registered_copy_.end()};
}

void HotkeyThread::publish() {
  held_count_ = int(held_.size());
  std::lock_guard lock(mutex_);
  registered_copy_ = registered_;
}

void HotkeyThread::run() {
  MSG msg;
  // A thread has a message queue only once it asks for a message; posts before that are lost.
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  register_set(always_);
  thread_id_ = GetCurrentThreadId();
  if (!stopping_) {
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.hwnd) {
        DispatchMessageW(&msg);
        continue;
      }
      switch (msg.message) {
        case MSG_BIND_ARENA:
          register_set(arena_);
          break;
        case MSG_UNBIND_ARENA:
          unregister_set(arena_);
          break;
        case WM_HOTKEY:
          pressed(int(msg.wParam));
          break;
        case WM_TIMER:
          if (msg.wParam == release_timer_) check_released();
          break;
        default:
          break;
      }
    }
  }
  for (int id : std::set<int>(registered_)) UnregisterHotKey(nullptr, id);
  registered_.clear();
  held_.clear();
  if (release_timer_) KillTimer(nullptr, release_timer_);
  publish();
  thread_id_ = 0;
  std::lock_guard lock(mutex_);
  finished_ = true;
  ended_.notify_all();
}

void HotkeyThread::register_set(const HotkeyKeys& keys) {
  for (const auto& [id, key] : keys) {
    if (registered_.contains(id)) continue;
    if (RegisterHotKey(nullptr, id, UINT(key.modifiers) | MOD_NOREPEAT, UINT(key.key))) {
      registered_.insert(id);
      std::lock_guard lock(mutex_);
      unavailable_.erase(id);
    } else {
      std::lock_guard lock(mutex_);
      unavailable_.insert(id);
    }
  }
  publish();
}

void HotkeyThread::unregister_set(const HotkeyKeys& keys) {
  for (const auto& [id, key] : keys) {
    if (registered_.erase(id)) UnregisterHotKey(nullptr, id);
    held_.erase(id);
  }
  publish();
}

void HotkeyThread::pressed(int id) {
  // MOD_NOREPEAT keeps a held key from repeating on Windows 7 and later; where it is ignored,
  // the repeats of a key not yet released are dropped here.
  if (!registered_.contains(id) || held_.contains(id)) return;
  if (!release_timer_) release_timer_ = SetTimer(nullptr, 0, RELEASE_CHECK_MS, nullptr);
  // Without a timer to see the release, every press counts rather than only the first.
  if (release_timer_) held_.insert(id);
  publish();
  on_hotkey_(id);
}

void HotkeyThread::check_released() {
  for (auto it = held_.begin(); it != held_.end();) {
    const HotkeyKeys& keys = always_.contains(*it) ? always_ : arena_;
    const auto binding = keys.find(*it);
    const bool down = binding != keys.end() && (GetAsyncKeyState(binding->second.key) & 0x8000);
    it = down ? std::next(it) : held_.erase(it);
  }
  if (held_.empty() && release_timer_) {
    KillTimer(nullptr, release_timer_);
    release_timer_ = 0;
  }
  publish();
}

}  // namespace pellwyn::windows
