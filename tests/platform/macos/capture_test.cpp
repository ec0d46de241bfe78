/*
 * Exercises window and region capture through a fake of the system calls, covering the
 * ScreenCaptureKit path, the CoreGraphics fallback and the reason reported on failure. A test sets
 * fields on FakeCalls, builds a WindowCapturer on it, captures, then reads the counters and
 * last_error. The fake decides when each completion fires: inside the request, from another
 * thread, or after the capturer is gone. Its clock moves only when a test moves it, so cache
 * expiry is exact, whereas time limits on answers run in real time.
 */
#include "platform/macos/capture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace pellwyn::platform::macos {
namespace {

using namespace std::chrono_literals;

// Bytes step by 37 and wrap at 251, giving 0, 37, 74 and so on up to 222, then 8, so the picture
// varies enough to pass the flat check. The width is widened before multiplying, so the size is
// not computed in int.
Frame patterned(int width, int height) {
  Frame f{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  for (std::size_t i = 0; i < f.rgb.size(); ++i) f.rgb[i] = std::uint8_t((i * 37) % 251);
  return f;
}
// Every byte is 40, so the deviation is exactly 0, reported as "std 0.00".
Frame flat(int width, int height) {
  return {width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3, 40)};
}

// The id 42 must match the fake's default listing and description; a test makes the window vanish
// by changing those, not this. Position and size agree with GAME_RECT.
const ArenaWindow GAME{42, 0, 25, 1280, 720, true, "MTGA"};
const ScreenRect GAME_RECT{0, 25, 1280, 720};

// ScreenCaptureKit and CoreGraphics as a test sets them up. Completions are answered at once,
// from another thread, or only once the test is over (long after the wait gave up on them).
struct FakeCalls : CaptureCalls {
  enum class Reply { now, other_thread, never };
  // 14 is the lowest version that takes the ScreenCaptureKit path; tests set 13 to force the
  // legacy one.
  int version = 14;
  std::optional<std::string> load_error;
  std::vector<std::vector<std::int64_t>> listings{{42}};  // one per request; the last repeats
  Reply content_reply = Reply::now;
  std::optional<Frame> sck_frame = patterned(1280, 720);
  std::string sck_error;
  Reply shot_reply = Reply::now;
  std::optional<WindowInfo> described = WindowInfo{"MTGA", 5, 42, "", 0, true, 1, GAME_RECT};
  std::optional<Frame> legacy = patterned(1280, 720);
  // Side by side: the first display covers x from 0 to 1799 and the second starts at 1800.
  std::vector<ScreenRect> display_frames{{0, 0, 1800, 1169}, {1800, 0, 1920, 1080}};
  Clock::time_point clock{};

  int content_requests = 0, legacy_calls = 0;
  std::vector<std::pair<std::size_t, ScreenRect>> display_shots;
  std::vector<std::thread> answering;
  std::vector<std::function<void()>> unanswered;

