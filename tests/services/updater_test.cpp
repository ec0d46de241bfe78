/*
 * Follows an update from comparing versions, through asking the service for an offer, to
 * downloading the installer and trying to start it. Version and file-name rules are checked with
 * tables of plain calls; the rest runs against a local HTTP service. The UpdateCheck tests give
 * the version route one answer each and expect an offer, no offer or an exception. The Download
 * tests share routes that answer fully, omit the length, break off or redirect, and they look at
 * the returned file, the progress reports and what is left in the folder after a failure.
 */
#include "services/updater.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "core/config.h"
#include "fake_service.h"
#include "net/http_client.h"
#include "platform/backend.h"

namespace pellwyn {
namespace {

using test::FakeService;
namespace fs = std::filesystem;

TEST(Versions, ComparePartsInOrderAndTheLongerPrefixWins) {
  // A leading v and whatever follows the numbers are ignored, parts beyond the fourth are dropped,
  // and text without a number counts as 0. A part too large for 64 bits stays at the maximum
  // instead of wrapping round to a small version.
  EXPECT_EQ(version_parts("v0.1.40-beta"), (std::vector<std::uint64_t>{0, 1, 40}));
  EXPECT_EQ(version_parts("1.2.3.4.5"), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(version_parts("none"), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(version_parts("99999999999999999999999.1")[0], UINT64_MAX);
  struct Case {
    const char* remote;
    const char* local;
    bool newer;
  };
  // Parts compare as numbers, so 100 beats 99. When one list is a prefix of the other the longer
  // wins, even if the extra part is 0: {0, 1, 40, 0} is newer than {0, 1, 40}. The versions with
  // five parts differ only in the fifth, which is cut, so they are equal.
  for (const Case& c : {Case{"0.1.41", "0.1.40", true}, Case{"0.1.40", "0.1.40", false},
                        Case{"0.2", "0.1.40", true}, Case{"0.1.40.1", "0.1.40", true},
                        Case{"0.1.40.0", "0.1.40", true}, Case{"0.1.39", "0.1.40", false},
                        Case{"1.2.3.4.9", "1.2.3.4.5", false}, Case{"0.1.100", "0.1.99", true}})
    EXPECT_EQ(is_newer(c.remote, c.local), c.newer) << c.remote << " vs " << c.local;
  EXPECT_FALSE(is_newer(config::APP_VERSION));
}

TEST(DownloadName, OnlyEverOneSafeComponent) {
  const std::string fallback(platform::default_update_name());
  struct Case {
    const char* url;
    std::string name;
  };
  // The query and fragment are cut first, so the slash in sig=a/b.c does not shift the last path
  // part. Percent escapes are not decoded, which leaves ..%2F..%2Fevil.exe as one ordinary name. A
  // name without an extension, a dot name, a device name such as con, a backslash, colon, control
  // character, trailing dot or non-ASCII letter all lead to the platform's default name.
  for (const Case& c :
       {Case{"https://cdn.example/dl/Pellwyn-Setup-0.1.41.exe?sig=a/b.c#x",
             "Pellwyn-Setup-0.1.41.exe"},
        Case{"https://cdn.example/dl/latest", fallback},
        Case{"https://cdn.example/dl/latest?file=x.exe", fallback},
        Case{"https://cdn.example/dl/", fallback}, Case{"https://cdn.example", fallback},
        Case{"https://cdn.example/a/..", fallback}, Case{"https://cdn.example/a/.", fallback},
        Case{"https://cdn.example/a/..%2F..%2Fevil.exe", "..%2F..%2Fevil.exe"},
        Case{"https://cdn.example/a/..\\evil.exe", fallback},
        Case{"https://cdn.example/a/con.exe", fallback},
        Case{"https://cdn.example/a/set:up.exe", fallback},
        Case{"https://cdn.example/a/setup.exe.", fallback},
        Case{"https://cdn.example/a/se\ttup.exe", fallback},
        Case{"https://cdn.example/a/\xc3\xa9.exe", fallback}})
    EXPECT_EQ(download_name(c.url), c.name) << c.url;
}

TEST(VersionQuery, NamesThisSystem) {
  EXPECT_EQ(version_query(), (std::vector<std::pair<std::string, std::string>>{
                                 {"platform", platform::name()}, {"arch", platform::arch()}}));
}

class UpdateCheck : public ::testing::Test {
 protected:
  void serve(int status, std::string body) {
    // Captured by value: the parameters are gone by the time a request reaches the handler.
    service.server.Get("/api/app/version", [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
    service.start();
  }
  FakeService service;
};

TEST_F(UpdateCheck, AsksForThisSystemsBuildAndReturnsANewerOffer) {
  serve(
      200,
      R"({"version": "99.0", "url": "https://cdn.example/P.exe", "notes": "n", "mandatory": true})");
  // The trailing slash on the address must not end up doubled in the request path.
  auto offer = check_for_update(service.url() + "/");
  ASSERT_TRUE(offer);
  // Fields that play no part in the comparison still reach the caller as the service sent them.
  EXPECT_EQ((*offer)["mandatory"], true);
  ASSERT_TRUE(service.wait_for_requests(1));
  auto seen = service.requests();
  EXPECT_EQ(seen[0].header("User-Agent"), config::USER_AGENT);
  // The check is made without the player's sign-in.
  EXPECT_FALSE(seen[0].has_header("Authorization"));
  EXPECT_EQ(seen[0].params.find("platform")->second, platform::name());
  EXPECT_EQ(seen[0].params.find("arch")->second, platform::arch());
}

struct Offer {
  const char* name;
  int status;
  const char* body;
  // None is a valid answer with nothing to install; Fails means the answer could not be used and
  // has to throw, so that the caller can tell the two apart.
  enum { None, Offered, Fails } result;
};

class UpdateOffer : public UpdateCheck, public ::testing::WithParamInterface<Offer> {};

TEST_P(UpdateOffer, Decides) {
  serve(GetParam().status, GetParam().body);
  switch (GetParam().result) {
    case Offer::None:
      EXPECT_EQ(check_for_update(service.url()), std::nullopt);
      break;
    case Offer::Offered:
      EXPECT_TRUE(check_for_update(service.url()));
      break;
    case Offer::Fails:
      EXPECT_THROW(check_for_update(service.url()), std::runtime_error);
      break;
  }
}

// An answer without a version, or with one that is not newer, gives no offer. Once the version is
// newer, the address has to be text with a web scheme, or the check fails rather than offering
// something that cannot be downloaded. A version given as the number 99 is accepted like text.
// SameVersion relies on the program's own version being at least 0.1.40.
INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateOffer,
    ::testing::Values(
        Offer{"NoVersion", 200, R"({"url": "https://x/P.exe"})", Offer::None},
        Offer{"SameVersion", 200, R"({"version": "0.1.40", "url": "https://x/P.exe"})",
              Offer::None},
        Offer{"OlderVersion", 200, R"({"version": "0.0.9", "url": "https://x/P.exe"})",
              Offer::None},
        Offer{"NumberVersion", 200, R"({"version": 99, "url": "http://x/P.exe"})", Offer::Offered},
        Offer{"NewerWithoutUrl", 200, R"({"version": "99.0"})", Offer::Fails},
        Offer{"NewerFileUrl", 200, R"({"version": "99.0", "url": "file:///etc/passwd"})",
              Offer::Fails},
        Offer{"NewerUrlNotText", 200, R"({"version": "99.0", "url": 5})", Offer::Fails},
        Offer{"NotJson", 200, "<html>", Offer::Fails},
        Offer{"NotAnObject", 200, "[1]", Offer::Fails},
        Offer{"ServerError", 500, "{}", Offer::Fails}),
    [](const auto& info) { return info.param.name; });

TEST_F(UpdateCheck, ASilentServiceFailsWithinTheTimeOut) {
  service.server.Get("/api/app/version", [&](const httplib::Request& req, httplib::Response& res) {
    service.hold(req, res);
  });
  service.start();
  auto start = std::chrono::steady_clock::now();
  // The time-out is one second; the limit of three below leaves room for a slow machine yet still
  // catches a time-out that is ignored.
  EXPECT_THROW(check_for_update(service.url(), 1), net::HttpError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// Outside a development run a redirect may not take the check off https: whoever answers a plain
// http address could name any file to install.
TEST_F(UpdateCheck, RedirectsToPlainHttpAreRefusedOutsideADevelopmentRun) {
  service.server.Get("/api/app/version", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(service.url() + "/plain/version");
  });
  service.server.Get("/plain/version", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"version": "99.0", "url": "https://x/P.exe"})", "application/json");
  });
  service.start();
  EXPECT_THROW(check_for_update(service.url(), 10, /*allow_plain_http=*/false), net::HttpError);
  EXPECT_TRUE(check_for_update(service.url(), 10, /*allow_plain_http=*/true));
  // The last check passes no setting and so depends on this being an unpackaged run; the assertion
  // makes that condition explicit.
  ASSERT_FALSE(config::is_packaged());
  EXPECT_TRUE(check_for_update(service.url())) << "a development run may use plain http";
}

// ---- downloads -------------------------------------------------------------------------------

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  // The values run 0, 31, 62 and so on, and repeat only every 251 bytes, because 251 is prime. A
  // block that is lost, repeated or moved by anything but a multiple of 251 therefore changes the
  // content.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 % 251);
  return s;
}

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sized file with a length; the same without one; a length that is a lie; a redirect.
    service.server.Get("/dl/Sized-1.0.exe", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    });
    service.server.Get("/dl/unsized", [&](const httplib::Request&, httplib::Response& res) {
      // Sent in pieces without a length: ten calls of 100,000 bytes for the body of 1,000,000,
      // with done() after the last one.
      res.set_chunked_content_provider(
          "application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
            std::size_t n = std::min<std::size_t>(100000, body.size() - offset);
            sink.write(body.data() + offset, n);
            if (offset + n == body.size()) sink.done();
            return true;
          });
    });
    service.server.Get("/dl/short.exe", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          10'000'000, "application/octet-stream",
          [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= 9'000'000) return false;  // hang up early
            // The block is cut so that the total stops at exactly 9,000,000 of the 10,000,000
            // bytes announced, which makes the count in the error message predictable.
            std::string block(std::min<std::size_t>(length, 9'000'000 - offset), 'x');
            return sink.write(block.data(), block.size());
          });
    });
    service.server.Get("/old/Moved.exe", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/dl/Sized-1.0.exe");
    });
    service.start();
  }

  fs::path run(const std::string& path, DownloadStop stop = {}) {
    // Cleared so that a second run in the same test starts its own list of reports.
    progress.clear();
    return download_installer(
        service.url() + path,
        [&](std::uint64_t got, std::uint64_t total) { progress.emplace_back(got, total); },
        std::move(stop), {.timeout_s = 5, .directory = directory()});
  }
  fs::path directory() const { return fs::path(dir.path().toStdString()); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Declared before the service and therefore destroyed after it, since the route handlers read
  // the body directly from here.
  std::string body = pattern(1'000'000);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  QTemporaryDir dir;
  FakeService service;
};

