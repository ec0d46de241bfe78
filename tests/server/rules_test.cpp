// The service's small rules, as tables: addresses, passwords, return addresses of the sign-in
// page, versions, form decoding, attempt counting and token shape.
#include <gtest/gtest.h>

#include <set>

#include "server/credentials.h"
#include "server/html.h"
#include "server/http.h"
#include "server/rate_limiter.h"
#include "server/releases.h"

namespace pellwyn::server {
namespace {

TEST(Email, IsTrimmedLowerCasedAndCheckedForShape) {
  const struct {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"  Player@Example.ORG \t", "player@example.org"},
      {"ÉLODIE@exemple.fr", "élodie@exemple.fr"},  // case mapping beyond ASCII
      {"a@b.co", "a@b.co"},
      {"", nullptr},
      {"no-at-sign.org", nullptr},
      {"two@@example.org", nullptr},
      {"a@b@example.org", nullptr},
      {"@example.org", nullptr},
      {"player@localhost", nullptr},
      {"player@.example.org", nullptr},
      {"player@example.org.", nullptr},
      {"player@example..org", nullptr},
      {"pl ayer@example.org", nullptr},
      {"player@exa\nmple.org", nullptr},
      {"<script>@example.org", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = normalise_email(c.in);
    if (c.out)
      EXPECT_EQ(got.value_or("(refused)"), c.out) << c.in;
    else
      EXPECT_FALSE(got) << c.in;
  }
  EXPECT_FALSE(normalise_email(std::string(250, 'a') + "@example.org"));
}

TEST(Password, NeedsEightCharactersNotBytes) {
  EXPECT_TRUE(password_problem("12345678").empty());
  EXPECT_FALSE(password_problem("1234567").empty());
  EXPECT_FALSE(password_problem("ééééééé").empty()) << "seven characters in fourteen bytes";
  EXPECT_TRUE(password_problem("éééééééé").empty());
  EXPECT_FALSE(password_problem(std::string(MAX_PASSWORD_BYTES + 1, 'x')).empty());
}

TEST(Password, HashIsArgon2idAndVerifiesOnlyItsPassword) {
  const std::string hash = hash_password("correct horse");
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  EXPECT_TRUE(verify_password(hash, "correct horse"));
  EXPECT_FALSE(verify_password(hash, "correct horsE"));
  EXPECT_NE(hash_password("correct horse"), hash) << "each hash has its own salt";
}

TEST(Token, HasThePrefixAndIsStoredOnlyAsItsHash) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string t = new_token("pwa_");
    EXPECT_EQ(t.rfind("pwa_", 0), 0u);
    EXPECT_EQ(t.size(), 4u + 43u) << "32 bytes in unpadded base64";
    EXPECT_EQ(t.find_first_not_of(
                  "pwa_ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-", 4),
              std::string::npos)
        << "safe in a URL as it stands: " << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 50u);
  // The published SHA-256 of "abc".
  EXPECT_EQ(token_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DesktopCallback, OnlyTheProgramsLoopbackListenerIsAccepted) {
  const struct {
    const char* uri;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:54321/callback", true},
      {"http://localhost:8080/callback", true},
      {"http://127.0.0.1:65535/callback", true},
      {"http://127.0.0.1:65536/callback", false},
      {"http://127.0.0.1:0/callback", false},
      {"http://127.0.0.1:054321/callback", false},
      {"http://127.0.0.1/callback", false},
      {"http://127.0.0.1:54321/callback?next=http://evil.example", false},
      {"http://127.0.0.1:54321/callback#x", false},
      {"http://127.0.0.1:54321/other", false},
      {"http://127.0.0.1:54321@evil.example/callback", false},
      {"http://127.0.0.1.evil.example:80/callback", false},
      {"https://127.0.0.1:54321/callback", false},
      {"http://evil.example:54321/callback", false},
      {"http://LOCALHOST:8080/callback", false},
      {"//evil.example/callback", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_desktop_callback(c.uri), c.ok) << c.uri;
}

TEST(Html, EscapesEverythingThatCouldOpenMarkup) {
  EXPECT_EQ(html_escape(R"(<a href="x" onclick='y'>&</a>)"),
            "&lt;a href=&quot;x&quot; onclick=&#39;y&#39;&gt;&amp;&lt;/a&gt;");
}

TEST(Forms, DecodeAsBrowsersEncode) {
  const auto form = parse_form("email=a%40b.org&password=p+w%26d&&state=%zz&email=second&flag");
  EXPECT_EQ(form.at("email"), "a@b.org") << "the first value of a key wins";
  EXPECT_EQ(form.at("password"), "p w&d");
  EXPECT_EQ(form.at("state"), "%zz") << "a broken escape stays as written";
  EXPECT_EQ(form.at("flag"), "");
  EXPECT_EQ(percent_encode("http://127.0.0.1:1/callback"), "http%3A%2F%2F127.0.0.1%3A1%2Fcallback");
  EXPECT_EQ(percent_decode(percent_encode("a+b c/é~")), "a+b c/é~");
  EXPECT_EQ(percent_decode("100%"), "100%");
}

TEST(Versions, CompareByTheirNumbers) {
  const struct {
    const char* a;
    const char* b;
    bool newer;
  } cases[] = {
      {"0.1.41", "0.1.40", true},
      {"0.1.40", "0.1.40", false},
      {"0.2", "0.1.40", true},
      {"0.1.40.1", "0.1.40", true},
      {"0.1.40.0", "0.1.40", true},
      {"0.1.9", "0.1.40", false},
      {"v0.1.41-beta", "0.1.40", true},
      {"1.2.3.4.9", "1.2.3.4.5", false},
      {"beta", "0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(version_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(RateLimiter, RefusesPastTheLimitAndForgetsAfterTheWindow) {
  using namespace std::chrono_literals;
  RateLimiter limiter(3, 10min);
  const auto t0 = RateLimiter::Clock::time_point{} + 1h;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow("a", t0 + i * 1s));
  EXPECT_FALSE(limiter.allow("a", t0 + 5s));
  EXPECT_TRUE(limiter.allow("b", t0 + 5s)) << "keys are counted apart";
  EXPECT_FALSE(limiter.allow("a", t0 + 10min - 1s)) << "refused attempts do not extend the wait";
  EXPECT_TRUE(limiter.allow("a", t0 + 10min)) << "the first attempt has aged out";
  EXPECT_FALSE(limiter.allow("a", t0 + 10min));
}

}  // namespace
}  // namespace pellwyn::server