  // Tests declare the fake before the capturer, so the capturer has already been destroyed when
  // this runs. Threads still answering are joined first, then the withheld answers are sent, each
  // from a thread of its own.
  ~FakeCalls() override {
    for (auto& t : answering) t.join();
    // The system answering after the capture gave up must find nothing dangling.
    for (auto& answer_now : unanswered) std::thread(answer_now).join();
  }
  // Plays one completion in the chosen way. With an immediate reply it runs on the calling thread
  // before the request returns, so the capturer must accept an answer that arrives before it
  // starts to wait.
  template <class T>
  void answer(Reply reply, Completion<T> done, std::optional<T> value, std::string error) {
    if (reply == Reply::now) return done(std::move(value), std::move(error));
    // Copies the callback, value and error, because this may run long after the arguments have
    // gone.
    auto send = [=] { done(value, error); };
    if (reply == Reply::other_thread)
      answering.emplace_back(send);
    else
      unanswered.push_back(send);
  }
  int macos_major_version() override { return version; }
  std::optional<std::string> load_screencapturekit() override { return load_error; }
  void request_shareable_content(Completion<ShareableContent> done) override {
    // With {7} then {7, 42}, request 0 gets the first listing and later ones the second. The list
    // must never be empty, as there would be nothing to repeat.
    const auto& windows = listings[std::min<std::size_t>(content_requests, listings.size() - 1)];
    ++content_requests;
    answer<ShareableContent>(content_reply, done, ShareableContent{windows, display_frames, {}},
                             "");
  }
  void screenshot_window(const ShareableContent&, std::size_t, int, int,
                         Completion<Frame> done) override {
    answer<Frame>(shot_reply, done, sck_frame, sck_error);
  }
  void screenshot_display(const ShareableContent&, std::size_t display, const ScreenRect& source,
                          int width, int height, Completion<Frame> done) override {
    display_shots.emplace_back(display, source);
    // A success has the size that was asked for, not that of sck_frame, so a test can see the
    // requested size come through. An empty sck_frame still means failure.
    answer<Frame>(shot_reply, done, sck_frame ? patterned(width, height) : sck_frame, sck_error);
  }
  std::optional<WindowInfo> describe_window(std::int64_t) override { return described; }
  std::optional<Frame> legacy_window_image(std::int64_t) override {
    ++legacy_calls;
    return legacy;
  }
  std::optional<Frame> legacy_region_image(const ScreenRect& r) override {
    ++legacy_calls;
    return legacy ? std::optional(patterned(r.width, r.height)) : std::nullopt;
  }
  Clock::time_point now() override { return clock; }
};

// Each row is 2 * 4 = 8 bytes of pixels plus 4 of padding, so the second row starts at byte 12.
// Blue, green, red 1, 2, 3 must come out as 3, 2, 1, with alpha and the padding dropped.
TEST(MacCapture, FramesComeFromBgraRowsAtTheirStride) {
  // Two pixels a row, padded to 12 bytes.
  const std::uint8_t bgra[] = {1, 2, 3, 255, 4,  5,  6,  255, 9, 9, 9, 9,
                               7, 8, 9, 255, 10, 11, 12, 255, 9, 9, 9, 9};
  const Frame f = frame_from_bgra({2, 2, 12, bgra, sizeof bgra});
  EXPECT_EQ(f.rgb, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
  try {
    frame_from_bgra({2, 2, 12, bgra, 0});
    FAIL();
  } catch (const CaptureError& e) {
    EXPECT_STREQ(e.what(), "the image has no pixel data");
  }
  // Even without padding after the last row, two rows need 12 + 8 = 20 bytes, so 19 is one short
  // and must be refused rather than read past the end.
  EXPECT_THROW(frame_from_bgra({2, 2, 12, bgra, 19}), CaptureError);
}

TEST(MacCapture, FlatTextCarriesTheDeviationToTwoDecimals) {
  EXPECT_EQ(flat_image_text(1.234),
            "flat image (std 1.23) -- no Screen Recording permission, or the window is not on "
            "screen");
  // The threshold must lie between the two test pictures, or the other tests could not tell a good
  // frame from a blank one.
  EXPECT_LT(grey_deviation(flat(64, 64)), FLAT_DEVIATION);
  EXPECT_GT(grey_deviation(patterned(64, 64)), FLAT_DEVIATION);
}

// With every call succeeding, the legacy path must not run at all and no old reason may remain.
TEST(MacCapture, ScreenCaptureKitFramesTheWindowAtItsRectangle) {
  FakeCalls calls;
  WindowCapturer capturer(calls);
  const auto shot = capturer.capture_window(GAME);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->rect, GAME_RECT);
  EXPECT_EQ(shot->frame.width, 1280);
  EXPECT_EQ(calls.legacy_calls, 0);
  EXPECT_EQ(capturer.last_error(), "");
}

// Each row: how the system misbehaves, and the reason the capture test then shows.
struct FailureCase {
  const char* name;
  // A plain function pointer, which the captureless lambdas in the table convert to.
  void (*set_up)(FakeCalls&);
  bool captured;  // through the legacy path
  const char* error;
};

class MacCaptureFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MacCaptureFailure, RecordsItsReason) {
  FakeCalls calls;
  GetParam().set_up(calls);
  // The fake is set up before the capturer exists, so it sees the final settings from the start.
  // The 30 ms limit keeps the row that never answers short.
  WindowCapturer capturer(calls, 30ms);
  const auto shot = capturer.capture_window(GAME);
  EXPECT_EQ(shot.has_value(), GetParam().captured);
  EXPECT_EQ(capturer.last_error(), GetParam().error);
}