TEST_F(Download, OneRequestStreamsIntoAPrivateFolderInChunksWithProgress) {
  fs::path file = run("/dl/Sized-1.0.exe");
  EXPECT_EQ(file.filename(), "Sized-1.0.exe");
  const fs::path folder = file.parent_path();
  // The file sits one level down, in a folder made for this download that only its owner may open,
  // and not directly in the directory passed in.
  EXPECT_EQ(folder.parent_path(), directory());
  EXPECT_TRUE(folder.filename().string().starts_with("pellwyn-update-")) << folder;
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(read(file), body);
  ASSERT_GE(progress.size(), 5u);
  // The first report comes before any data, with 0 bytes and the full total, and the last has both
  // counts equal. In between, no step may exceed one chunk.
  EXPECT_EQ(progress.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{1'000'000}));
  EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t{1'000'000}, std::uint64_t{1'000'000}));
  for (std::size_t i = 1; i < progress.size(); ++i)
    EXPECT_LE(progress[i].first - progress[i - 1].first, DOWNLOAD_CHUNK_BYTES);
  // A download address may be good for one use only.
  ASSERT_TRUE(service.wait_for_requests(1));
  EXPECT_EQ(service.requests().size(), 1u);

  // A second download of the same name gets a folder of its own.
  fs::path again = run("/dl/Sized-1.0.exe");
  // The first file must survive the second download, which is why it is read once more.
  EXPECT_NE(again.parent_path(), folder);
  EXPECT_EQ(read(file), body);
}

