/*
 * Exercises the HTTP client over real sockets, so that encoding, headers, redirects, time-outs,
 * cancelling, streaming and size bounds are checked as they happen in a transfer. Most tests
 * register handlers on a TestServer, start it, send requests through an HttpClient and compare
 * what the handler saw with what the client returned. The handlers write into locals of the test
 * by reference, so the test reads those after the call has come back. SilentListener takes the
 * server's place where no answer may come, and gzip builds the compressed body for the size test.
 */
#include "net/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/test_server.h"

namespace pellwyn::net {
namespace {

using test::TestServer;

// A listening socket nobody accepts from: connections complete, requests are never answered.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves the port at 0, so bind() picks a free one and no fixed port can
    // clash with another process.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len), 0);
    // Nothing is ever accepted off the queue, so the backlog needs room for every connection a
    // test makes to one listener.
    EXPECT_EQ(::listen(fd_, 8), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // getsockname() has replaced the 0 with the port the kernel chose, in network byte order.
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { close(); }
  // Resetting fd_ makes a second call, such as the destructor's, do nothing; otherwise it could
  // close a descriptor number reused since. port_ stays, so url() still names the address that now
  // refuses connections.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(HttpClient, EncodesQueryAndSendsHeaders) {
  TestServer server;
  std::string target, q, odd, kept, custom, agent;
  server.http.Get("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    target = req.target;
    // httplib decodes these values, so they check the round trip, while target keeps the raw
    // spelling that went over the wire.
    q = req.get_param_value("q");
    odd = req.get_param_value("a&b");
    kept = req.get_param_value("x");
    custom = req.get_header_value("X-Custom");
    agent = req.get_header_value("User-Agent");
    res.set_header("X-Answer", "42");
    res.set_content("{\"ok\": true}", "application/json");
  });
  server.start();

  HttpClient http("Pellwyn-test/1");
  const Response r =
      http.get(server.url("/echo?x=1"), {{"q", "e:abc unique:prints"}, {"a&b", "1=2/\xc3\xbc+%"}},
               {{"X-Custom", "yes"}}, 5);
  EXPECT_EQ(r.status, 200);
  // The URL already has a query, so the new pairs join with '&' in the order given. A space
  // becomes %20 and a literal '+' becomes %2B, since many servers read a bare '+' as a space; the
  // two bytes of the UTF-8 letter are escaped one by one.
  EXPECT_EQ(target, "/echo?x=1&q=e%3Aabc%20unique%3Aprints&a%26b=1%3D2%2F%C3%BC%2B%25");
  EXPECT_EQ(q, "e:abc unique:prints");
  EXPECT_EQ(odd, "1=2/\xc3\xbc+%");
  EXPECT_EQ(kept, "1");
  EXPECT_EQ(custom, "yes");
  EXPECT_EQ(agent, "Pellwyn-test/1");
  // Header lookup ignores case: sent as X-Answer, found as x-answer. An absent header gives an
  // empty string rather than an error.
  EXPECT_EQ(r.header("x-answer"), "42");
  EXPECT_EQ(r.header("Missing"), "");
  EXPECT_EQ(r.json()["ok"], true);

  // A header of the request overrides the client's user agent.
  http.get(server.url("/echo"), {}, {{"User-Agent", "Other/2"}}, 5);
  EXPECT_EQ(agent, "Other/2");
}

TEST(HttpClient, PostsJsonAndReturnsErrorStatuses) {
  TestServer server;
  std::string type;
  Json received;
  server.http.Post("/items", [&](const httplib::Request& req, httplib::Response& res) {
    type = req.get_header_value("Content-Type");
    received = Json::parse(req.body);
    res.status = 422;
    res.set_content("<html>nope</html>", "text/html");
  });
  server.start();

  HttpClient http;
  const Response r = http.post_json(server.url("/items"), Json{{"name", "Ünd"}, {"n", 3}}, {}, 5);
  EXPECT_EQ(type, "application/json");
  EXPECT_EQ(received, (Json{{"name", "Ünd"}, {"n", 3}}));
  EXPECT_EQ(r.status, 422);  // a status is returned, not thrown
  EXPECT_EQ(r.body, "<html>nope</html>");
  // The body is parsed only when json() is called, which is why post_json() could return this HTML
  // answer without throwing.
  EXPECT_THROW(r.json(), std::runtime_error);
  EXPECT_STREQ(status_error(r.status).what(), "HTTP 422");
}

TEST(HttpClient, FollowsRedirectsOnlyWhenAsked) {
  TestServer server;
  server.http.Get("/from", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/to", 302);
  });
  server.http.Get("/to", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Final", "1");
    res.set_content("arrived", "text/plain");
  });
  server.start();

  HttpClient http;
  Request request;
  request.url = server.url("/from");
  // follow_redirects is left at its default here, which follows; the second half of the test turns
  // it off on the same request.
  const Response followed = http.send(request);
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "arrived");
  EXPECT_EQ(followed.header("X-Final"), "1");
  EXPECT_EQ(followed.header("Location"), "");  // headers of the final hop only

  request.follow_redirects = false;
  const Response held = http.send(request);
  EXPECT_EQ(held.status, 302);
  EXPECT_EQ(held.header("Location"), "/to");
}

