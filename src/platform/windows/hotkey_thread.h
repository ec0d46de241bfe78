#pragma once
// Global hotkeys on Windows: a thread of our own registers each binding with RegisterHotKey and
// runs a message loop, because a hotkey registered without a window belongs to the registering
// thread and arrives in its queue. Other threads talk to it only by posting thread messages.
// Plain Win32, no Qt.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace pellwyn::windows {

struct HotkeyKey {
  int modifiers = 0;  // MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4
  int key = 0;        // virtual-key code
};
using HotkeyKeys = std::map<int, HotkeyKey>;  // hotkey id -> combination

// Thread messages the listener understands besides WM_HOTKEY and WM_QUIT.
inline constexpr UINT MSG_BIND_ARENA = WM_APP + 1;
inline constexpr UINT MSG_UNBIND_ARENA = WM_APP + 2;

class HotkeyThread {
 public:
  // `on_hotkey` runs on the listener thread, once per press: a key held down until it repeats
  // counts once, even where the system ignores MOD_NOREPEAT.
  HotkeyThread(HotkeyKeys always, HotkeyKeys arena, std::function<void(int id)> on_hotkey);
  // Stops the thread and waits for it.
  ~HotkeyThread();
  HotkeyThread(const HotkeyThread&) = delete;
  HotkeyThread& operator=(const HotkeyThread&) = delete;

  // Starts the thread, which registers the session-long set. Once only.
  void start();
  // Registers the game-only set when the game appears and drops it when it goes. An unchanged
  // value does nothing; so does a call before the thread is listening (the value is then not
  // recorded, so the next call repeats it).
  void set_arena_present(bool present);
  // Drops every binding and ends the thread.
  void stop();
  // Waits up to `ms` for the thread to end; true when it has (or never started).
  bool wait(int ms);

  // True once the thread listens (its queue exists and the session-long set is registered).
  bool listening() const { return thread_id_ != 0; }
  // Ids whose combination the system refused (another program holds it), in id order.
  std::vector<int> unavailable() const;
  // Ids registered now, in id order.
  std::vector<int> registered() const;
  // Hotkeys pressed and not yet seen released; a press of one of them counts again once this
  // has dropped it.
  int keys_held() const { return held_count_; }

 private:
  void run();
  void register_set(const HotkeyKeys& keys);
  void unregister_set(const HotkeyKeys& keys);
  void pressed(int id);
  void check_released();
  void publish();  // copies what other threads may ask about

  const HotkeyKeys always_, arena_;
  const std::function<void(int)> on_hotkey_;
  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> stopping_{false};
  bool arena_present_ = false;  // the caller's thread only
  // The listener thread only.
  std::set<int> registered_;
  std::set<int> held_;  // pressed and not yet seen released
  UINT_PTR release_timer_ = 0;
  // Shared.
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool finished_ = false;
  std::set<int> unavailable_;
  std::set<int> registered_copy_;
  std::atomic<int> held_count_{0};
};

}  // namespace pellwyn::windows
