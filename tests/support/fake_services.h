#pragma once
// One loopback server that plays Scryfall (card search with pages, set list, Arena id look-up),
// 17lands (primary and fallback ratings paths) and an image host, and counts what it was asked.
// Every request is recorded as it arrives, before any handler answers it, so a client's next
// request can never be recorded ahead of the one before.
#include <QBuffer>
#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/test_server.h"

namespace pellwyn::test {

// A canned answer: a status and a body (JSON text, HTML, anything).
struct Canned {
  int status = 200;
  std::string body;
  std::string type = "application/json";
};

// PNG bytes of a 120 x 168 picture that differs with `seed`.
inline std::string png_bytes(int seed) {
  QImage image(120, 168, QImage::Format_RGB888);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y,
                     qRgb((x * (seed + 3) + y) & 255, (y * (seed % 7 + 1) ^ x) & 255,
                          ((x / (seed % 5 + 2)) * (y / 9) * 37 + seed * 11) & 255));
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return buffer.data().toStdString();
}

// An answer sent piece by piece: `piece` bytes every `gap`, `total` bytes in all.
struct Trickle {
  std::size_t piece = 1;
  std::chrono::milliseconds gap{10};
  std::size_t total = 6000;
};

class FakeServices {
 public:
  using Clock = std::chrono::steady_clock;

  // Guarded by mutex; tests set them before the code under test runs.
  std::map<std::string, std::vector<Json>> search_pages;  // lower-case set code -> pages
  std::map<std::string, Canned> search_override;          // lower-case set code -> answer
  Json sets = Json::array();
  std::optional<Canned> sets_override;
  std::map<int64_t, std::string> arena_sets;  // Arena id -> set code
  std::map<std::string, Canned> ratings;      // "SET|FORMAT|primary" or "...|fallback"
  std::map<std::string, Canned> images;       // path below /img/ -> answer
  std::map<std::string, std::map<int, Canned>> page_answers;  // lower-case set -> page -> answer
  std::map<std::string, Trickle> trickles;  // request path -> answer sent piece by piece

  mutable std::mutex mutex;
  std::map<std::string, int> hits;                                  // request path -> count
  std::vector<std::pair<std::string, Clock::time_point>> arrivals;  // Scryfall API requests
  std::vector<std::string> targets;  // every request target, in order
  int max_in_flight_per_image = 0;
  std::map<std::string, std::size_t> trickled;  // request path -> bytes sent piece by piece

