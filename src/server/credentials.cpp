/*
 * Checks e-mail addresses and passwords, hashes passwords, and draws random tokens and row ids
 * through libsodium. The functions that use the library pass through init_sodium first, which sets
 * it up once per process. A token made by new_token is matched later through token_hash, so the
 * same full text, prefix included, must be hashed each time. The only state kept between calls is
 * in function statics.
 */
#include "server/credentials.h"

#include <sodium.h>

#include <QString>
#include <cstdint>
#include <stdexcept>

namespace pellwyn::server {

namespace {
void init_sodium() {
  // sodium_init returns 1 when the library is already set up, hence >= 0. The static runs it once
  // even with several threads, and a failure is remembered, so later calls throw too.
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("libsodium failed to initialise");
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
}  // namespace

std::optional<std::string> normalise_email(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (text.size() < 3 || text.size() > 254) return std::nullopt;
  const std::string lower =
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
  const std::size_t at = lower.find('@');
  if (at == std::string::npos || at == 0 || at > 64 || lower.find('@', at + 1) != std::string::npos)
    return std::nullopt;
  const std::string_view domain = std::string_view(lower).substr(at + 1);
  if (domain.size() < 3 || domain.find('.') == std::string_view::npos || domain.front() == '.' ||
      domain.back() == '.' || domain.find("..") != std::string_view::npos)
    return std::nullopt;
  // The unsigned type matters: as signed chars, UTF-8 bytes above 0x7f would be negative and fail
  // the <= 0x20 test.
  for (const unsigned char c : lower)
    if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"' || c == ',' || c == ';')
      return std::nullopt;
  return lower;
}

std::string password_problem(std::string_view password) {
  if (password.size() > MAX_PASSWORD_BYTES) return "Password is too long.";
  // "pässword" is nine bytes but eight characters, so it just passes.
  std::size_t chars = 0;
  for (const unsigned char c : password)
    if ((c & 0xC0) != 0x80) ++chars;  // count characters, not UTF-8 continuation bytes
  if (chars < MIN_PASSWORD_CHARS) return "Password must be at least 8 characters.";
  return {};
}

std::string hash_password(std::string_view password) {
  init_sodium();
  char out[crypto_pwhash_STRBYTES];
  // The text written to out holds the salt and the cost limits beside the hash, so verify_password
  // needs nothing else.
  if (crypto_pwhash_str_alg(out, password.data(), password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return out;
}

bool verify_password(const std::string& hash, std::string_view password) {
  init_sodium();
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void burn_verification(std::string_view password) {
  // Made by hash_password, so checking against it costs the same limits as checking a real
  // account's hash.
  static const std::string decoy = hash_password("not a password of anyone");
  verify_password(decoy, password);
}

std::string new_token(std::string_view prefix) {
  init_sodium();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // 32 bytes encode to 43 characters, and the macro adds one for the terminator.
  char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, variant);
  sodium_memzero(bytes, sizeof bytes);
  return std::string(prefix) + text;
}

std::string token_hash(std::string_view token) {
  init_sodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::int64_t new_id() {
  init_sodium();
  std::uint64_t n = 0;
  randombytes_buf(&n, sizeof n);
  // The shift clears the top two bits, so the result is positive as a signed integer; the final
  // bit rules out 0.
  return static_cast<std::int64_t>((n >> 2) | 1);
}

}  // namespace pellwyn::server
