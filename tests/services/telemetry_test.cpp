/*
 * Drives Telemetry against a local HTTP service, or a loopback address where nothing answers, and
 * checks batching, retries, the queue file and the time stamps. The fixture gives each test a
 * temporary folder and a one-hour flush interval, so uploads start from the 25th event, flush() or
 * shutdown() unless a test shortens the interval. Tests record numbered events, let the upload
 * settle and compare the names left in the queue or received by the service, which exposes both
 * loss and reordering. A second run is played by building another Telemetry over the same queue
 * file.
 */
#include "services/telemetry.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "core/config.h"
#include "fake_service.h"

namespace pellwyn {
namespace {

using test::FakeService;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TelemetryTest : public ::testing::Test {
 protected:
  // A service whose /api/telemetry answers `status`; a negative status holds every request
  // until released.
  void serve(int status) {
    service.server.Post("/api/telemetry",
                        [this, status](const httplib::Request& req, httplib::Response& res) {
                          // The request stays open here, which keeps an upload in flight for as
                          // long as the test needs.
                          if (status < 0) return service.hold(req, res);
                          res.status = status;
                        });
    service.start();
  }
  Telemetry::Options options() const {
    // An hour is longer than any test runs, so the timer cannot add uploads to those being
    // counted. The short time-outs bound the wait for a held or missing answer.
    return {.queue_path = queue_file(),
            .flush_interval = std::chrono::hours(1),
            .upload_timeout_s = 2,
            .shutdown_timeout_s = 2};
  }
  // The path is the same for each Telemetry in one test, which is how a later one finds what an
  // earlier one saved.
  fs::path queue_file() const {
    return fs::path(dir.path().toStdString()) / "telemetry_queue.json";
  }
  static std::vector<std::string> types(const std::vector<Json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e["type"]);
    return out;
  }
  // Both ends are included: names(201, 250) gives 50 names.
  static std::vector<std::string> names(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back("e" + std::to_string(i));
    return out;
  }
  static void record(Telemetry& t, int from, int to) {
    for (int i = from; i <= to; ++i) t.record("e" + std::to_string(i), {{"i", i}});
  }
  // qWaitFor handles Qt events while it waits, so the end of an upload can be delivered to this
  // thread; a plain sleep would not do that. False means the upload was still running after ten
  // seconds.
  static bool settle(Telemetry& t) {
    return QTest::qWaitFor([&] { return !t.upload_in_flight(); }, 10000);
  }

