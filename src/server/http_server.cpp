#include "server/http_server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/log.h"

namespace pellwyn::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

int threads_or_cores(int wanted) {
  if (wanted > 0) return wanted;
  return std::max(1u, std::thread::hardware_concurrency());
}

// After a refused request the client may still be sending its body; reading it away for a
// moment before closing lets the client see our answer instead of a reset.
constexpr auto DRAIN_TIME = std::chrono::seconds(2);
constexpr std::size_t DRAIN_BYTES = 8 * 1024 * 1024;

class Session;

}  // namespace

struct HttpServer::State {
  Router router;
  HttpLimits limits;
  // Before the io_context: sessions it still holds at destruction unregister themselves here.
  std::mutex sessions_mutex;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  asio::io_context io;
  // Without it the I/O threads return from run() whenever no socket operation is pending, for
  // example while the only open connection waits on its handler, and its answer is never sent.
  asio::executor_work_guard<asio::io_context::executor_type> keep_running{io.get_executor()};
  // On a strand of its own: the accept loop and stop() never touch it at the same time.
  tcp::acceptor acceptor{asio::make_strand(io)};
  asio::thread_pool workers;
  asio::thread_pool slow;
  std::vector<std::thread> threads;
  std::atomic<bool> stopping{false};
  std::atomic<int> in_flight{0};
  bool stopped = false;

  State(Router r, HttpLimits l)
      : router(std::move(r)),
        limits(l),
        workers(static_cast<std::size_t>(threads_or_cores(l.worker_threads))),
        slow(static_cast<std::size_t>(threads_or_cores(l.slow_threads))) {}

  void accept();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, HttpServer::State& server)
      : stream_(std::move(socket)), idle_(stream_.get_executor()), server_(server) {
    beast::error_code ec;
    const auto peer = stream_.socket().remote_endpoint(ec);
    if (!ec) client_ = peer.address().to_string();
  }
  ~Session() {
    std::lock_guard lock(server_.sessions_mutex);
    server_.sessions.erase(this);
  }

  void start() {
    {
      std::lock_guard lock(server_.sessions_mutex);
      server_.sessions.emplace(this, weak_from_this());
    }
    asio::dispatch(stream_.get_executor(),
                   [self = shared_from_this()] { self->wait_for_request(); });
  }

  // Called (through the session's strand) when the server stops: an idle connection closes now,
  // a busy one after its answer.
  void close_if_idle() {
    // Bytes already waiting are a request begun: it is read and answered like one in flight.
    beast::error_code ec;
    if (busy_) return;
    if (stream_.socket().available(ec) == 0) return close();
    begin();  // counted now, so the stop waits for it even before its read starts
  }
  auto executor() { return stream_.get_executor(); }

 private:
  void wait_for_request() {
    if (buffer_.size() > 0) return read_request();  // a pipelined request is already here
    if (server_.stopping) {
      // Stopping: a request whose bytes have arrived is served (its answer closes the
      // connection); otherwise there is nothing left to wait for.
      beast::error_code ec;
      if (stream_.socket().available(ec) > 0) return read_request();
      return close();
    }
    idle_.expires_after(server_.limits.idle_timeout);
    idle_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->close();
    });
    stream_.socket().async_wait(tcp::socket::wait_read,
                                [self = shared_from_this()](beast::error_code ec) {
                                  self->idle_.cancel();
                                  if (ec) return self->close();
                                  self->read_request();
                                });
  }

  void read_request() {
    // From the first byte of a request to its answer, the connection counts as in flight.
    begin();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.limits.header_bytes));
    parser_->body_limit(server_.limits.body_bytes);
    stream_.expires_after(server_.limits.read_timeout);
    bhttp::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    stream_.expires_never();
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
        ec == asio::error::eof) {
      return close();
    }
    started_ = Clock::now();
    if (ec == bhttp::error::body_limit || ec == bhttp::error::header_limit) {
      return refuse(413, "The request is too large.");
    }
    if (ec) return refuse(400, "The request is not valid HTTP.");

    auto& msg = parser_->get();
    Request req;
    req.method = std::string(msg.method_string());
    const std::string_view target(msg.target().data(), msg.target().size());
    const std::size_t q = target.find('?');
    req.path = percent_decode(target.substr(0, q), false);
    if (q != std::string_view::npos) req.query = parse_form(target.substr(q + 1));
    req.authorization = std::string(msg[bhttp::field::authorization]);
    req.content_type = std::string(msg[bhttp::field::content_type]);
    req.forwarded_for = std::string(msg["X-Forwarded-For"]);
    req.body = std::move(msg.body());
    req.client = client_;
    keep_alive_ = msg.keep_alive();
    head_ = msg.method() == bhttp::verb::head;

    const Router::Match m = server_.router.find(req.method, req.path);
    if (m.runs == Runs::Inline || !m.handler) {
      Response res = dispatch(server_.router, req);
      return write(req.method, req.path, std::move(res), false);
    }
    auto& pool = m.runs == Runs::Hashing ? server_.slow : server_.workers;
    asio::post(pool, [self = shared_from_this(), req = std::move(req)]() mutable {
      Response res = dispatch(self->server_.router, req);
      asio::post(self->stream_.get_executor(),
                 [self, req = std::move(req), res = std::move(res)]() mutable {
                   self->write(req.method, req.path, std::move(res), false);
                 });
    });
  }

  void refuse(int status, std::string_view message) {
    // The start line is kept even when the headers were refused (too large), so the access log
    // can still say what was asked; a request line that never parsed logs as "-".
    std::string method = "-", path = "-";
    if (parser_) {
      const auto& msg = parser_->get();
      if (!msg.method_string().empty()) method = std::string(msg.method_string());
      const auto target = msg.target();
      if (!target.empty()) path = std::string(target.substr(0, target.find('?')));
    }
    write(method, path, error_response(status, message), true);
  }

  void write(const std::string& method, const std::string& path, Response res, bool close_after) {
    response_.emplace();
    response_->result(static_cast<unsigned>(res.status));
    response_->version(11);
    response_->set(bhttp::field::server, "pellwyn-service");
    response_->set(bhttp::field::content_type, res.content_type);
    for (const auto& [name, value] : res.headers) response_->set(name, value);
    response_->body() = std::move(res.body);
    const bool keep = keep_alive_ && !close_after && !server_.stopping;
    response_->keep_alive(keep);
    response_->prepare_payload();
    if (head_) response_->body().clear();
    status_ = res.status;
    access_method_ = method;
    access_path_ = path;
    stream_.expires_after(server_.limits.read_timeout);
    bhttp::async_write(
        stream_, *response_,
        [self = shared_from_this(), keep, close_after](beast::error_code ec, std::size_t) {
          self->on_written(ec, keep, close_after);
        });
  }

  void on_written(beast::error_code ec, bool keep, bool drain) {
    stream_.expires_never();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
    // The path only: a query may carry a token or an address.
    qCInfo(log()).noquote() << access_method_.c_str() << access_path_.c_str() << status_
                            << QString::number(ms) + " ms";
    finish();
    if (ec) return close();
    if (drain) return start_drain();
    if (!keep) return shutdown();
    wait_for_request();
  }

  void start_drain() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(DRAIN_TIME);
    drain();
  }
  void drain() {
    stream_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ > DRAIN_BYTES) return self->close();
                              self->drain();
                            });
  }

  void shutdown() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    close();
  }

  void begin() {
    if (busy_) return;
    busy_ = true;
    ++server_.in_flight;
  }

  void finish() {
    if (!busy_) return;
    busy_ = false;
    --server_.in_flight;
  }

  void close() {
    finish();
    idle_.cancel();
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  asio::steady_timer idle_;
  HttpServer::State& server_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<bhttp::response<bhttp::string_body>> response_;
  std::string client_;
  bool busy_ = false;
  bool keep_alive_ = true;
  bool head_ = false;
  int status_ = 0;
  std::string access_method_, access_path_;
  Clock::time_point started_;
  std::array<char, 16 * 1024> scratch_{};
  std::size_t drained_ = 0;
};

}  // namespace