TEST(HttpClient, TransportFailuresThrowWithTheirCause) {
  SilentListener silent;
  HttpClient http;
  const auto start = std::chrono::steady_clock::now();
  try {
    // The handshake succeeds, so the 0.3 seconds run out while the client waits for an answer, not
    // while it connects.
    http.get(silent.url(), {}, {}, 0.3);
    FAIL() << "no time-out";
  } catch (const HttpError& e) {
    EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
  }
  // The margin over 0.3 seconds is wide so that a loaded machine does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  const std::string closed = silent.url();
  silent.close();
  try {
    // With the listener closed the kernel refuses the connection at once. The query carries a
    // marker value so that the error text can be searched for it below.
    http.get(closed, {{"token", "secret"}}, {}, 5);
    FAIL() << "no error";
  } catch (const HttpError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("connection refused"), std::string::npos) << what;
    EXPECT_EQ(what.find("secret"), std::string::npos) << "query leaked into the message";
  }
}

// A request held by a service that never answers ends when its cancel flag is raised, long before
// its time-out; a flag raised before the call stops it from connecting at all.
TEST(HttpClient, ACancelledRequestEndsWithoutWaitingOutItsTimeOut) {
  SilentListener silent;
  for (const bool raised_before : {false, true}) {
    SCOPED_TRACE(raised_before ? "raised before the call" : "raised while it waits");
    auto cancel = std::make_shared<std::atomic<bool>>(raised_before);
    Request request;
    request.url = silent.url();
    // Ten minutes is far beyond what the test could wait, so only the cancel flag can end the
    // request in reasonable time.
    request.timeout_s = 600;
    request.cancel = cancel;
    // The delay lets the request connect and start waiting before the flag goes up. In the second
    // pass the flag is already true and this store changes nothing.
    std::thread raiser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      *cancel = true;
    });
    try {
      HttpClient().send(request);
      // FAIL() would return from the test here and destroy the unjoined thread, which ends the
      // whole process; ADD_FAILURE() records the failure and goes on to the join.
      ADD_FAILURE() << "the request returned";
    } catch (const CancelledError& e) {
      EXPECT_NE(std::string(e.what()).find("cancelled"), std::string::npos) << e.what();
    }
    raiser.join();
  }
}

TEST(HttpClient, StreamDeliversChunksAndStopsWhenTold) {
  TestServer server;
  std::atomic<bool> provider_stopped{false};
  const std::string block(16 * 1024, 'x');
  server.http.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t, httplib::DataSink& sink) {
                                       // A failed write means the client has hung up. Returning
                                       // false then ends the otherwise endless body, so the
                                       // server's thread is not kept busy.
                                       if (!sink.write(block.data(), block.size()))
                                         provider_stopped = true;
                                       return !provider_stopped.load();
                                     });
  });
  server.http.Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100000, 'y'), "text/plain");
  });
  server.start();

  HttpClient http;
  Request request;
  request.url = server.url("/endless");
  request.timeout_s = 5;
  std::size_t received = 0;
  // Returning false stops the transfer without an exception: the call still returns a response
  // with its status, and the data has gone to the callback instead of the body.
  const Response stopped = http.stream(request, [&](std::string_view chunk) {
    received += chunk.size();
    return received < 200 * 1024;
  });
  EXPECT_EQ(stopped.status, 200);
  EXPECT_TRUE(stopped.body.empty());
  EXPECT_GE(received, 200u * 1024);
  // The upper bound is loose because chunk sizes are not fixed, yet small enough to show that the
  // stop took effect soon after 200 KiB.
  EXPECT_LT(received, 2u * 1024 * 1024);

  // The same client carries on normally after a stopped transfer.
  std::string whole;
  request.url = server.url("/small");
  http.stream(request, [&](std::string_view chunk) {
    whole += chunk;
    return true;
  });
  EXPECT_EQ(whole, std::string(100000, 'y'));
}

