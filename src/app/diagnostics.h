#pragma once
// The three command-line checks that need no sign-in, no product service and no event loop:
// the smoke test proves a build can start; the diagnostic report says why the overlay does not
// show up; the capture test grabs one frame of the game the way the vision loop does and says
// what the card finder makes of it. The two reports are printed and also kept in the data
// directory for a support conversation.
#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "data/catalog.h"
#include "platform/backend.h"

namespace pellwyn::app {

inline constexpr std::string_view DIAGNOSE_FILE = "diagnose.txt";
inline constexpr std::string_view CAPTURE_REPORT_FILE = "diagnose-capture.txt";
inline constexpr std::string_view CAPTURE_FRAME_FILE = "diagnose-frame.png";
// Left by the vision loop when it stopped on an error.
inline constexpr std::string_view VISION_ERROR_FILE = "vision-error.txt";

// What the checks run against; every member defaults to the real thing.
struct DiagnosticsEnv {
  platform::Backend* backend = nullptr;                        // null: platform::backend()
  std::ostream* out = nullptr;                                 // null: standard output
  std::ostream* err = nullptr;                                 // null: standard error
  std::function<std::chrono::system_clock::time_point()> now;  // empty: the system clock
  // The capture test's pause between two looks for the game window; empty: half a second.
  std::function<void()> pause;
  data::CatalogSources catalog_sources;  // where the capture test's card data comes from
};

// Constructs what a start needs (application, fonts, backend, icon, hotkeys, a panel, the art
// hash) and prints one line: 0, or 1 with the failed step's message on the error stream.
int smoke_test(const DiagnosticsEnv& env = {});

// Prints the diagnostic report and writes it to "diagnose.txt" in the data directory; always 0.
int diagnose(const DiagnosticsEnv& env = {});

// Waits up to 90 s for the game to come to the front, grabs one frame, saves it and reports on
// it: 0 when a frame was captured, 1 when there was no game window or no frame.
int capture_test(const DiagnosticsEnv& env = {});

}  // namespace pellwyn::app
