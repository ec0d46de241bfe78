/*
 * Turns a draft session into the two requests sent for advice, one for a pack and one for a deck,
 * and into a key naming the pack in question. Cards travel as names, and a zero or empty session
 * field gives way to a default. The session is taken as non-const because consume_key() may create
 * its key.
 */
#include "app/draft_requests.h"

#include <algorithm>

#include "draft/session.h"

namespace pellwyn::app {

// An empty pointer becomes an empty name, so the result keeps the input's length and order.
std::vector<std::string> names_of(const std::vector<CardPtr>& cards) {
  std::vector<std::string> names;
  names.reserve(cards.size());
  for (const auto& card : cards) names.push_back(card ? card->name : std::string());
  return names;
}

std::string analysis_key(draft::DraftSession& session) {
  std::vector<std::string> sorted = names_of(session.pack);
  // Sorts the copy, not the session's pack: cards B, A under key K give "K|A|B".
  std::sort(sorted.begin(), sorted.end());
  std::string key = session.consume_key();
  for (const auto& name : sorted) key += "|" + name;
  return key;
}

AnalyzeRequest analyze_request(draft::DraftSession& session) {
  AnalyzeRequest payload;
  payload.draft_id = session.consume_key();
  payload.pack = names_of(session.pack);
  payload.pool = names_of(session.pool);
  payload.pack_number = session.pack_number == 0 ? 1 : session.pack_number;
  payload.pick_number = session.pick_number == 0 ? 1 : session.pick_number;
  payload.event_format = session.format.empty() ? "PremierDraft" : session.format;
  payload.set_code = session.set_code;
  payload.seen = Json::array();
  // With 30 packs seen, the first 6 are skipped; comparing first keeps the unsigned subtraction
  // from wrapping when fewer than 24 were seen.
  const std::size_t skip =
      session.seen.size() > SEEN_PACKS_SENT ? session.seen.size() - SEEN_PACKS_SENT : 0;
  for (std::size_t i = skip; i < session.seen.size(); ++i) {
    const auto& row = session.seen[i];
    payload.seen.push_back(Json{{"pack", row.pack}, {"pick", row.pick}, {"names", row.names}});
  }
  payload.picks = session.num_to_pick == 0 ? 1 : session.num_to_pick;
  return payload;
}

DeckRequest deck_request(draft::DraftSession& session) {
  DeckRequest payload;
  payload.pool = names_of(session.pool);
  payload.event_format = session.format.empty() ? "Sealed" : session.format;
  payload.set_code = session.set_code;
  payload.event_id = session.consume_key();
  return payload;
}

}  // namespace pellwyn::app
