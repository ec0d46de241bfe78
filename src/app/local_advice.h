#pragma once
// Threads: any. The catalog is read through its snapshots, the ratings file is only read, and the
// engine is a pure function, so analyses of several packs may run at once.
//
// The service's advice worked out on this machine, for when the service cannot be reached: the
// same engine the service runs, fed the request the service would have been sent and the cards
// and ratings the catalog already holds. The answer is the service's wire format, so it is stored
// and drawn exactly as the service's own.
#include <filesystem>
#include <memory>
#include <optional>

#include "core/json.h"
#include "services/service_client.h"

namespace pellwyn::data {
class Catalog;
}

namespace pellwyn::advice {
struct SetData;
}

namespace pellwyn::app {

class LocalAdvice {
 public:
  // The catalog must outlive every call. cache_dir: where its ratings file lies; empty means the
  // program's cache directory, as for the catalog itself.
  explicit LocalAdvice(const data::Catalog& catalog, std::filesystem::path cache_dir = {});

  // Nothing when the catalog does not hold the request's set (still loading, another set, no
  // cards), when it knows none of the pack's cards, or when the request is not one the service
  // would answer either.
  std::optional<Json> analyze(const AnalyzeRequest& request) const;
  std::optional<Json> build_deck(const DeckRequest& request) const;

 private:
  std::shared_ptr<const advice::SetData> set_for(const std::string& set_code) const;

  const data::Catalog& catalog_;
  std::filesystem::path cache_dir_;
};

}  // namespace pellwyn::app
