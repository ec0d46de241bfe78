/*
 * Asks the Scryfall API for cards and sets and reduces the answers to lists and codes. Requests go
 * through api_get, which waits on the shared pacers and then downloads under the size cap; the
 * status is left to the caller. The methods differ in how they take failure: search_set_cards
 * throws or marks its list incomplete, find_bonus_sheets gives an absent result, and
 * set_for_arena_ids passes over failed look-ups and lets majority_set vote on the rest.
 * small_image_uri sends nothing and works on a card's JSON alone.
 */
#include "data/scryfall.h"

#include <algorithm>
#include <set>

#include "core/config.h"
#include "data/download.h"
#include "data/text.h"
#include "data/warn.h"
#include "net/pacer.h"

namespace pellwyn::data {

namespace {

using namespace std::chrono_literals;

// Built on the first call and kept for the life of the process, so clients made for a single call
// still share its spacing, and set_scryfall_spacing changes the very object that later requests
// wait on.
net::Pacer& search_pacer() {
  static net::Pacer pacer(500ms);
  return pacer;
}

net::Pacer& api_pacer() {
  static net::Pacer pacer(100ms);
  return pacer;
}

net::Fields scryfall_headers() {
  return {{"User-Agent", config::USER_AGENT}, {"Accept", "application/json"}};
}

// The caller's client, or one made for this call that lives as long as this object.
class ClientFor {
 public:
  // own_ stays empty when a client is given, so the caller's client is never destroyed here.
  explicit ClientFor(net::HttpClient* given) : client_(given) {
    if (!client_) {
      own_ = std::make_unique<net::HttpClient>(config::USER_AGENT);
      client_ = own_.get();
    }
  }
  net::HttpClient& operator*() const { return *client_; }