// When both paths fail, the legacy reason is the one left standing. A flat ScreenCaptureKit frame
// ends the attempt, although the fake's legacy image would have been good. A window that is no
// longer described also fails outright, without a fallback.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacCaptureFailure,
    ::testing::Values(
        FailureCase{"SckFailsLegacyWorks",
                    [](FakeCalls& c) {
                      c.sck_frame.reset();
                      c.sck_error = "user declined";
                    },
                    true, ""},
        FailureCase{"SckFailsLegacyNothing",
                    [](FakeCalls& c) {
                      c.sck_frame.reset();
                      c.sck_error = "user declined";
                      c.legacy.reset();
                    },
                    false, "CGWindowListCreateImage returned nothing"},
        FailureCase{"SckFlatIsNotRetried", [](FakeCalls& c) { c.sck_frame = flat(1280, 720); },
                    false,
                    "flat image (std 0.00) -- no Screen Recording permission, or the window is "
                    "not on screen"},
        FailureCase{"LegacyFlat",
                    [](FakeCalls& c) {
                      c.version = 13;
                      c.legacy = flat(1280, 720);
                    },
                    false,
                    "flat image (std 0.00) -- no Screen Recording permission, or the window is "
                    "not on screen"},
        FailureCase{"LegacyTooSmall",
                    [](FakeCalls& c) {
                      // The message gives the size of the image received, 63x400, not the window's
                      // 1280x720.
                      c.version = 13;
                      c.legacy = patterned(63, 400);
                    },
                    false, "image too small (63x400)"},
        FailureCase{"WindowGone", [](FakeCalls& c) { c.described.reset(); }, false,
                    "window 42 no longer listed"},
        FailureCase{"NotShareable",
                    [](FakeCalls& c) {
                      // The only listing repeats, so asking again still does not find window 42,
                      // and the capture moves on to the legacy call.
                      c.listings = {{7}};
                      c.legacy.reset();
                    },
                    false, "CGWindowListCreateImage returned nothing"},
        FailureCase{"ShotNeverAnswers",
                    [](FakeCalls& c) {
                      c.shot_reply = FakeCalls::Reply::never;
                      c.legacy.reset();
                    },
                    false, "CGWindowListCreateImage returned nothing"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MacCapture, ScreenCaptureKitFailureIsRecordedBeforeTheLegacyPath) {
  // The legacy call sees the ScreenCaptureKit reason while it runs; the test reads it there.
  struct Watching : FakeCalls {
    std::string seen;
    // Set after construction, because the capturer needs the calls object to exist first.
    WindowCapturer* capturer = nullptr;
    std::optional<Frame> legacy_window_image(std::int64_t n) override {
      // Read before delegating: success clears the reason, so this is the only moment when it can
      // be seen.
      seen = capturer->last_error();
      return FakeCalls::legacy_window_image(n);
    }
  };
  // Each row breaks ScreenCaptureKit in its own way and leaves the legacy image working, so every
  // capture succeeds in the end.
  const std::pair<void (*)(FakeCalls&), const char*> cases[] = {
      {[](FakeCalls& c) { c.shot_reply = FakeCalls::Reply::never; },
       "window (sck): screenshot timed out"},
      {[](FakeCalls& c) { c.listings = {{7}}; }, "window (sck): window 42 is not shareable"},
      {[](FakeCalls& c) { c.content_reply = FakeCalls::Reply::never; },
       "window (sck): shareable content unavailable: no answer in time"},
      {[](FakeCalls& c) {
         c.sck_frame.reset();
         c.sck_error = "stream stopped";
       },
       "window (sck): screenshot failed: stream stopped"},
  };
  for (const auto& [set_up, reason] : cases) {
    Watching calls;
    set_up(calls);
    WindowCapturer capturer(calls, 30ms);
    calls.capturer = &capturer;
    EXPECT_TRUE(capturer.capture_window(GAME));
    EXPECT_EQ(calls.seen, reason);
    // The reason seen during the fallback must be gone once the legacy image has been accepted.
    EXPECT_EQ(capturer.last_error(), "");
  }
}

TEST(MacCapture, CompletionFromAnotherThreadIsWaitedFor) {
  FakeCalls calls;
  calls.content_reply = FakeCalls::Reply::other_thread;
  calls.shot_reply = FakeCalls::Reply::other_thread;
  // Generous on purpose: the answer comes quickly, and a slow machine must not turn the wait into
  // a timeout. No legacy calls proves that the threaded answers were used.
  WindowCapturer capturer(calls, std::chrono::seconds(30));
  EXPECT_TRUE(capturer.capture_window(GAME));
  EXPECT_EQ(calls.legacy_calls, 0);
}

TEST(MacCapture, OldSystemsUseTheLegacyPathAndSayWhy) {
  FakeCalls calls;
  calls.version = 13;
  WindowCapturer capturer(calls);
  EXPECT_TRUE(capturer.capture_window(GAME));
  // An old system must not even be asked for its shareable content.
  EXPECT_EQ(calls.content_requests, 0);
  EXPECT_EQ(capturer.unavailable_reason(), "macOS 14 or later is needed for ScreenCaptureKit");

  FakeCalls missing;
  missing.load_error = "image not found";
  WindowCapturer without(missing);
  // The first question stores the outcome of loading the framework, so clearing the error
  // afterwards changes nothing for this capturer.
  EXPECT_FALSE(without.screencapturekit_usable());
  EXPECT_EQ(without.unavailable_reason(), "ScreenCaptureKit unavailable: image not found");
  missing.load_error.reset();  // never asked again
  EXPECT_FALSE(without.screencapturekit_usable());
}

TEST(MacCapture, ShareableContentIsReusedForFiveSecondsAndAskedAgainForAMissingWindow) {
  FakeCalls calls;
  WindowCapturer capturer(calls);
  ASSERT_TRUE(capturer.capture_window(GAME));
  // 4.9 seconds after the first listing it is still reused; another 100 ms makes exactly 5
  // seconds, which already counts as expired.
  calls.clock += 4900ms;
  ASSERT_TRUE(capturer.capture_window(GAME));
  EXPECT_EQ(calls.content_requests, 1);
  calls.clock += 100ms;
  ASSERT_TRUE(capturer.capture_window(GAME));
  EXPECT_EQ(calls.content_requests, 2);

  // The listing misses a window that just appeared: one fresh listing finds it.
  FakeCalls fresh;
  // Window 42 is missing from the first listing and present in the second, so two requests and no
  // legacy call show that one refresh was enough.
  fresh.listings = {{7}, {7, 42}};
  WindowCapturer again(fresh);
  EXPECT_TRUE(again.capture_window(GAME));
  EXPECT_EQ(fresh.content_requests, 2);
  EXPECT_EQ(fresh.legacy_calls, 0);
}

TEST(MacCapture, RegionUsesTheDisplayHoldingItsCentre) {
  struct Case {
    ScreenRect region;
    std::size_t display;
    // The region relative to the chosen display's origin. The second row spans x 1700 to 2100, so
    // its centre at 1900 lies on the display starting at 1800, and its source x is 1700 - 1800 =
    // -100.
    ScreenRect source;
  };
  const Case cases[] = {
      {{100, 50, 800, 600}, 0, {100, 50, 800, 600}},
      {{1700, 0, 400, 300}, 1, {-100, 0, 400, 300}},        // centre at x = 1900
      {{9000, 9000, 100, 100}, 0, {9000, 9000, 100, 100}},  // on no display: the first
  };
  for (const Case& c : cases) {
    // A fresh fake for each case, so the list of display shots holds just this one.
    FakeCalls calls;
    WindowCapturer capturer(calls);
    const auto frame = capturer.capture_region(c.region);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, c.region.width);
    ASSERT_EQ(calls.display_shots.size(), 1u);
    EXPECT_EQ(calls.display_shots[0].first, c.display);
    EXPECT_EQ(calls.display_shots[0].second, c.source);
  }
}

TEST(MacCapture, RegionFallsBackToCoreGraphics) {
  FakeCalls calls;
  // With no displays listed there is nothing for ScreenCaptureKit to photograph, so the region
  // must come from the legacy call.
  calls.display_frames.clear();
  WindowCapturer capturer(calls);
  EXPECT_TRUE(capturer.capture_region({0, 0, 100, 100}));
  EXPECT_EQ(calls.legacy_calls, 1);

  // With the fallback gone too, the capture yields nothing, and the reason is marked as belonging
  // to a region.
  calls.legacy.reset();
  EXPECT_FALSE(capturer.capture_region({0, 0, 100, 100}));
  EXPECT_EQ(capturer.last_error(), "region: CGWindowListCreateImage returned nothing");
}

}  // namespace
}  // namespace pellwyn::platform::macos