TEST_F(Download, WithoutALengthTheTotalIsZero) {
  fs::path file = run("/dl/unsized");
  // The path ends in a name without an extension, so the platform's default name is used.
  EXPECT_EQ(file.filename(), download_name("https://x/dl/unsized"));
  EXPECT_EQ(read(file), body);
  EXPECT_EQ(progress.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
  // An unknown total is reported as 0 right to the end, even when all bytes have arrived; a caller
  // must not divide by it.
  EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t{1'000'000}, std::uint64_t{0}));
}

TEST_F(Download, AServerThatHangsUpEarlyIsReportedWithBothCountsAndLeavesNothing) {
  // Caught by hand instead of with EXPECT_THROW because the text matters: it has to name both the
  // bytes received and the bytes announced.
  try {
    run("/dl/short.exe");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Download ended early: 9000000 of 10000000 bytes");
  }
  // Empty means that the download's own folder is gone too, not just the partial file.
  EXPECT_TRUE(fs::is_empty(directory()));
}

TEST_F(Download, AStopBetweenChunksEndsBeforeTheNextIsWrittenAndLeavesNothing) {
  int asked = 0;
  // The stop is asked before each chunk is written. The first answer is false, so one chunk is
  // stored and reported; the second is true, so the download ends with asked at 2 and progress at
  // a single chunk.
  EXPECT_THROW(run("/dl/Sized-1.0.exe", [&] { return ++asked > 1; }), UpdateCancelled);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(progress.back().first, DOWNLOAD_CHUNK_BYTES);
  EXPECT_TRUE(fs::is_empty(directory()));
}

