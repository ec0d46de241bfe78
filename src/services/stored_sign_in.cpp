#include "services/stored_sign_in.h"

#include <system_error>

#include "core/config.h"
#include "core/json_fields.h"
#include "core/logging.h"

namespace pellwyn {

namespace fs = std::filesystem;

namespace {

constexpr const char* TOKEN_KEY = "auth_token";

// The credential store's answers are returned, not thrown; one it could not carry out is noted
// here. (Nothing of the secret itself goes into the line.)
void note_store(CredentialStore::Status status, const char* what) {
  if (status == CredentialStore::Status::Unavailable)
    qCWarning(logging::services())
        << "The credential store could not" << what << "the sign-in token: it is unavailable";
}

}  // namespace

fs::path auth_path() { return config::appdata() / "auth.json"; }

Json load_auth(CredentialStore& store, const fs::path& file) {
  try {
    Json record = config::load_json(file, Json::object());
    if (!record.is_object()) record = Json::object();
    std::string token;
    if (auto it = record.find("token"); it != record.end()) {
      // An older release kept the token in the file: move it into the store, out of the file.
      if (it->is_string()) token = it->get<std::string>();
      if (!token.empty()) note_store(store.write(TOKEN_KEY, token), "take over");
      record.erase(it);
      try {
        config::save_json(file, record);
      } catch (const std::exception& e) {
        // A read-only file keeps its old content; the sign-in still works from the store.
        qCWarning(logging::services())
            << "Could not rewrite the stored sign-in without its token:" << e.what();
      }
    }
    if (token.empty()) {
      CredentialStore::Result stored = store.read(TOKEN_KEY);
      if (stored.status == CredentialStore::Status::Ok) token = stored.value;
      note_store(stored.status, "read");
    }
    if (token.empty()) return Json::object();
    Json out = {{"token", token}, {"email", record.value("email", Json())}};
    for (auto& [key, value] : record.items())
      if (!out.contains(key)) out[key] = value;
    return out;
  } catch (const std::exception& e) {
    qCWarning(logging::services()) << "Could not read the stored sign-in:" << e.what();
    return Json::object();
  }
}

void save_auth(CredentialStore& store, const fs::path& file, const Json& record) {
  Json rest = record.is_object() ? record : Json::object();
  std::string token = string_field(rest, "token");
  rest.erase("token");
  if (token.empty())
    note_store(store.remove(TOKEN_KEY), "remove");
  else
    note_store(store.write(TOKEN_KEY, token), "store");
  config::save_json(file, rest);
}

void clear_auth(CredentialStore& store, const fs::path& file) {
  note_store(store.remove(TOKEN_KEY), "remove");
  std::error_code ec;
  fs::remove(file, ec);
  if (ec)
    qCWarning(logging::services())
        << "Could not delete the stored sign-in file:" << QString::fromStdString(ec.message());
}

Json load_auth() { return load_auth(default_credential_store(), auth_path()); }
void save_auth(const Json& record) { save_auth(default_credential_store(), auth_path(), record); }
void clear_auth() { clear_auth(default_credential_store(), auth_path()); }

}  // namespace pellwyn
