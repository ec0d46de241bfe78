#pragma once
// The rules and primitives of sign-in, free of storage: e-mail normalisation, password rules,
// Argon2id hashes, and tokens (random, shown once, stored only as a SHA-256 hash).
#include <optional>
#include <string>
#include <string_view>

namespace pellwyn::server {

inline constexpr std::size_t MIN_PASSWORD_CHARS = 8;
inline constexpr std::size_t MAX_PASSWORD_BYTES = 1024;

// Trimmed and lower-cased; nothing when the text is not shaped like an address (one "@", a
// local part, a dotted domain, no spaces or control characters, at most 254 bytes).
std::optional<std::string> normalise_email(std::string_view text);
// Why a password is refused, or empty when it is acceptable.
std::string password_problem(std::string_view password);

// Argon2id at libsodium's interactive limits. Slow on purpose: call it off the I/O threads.
std::string hash_password(std::string_view password);
bool verify_password(const std::string& hash, std::string_view password);
// Spends the time of one verification, so a login for an unknown address takes as long as one
// with a wrong password.
void burn_verification(std::string_view password);

// `prefix` + 32 random bytes in URL-safe base64 (no padding).
std::string new_token(std::string_view prefix);
// Lower-case hex SHA-256 of `token`: what is stored.
std::string token_hash(std::string_view token);
// A random id for a new row, in 1 .. 2^62.
std::int64_t new_id();

}  // namespace pellwyn::server
