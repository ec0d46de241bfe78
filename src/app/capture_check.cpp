// The capture test: one frame of the game grabbed the way the vision loop grabs it, saved, and
// read by the art hash and the card finder, so that a support conversation sees what the
// overlay sees.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/diagnostics.h"
#include "app/diagnostics_p.h"
#include "app/report_text.h"
#include "arena/capture.h"
#include "core/config.h"
#include "core/logging.h"
#include "net/http_client.h"
#include "vision/autocal.h"
#include "vision/phash.h"

namespace pellwyn::app {

namespace fs = std::filesystem;

namespace {

constexpr int LOOKS = 180;  // 90 seconds, half a second apart
// The largest number of cards the slot search asks for; it counts down from here.
constexpr int MAX_PACK = 15;
constexpr int LISTED_SLOTS = 15;
constexpr int LISTED_FILES = 12;
constexpr double ART_TIMEOUT_S = 20;

// Converting to a duration of double seconds keeps the fraction whatever tick the clock uses, so
// 1234 ms prints as "1.23".
std::string seconds_text(std::chrono::system_clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", std::chrono::duration<double>(elapsed).count());
  return text;
}

std::string size_text(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The set codes of the cached card lists ("scryfall3_{SET}.json"), sorted.
std::vector<std::string> cached_sets() {
  std::vector<std::string> sets;
  std::error_code ec;
  // Passing an error_code turns a cache directory that can't be opened into an empty range, so the
  // report says "none" and goes on.
  for (const auto& entry : fs::directory_iterator(config::cache_dir(), ec)) {
    const std::string name = path_text(entry.path().filename());
    constexpr std::string_view prefix = "scryfall3_", suffix = ".json";
    // The name must be longer than prefix and suffix together, which leaves at least one character
    // for the code: "scryfall3_ABC.json" has 18 against 15 and gives "ABC".
    if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
        name.ends_with(suffix)) {
      sets.push_back(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
    }
  }
  // Directory order is unspecified; sorting makes the list, and the set that capture_test takes
  // from its end, the same on each run over the same files.
  std::sort(sets.begin(), sets.end());
  return sets;
}

std::string set_list(const std::vector<std::string>& sets) {
  if (sets.empty()) return "none";
  std::string out = "[";
  // The opening bracket already makes the length 1, so the comma starts with the second set.
  for (const auto& set : sets) out += (out.size() > 1 ? ", " : "") + app::quoted(set);
  return out + "]";
}

// Checks the art-hash pipeline on one card of the newest cached set: its art downloaded and
// hashed the way the catalog hashes it.
void hash_test(const detail::Env& env, const data::CatalogSources& sources, const std::string& set,
               std::vector<std::string>& lines) {
  // Any standard exception in here, from the catalog, the download or the decoder, becomes two
  // report lines, so the slot and cache sections still follow.
  try {
    data::Catalog catalog(sources);
    catalog.ensure(set, "QuickDraft");
    const int hashes = catalog.load_art_hashes();
    lines.push_back(labelled("catalog", set + " " + std::to_string(catalog.size()) + " cards, " +
                                            std::to_string(hashes) + " art hashes on disk"));
    const auto cards = catalog.cards_snapshot();
    const auto card =
        std::find_if(cards.begin(), cards.end(), [](const Card& c) { return !c.art_uris.empty(); });
    if (card == cards.end()) {
      lines.push_back(labelled(
          "hash test", "no card has an art uri -- the catalog was built without printings"));
      return;
    }
    // The clock starts after the catalog has loaded: the time reported covers the download,
    // decoding and hashing alone.
    const auto started = env.now();
    net::HttpClient http(config::USER_AGENT);
    net::Request request;
    request.url = card->art_uris.front();
    request.timeout_s = ART_TIMEOUT_S;
    const net::Response response = http.send(request);
    // An error status is thrown so that it takes the same path to the report as a failed
    // connection or a bad image.
    if (response.status >= 400) throw net::status_error(response.status);
    const auto art = vision::decode_rgb(response.body);
    if (!art) throw std::runtime_error("the art at " + request.url + " is not an image");
    const std::string hash = vision::to_hex(vision::phash(vision::to_grey(*art)));
    lines.push_back(labelled("hash test", app::quoted(card->name) + " -> " +
                                              size_text(art->width, art->height) + " art, phash " +
                                              hash.substr(0, 12) + "... in " +
                                              seconds_text(env.now() - started) + "s  OK"));
  } catch (const std::exception& e) {
    lines.push_back(labelled("hash test", "FAILED -- " + error_text(e)));
    lines.push_back(std::string(INDENT) + error_origin(e));
  }
}

void slot_lines(const vision::RgbImage& frame, std::vector<std::string>& lines) {
  // The finder is asked for 15 cards, then 14, and so on down to 1, and the first count it accepts
  // ends the search. If it rejects 15 through 10 and accepts 9, smaller counts are not tried. The
  // line gives both the number asked for and the number returned.
  for (int n = MAX_PACK; n >= 1; --n) {
    const auto found = vision::detect_slots(frame, n);
    if (!found) continue;
    lines.push_back(labelled("slots", std::to_string(found->size()) +
                                          " card rectangles found (asked for " + std::to_string(n) +
                                          ")"));
    const int listed = std::min<int>(LISTED_SLOTS, int(found->size()));
    for (int i = 0; i < listed; ++i) {
      // Rectangles are scaled to the frame's own size, so they can be checked against the saved
      // picture.
      const auto r = (*found)[i].pixel_rect(frame.width, frame.height);
      char line[96];
      std::snprintf(line, sizeof line, "  slot %2d: x=%d y=%d w=%d h=%d", i, r.x, r.y, r.w, r.h);
      lines.push_back(line);
    }
    return;
  }
  lines.push_back(
      labelled("slots", "NONE -- the card finder rejected this frame at every pack size"));
}

void cache_lines(std::vector<std::string>& lines) {
  const fs::path dir = config::cache_dir();
  std::vector<fs::directory_entry> entries;
  // Opening the directory and stepping through it can both throw, so the whole loop is inside the
  // try. Unlike cached_sets, this section reports why the directory could not be read.
  try {
    for (const auto& entry : fs::directory_iterator(dir)) entries.push_back(entry);
  } catch (const fs::filesystem_error& e) {
    lines.push_back(labelled("cache", "unreadable (" + e.code().message() + ")"));
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  lines.push_back(
      labelled("cache", path_text(dir) + " (" + std::to_string(entries.size()) + " files)"));
  // The heading above counts all entries; the listing stops at twelve.
  for (std::size_t i = 0; i < entries.size() && i < LISTED_FILES; ++i) {
    std::error_code ec;
    // Anything but a regular file is listed with 0 bytes. On failure file_size returns the largest
    // possible value, so ec is checked before the number is printed. A file removed since the
    // listing shows 0 and does not end the report.
    const auto bytes = entries[i].is_regular_file(ec) ? entries[i].file_size(ec) : 0;
    lines.push_back("  " + path_text(entries[i].path().filename()) + "  " +
                    thousands(ec ? 0 : bytes) + " bytes");
  }
}

}  // namespace

// Returns 1 when no window is found or no frame can be grabbed, and 0 once a frame is in hand,
// even if saving or the hash test then fails. Those two early exits only print their lines; the
// report file is written at the very end.
int capture_test(const DiagnosticsEnv& options) {
  detail::Env env(options);
  // Window rectangles in the pixels the overlay itself sees on a scaled display.
  env.backend.set_dpi_aware();
  // A missing data directory is only logged, since the grab itself works from memory.
  try {
    config::ensure_dirs();
  } catch (const std::exception& e) {
    qCWarning(logging::app()) << "data directory not created:" << e.what();
  }
  std::vector<std::string> lines = {"capture test on " + platform::name() + "/" + platform::arch() +
                                    "  " + local_time_text(env.now())};
  // Printed and flushed at once, because the report lines are held back until finish and the user
  // has to act during the wait.
  env.out << "Switch to Arena now, with a pack on screen, and stay there. Waiting up to 90 s for "
             "it to be in front..."
          << std::endl;
  // Holds lines by reference, so it prints whatever has been gathered by the time it is called.
  const auto finish = [&](int status) {
    env.out << detail::joined(lines) << std::flush;
    return status;
  };

  // The window the screen-region fallback needs a Qt application for; nothing runs its loop.
  detail::GuiApp app;
  std::optional<platform::ArenaWindow> game;
  // There are 180 looks but 179 pauses, since none follows the last look: 89.5 seconds of waiting
  // at half a second each. When options.pause is set, it replaces the sleep.
  for (int look = 0; look < LOOKS; ++look) {
    // A look that finds nothing keeps the window from an earlier look, so a game seen once but
    // never in front can still be captured.
    if (auto found = env.backend.find_arena()) game = std::move(found);
    if (game && game->focused) break;
    if (look + 1 < LOOKS) {
      if (options.pause)
        options.pause();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  lines.push_back(labelled("arena", game ? platform::to_string(*game) : "NOT FOUND"));
  if (!game) return finish(1);
  if (!game->focused)
    lines.push_back(labelled("note", "Arena never came to the front; capturing anyway"));

  arena::ScreenGrabber grabber(env.backend);
  const auto started = env.now();
  const auto frame = grabber.grab(*game);
  const auto elapsed = env.now() - started;
  if (!frame) {
    lines.push_back(labelled("frame", "NONE -- neither the window nor the screen could be read"));
    return finish(1);
  }
  const fs::path png = config::appdata() / CAPTURE_FRAME_FILE;
  // The result is kept for the report only; the later checks use the frame in memory and don't
  // need the file.
  const bool saved = vision::to_qimage(*frame).save(QString::fromStdString(path_text(png)), "PNG");
  // Anything but a true can_print() is reported as the screen region, and a missing rectangle
  // prints as a default one.
  lines.push_back(
      labelled("frame", size_text(frame->width, frame->height) + " px in " + seconds_text(elapsed) +
                            "s, via " + (grabber.can_print() == true ? "window" : "screen region") +
                            ", rect=" + rect_text(grabber.last_rect().value_or(platform::Rect{}))));
  lines.push_back(labelled(
      "saved", saved ? path_text(png) : "FAILED -- " + path_text(png) + " could not be written"));
  grabber.close();

  // The window is captured a second time, straight from the backend and without the grabber. This
  // tells whether the window itself can be read even when the frame above came from the screen
  // region.
  try {
    if (const auto direct = env.backend.capture_window(*game)) {
      lines.push_back(labelled(
          "window", "readable, " + size_text(direct->image.width(), direct->image.height()) +
                        " px, rect=" + rect_text(direct->rect)));
    } else {
      lines.push_back(labelled(
          "window",
          "NOT readable -- " + env.backend.last_capture_error().value_or("no reason recorded")));
    }
  } catch (const std::exception& e) {
    lines.push_back(labelled("window", "error " + error_text(e)));
  }

  lines.push_back("--- art hashing ---");
  // The art hash is part of the program itself: there is no library that could be missing.
  lines.push_back(labelled("phash", "present"));
  const std::vector<std::string> sets = cached_sets();
  lines.push_back(labelled("sets", "cached " + set_list(sets)));
  // The last code in alphabetical order is tested; with nothing cached the hash test is left out.
  if (!sets.empty()) hash_test(env, options.catalog_sources, sets.back(), lines);

  slot_lines(*frame, lines);
  cache_lines(lines);

  // The report is printed and flushed before the file is written, so it is on the terminal
  // whatever happens to the file.
  finish(0);
  detail::write_report(lines, config::appdata() / CAPTURE_REPORT_FILE);
  return 0;
}

}  // namespace pellwyn::app
