#include "vision/layout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/config.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/native.h"

namespace pellwyn::vision {

namespace {

constexpr double DEFAULT_W = 0.078;
constexpr double DEFAULT_H = 0.225;
constexpr double DEFAULT_GAP = 0.007;
constexpr double TOP_ROW_Y = 0.26;
constexpr double BOTTOM_ROW_Y = 0.52;
// A stored layout shorter than this is a leftover of a nearly empty pack, not a useful start.
constexpr size_t MIN_STORED = 8;

void add_row(std::vector<Slot>& out, int count, double y) {
  const double span = count * DEFAULT_W + std::max(count - 1, 0) * DEFAULT_GAP;
  const double start = 0.5 - span / 2;
  for (int i = 0; i < count; ++i)
    out.push_back({start + i * (DEFAULT_W + DEFAULT_GAP), y, DEFAULT_W, DEFAULT_H});
}

// A missing store is the normal first run; one that is there but cannot be used is worth a line
// in the log, once in a while (the overlay reads the store whenever the screen shows no pack).
Json read_store() {
  const std::filesystem::path path = config::calibration_path();
  Json store = config::load_json(path, Json());
  if (store.is_object()) return store;
  static logging::RepeatGate gate(std::chrono::minutes(10));
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && gate.allow("store"))
    qCWarning(logging::vision()) << "ignoring the stored card layouts in"
                                 << QString::fromStdString(native::path_text(path))
                                 << (store.is_null() ? "(unreadable or not JSON)"
                                                     : "(not a JSON object)");
  return Json::object();
}

// A store edited by hand may hold anything; members that are not numbers read as 0 and
// entries that are not objects are skipped rather than failing the whole layout.
std::vector<Slot> slots_of(const Json& entry) {
  std::vector<Slot> out;
  if (!entry.is_object()) return out;
  auto it = entry.find("slots");
  if (it == entry.end() || !it->is_array()) return out;
  auto num = [](const Json& o, const char* key) {
    auto v = o.find(key);
    return v != o.end() && v->is_number() ? v->get<double>() : 0.0;
  };
  for (const Json& s : *it)
    if (s.is_object()) out.push_back({num(s, "x"), num(s, "y"), num(s, "w"), num(s, "h")});
  return out;
}

bool non_empty(const Json& store, const std::string& key) {
  auto it = store.find(key);
  return it != store.end() && !(it->is_null() || (it->is_structured() && it->empty()));
}

}  // namespace

PixelRect Slot::pixel_rect(int width, int height) const {
  return {static_cast<int>(x * width), static_cast<int>(y * height), static_cast<int>(w * width),
          static_cast<int>(h * height)};
}

std::vector<Slot> default_slots(int n) {
  std::vector<Slot> out;
  if (n <= 0) return out;
  const int top = (n + 1) / 2;
  add_row(out, top, TOP_ROW_Y);
  add_row(out, n - top, BOTTOM_ROW_Y);
  return out;
}

bool same_layout(const std::vector<Slot>& a, const std::vector<Slot>& b, double tol) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(std::abs(a[i].x - b[i].x) < tol && std::abs(a[i].y - b[i].y) < tol &&
          std::abs(a[i].w - b[i].w) < tol && std::abs(a[i].h - b[i].h) < tol))
      return false;
  }
  return true;
}

std::vector<Slot> load_slots(const std::string& size_key, int n) {
  const Json store = read_store();
  const Json* entry = nullptr;
  if (non_empty(store, size_key))
    entry = &store[size_key];
  else if (store.contains("default"))
    entry = &store["default"];
  if (!entry) return default_slots(n);
  std::vector<Slot> stored = slots_of(*entry);
  if (stored.size() < MIN_STORED) return default_slots(n);
  return stored;
}

void save_slots(const std::string& size_key, const std::vector<Slot>& layout) {
  Json store = read_store();
  Json list = Json::array();
  for (const Slot& s : layout) list.push_back(Json{{"x", s.x}, {"y", s.y}, {"w", s.w}, {"h", s.h}});
  Json entry = Json::object();
  entry["slots"] = std::move(list);
  store[size_key] = entry;
  store["default"] = std::move(entry);
  config::save_json(config::calibration_path(), store);
}

}  // namespace pellwyn::vision