// `text` as a gzip member, the way a server sends a compressed answer.
std::string gzip(const std::string& text) {
  z_stream z{};
  // 15 is the largest window; adding 16 tells zlib to write a gzip header and trailer instead of
  // its own format.
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound() gives the worst-case size, so a single deflate() call with Z_FINISH can
  // complete and return Z_STREAM_END.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer to the bytes written; the unused zeros would otherwise trail the gzip member.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(HttpClient, AnAnswerIsCutOffOnceItOutgrowsItsBound) {
  TestServer server;
  std::atomic<std::size_t> sent{0};
  const std::string block(64 * 1024, 'z');
  server.http.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
      if (sent > (256u << 20)) return false;  // the test has failed long before this
      sent += block.size();
      return sink.write(block.data(), block.size());
    });
  });
  // Ten megabytes of zeros pack into a few kilobytes: the bound counts what they unpack to.
  const std::string packed = gzip(std::string(10u << 20, '0'));
  // The packed body must stay well below the 1 MiB bound set further down, or /bomb could be
  // refused for its size on the wire and prove nothing about unpacking.
  ASSERT_LT(packed.size(), 100'000u);
  server.http.Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(packed, "application/json");
  });
  server.http.Get("/exact", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1000, 'e'), "text/plain");
  });
  server.start();

  HttpClient http;
  Request request;
  request.timeout_s = 10;
  request.max_bytes = 1u << 20;
  for (const char* path : {"/endless", "/bomb"}) {
    request.url = server.url(path);
    EXPECT_THROW(http.send(request), TooLargeError) << path;
  }
  // What the sockets buffer on the way may be sent past the cut, but not the whole stream.
  EXPECT_LT(sent.load(), 128u << 20) << "the endless answer was not cut off while it arrived";

  request.url = server.url("/exact");
  // The bound is inclusive: a body of 1000 bytes passes with a bound of 1000 and fails with 999.
  request.max_bytes = 1000;
  EXPECT_EQ(http.send(request).body.size(), 1000u);
  request.max_bytes = 999;
  EXPECT_THROW(http.send(request), TooLargeError);
  std::size_t streamed = 0;
  // The callback returns true for any non-empty chunk, so the bound, not the callback, ends this
  // transfer. Whatever was delivered before the exception must stay within the 999 bytes.
  EXPECT_THROW(http.stream(request, [&](std::string_view c) { return (streamed += c.size()) > 0; }),
               TooLargeError);
  EXPECT_LE(streamed, 999u);
}

TEST(HttpClient, StreamTellsTheHeadersBeforeTheFirstChunk) {
  TestServer server;
  server.http.Get("/file", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(300000, 'f'), "application/octet-stream");
  });
  server.http.Get("/gone",
                  [](const httplib::Request&, httplib::Response& res) { res.status = 410; });
  server.http.Get(
      "/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file"); });
  server.start();

  HttpClient http;
  Request request;
  request.timeout_s = 5;
  // What the headers hook saw. chunks_before is the chunk counter at that moment, so 0 proves that
  // the hook ran ahead of the body.
  struct Seen {
    long status = 0;
    std::string length;
    std::size_t chunks_before = 0;
    int calls = 0;
  };
  auto run = [&](const std::string& path, bool go_on) {
    Seen seen;
    std::size_t chunks = 0;
    request.url = server.url(path);
    http.stream(
        request, [&](std::string_view) { return ++chunks > 0; },
        [&](const Response& head) {
          // The right side is built from the old seen before it is replaced, so calls goes from 0
          // to 1, and to 2 if the hook ran again.
          seen = {head.status, head.header("Content-Length"), chunks, seen.calls + 1};
          return go_on;
        });
    return std::make_pair(seen, chunks);
  };

  // For /moved the hook must stay silent about the redirect itself and report only the final
  // answer, with status 200 and the full length.
  for (const char* path : {"/file", "/moved"}) {
    auto [seen, chunks] = run(path, true);
    EXPECT_EQ(seen.calls, 1) << path;
    EXPECT_EQ(seen.status, 200) << path;
    EXPECT_EQ(seen.length, "300000") << path;
    EXPECT_EQ(seen.chunks_before, 0u) << path;
    EXPECT_GT(chunks, 0u) << path;
  }
  auto [refused, none] = run("/file", false);
  EXPECT_EQ(refused.calls, 1);
  EXPECT_EQ(none, 0u) << "a stop from the headers hook still delivered the body";
  auto [gone, empty] = run("/gone", true);  // no body at all: told after the transfer
  EXPECT_EQ(gone.calls, 1);
  EXPECT_EQ(gone.status, 410);
}

TEST(HttpClient, HttpsOnlyRedirectsRefuseAHopToPlainHttp) {
  TestServer server;
  server.http.Get("/from",
                  [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to"); });
  server.http.Get("/to", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("arrived", "text/plain");
  });
  server.start();
  HttpClient http;
  Request request;
  request.url = server.url("/from");
  request.https_redirects_only = true;
  // The /to handler would answer normally, so a client that made the hop would return a response
  // and fail here.
  EXPECT_THROW(http.send(request), HttpError);
}

TEST(HttpClient, WithQueryKeepsFragmentsAndExistingQueries) {
  EXPECT_EQ(with_query("http://h/p", {}), "http://h/p");
  // The query has to go in front of the fragment, because everything after '#' belongs to the
  // fragment.
  EXPECT_EQ(with_query("http://h/p#f", {{"a", "b c"}}), "http://h/p?a=b%20c#f");
  // A URL that already ends in '?' gets no second separator.
  EXPECT_EQ(with_query("http://h/p?", {{"a", "1"}}), "http://h/p?a=1");
  EXPECT_EQ(url_encode("AZaz09-._~ /?"), "AZaz09-._~%20%2F%3F");
}

}  // namespace
}  // namespace pellwyn::net