  // The folder and the service are fixture members and the Telemetry objects are locals of the
  // test bodies, so both outlive each Telemetry that uses them.
  QTemporaryDir dir;
  FakeService service;
};

TEST_F(TelemetryTest, TheTwentyFifthEventUploadsExactlyOneBatch) {
  serve(200);
  // The trailing slash must not double up: the path seen by the service is still /api/telemetry.
  Telemetry t(service.url() + "/", "tok", true, options());
  record(t, 1, 24);
  EXPECT_FALSE(t.upload_in_flight());
  record(t, 25, 25);
  EXPECT_TRUE(t.upload_in_flight());
  // Events leave the queue when their upload starts, not when it succeeds, so queue_size() does
  // not count a batch in flight.
  EXPECT_EQ(t.queue_size(), 0u);
  ASSERT_TRUE(settle(t));

  ASSERT_TRUE(service.wait_for_requests(1));
  auto seen = service.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/telemetry");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].header("User-Agent"), config::USER_AGENT);
  Json body = seen[0].json();
  EXPECT_EQ(body["sessionId"], t.session_id());
  EXPECT_EQ(t.session_id().size(), 32u);
  EXPECT_EQ(t.session_id().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(body["appVersion"], config::APP_VERSION);
  ASSERT_EQ(body["events"].size(), 25u);
  EXPECT_EQ(body["events"][0]["type"], "e1");
  EXPECT_EQ(body["events"][0]["payload"], (Json{{"i", 1}}));
  EXPECT_EQ(body["events"][24]["type"], "e25");
}

TEST_F(TelemetryTest, OneUploadThreadAtATimeWhileEventsKeepQueuing) {
  serve(-1);
  Telemetry t(service.url(), "tok", true, options());
  // The first 25 events go out and are held, leaving 60 - 25 = 35. Neither the 50th event nor the
  // two flushes may start a second upload meanwhile.
  record(t, 1, 60);
  t.flush();
  t.flush();
  ASSERT_TRUE(service.wait_for_held(1));
  EXPECT_TRUE(t.upload_in_flight());
  EXPECT_EQ(t.queue_size(), 35u);
  // The held answer is a 503: the batch goes back in front of the newer events.
  service.release();
  ASSERT_TRUE(settle(t));
  EXPECT_EQ(types(t.queued()), names(1, 60));
  ASSERT_TRUE(service.wait_for_requests(1));
  // Still one request: putting the batch back does not trigger an immediate retry, even with 60
  // events waiting.
  EXPECT_EQ(service.requests().size(), 1u);
}

struct Answer {
  const char* name;
  int status;  // 0: nothing listens
  bool kept;
};

class TelemetryAnswer : public TelemetryTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(TelemetryAnswer, DecidesWhetherTheBatchIsTriedAgain) {
  std::string url = "http://127.0.0.1:9";
  if (GetParam().status) {
    serve(GetParam().status);
    url = service.url();
  }
  Telemetry t(url, "tok", true, options());
  // Exactly one batch, so the queue ends at 25 if it was put back and at 0 if it was sent or given
  // up.
  record(t, 1, 25);
  ASSERT_TRUE(settle(t));
  EXPECT_EQ(t.queue_size(), GetParam().kept ? 25u : 0u);
}

// A 400 or 404 drops the batch just as success does, while 401, 408, 429, 503 and a failed
// connection keep it for another try.
INSTANTIATE_TEST_SUITE_P(
    Statuses, TelemetryAnswer,
    ::testing::Values(Answer{"Ok", 200, false}, Answer{"Accepted", 202, false},
                      Answer{"BadRequest", 400, false}, Answer{"NotFound", 404, false},
                      Answer{"Unauthorized", 401, true}, Answer{"Timeout", 408, true},
                      Answer{"TooMany", 429, true}, Answer{"Unavailable", 503, true},
                      Answer{"NoService", 0, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(TelemetryTest, TheQueueKeepsTheNewestTwoThousand) {
  // Without a token nothing is uploaded, so only the limit can shorten the queue: 2001 events lose
  // the oldest, e1.
  Telemetry signed_out("http://127.0.0.1:9", "", true, options());
  record(signed_out, 1, 2001);
  auto queued = signed_out.queued();
  ASSERT_EQ(queued.size(), 2000u);
  EXPECT_EQ(queued.front()["type"], "e2");
  EXPECT_EQ(queued.back()["type"], "e2001");
}

TEST_F(TelemetryTest, AFailedBatchPutBackIntoAFullQueueDropsTheNewest) {
  serve(-1);
  Telemetry t(service.url(), "tok", true, options());
  record(t, 1, 25);
  // The first batch has to be in flight before the queue is filled, or e1 to e25 would count
  // towards the 2000.
  ASSERT_TRUE(service.wait_for_held(1));
  record(t, 26, 2025);
  ASSERT_EQ(t.queue_size(), 2000u);
  service.release();
  ASSERT_TRUE(settle(t));
  // Putting 25 events in front of 2000 makes 2025, so the last 25, e2001 to e2025, are cut. What
  // remains is e1 to e25 followed by e26 to e2000.
  auto queued = types(t.queued());
  ASSERT_EQ(queued.size(), 2000u);
  EXPECT_EQ(std::vector<std::string>(queued.begin(), queued.begin() + 25), names(1, 25));
  EXPECT_EQ(queued[25], "e26");
  EXPECT_EQ(queued.back(), "e2000");
}

TEST_F(TelemetryTest, SignedOutOrDisabledNeverUploads) {
  serve(200);
  Telemetry disabled(service.url(), "tok", false, options());
  record(disabled, 1, 30);
  // Disabled telemetry does not even queue, whereas signed-out telemetry below collects events for
  // later.
  EXPECT_EQ(disabled.queue_size(), 0u);

  Telemetry signed_out(service.url(), "", true, options());
  record(signed_out, 1, 30);
  EXPECT_FALSE(signed_out.upload_in_flight());
  EXPECT_EQ(signed_out.queue_size(), 30u);
  signed_out.set_token("tok");
  // One flush sends one batch, not the whole backlog: 30 - 25 = 5 stay.
  signed_out.flush();
  ASSERT_TRUE(settle(signed_out));
  EXPECT_EQ(signed_out.queue_size(), 5u);
  ASSERT_TRUE(service.wait_for_requests(1));
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(TelemetryTest, TheTimerFlushesOnItsOwn) {
  serve(200);
  auto o = options();
  o.flush_interval = 50ms;
  Telemetry t(service.url(), "tok", true, o);
  t.record("one");
  // Both conditions are needed, because the queue is already empty while the upload is still
  // running.
  EXPECT_TRUE(QTest::qWaitFor([&] { return t.queue_size() == 0 && !t.upload_in_flight(); }, 5000));
  ASSERT_TRUE(service.wait_for_requests(1));
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(TelemetryTest, ShutdownSendsTwoHundredAndKeepsTheRestForTheNextRun) {
  serve(200);
  {
    Telemetry t(service.url(), "", true, options());
    record(t, 1, 250);
    // The token arrives only after recording; with it set earlier, the 25th event would have
    // started an upload of its own. Shutdown then sends 200 of the 250 in a single request, and
    // e201 to e250 go to the file.
    t.set_token("tok");
    t.shutdown();
  }
  ASSERT_TRUE(service.wait_for_requests(1));
  auto seen = service.requests();
  ASSERT_EQ(seen.size(), 1u);
  Json sent = seen[0].json()["events"];
  ASSERT_EQ(sent.size(), 200u);
  EXPECT_EQ(sent[0]["type"], "e1");
  EXPECT_EQ(sent[199]["type"], "e200");
  ASSERT_TRUE(fs::exists(queue_file()));

  Telemetry next(service.url(), "", true, options());
  EXPECT_EQ(types(next.queued()), names(201, 250));
}

// The queue a run leaves behind survives a crash of the next run: its file goes only once every
// event it held has been sent, and a failed upload or events recorded since do not change that.
TEST_F(TelemetryTest, TheQueueFileStaysUntilItsEventsHaveGone) {
  // Atomic because the service's handler reads it on another thread while the test changes it.
  std::atomic<int> status{503};
  service.server.Post("/api/telemetry", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
  });
  service.start();
  {
    Telemetry before("http://127.0.0.1:9", "", true, options());
    record(before, 1, 30);
    before.shutdown();
  }
  { Telemetry crashed(service.url(), "", true, options()); }  // never shut down
  ASSERT_TRUE(fs::exists(queue_file()));
  EXPECT_EQ(config::load_json(queue_file(), nullptr).size(), 30u);

  Telemetry next(service.url(), "tok", true, options());
  next.flush();
  ASSERT_TRUE(settle(next));
  EXPECT_EQ(next.queue_size(), 30u) << "a refused batch goes back";
  EXPECT_TRUE(fs::exists(queue_file()));
  status = 200;
  // The queue is now e1 to e31. The next flush sends e1 to e25 and leaves e26 to e31, five of them
  // from the file, so the file must stay. The flush after that sends those six and the file can
  // go.
  record(next, 31, 31);
  next.flush();
  ASSERT_TRUE(settle(next));
  EXPECT_TRUE(fs::exists(queue_file())) << "five of its events are still waiting";
  next.flush();
  ASSERT_TRUE(settle(next));
  EXPECT_FALSE(fs::exists(queue_file()));
  EXPECT_EQ(next.queue_size(), 0u);
}

TEST_F(TelemetryTest, ShutdownWithoutAnAnswerKeepsEverything) {
  {
    Telemetry t("http://127.0.0.1:9", "tok", true, options());
    // 24 events are one short of a batch, so the only upload attempt is the one made by
    // shutdown().
    for (int i = 1; i <= 24; ++i) t.record("e" + std::to_string(i));
    t.shutdown();
  }
  Telemetry next("http://127.0.0.1:9", "", true, options());
  EXPECT_EQ(types(next.queued()), names(1, 24));
}

TEST_F(TelemetryTest, AnUnreadableQueueFileIsLeftInPlace) {
  std::ofstream(queue_file()) << "{not json";
  Telemetry t("http://127.0.0.1:9", "", true, options());
  EXPECT_EQ(t.queue_size(), 0u);
  EXPECT_TRUE(fs::exists(queue_file()));
}

TEST(TelemetryStamp, IsUtcWithMillisecondsAndZ) {
  // The value is copied into a string before TZ is overwritten, since the pointer from getenv may
  // not survive setenv.
  const char* old_tz = std::getenv("TZ");
  std::string saved = old_tz ? old_tz : "";
  ::setenv("TZ", "UTC-1", 1);  // one hour ahead of UTC
  ::tzset();
  // A time without an offset is read as local time, here one hour ahead, so 15:04:05 becomes
  // 14:04:05Z. With +03:00 or Z the stated offset counts instead, giving 12:04:05Z and 15:04:05Z.
  // A fraction is padded to three digits: .25 becomes .250.
  EXPECT_EQ(telemetry_stamp(std::string("2024-01-02T15:04:05")), "2024-01-02T14:04:05.000Z");
  EXPECT_EQ(telemetry_stamp(std::string("2024-01-02 15:04:05.25")), "2024-01-02T14:04:05.250Z");
  EXPECT_EQ(telemetry_stamp(std::string("2024-01-02T15:04:05+03:00")), "2024-01-02T12:04:05.000Z");
  EXPECT_EQ(telemetry_stamp(std::string("2024-01-02T15:04:05Z")), "2024-01-02T15:04:05.000Z");
  EXPECT_EQ(telemetry_stamp(QDateTime(QDate(2024, 1, 2), QTime(15, 4, 5, 678))),
            "2024-01-02T14:04:05.678Z");
  if (old_tz)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();

  // A missing, unreadable, empty or null time falls back to the present, in the same 24-character
  // form; the five seconds allow for a slow run.
  for (const TelemetryTime& now : {TelemetryTime{}, TelemetryTime{std::string("not a time")},
                                   TelemetryTime{std::string()}, TelemetryTime{QDateTime()}}) {
    std::string ts = telemetry_stamp(now);
    QDateTime parsed = QDateTime::fromString(QString::fromStdString(ts), Qt::ISODateWithMs);
    ASSERT_EQ(ts.size(), 24u) << ts;
    EXPECT_EQ(ts.back(), 'Z');
    EXPECT_EQ(ts[19], '.');
    EXPECT_LT(std::abs(parsed.secsTo(QDateTime::currentDateTimeUtc())), 5) << ts;
  }
}

}  // namespace
}  // namespace pellwyn
