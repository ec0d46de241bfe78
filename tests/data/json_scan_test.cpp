/*
 * Feeds each text to read_object_array and to a reference built on the full parser, then compares
 * the two optional results, so rejection, a top level that is no array and the kept keys are
 * checked together. A second test requires refusal of nesting thousands of levels deep.
 */
#include "data/json_scan.h"

#include <gtest/gtest.h>

namespace pellwyn::data {
namespace {

// The full parser's verdict and result, cut down the same way: what the fast reader must match.
std::optional<Json> reference(std::string_view text, const std::vector<std::string>& keys) {
  Json parsed = Json::parse(text, nullptr, false);
  // nullopt means the text is not JSON, while valid JSON that is no array gives a null value. That
  // keeps a torn array apart from a plain 42.
  if (parsed.is_discarded()) return std::nullopt;
  if (!parsed.is_array()) return Json();
  Json out = Json::array();
  for (const auto& element : parsed) {
    // Other elements vanish, but an object with none of the wanted keys stays as an empty object.
    if (!element.is_object()) continue;
    Json kept = Json::object();
    for (const auto& [key, value] : element.items())
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) kept[key] = value;
    out.push_back(kept);
  }
  return out;
}

TEST(ReadObjectArray, AgreesWithTheFullParser) {
  const std::vector<std::string> keys = {"name", "faces", "n"};
  const char* texts[] = {
      R"([])",
      R"( [ {"name": "A", "x": {"deep": [1, 2.5e-3, -0, true, false, null]}, "n": 3} ] )",
      R"([{"na\u006de": "\u00c6ther \ud83d\ude00", "faces": [{"name": "x"}]}, 5, "s", null])",
      R"([{"name": "A", "name": "B"}])",
      R"({"name": "not an array"})",
      R"("text")",
      R"(42)",
      R"([{"name": "A"}, {"name": "B"})",  // torn
      R"([{"name": "A"},])",               // trailing comma
      R"([{"name": "A" "n": 1}])",
      R"([{"x": 01}])",
      R"([{"x": 1.}])",
      R"([{"x": -}])",
      R"([{"x": "bad \q escape"}])",
      R"([{"x": "\u12"}])",
      R"([{"x": tru}])",
      R"([{"name": "\ud800"}])",  // a lone surrogate in a kept value
      R"([] [])",
      "",
      "   ",
      "[{\"x\": \"raw\ncontrol\"}]",
  };
  for (const char* text : texts)
    EXPECT_EQ(read_object_array(text, keys), reference(text, keys)) << text;
}

TEST(ReadObjectArray, RefusesRunawayNesting) {
  // The brackets balance and sit under a key nobody asked for, so depth is the only ground for
  // refusal, even in a skipped value.
  const std::string deep = "[{\"x\": " + std::string(5000, '[') + std::string(5000, ']') + "}]";
  EXPECT_FALSE(read_object_array(deep, {"name"}));
}

}  // namespace
}  // namespace pellwyn::data
