#include "data/seventeenlands.h"

#include <cmath>
#include <memory>

#include "core/config.h"
#include "data/download.h"
#include "data/text.h"

namespace pellwyn::data {

namespace {

// Digits at text[pos, pos + count) as a number; absent when any is not a digit.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// ISO 8601 date, optionally followed by "T" or a blank and hh:mm[:ss[.fraction]], optionally
// followed by "Z" or an offset ±hh:mm / ±hhmm / ±hh. No zone means UTC.
std::optional<std::chrono::system_clock::time_point> parse_iso8601(std::string_view text) {
  using namespace std::chrono;
  text = trim(text);
  const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  if (!y || !mo || !d || text[4] != '-' || text[7] != '-') return std::nullopt;
  const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)),
                            day(static_cast<unsigned>(*d))};
  if (!date.ok()) return std::nullopt;
  system_clock::time_point tp = sys_days(date);
  std::size_t pos = 10;
  if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
    const auto h = digits(text, pos + 1, 2), mi = digits(text, pos + 4, 2);
    if (!h || !mi || text[pos + 3] != ':' || *h > 23 || *mi > 59) return std::nullopt;
    tp += hours(*h) + minutes(*mi);
    pos += 6;
    if (pos < text.size() && text[pos] == ':') {
      const auto s = digits(text, pos + 1, 2);
      if (!s || *s > 59) return std::nullopt;
      tp += seconds(*s);
      pos += 3;
      if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        double scale = 0.1, fraction = 0;
        const std::size_t start = pos;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, scale /= 10)
          fraction += (text[pos] - '0') * scale;
        if (pos == start) return std::nullopt;
        tp += duration_cast<system_clock::duration>(duration<double>(fraction));
      }
    }
  }
  if (pos == text.size()) return tp;
  if (text.substr(pos) == "Z" || text.substr(pos) == "z") return tp;
  if (text[pos] != '+' && text[pos] != '-') return std::nullopt;
  const int sign = text[pos] == '+' ? 1 : -1;
  const std::string_view zone = text.substr(pos + 1);
  const auto oh = digits(zone, 0, 2);
  std::optional<int> om = 0;
  if (zone.size() == 5 && zone[2] == ':')
    om = digits(zone, 3, 2);
  else if (zone.size() == 4)
    om = digits(zone, 2, 2);
  else if (zone.size() != 2)
    return std::nullopt;
  if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
  return tp - sign * (hours(*oh) + minutes(*om));
}

net::Response ratings_get(net::HttpClient& http, const std::string& url, net::Fields query) {
  net::Request request;
  request.url = url;
  request.query = std::move(query);
  request.headers = {{"User-Agent", config::USER_AGENT}, {"Accept", "application/json"}};
  request.timeout_s = 45;
  return download(http, request, RATINGS_MAX_BYTES).response;
}

// A short description of a value for an error message; never the whole of a large value.
std::string describe(const Json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    return "\"" + (text.size() > 40 ? text.substr(0, 40) + "…" : text) + "\"";
  }
  if (value.is_array()) return "a list";
  if (value.is_object()) return "an object";
  return value.dump();
}

// Adds "grade" to the row without copying its other members: the row's members live in one
// vector, and growing it would copy every value (recursively, for a deeply nested one).
void set_grade(Json& row, std::string grade) {
  if (auto it = row.find("grade"); it != row.end()) {
    *it = std::move(grade);
    return;
  }
  auto& members = row.get_ref<Json::object_t&>();
  if (members.size() == members.capacity()) {
    Json::object_t grown;
    grown.reserve(members.size() * 2 + 1);
    for (auto& [key, value] : members) grown.emplace_back(key, std::move(value));
    members.swap(grown);
  }
  members.emplace_back("grade", std::move(grade));
}

}  // namespace

Json fetch_ratings(std::string_view expansion, std::string_view event_type, net::HttpClient* http,
                   std::string_view base) {
  if (expansion.empty()) return Json::array();
  std::unique_ptr<net::HttpClient> own;
  if (!http) {
    own = std::make_unique<net::HttpClient>(config::USER_AGENT);
    http = own.get();
  }
  std::string host(base);
  while (!host.empty() && host.back() == '/') host.pop_back();
  const std::string set = ascii_upper(expansion);
  net::Response response =
      ratings_get(*http, host + "/card_ratings/data",
                  {{"expansion", set}, {"event_type", std::string(event_type)}});
  if (response.status >= 400)
    response = ratings_get(
        *http, host + "/api/card_data",
        {{"expansion", set}, {"event_type", std::string(event_type)}, {"time_period", "ALL_TIME"}});
  if (response.status >= 400) throw net::status_error(response.status);
  Json body = json_body(response, "17lands");
  Json rows = Json::array();
  if (body.is_object()) {
    // An empty or null "data" defers to "cards", as an absent one does.
    for (const char* key : {"data", "cards"}) {
      const auto value = body.find(key);
      if (value != body.end() && !value->is_null() && !value->empty()) {
        rows = std::move(*value);
        break;
      }
    }
  } else {
    rows = std::move(body);
  }
  if (!rows.is_array()) return Json::array();
  assign_grades(rows);
  return rows;
}

std::string z_grade(double z) {
  for (const auto& band : GRADE_BANDS)
    if (z >= band.z) return std::string(band.grade);
  return "F";
}

std::optional<double> statistic(const Json& value, StatRange range) {
  const auto number = to_real(value);
  if (!number || !std::isfinite(*number) || *number < range.low || *number > range.high)
    return std::nullopt;
  return number;
}

void assign_grades(Json& rows, std::string_view wr_key) {
  if (!rows.is_array()) return;
  const std::string key(wr_key);
  std::vector<std::optional<double>> rates;
  rates.reserve(rows.size());
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Json& row = rows[i];
    const Json& value = field(row, key);
    rates.push_back(statistic(value, RATE));
    if (!rates.back()) {
      // An absurd number is no statistic; anything else that is not a number is an error.
      if (row.is_object() && !value.is_null() && !value.is_number() && !to_real(value))
        throw std::runtime_error("row " + std::to_string(i) + " (\"" + string_field(row, "name") +
                                 "\"): the win rate " + describe(value) + " is not a number");
      continue;
    }
    sum += *rates.back();
    ++count;
  }
  double mean = 0, spread = 0;
  if (count >= 8) {
    // A second pass removes the rounding error of the first sum, so that identical win rates
    // give a spread of exactly 0 and not a few ulps that would blow the z-scores up.
    mean = sum / static_cast<double>(count);
    double residual = 0, squares = 0;
    for (const auto& rate : rates)
      if (rate) residual += *rate - mean;
    mean += residual / static_cast<double>(count);
    for (const auto& rate : rates)
      if (rate) squares += (*rate - mean) * (*rate - mean);
    spread = std::sqrt(squares / static_cast<double>(count));
    if (spread == 0) spread = 0.01;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].is_object()) continue;
    set_grade(rows[i], count >= 8 && rates[i] ? z_grade((*rates[i] - mean) / spread) : "?");
  }
}

bool embargoed(std::optional<std::string_view> released,
               std::optional<std::chrono::system_clock::time_point> now) {
  using namespace std::chrono;
  if (!released || trim(*released).empty()) return false;
  const auto release = parse_iso8601(*released);
  if (!release) return false;
  const auto elapsed = now.value_or(system_clock::now()) - *release;
  return floor<days>(elapsed).count() < config::EMBARGO_DAYS;
}

}  // namespace pellwyn::data