  FakeServices() {
    auto& http = server_.http;
    http.set_pre_routing_handler([this](const auto& req, auto& res) {
      {
        std::lock_guard lock(mutex);
        log(req);
      }
      arrived_.notify_all();
      if (trickle(req, res)) return httplib::Server::HandlerResponse::Handled;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    http.Get("/cards/search", [this](const auto& req, auto& res) { search(req, res); });
    http.Get("/sets", [this](const auto&, auto& res) {
      std::lock_guard lock(mutex);
      reply(res, sets_override.value_or(Canned{200, Json{{"data", sets}}.dump()}));
    });
    http.Get(R"(/cards/arena/(\d+))", [this](const auto& req, auto& res) {
      std::lock_guard lock(mutex);
      const auto it = arena_sets.find(std::stoll(req.matches[1].str()));
      if (it == arena_sets.end())
        reply(res, {404, R"({"object":"error"})"});
      else
        reply(res, {200, Json{{"set", it->second}}.dump()});
    });
    http.Get("/card_ratings/data",
             [this](const auto& req, auto& res) { rate(req, res, "primary"); });
    http.Get("/api/card_data", [this](const auto& req, auto& res) { rate(req, res, "fallback"); });
    http.Get(R"(/img/(.+))", [this](const auto& req, auto& res) { image(req, res); });
    server_.start();
  }
  ~FakeServices() { closing_ = true; }

  // Waits until a request for `path` has arrived; false when none came within `limit`.
  bool wait_for(const std::string& path, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return arrived_.wait_for(lock, limit, [&] { return hits.contains(path); });
  }

  std::string base() const { return server_.base(); }
  std::string url(std::string_view path) const { return server_.url(path); }
  int count(const std::string& path) const {
    std::lock_guard lock(mutex);
    const auto it = hits.find(path);
    return it == hits.end() ? 0 : it->second;
  }
  std::vector<std::string> target_list() const {
    std::lock_guard lock(mutex);
    return targets;
  }
  std::vector<std::pair<std::string, Clock::time_point>> arrival_list() const {
    std::lock_guard lock(mutex);
    return arrivals;
  }
  int max_in_flight() const {
    std::lock_guard lock(mutex);
    return max_in_flight_per_image;
  }
  int count_prefix(const std::string& prefix) const {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& [path, c] : hits)
      if (path.starts_with(prefix)) n += c;
    return n;
  }

 private:
  void log(const httplib::Request& req) {
    ++hits[req.path];
    targets.push_back(req.target);
    if (req.path.starts_with("/cards/") || req.path == "/sets")
      arrivals.emplace_back(req.path, Clock::now());
  }

  // Answers a request whose path has a trickle; false for any other.
  bool trickle(const httplib::Request& req, httplib::Response& res) {
    Trickle plan;
    {
      std::lock_guard lock(mutex);
      const auto it = trickles.find(req.path);
      if (it == trickles.end()) return false;
      plan = it->second;
    }
    const std::string path = req.path;
    res.set_chunked_content_provider("application/octet-stream",
                                     [this, plan, path](std::size_t, httplib::DataSink& sink) {
                                       std::size_t sent = 0;
                                       const std::string piece(plan.piece, '[');
                                       while (!closing_ && sent < plan.total) {
                                         if (!sink.write(piece.data(), piece.size()))
                                           return false;  // the client hung up
                                         sent += piece.size();
                                         {
                                           std::lock_guard lock(mutex);
                                           trickled[path] = sent;
                                         }
                                         if (plan.gap.count())
                                           std::this_thread::sleep_for(plan.gap);
                                       }
                                       sink.done();
                                       return true;
                                     });
    return true;
  }

  static void reply(httplib::Response& res, const Canned& canned) {
    res.status = canned.status;
    res.set_content(canned.body, canned.type.c_str());
  }

  void search(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    std::string set;
    int page = 0;
    if (req.has_param("page")) {
      page = std::stoi(req.get_param_value("page"));
      set = req.get_param_value("set");
    } else {
      const std::string q = req.get_param_value("q");  // "e:{set} unique:prints"
      set = q.substr(2, q.find(' ') - 2);
    }
    if (auto it = search_override.find(set); it != search_override.end())
      return reply(res, it->second);
    if (auto it = page_answers.find(set); it != page_answers.end())
      if (auto answer = it->second.find(page); answer != it->second.end())
        return reply(res, answer->second);
    const auto it = search_pages.find(set);
    if (it == search_pages.end() || page >= static_cast<int>(it->second.size()))
      return reply(res, {404, R"({"object":"error","status":404})"});
    Json body = {{"object", "list"}, {"data", it->second[page]}};
    const bool more = page + 1 < static_cast<int>(it->second.size());
    body["has_more"] = more;
    if (more)
      body["next_page"] = url("/cards/search?page=" + std::to_string(page + 1) + "&set=" + set);
    reply(res, {200, body.dump()});
  }

  void rate(const httplib::Request& req, httplib::Response& res, const std::string& path) {
    std::lock_guard lock(mutex);
    const std::string key =
        req.get_param_value("expansion") + "|" + req.get_param_value("event_type") + "|" + path;
    const auto it = ratings.find(key);
    reply(res, it == ratings.end() ? Canned{404, "{}"} : it->second);
  }

  void image(const httplib::Request& req, httplib::Response& res) {
    Canned answer{404, "not here", "text/plain"};
    {
      std::lock_guard lock(mutex);
      max_in_flight_per_image = std::max(max_in_flight_per_image, ++in_flight_[req.path]);
      if (auto it = images.find(req.matches[1].str()); it != images.end()) answer = it->second;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
      std::lock_guard lock(mutex);
      --in_flight_[req.path];
    }
    reply(res, answer);
  }

  std::map<std::string, int> in_flight_;
  std::condition_variable arrived_;
  std::atomic<bool> closing_{false};
  TestServer server_;  // last: stopped first, before the maps it reads go away
};

}  // namespace pellwyn::test
