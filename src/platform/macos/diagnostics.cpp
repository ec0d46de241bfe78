/*
 * Builds the report as key/value pairs by asking the permission calls, the window server and the
 * game finder in turn. Each group of system calls has its own try block, so a failure becomes a
 * line of text and the later groups still run. Two results outlive their blocks: the frontmost
 * application feeds the placement of the game's window, and the on-screen list feeds the closing
 * line about applications. The helpers above diagnostic_lines turn window lists into single lines
 * of bounded or joined text.
 */
#include "platform/macos/diagnostics.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <set>

namespace pellwyn::platform::macos {

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

template <class Container>
std::string joined(const Container& parts, const std::string& separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The first `limit` characters of UTF-8 text.
std::string cut(std::string text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the text is cut only
    // where a character starts. With limit 2, "né!" is the bytes n, C3, A9, '!': the count reaches
    // 2 at C3, A9 is skipped, and the cut falls at '!', leaving "né" whole.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == limit) {
      text.resize(i);
      break;
    }
  }
  return text;
}

std::string owners(const std::vector<WindowInfo>& windows, std::size_t limit) {
  std::set<std::string> names;
  // The set names each owner once, in sorted order, however many windows it has; windows without
  // an owner name share one "?".
  for (const WindowInfo& w : windows) names.insert(w.owner_name.empty() ? "?" : w.owner_name);
  return cut(joined(names, ", "), limit);
}

std::string number_text(double value) {
  char text[32];
  // Whole values keep one decimal, so 1 prints as "1.0", while 0.85 prints as "0.85".
  std::snprintf(text, sizeof text, value == std::floor(value) ? "%.1f" : "%g", value);
  return text;
}

std::string arena_windows(const std::vector<WindowInfo>& all) {
  std::vector<std::string> parts;
  for (const WindowInfo& w : all) {
    // Size is not tested here, unlike in largest_arena_window, so a small splash window is listed
    // even when "arena rect" says there is no Arena window.
    if (!is_arena_owner(w.owner_name)) continue;
    parts.push_back(w.owner_name + " layer=" + std::to_string(w.layer) +
                    " bounds=" + rect_text(w.bounds) + " on_screen=" + flag_text(w.on_screen) +
                    " name='" + cut(w.name, 30) + "'");
  }
  if (parts.empty())
    return "none -- Arena is not running, or its process has a name this does not recognise";
  return joined(parts, "; ");
}

std::string our_windows(const std::vector<WindowInfo>& all, std::int64_t own_pid) {
  std::vector<std::string> parts;
  for (const WindowInfo& w : all) {
    // Windows of the reporting process itself are left out, so the line describes another running
    // copy.
    if (w.owner_name != "Pellwyn" || w.owner_pid == own_pid) continue;
    parts.push_back("layer=" + std::to_string(w.layer) + " bounds=" + rect_text(w.bounds) +
                    " on_screen=" + flag_text(w.on_screen) + " alpha=" + number_text(w.alpha));
  }
  return parts.empty() ? "none (Pellwyn is not running, or has no windows up)"
                       : joined(parts, "; ");
}

}  // namespace

Lines diagnostic_lines(const DiagnosticFacts& facts, WindowServer& server,
                       PermissionCalls& permission, GameWindowFinder& finder) {
  Lines lines;
  lines.emplace_back("bundle", facts.bundle ? facts.bundle->string()
                                            : "not running from a .app (source checkout)");
  lines.emplace_back("macos", facts.macos_version.empty() ? "unknown" : facts.macos_version);
  lines.emplace_back("capture api", facts.capture_usable ? "ScreenCaptureKit"
                                                         : "legacy CGWindowListCreateImage (" +
                                                               facts.unavailable_reason + ")");
  try {
    lines.emplace_back("capture", capture_permitted(permission)
                                      ? "granted"
                                      : "NOT granted (enable in Screen Recording, then relaunch)");
  } catch (const std::exception& e) {
    lines.emplace_back("capture", std::string("unknown (") + e.what() + ")");
  }
  // Declared outside the try because place needs front.pid further down; if the call fails, it
  // keeps its initial value.
  FrontApp front;
  try {
    front = server.frontmost_app();
    lines.emplace_back("frontmost", front.pid == 0
                                        ? "none"
                                        : front.name + " (pid " + std::to_string(front.pid) + ")");
  } catch (const std::exception& e) {
    lines.emplace_back("frontmost", std::string("unknown (") + e.what() + ")");
  }

  // Stays empty when the lists cannot be read, and the last line then says "none".
  std::vector<WindowInfo> shown;
  try {
    const auto on_screen = server.on_screen_windows();
    const auto all = server.all_windows();
    // A missing list takes the same path as a failing call and ends up as the "unavailable" line
    // below.
    if (!on_screen || !all) throw std::runtime_error("the window list is empty");
    shown = *on_screen;
    lines.emplace_back("windows", std::to_string(shown.size()) + " on screen");
    lines.emplace_back("owners", owners(shown, 400));
    lines.emplace_back("arena windows", arena_windows(*all));
    lines.emplace_back("all owners", owners(*all, 600));
    lines.emplace_back("pellwyn windows", our_windows(*all, server.own_pid()));
    // The inner block confines a failure of the display or placement calls to the "arena rect"
    // line; the window and owner lines already added stay, and the outer handler does not run.
    try {
      const auto displays = server.displays();
      std::vector<std::string> bounds;
      for (const ScreenRect& d : displays) bounds.push_back(rect_text(d));
      lines.emplace_back("displays", bounds.empty() ? "none" : joined(bounds, "; "));
      const auto game = largest_arena_window(*all);
      if (!game) {
        lines.emplace_back("arena rect", "no Arena window");
      } else {
        // place uses the finder's memory: the rectangle may be a remembered one, which also counts
        // as trusted, and a rectangle that passes the display test is stored for later calls.
        const auto p = finder.place(*game, shown, displays, front.pid);
        lines.emplace_back("arena rect", rect_text(p.rect) +
                                             " on a display: " + flag_text(p.trusted) +
                                             "; focused=" + flag_text(p.focused));
      }
    } catch (const std::exception& e) {
      lines.emplace_back("arena rect", std::string("unavailable (") + e.what() + ")");
    }
  } catch (const std::exception& e) {
    lines.emplace_back("windows", std::string("unavailable (") + e.what() + ")");
  }
  std::vector<std::string> pids;
  for (const std::int64_t pid : apps_with_ordinary_window(shown))
    pids.push_back(std::to_string(pid));
  lines.emplace_back("apps on active space", pids.empty() ? "none" : joined(pids, ", "));
  return lines;
}

}  // namespace pellwyn::platform::macos