TEST_F(Download, AFilePlantedInTheSharedFolderIsNeverTouched) {
  QTemporaryDir elsewhere;
  fs::path victim = fs::path(elsewhere.path().toStdString()) / "victim";
  std::ofstream(victim) << "keep";
  // The link carries the very name the download will get. Writing to that path would follow it and
  // overwrite the victim file, so the download has to land elsewhere and leave the link as it was.
  fs::create_symlink(victim, directory() / "Sized-1.0.exe");
  fs::path file = run("/dl/Sized-1.0.exe");
  EXPECT_NE(file, directory() / "Sized-1.0.exe");
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(read(file), body);
  EXPECT_EQ(read(victim), "keep");
  EXPECT_TRUE(fs::is_symlink(directory() / "Sized-1.0.exe"));
}

TEST_F(Download, RefusedDownloadsLeaveNothingBehind) {
  // This request and the redirect below are the two that reach the service. A redirect that was
  // followed would show up as a third.
  EXPECT_THROW(run("/dl/missing.exe"), net::HttpError);
  // Redirects lead only to https; the fake service speaks plain http.
  EXPECT_THROW(run("/old/Moved.exe"), net::HttpError);
  // These addresses fail on their form alone: two schemes other than http and https, and one with
  // no scheme at all.
  for (const char* url : {"file:///etc/passwd", "ftp://x/P.exe", "P.exe"})
    EXPECT_THROW(download_installer(url, {}, {}, {.directory = directory()}), std::runtime_error);
  // Outside a development run an http address is refused before anything is asked.
  ASSERT_TRUE(service.wait_for_requests(2));
  EXPECT_THROW(download_installer(service.url() + "/dl/Sized-1.0.exe", {}, {},
                                  {.directory = directory(), .allow_plain_http = false}),
               std::runtime_error);
  // The count has not moved, so the http address was turned down without a connection.
  EXPECT_EQ(service.requests().size(), 2u);
  EXPECT_TRUE(fs::is_empty(directory()));
}

TEST_F(Download, ASilentServerFailsWithinTheTimeOut) {
  service.server.Get("/dl/silent.exe", [&](const httplib::Request& req, httplib::Response& res) {
    service.hold(req, res);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(download_installer(service.url() + "/dl/silent.exe", {}, {},
                                  {.timeout_s = 1, .directory = directory()}),
               net::HttpError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // Pins the default, which the tests with their shorter time-outs would not notice changing.
  EXPECT_EQ(DownloadOptions{}.timeout_s, 60);
}

TEST(LaunchInstaller, AnUnverifiedFileIsDeletedWithItsFolderAndNeverStarted) {
  QTemporaryDir dir;
  // Named like the folders a download creates, with the installer as its only content.
  const fs::path folder = fs::path(dir.path().toStdString()) / "pellwyn-update-abc123";
  fs::create_directory(folder);
  fs::path file = folder / "Pellwyn-Setup.exe";
  std::ofstream(file) << "MZ not really";
  try {
    // The call has to fail on this platform and still clean up: the whole folder around the file
    // is removed before the exception reaches the caller.
    launch_installer(file);
    FAIL() << "launched";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Updating is not supported on this platform.");
  }
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace pellwyn
