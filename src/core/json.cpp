#include "core/json.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pellwyn {

namespace {

// Builds the value the way nlohmann's own parser does, except for how an object finds a key it
// already holds. The ordered object looks keys up one by one, which makes reading an object of n
// keys cost n * n / 2 comparisons: a log entry or an answer of a hundred thousand keys would
// hold its reader for seconds. Here an object that grows past a few keys gets a hash index for
// the rest of its parse. A key given twice keeps its first place and its last value, as with
// nlohmann's parser.
class Builder : public nlohmann::json_sax<Json> {
 public:
  explicit Builder(int max_depth) : max_depth_(max_depth) {}

  Json take() { return std::move(root_); }

  bool null() override { return put(Json()); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool key(string_t& k) override {
    open_.back().key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Objects with up to this many keys are searched in order: cheaper than hashing their keys.
  static constexpr std::size_t SCANNED_KEYS = 16;

  struct Open {
    Json* value;
    std::string key;                                  // the key whose value comes next
    std::unordered_map<std::string, std::size_t> at;  // key -> position, once past SCANNED_KEYS
  };

  // The object's members as the plain list it is: its own operators would search it by key.
  using Members = Json::object_t::Container;

  // Where `key` already stands in the innermost object, or its size when it is new.
  static std::size_t position(Open& o, const Members& object) {
    const std::string& key = o.key;
    if (object.size() < SCANNED_KEYS) {
      for (std::size_t i = 0; i < object.size(); ++i)
        if (object[i].first == key) return i;
      return object.size();
    }
    if (o.at.empty())
      for (std::size_t i = 0; i < object.size(); ++i) o.at.emplace(object[i].first, i);
    const auto [it, added] = o.at.try_emplace(key, object.size());
    return added ? object.size() : it->second;
  }

  // Places a finished value in the innermost container and returns where it now lives.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Open& o = open_.back();
    if (o.value->is_array()) {
      auto& array = o.value->get_ref<Json::array_t&>();
      array.push_back(std::move(value));
      return &array.back();
    }
    // Straight onto the list: the search the object's own insert would make again is the cost
    // this class exists to avoid.
    auto& object = static_cast<Members&>(o.value->get_ref<Json::object_t&>());
    const std::size_t i = position(o, object);
    if (i < object.size()) {
      object[i].second = std::move(value);
      return &object[i].second;
    }
    object.emplace_back(std::move(o.key), std::move(value));
    return &object.back().second;
  }

  bool put(Json&& value) {
    place(std::move(value));
    return true;
  }

  // A container's elements are added while it is the innermost open one, so its place in its
  // parent does not move until it is closed.
  bool open(Json&& container) {
    if (static_cast<int>(open_.size()) >= max_depth_) return false;
    open_.push_back({place(std::move(container)), {}, {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  int max_depth_;
  Json root_;
  std::vector<Open> open_;
};

}  // namespace

bool nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

std::optional<Json> parse_json(std::string_view text, int max_depth) {
  Builder builder(max_depth);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  return builder.take();
}

}  // namespace pellwyn
