#pragma once
// Everything that depends on the operating system, behind one interface. The rest of the program
// speaks of the game's window, a captured frame, a global key, a window hidden from captures and
// an installer to run; the backend for this system turns that into Win32 or Cocoa calls. Other
// systems get the generic backend, whose operations do nothing and report "not available", so
// the program still loads and runs its logic there without ever finding the game.
//
// Rules every backend keeps:
// - No operation throws, except launch_installer (which throws OsError with a message meant for
//   the user). A failure is reported by the neutral result each method names: nullopt, false,
//   an empty list, or nothing done.
// - No operation takes a lock. Window operations run on the UI thread; capture_window and
//   capture_region run on the vision worker thread (or the only thread of the command-line
//   capture test); find_arena and diagnostics may also run before any Qt application exists.
// - `widget` is always a top-level window (a QWidget shown as its own window), owned by the
//   caller; the backend reaches the native window through winId() and keeps no pointer to it.
// - Rectangles are (left, top, width, height) in integer screen coordinates, the space of
//   ArenaWindow. Images are 8-bit RGB (QImage::Format_RGB888), owned by the caller once returned.
#include <QImage>
#include <QRegion>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/arena_window.h"

class QWidget;

namespace pellwyn::platform {

// Fixed for the life of the process; known without asking the backend.
extern const bool IS_WIN;
extern const bool IS_MAC;

// "windows", "mac", or the system's own lower-case kernel name ("linux" on Linux).
std::string name();
// The machine name folded for the update service: "arm64", "x86_64", anything else unchanged
// (lower-cased), "unknown" when empty.
std::string arch();
std::string fold_arch(std::string_view machine);

// This process's resident memory in bytes; 0 when the system will not say. Any thread.
std::uint64_t rss_bytes();

// Makes an interrupt or terminate signal (Ctrl+C in a terminal, a session ending, `kill`) quit the
// Qt application through its event loop, so that the ordinary shut-down runs. Call once, on the
// UI thread, after the application object exists. Does nothing where there are no such signals.
void quit_on_termination_signals();

// What the layers above need to know about the system they run on, asked here so that they never
// test for the system themselves. Any thread, no Qt application needed.
// The modifier key as the program's texts name it: "Option" on macOS, "Alt" elsewhere.
std::string_view modifier_name();
// Whether a run without windows on screen (the command-line checks) must ask Qt for its offscreen
// platform: true where windows go through a display server (X11, Wayland) and the environment
// names neither a server nor a Qt platform; never on Windows or macOS. Before the Qt application
// exists.
bool needs_offscreen_platform();
// How the process was started, where the system grants screen capture to the program that
// started it (macOS: launchd, or the terminal it was run from); one line of advice for the
// diagnostic report. nullopt on every other system.
std::optional<std::string> launch_note();
// The game's own file as installed: the bundle "MTGA.app" on macOS, "MTGA.exe" elsewhere.
std::string_view arena_app_name();
// True where the game is an application bundle (a folder), false where it is an executable file.
bool arena_is_bundle();
// The name of a downloaded update whose address names no file: the macOS update is a zip archive
// holding the application ("Pellwyn-Update.zip"), elsewhere an installer ("Pellwyn-Setup.exe").
std::string_view default_update_name();

// launch_installer's failures; what() is shown to the user as it stands.
class OsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Returns normally only when `file` is an update signed by the product's publisher (a build
// setting): a valid Authenticode signature on Windows, a valid code signature on the Pellwyn.app
// inside the archive on macOS. Elsewhere nothing can be verified, so every file fails with
// "Updating is not supported on this platform.". A failure throws OsError with a reason meant
// for the user. May take seconds (macOS unpacks the archive); the caller deletes a failed file.
void verify_update_signature(const std::filesystem::path& file);
// The system refused for lack of permission (the user declined elevation, a read-only folder).
class PermissionDeniedError : public OsError {
 public:
  using OsError::OsError;
};

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The game window's own contents and the screen rectangle they cover.
struct WindowCapture {
  QImage image;  // Format_RGB888, never null
  Rect rect;
};

// Ordered key/value lines for the diagnostic report.
using InfoLines = std::vector<std::pair<std::string, std::string>>;

// Hotkey ids -> (modifier flags, virtual-key code). Modifiers use the Win32 values (Alt 1,
// Control 2, Shift 4) on every system; keys are the upper-case ASCII code of a letter.
struct HotkeyBinding {
  int modifiers = 0;
  int key = 0;
  bool operator==(const HotkeyBinding&) const = default;
};
using HotkeyTable = std::map<int, HotkeyBinding>;

// The system side of the global hotkeys: registers bindings and reports presses by id.
// Created, driven and destroyed on the UI thread. `on_hotkey` may be called on a listener
// thread of the backend's own (Windows) or on the UI thread (macOS); the caller makes it safe
// for both. Destroying a listener stops it and waits for it.
class HotkeyListener {
 public:
  virtual ~HotkeyListener() = default;
  // Begins listening and registers the session-long set. A combination the system refuses is
  // left unbound without a message.
  virtual void start() = 0;
  // Registers the game-only set when the game appears, drops it when it goes; an unchanged
  // value does nothing.
  virtual void set_arena_present(bool present) = 0;
  // Drops every binding and ends listening.
  virtual void stop() = 0;
  // Waits up to `ms` for the listener to finish; true when it has (or never ran).
  virtual bool wait(int ms) = 0;
};
using HotkeyHandler = std::function<void(int id)>;

class Backend {
 public:
  virtual ~Backend() = default;

