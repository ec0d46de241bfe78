#include "core/json.h"

#include <gtest/gtest.h>

#include <string>

namespace pellwyn {
namespace {

// An object of `n` keys "k0", "k1", ... whose values are their numbers.
std::string object_of(int n) {
  std::string text = "{";
  for (int i = 0; i < n; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}";
}

// Whatever the way the value is built, it must be the value nlohmann's own parser builds from the
// same text: the same keys in the same order, a repeated key keeping its first place and its last
// value, at every depth and on either side of the size where keys start being hashed.
TEST(ParseJson, BuildsWhatTheLibraryParserBuilds) {
  std::string repeated = "{";
  for (int i = 0; i < 40; ++i)
    repeated += "\"k" + std::to_string(i % 23) + "\":" + std::to_string(i) + ",";
  repeated += "\"last\":{\"a\":1,\"a\":[2,{\"a\":3,\"b\":null,\"a\":4}]}}";
  const std::string texts[] = {
      "{}",
      "[]",
      "\"text\"",
      "-12.5e3",
      "{\"b\":1,\"a\":2,\"b\":3}",
      "{\"z\":{\"y\":[1,2,{\"x\":true}],\"w\":{}},\"v\":[[],[{}]],\"u\":18446744073709551615}",
      repeated,
      object_of(17),
      "[" + object_of(30) + "," + object_of(5) + "," + object_of(300) + "]",
      "{\"\\u00e9\":\"caf\\u00e9\",\"\xC3\xA9\":\"again\"}",
  };
  for (const std::string& text : texts) {
    const std::optional<Json> parsed = parse_json(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->dump(), Json::parse(text).dump()) << text;
  }
}

TEST(ParseJson, ReadsAHundredThousandKeysInOrder) {
  constexpr int KEYS = 100000;
  const std::optional<Json> parsed = parse_json(object_of(KEYS));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), static_cast<std::size_t>(KEYS));
  int expected = 0;
  for (const auto& [key, value] : parsed->items()) {
    ASSERT_EQ(key, "k" + std::to_string(expected));
    ASSERT_EQ(value, expected);
    ++expected;
  }
}

TEST(ParseJson, RefusesTextThatIsNotJsonOrNestsTooDeep) {
  const std::string too_deep =
      std::string(MAX_JSON_DEPTH + 1, '[') + std::string(MAX_JSON_DEPTH + 1, ']');
  const std::string deepest = std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']');
  EXPECT_TRUE(parse_json(deepest));
  const std::string refused[] = {
      "",
      "{",
      "{\"a\":1,}",
      "[1] x",
      "{\"a\" 1}",
      "\"\xFF\"",
      too_deep,
      "{\"a\":" + std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']') + "}",
  };
  for (const std::string& text : refused) EXPECT_FALSE(parse_json(text)) << text.substr(0, 40);
  EXPECT_FALSE(parse_json("[[[1]]]", 2));
  EXPECT_TRUE(parse_json("[[1]]", 2));
}

}  // namespace
}  // namespace pellwyn