void HttpServer::State::accept() {
  acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || stopping) return;
    if (!ec) {
      socket.set_option(tcp::no_delay(true), ec);
      std::make_shared<Session>(std::move(socket), *this)->start();
    } else {
      qCWarning(log()) << "accept failed:" << ec.message().c_str();
    }
    accept();
  });
}

HttpServer::HttpServer(Router router, HttpLimits limits)
    : state_(std::make_unique<State>(std::move(router), limits)) {}

HttpServer::~HttpServer() { stop(std::chrono::milliseconds(0)); }

void HttpServer::listen(const std::string& address, unsigned short port) {
  beast::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) throw std::runtime_error("not an IP address: " + address);
  const tcp::endpoint endpoint(ip, port);
  auto& a = state_->acceptor;
  a.open(endpoint.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " +
                             ec.message());
}

unsigned short HttpServer::port() const {
  beast::error_code ec;
  const auto endpoint = state_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void HttpServer::start() {
  state_->accept();
  const int n = threads_or_cores(state_->limits.io_threads);
  for (int i = 0; i < n; ++i) state_->threads.emplace_back([this] { state_->io.run(); });
}

int HttpServer::in_flight() const { return state_->in_flight; }

void HttpServer::stop(std::chrono::milliseconds grace) {
  State& s = *state_;
  if (s.stopped) return;
  s.stopped = true;
  s.stopping = true;
  asio::post(s.acceptor.get_executor(), [&s] {
    beast::error_code ignored;
    s.acceptor.close(ignored);
  });
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(s.sessions_mutex);
    for (auto& [raw, weak] : s.sessions)
      if (auto session = weak.lock()) open.push_back(std::move(session));
  }
  // Each session looks at itself on its own strand; a request it finds begun is counted in
  // flight there, so the wait below starts only once every session has looked.
  auto unchecked = std::make_shared<std::atomic<std::size_t>>(open.size());
  for (auto& session : open)
    asio::post(session->executor(), [session, unchecked] {
      session->close_if_idle();
      --*unchecked;
    });
  open.clear();
  // Requests in flight get the grace period to be answered; their connections then close.
  const auto deadline = Clock::now() + grace;
  while ((*unchecked > 0 || s.in_flight > 0) && Clock::now() < deadline && !s.threads.empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  s.keep_running.reset();
  s.io.stop();
  for (auto& t : s.threads) t.join();
  s.threads.clear();
  s.workers.join();
  s.slow.join();
}

}  // namespace pellwyn::server
