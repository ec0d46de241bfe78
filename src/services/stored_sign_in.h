#pragma once
// The sign-in kept between runs: "auth.json" in the data directory, the token itself in the
// credential store.
#include <filesystem>

#include "core/json.h"
#include "services/credential_store.h"

namespace pellwyn {

// The stored record {"token", "email"}; an empty object when nothing usable is stored. Never
// throws. An "auth.json" still holding a plain-text token has it moved into the store and the
// file rewritten without it.
Json load_auth();
Json load_auth(CredentialStore& store, const std::filesystem::path& file);
// Stores the record: its "token" in the credential store, the rest in the file (created with its
// directory). Throws std::runtime_error when the file cannot be written.
void save_auth(const Json& record);
void save_auth(CredentialStore& store, const std::filesystem::path& file, const Json& record);
// Removes the stored token and the file; errors are ignored.
void clear_auth();
void clear_auth(CredentialStore& store, const std::filesystem::path& file);

// "auth.json" in the data directory.
std::filesystem::path auth_path();

}  // namespace pellwyn