  // --- the game -----------------------------------------------------------------------------
  // The game's window with `focused` set when the player is looking at it; nullopt when the
  // game has no usable window. Called every 250 ms on the UI thread, so it must stay cheap.
  virtual std::optional<ArenaWindow> find_arena() = 0;
  // True when the foreground window belongs to this process; false also when unknown. UI thread.
  virtual bool foreground_is_ours() = 0;

  // --- frames (vision worker thread) -------------------------------------------------------
  // The window's own contents, unaffected by anything on top of it. nullopt whenever the window
  // cannot be read directly (including a flat frame: grey standard deviation below 2.0); the
  // caller then photographs the screen region instead.
  virtual std::optional<WindowCapture> capture_window(const ArenaWindow& arena) = 0;
  // Whether this backend grabs screen regions itself; when false the caller uses its own
  // screen-region grabber and never calls capture_region.
  virtual bool offers_capture_region() const { return false; }
  // The desktop rectangle as RGB; nullopt when it cannot be read.
  virtual std::optional<QImage> capture_region(const Rect& rect) { return std::nullopt; }
  // Why the last capture_window failed; nullopt when the backend keeps no such record.
  virtual std::optional<std::string> last_capture_error() const { return std::nullopt; }

  // --- overlay windows (UI thread) ---------------------------------------------------------
  // Keeps the window visible on the monitor but out of every screen capture. True when applied.
  virtual bool hide_from_capture(QWidget* widget) = 0;
  // Undoes hide_from_capture. True when applied.
  virtual bool show_in_capture(QWidget* widget) = 0;
  // Topmost, never activated, every click falls through to the window below.
  virtual void make_clickthrough(QWidget* widget) = 0;
  // Mouse transparency on or off for any window.
  virtual void set_click_through(QWidget* widget, bool enabled) = 0;
  // Re-asserts an overlay's place over the game; called once each time the game comes to front.
  virtual void refresh_overlay(QWidget* widget) = 0;
  // Puts the window back in front of the player when it has dropped off the visible Space.
  // True when it had to act. Only reached while a game window is reported.
  virtual bool ensure_on_active_space(QWidget* widget) { return false; }
  // What the system reports about one window, for the diagnostic report.
  virtual InfoLines window_probe(QWidget* widget) = 0;
  // Whether the desktop blends translucent windows over what lies below them. Without that (an
  // X screen with no compositing manager) a window's transparent pixels show black, so overlay
  // windows cut themselves to what they draw with set_window_shape. May change while the program
  // runs (a user turns compositing on or off); cheap enough to ask on every tracker tick.
  virtual bool blends_translucency() { return true; }
  // Limits what the window shows, and where it takes clicks, to `drawn` (window pixels): an empty
  // region shows nothing; nullopt shows the whole window again. Native window settings can be
  // lost while the window is hidden, so callers apply it again on every show.
  virtual void set_window_shape(QWidget* widget, const std::optional<QRegion>& drawn) {}
  // Puts `upper` directly above `lower` in the stacking order, whatever else was raised since;
  // both are shown top-level windows of this program. False when the order could not be set.
  virtual bool stack_above(QWidget* upper, QWidget* lower) { return false; }

  // --- system --------------------------------------------------------------------------------
  // True when the program may read the screen; may ask the user first. `parent` may be null.
  // Callers ignore the result and any error.
  virtual bool ensure_capture_permission(QWidget* parent) = 0;
  // Places the game may be installed, most likely first. May block (a Spotlight query on macOS);
  // on Windows it answers at once with the folders that existed when last looked at, looked at
  // again on a thread of the backend's own.
  virtual std::vector<std::filesystem::path> arena_app_candidates() = 0;
  // Starts the game from `path`, detached from this process. True if something was launched.
  virtual bool launch_app(const std::filesystem::path& path) = 0;
  // Whether launch_installer can install an update here at all. False: the program offers and
  // downloads no update (there is nothing to run it with). Any thread, no Qt app needed.
  virtual bool can_install_updates() const = 0;
  // Hands a verified update to the system's installer; returns once handed off (the caller then
  // quits). Throws OsError (or PermissionDeniedError) whose what() is shown to the user.
  virtual void launch_installer(const std::filesystem::path& path) = 0;
  // Key/value lines for the diagnostic report, in display order. Any thread, no Qt app needed.
  virtual InfoLines diagnostics() = 0;
  // Makes the shell treat the process as the program itself (taskbar grouping and icon).
  virtual void claim_app_identity() = 0;
  // Declares the process DPI-aware; called before the Qt application exists.
  virtual void set_dpi_aware() = 0;
  // One line of the Space debug log; nullptr when the backend keeps no such log.
  virtual std::function<void(std::string_view)> space_log() { return nullptr; }

  // --- hotkeys -------------------------------------------------------------------------------
  // The system's hotkey registration for these two sets (session-long, game-only), reporting
  // presses through `on_hotkey`. Never null; the caller owns it.
  virtual std::unique_ptr<HotkeyListener> make_hotkey_listener(HotkeyTable always,
                                                               HotkeyTable arena,
                                                               HotkeyHandler on_hotkey) = 0;
};

// The backend's short name for the diagnostic report: "generic" for the no-op backend, else
// "windows", "macos", or name() for the other systems' backends.
std::string backend_name(Backend& backend);

// The backend for this system, chosen at the first call and kept for the life of the process.
// Safe to call from any thread; the object itself follows the thread rules above.
Backend& backend();

}  // namespace pellwyn::platform
