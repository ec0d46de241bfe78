#pragma once
// Threads: UI thread (they read the draft session, whose draft key is made on first use).
//
// What the overlay asks the service about a draft, made from the session.
#include <string>
#include <vector>

#include "core/models.h"
#include "services/service_client.h"

namespace pellwyn::draft {
class DraftSession;
}

namespace pellwyn::app {

std::vector<std::string> names_of(const std::vector<CardPtr>& cards);

// Which pack of which draft: the same pack logged again in another order is the same question.
std::string analysis_key(draft::DraftSession& session);
// The last this many packs seen go with an analysis.
inline constexpr std::size_t SEEN_PACKS_SENT = 24;
AnalyzeRequest analyze_request(draft::DraftSession& session);
DeckRequest deck_request(draft::DraftSession& session);

}  // namespace pellwyn::app
