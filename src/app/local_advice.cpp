#include "app/local_advice.h"

#include <QString>
#include <algorithm>

#include "advice/analysis.h"
#include "advice/deck.h"
#include "advice/request.h"
#include "advice/set_data.h"
#include "core/logging.h"
#include "data/cache_store.h"
#include "data/card_rows.h"
#include "data/catalog.h"

namespace pellwyn::app {

LocalAdvice::LocalAdvice(const data::Catalog& catalog, std::filesystem::path cache_dir)
    : catalog_(catalog), cache_dir_(std::move(cache_dir)) {}

// Made afresh for each answer: a set of a few hundred cards takes about a millisecond, and a
// copy kept here would have to notice every reload and ratings refresh of the catalog.
std::shared_ptr<const advice::SetData> LocalAdvice::set_for(const std::string& set_code) const {
  const std::string held = catalog_.set_code();
  if (set_code.empty() || QString::fromStdString(held).compare(QString::fromStdString(set_code),
                                                               Qt::CaseInsensitive) != 0)
    return nullptr;
  std::vector<Card> cards = catalog_.cards_snapshot();
  if (cards.empty()) return nullptr;
  // The games behind each win rate weigh it, as they do at the service; a missing or unreadable
  // ratings file leaves every card at the engine's assumed sample.
  Json ratings;
  try {
    const data::CacheStore store(cache_dir_);
    ratings = data::CacheStore::read_rows(store.file("17lands", held, catalog_.format()),
                                          data::RATINGS_KEYS);
  } catch (const std::exception& e) {
    qCWarning(logging::app()) << "ratings for local advice unreadable:" << e.what();
  }
  return std::make_shared<advice::SetData>(advice::set_from_cards(held, cards, ratings));
}

std::optional<Json> LocalAdvice::analyze(const AnalyzeRequest& request) const {
  const auto checked = advice::read_analyze_request(BillingClient::analyze_body(request));
  if (!checked.request) return std::nullopt;
  const auto set = set_for(checked.request->set_code);
  if (!set) return std::nullopt;
  // A pack the held cards know nothing of (its cards still placeholders, say) would come back
  // all "?": saying that no grades could be had is the truer answer.
  const auto& pack = checked.request->pack;
  if (std::none_of(pack.begin(), pack.end(), [&](const auto& name) { return set->find(name); }))
    return std::nullopt;
  return advice::to_json(advice::analyze(*checked.request, *set));
}

std::optional<Json> LocalAdvice::build_deck(const DeckRequest& request) const {
  const auto checked = advice::read_deck_request(BillingClient::deck_body(request));
  if (!checked.request) return std::nullopt;
  const auto set = set_for(checked.request->set_code);
  if (!set) return std::nullopt;
  return advice::to_json(advice::build_deck(*checked.request, *set));
}

}  // namespace pellwyn::app