 private:
  std::unique_ptr<net::HttpClient> own_;
  net::HttpClient* client_;
};

net::Response api_get(net::HttpClient& http, const std::string& url, net::Fields query,
                      double timeout_s, bool search) {
  // A search counts as an API request too and waits on both pacers. The longer wait comes first:
  // taken the other way round, the API slot could be long past when the search finally starts,
  // close to another thread's request.
  if (search) search_pacer().wait();
  api_pacer().wait();
  net::Request request;
  request.url = url;
  request.query = std::move(query);
  request.headers = scryfall_headers();
  request.timeout_s = timeout_s;
  // No stop check is passed, so the stopped flag cannot be set and dropping it loses nothing.
  return download(http, request, SCRYFALL_MAX_BYTES).response;
}

// The paths appended later start with a slash, so a base kept with its own would give "//sets".
std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

void set_scryfall_spacing(std::chrono::milliseconds search_gap, std::chrono::milliseconds api_gap) {
  search_pacer().set_gap(search_gap);
  api_pacer().set_gap(api_gap);
}

// search_base_ may copy api_base_, which works because the class declares api_base_ first and
// members are built in that order.
Scryfall::Scryfall(std::string api_base, std::string search_base)
    : api_base_(without_trailing_slashes(std::move(api_base))),
      search_base_(search_base.empty() ? api_base_ : without_trailing_slashes(search_base)) {}

// Drops the completeness flag; a caller that means to keep the list needs search_set_cards.
std::vector<Json> Scryfall::fetch_set_cards(std::string_view set_code,
                                            net::HttpClient* http) const {
  return search_set_cards(set_code, http).cards;
}

// An exception loses the pages already gathered: a 500 on page three throws, while a 404 there
// returns the first two pages as incomplete.
SetCards Scryfall::search_set_cards(std::string_view set_code, net::HttpClient* http) const {
  SetCards out;
  if (set_code.empty()) {
    out.complete = true;
    return out;
  }
  ClientFor client(http);
  std::string url = search_base_ + "/cards/search";
  // unique:prints asks for all printings rather than one per card. "BLB" gives "e:blb
  // unique:prints".
  net::Fields query = {{"q", "e:" + ascii_lower(set_code) + " unique:prints"},
                       {"include_extras", "true"}};
  // A server that hands back a page it already gave would otherwise keep us paging forever.
  std::set<std::string> seen;
  while (true) {
    // Recorded before the request, so a page that names itself as its next page is caught as well.
    seen.insert(url);
    const net::Response response = api_get(*client, url, std::move(query), 30, true);
    // The move above left the query in an unspecified state; clearing makes it empty before it is
    // moved again.
    query.clear();  // next_page carries its own query
    if (response.status == 404) {
      // Nothing matches; after the first page it means the paging broke off.
      out.complete = out.cards.empty();
      break;
    }
    if (response.status >= 400) throw net::status_error(response.status);
    Json body = json_body(response, "the card search");
    const auto data = body.is_object() ? body.find("data") : body.end();
    if (data == body.end() || !data->is_array()) break;  // no search result: broken off
    for (auto& card : *data) out.cards.push_back(std::move(card));
    const auto more = body.find("has_more");
    // Among pages with results, only a has_more of exactly false counts as the end. A missing or
    // odd value, or true without a usable next_page, leaves the list incomplete, with this page's
    // cards already in it.
    if (more != body.end() && *more == false) {
      out.complete = true;
      break;
    }
    const auto next = body.find("next_page");
    if (more == body.end() || *more != true || next == body.end() || !next->is_string()) break;
    url = next->get<std::string>();
    if (seen.contains(url)) break;
  }
  if (!out.complete)
    warn("the card search of " + ascii_upper(set_code) + " broke off after " +
         std::to_string(out.cards.size()) + " printings");
  return out;
}

std::vector<std::string> Scryfall::fetch_bonus_sheets(std::string_view set_code,
                                                      net::HttpClient* http) const {
  return find_bonus_sheets(set_code, http).value_or(std::vector<std::string>());
}

// An empty list means that the set list was read and nothing matched, or that no set was asked
// for. Here a 404 is a failure like other error statuses, unlike in the search.
std::optional<std::vector<std::string>> Scryfall::find_bonus_sheets(std::string_view set_code,
                                                                    net::HttpClient* http) const {
  std::vector<std::string> codes;
  if (set_code.empty()) return codes;
  const std::string set = ascii_upper(set_code);
  try {
    // Made inside the try, so that a failure to set up the client also ends as an absent result.
    ClientFor client(http);
    const net::Response response = api_get(*client, api_base_ + "/sets", {}, 30, false);
    if (response.status >= 400) {
      warn("the set list answered HTTP " + std::to_string(response.status) +
           "; no bonus sheets for " + set);
      return std::nullopt;
    }
    const Json body = json_body(response, "the set list");
    const auto data = body.is_object() ? body.find("data") : body.end();
    if (data == body.end() || !data->is_array()) {
      warn("the set list holds no sets; no bonus sheets for " + set);
      return std::nullopt;
    }
    // The comparison is exact, so "BLB" is lowered to match a parent listed as "blb". Matching
    // codes are returned in the case they are listed in.
    const std::string parent = ascii_lower(set_code);
    for (const auto& entry : *data) {
      const std::string code = string_field(entry, "code");
      const std::string type = string_field(entry, "set_type");
      if (!code.empty() && string_field(entry, "parent_set_code") == parent &&
          std::find(DRAFTABLE_CHILD_TYPES.begin(), DRAFTABLE_CHILD_TYPES.end(), type) !=
              DRAFTABLE_CHILD_TYPES.end())
        codes.push_back(code);
    }
  } catch (const std::exception& e) {
    warn("no bonus sheets for " + set + ": " + e.what());
    return std::nullopt;
  }
  return codes;
}

// `sample` limits the ids asked for, not the answers: with 2, the ids 0, 11, 12, 13 keep 11 and
// 12, and if 11 fails, 12 decides alone. A sample of zero or less gives "" without a request.
std::string Scryfall::set_for_arena_ids(const std::vector<int64_t>& arena_ids, int sample,
                                        net::HttpClient* http) const {
  std::vector<int64_t> kept;
  for (int64_t id : arena_ids)
    if (id != 0 && static_cast<int>(kept.size()) < sample) kept.push_back(id);
  if (kept.empty()) return "";
  ClientFor client(http);
  std::vector<std::string> codes;
  // The API pacer spaces these requests at least 100 ms apart.
  for (int64_t id : kept) {
    net::Response response;
    // The try covers the request alone, so a body that is not JSON still throws out of the method.
    try {
      response = api_get(*client, api_base_ + "/cards/arena/" + std::to_string(id), {}, 15, false);
    } catch (const net::HttpError& e) {
      warn_repeated("set look-up", std::string("set look-up skips a card: ") + e.what());
      continue;
    }
    if (response.status != 200) continue;
    codes.push_back(string_field(json_body(response, "the Arena id look-up"), "set"));
  }
  return majority_set(codes);
}

// The winner needs the highest count, not more than half. " blb", "fdn", "FDN", "BLB" count as BLB
// 2 and FDN 2, and BLB wins.
std::string majority_set(const std::vector<std::string>& codes) {
  std::vector<std::pair<std::string, int>> counts;  // first-seen order breaks ties
  for (const auto& raw : codes) {
    const std::string code = ascii_upper(trim(raw));
    if (code.empty()) continue;
    auto it = std::find_if(counts.begin(), counts.end(),
                           [&](const auto& entry) { return entry.first == code; });
    if (it == counts.end())
      counts.emplace_back(code, 1);
    else
      ++it->second;
  }
  // Points into counts, which must not grow from here on. The strict comparison keeps the earlier
  // entry on a tie.
  const std::pair<std::string, int>* best = nullptr;
  for (const auto& entry : counts)
    if (!best || entry.second > best->second) best = &entry;
  return best ? best->first : "";
}

// The pointers refer into `card`, so nothing is copied until the address is found.
std::optional<std::string> small_image_uri(const Json& card) {
  if (!card.is_object()) return std::nullopt;
  const Json* source = &card;
  if (auto faces = card.find("card_faces");
      faces != card.end() && faces->is_array() && !faces->empty() && faces->front().is_object())
    source = &faces->front();
  const Json* images = nullptr;
  // The first holder with an image_uris object settles it: if a face has one without a usable
  // size, the card's own images are not tried. Without faces, both entries are the card itself.
  for (const Json* holder : {source, &card}) {
    if (auto it = holder->find("image_uris"); it != holder->end() && it->is_object()) {
      images = &*it;
      break;
    }
  }
  if (!images) return std::nullopt;
  // Listed in order of preference; an empty address counts as missing and the next size is tried.
  for (const char* size : {"normal", "small", "large"}) {
    const std::string uri = string_field(*images, size);
    if (!uri.empty()) return uri;
  }
  return std::nullopt;
}

}  // namespace pellwyn::data
