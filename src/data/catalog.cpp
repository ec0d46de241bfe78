#include "data/catalog.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "core/config.h"
#include "data/json_scan.h"
#include "data/text.h"
#include "vision/imaging.h"
#include "vision/phash.h"

namespace pellwyn::data {

namespace fs = std::filesystem;

// Immutable once published: ensure() builds a new one aside and swaps it in.
struct Catalog::State {
  std::string set_code;
  std::string format = "PremierDraft";
  std::string status = "idle";
  std::vector<CardPtr> order;  // catalog order
  std::unordered_map<std::string, CardPtr> by_name;
  std::unordered_map<int64_t, CardPtr> by_arena_id;
};

// While alive, only this thread hashes the card; others reaching it wait their turn.
struct Catalog::Claim {
  Claim(Catalog& catalog, const Card* card) : catalog_(catalog), card_(card) {
    std::unique_lock lock(catalog_.mutex_);
    catalog_.claim_released_.wait(lock, [&] { return !catalog_.claimed_.contains(card_); });
    catalog_.claimed_.insert(card_);
  }
  ~Claim() {
    {
      std::lock_guard lock(catalog_.mutex_);
      catalog_.claimed_.erase(card_);
    }
    catalog_.claim_released_.notify_all();
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

 private:
  Catalog& catalog_;
  const Card* card_;
};

namespace {

constexpr int SAVE_EVERY = 40;
constexpr double ART_TIMEOUT_S = 20;

// Set codes and formats come from the game's log and end up in file names: anything but
// letters, digits, "_" and "-" could lead outside the cache directory, so such a name is
// never cached.
bool safe_file_part(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      return false;
  return true;
}

std::optional<fs::path> cache_file(std::string_view kind, std::string_view set,
                                   std::string_view format = {}) {
  if (!safe_file_part(set) || (!format.empty() && !safe_file_part(format))) return std::nullopt;
  std::string name = std::string(kind) + "_" + std::string(set);
  if (!format.empty()) name += "_" + std::string(format);
  return config::cache_dir() / (name + ".json");
}

// The file's text; absent when it does not exist. A file that exists but cannot be read throws.
std::optional<std::string> read_text(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  std::error_code ec;
  if (!fs::exists(*path, ec)) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  std::string text;
  if (in) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = std::move(buffer).str();
  }
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + path->string());
  return text;
}

// The parsed file; absent when it does not exist or is not valid JSON (a torn or hand-broken
// file counts as missing).
std::optional<Json> read_cache(const std::optional<fs::path>& path) {
  const auto text = read_text(path);
  if (!text) return std::nullopt;
  Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// The fields the catalog reads from Scryfall cards and from ratings rows.
const std::vector<std::string> SCRYFALL_KEYS = {
    "name",     "arena_id",       "set",       "mana_cost",   "cmc",    "colors",
    "color_identity", "type_line", "oracle_text", "rarity", "card_faces", "image_uris"};
const std::vector<std::string> RATINGS_KEYS = {
    "name",     "mtga_id",  "arena_id", "ever_drawn_win_rate", "avg_taken",
    "avg_pick", "avg_seen", "alsa",     "drawn_improvement_win_rate", "play_rate",
    "grade",    "color",    "rarity",   "types",    "url"};

// The rows of a cached array file, each cut down to `keys`; null when the file is missing, is
// not valid JSON or holds no array.
Json read_rows(const std::optional<fs::path>& path, const std::vector<std::string>& keys) {
  const auto text = read_text(path);
  if (!text) return Json();
  return read_object_array(*text, keys).value_or(Json());
}

double age_hours(const fs::path& path) {
  const auto modified = fs::last_write_time(path);
  return std::chrono::duration<double, std::ratio<3600>>(fs::file_time_type::clock::now() -
                                                         modified)
      .count();
}

std::string utc_now_iso() {
  using namespace std::chrono;
  const auto now = floor<microseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%06lld+00:00",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<long long>(time.subseconds().count()));
  return text;
}

std::vector<std::string> string_list(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& item : value)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

std::optional<double> real_field(const Json& row, std::string_view key) {
  return to_real(field(row, key));
}

// The first of the keys whose value is present and not an empty text.
const Json& first_present(const Json& row, std::string_view a, std::string_view b) {
  const Json& first = field(row, a);
  if (!first.is_null() && !(first.is_string() && first.get_ref<const std::string&>().empty()))
    return first;
  return field(row, b);
}

CardPtr card_from_scryfall(const Json& row, const std::string& name, std::optional<int64_t> id,
                           const std::string& set) {
  auto card = std::make_shared<Card>();
  card->name = name;
  card->arena_id = id;
  const std::string row_set = string_field(row, "set");
  card->set_code = ascii_upper(row_set.empty() ? set : row_set);
  card->mana_cost = string_field(row, "mana_cost");
  card->type_line = string_field(row, "type_line");
  card->oracle_text = string_field(row, "oracle_text");
  card->rarity = string_field(row, "rarity");
  card->cmc = real_field(row, "cmc").value_or(0.0);
  card->colors = string_list(field(row, "colors"));
  card->color_identity = string_list(field(row, "color_identity"));
  card->image_uri = small_image_uri(row);
  const Json& faces = field(row, "card_faces");
  if (card->oracle_text.empty() && faces.is_array() && !faces.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (i) joined += ' ';
      joined += string_field(faces[i], "oracle_text");
    }
    card->oracle_text = joined;
    if (card->mana_cost.empty()) card->mana_cost = string_field(faces[0], "mana_cost");
  }
  if (card->image_uri && id) card->art_uris.push_back(*card->image_uri);
  return card;
}

// Registers a new card under its normalised name, and its Arena id when it has one.
template <class State>
void add_card(State& state, const std::string& key, const CardPtr& card) {
  state.order.push_back(card);
  state.by_name.emplace(key, card);
  if (card->arena_id) state.by_arena_id[*card->arena_id] = card;
}

}  // namespace

std::string normalize_name(std::string_view name) {
  const auto cut = name.find("//");
  if (cut != std::string_view::npos) name = name.substr(0, cut);
  name = trim(name);
  bool ascii = true;
  for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lower(name);
  // Names such as "Æther Vial" or "Lim-Dûl" need Unicode case mapping.
  const QString lowered =
      QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower();
  return std::string(trim(lowered.toStdString()));
}

Catalog::Catalog(CatalogSources sources)
    : sources_(std::move(sources)),
      scryfall_(sources_.scryfall_api, sources_.scryfall_search),
      state_(std::make_shared<const State>()) {}

Catalog::~Catalog() = default;

std::shared_ptr<const Catalog::State> Catalog::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Catalog::publish(std::shared_ptr<const State> next) {
  std::lock_guard lock(mutex_);
  state_ = std::move(next);
}

void Catalog::ensure(std::string_view set_code, std::string_view event_format) {
  std::lock_guard load(load_mutex_);
  const std::string set = ascii_upper(trim(set_code));
  const std::string format = event_format.empty() ? "PremierDraft" : std::string(event_format);
  {
    const auto current = state();
    if (current->set_code == set && current->format == format && !current->order.empty()) return;
  }
  auto next = std::make_shared<State>();
  next->set_code = set;
  next->format = format;
  if (set.empty()) {
    next->status = "no set";
    publish(next);
    return;
  }
  // Readers see an empty catalog while the new one is built aside.
  auto loading = std::make_shared<State>(*next);
  loading->status = "loading " + set;
  publish(loading);
  next->status = loading->status;

  load_scryfall(*next);
  load_ratings(*next);
  next->status = set + " " + format + " (" + std::to_string(next->order.size()) + " cards)";
  publish(next);
}

void Catalog::load_scryfall(State& state) const {
  const auto path = cache_file("scryfall3", state.set_code);
  Json rows = read_rows(path, SCRYFALL_KEYS);
  if (!rows.is_array() || rows.empty()) {
    rows = Json::array();
    try {
      net::HttpClient http(config::USER_AGENT);
      for (auto& card : scryfall_.fetch_set_cards(state.set_code, &http)) rows.push_back(std::move(card));
      for (const auto& sheet : scryfall_.fetch_bonus_sheets(state.set_code, &http))
        for (auto& card : scryfall_.fetch_set_cards(sheet, &http)) rows.push_back(std::move(card));
      if (!rows.empty() && path) config::save_json(*path, rows);
    } catch (const std::exception&) {
      // The ratings still give the cards 17lands knows; the status shows how few there are.
      rows = Json::array();
    }
  }

  for (const auto& row : rows) {
    const std::string name = string_field(row, "name");
    if (name.empty()) continue;
    const std::optional<int64_t> id = to_integer(field(row, "arena_id"));
    std::string key = normalize_name(name);
    if (auto it = state.by_name.find(key); it != state.by_name.end()) {
      // Another printing of a known card: only one that exists in the game adds anything.
      if (!id) continue;
      Card& card = *it->second;
      if (!card.arena_id) card.arena_id = id;
      state.by_arena_id[*id] = it->second;
      const auto uri = small_image_uri(row);
      if (uri && std::find(card.art_uris.begin(), card.art_uris.end(), *uri) == card.art_uris.end())
        card.art_uris.push_back(*uri);
      continue;
    }
    add_card(state, key, card_from_scryfall(row, name, id, state.set_code));
  }
  // A card none of whose printings is in the game still gets its first image as art.
  for (const auto& card : state.order)
    if (card->art_uris.empty() && card->image_uri) card->art_uris.push_back(*card->image_uri);
}

void Catalog::load_ratings(State& state) const {
  const auto meta_path = cache_file("17lands_meta", state.set_code, state.format);
  const auto path = cache_file("17lands", state.set_code, state.format);
  const std::optional<Json> meta = read_cache(meta_path);
  const Json& released = meta ? field(*meta, "released") : field(Json(), "");
  if (released.is_string() && embargoed(released.get<std::string>())) return;

  std::error_code ec;
  const bool have_file = path && fs::exists(*path, ec);
  Json rows;
  if (have_file && age_hours(*path) < config::RATINGS_TTL_HOURS) {
    // A fresh file that is torn or hand-edited into another shape is as good as none.
    rows = read_rows(path, RATINGS_KEYS);
  }
  if (!rows.is_array()) {
    try {
      rows = fetch_ratings(state.set_code, state.format, nullptr, sources_.seventeenlands);
      if (!rows.empty() && path) {
        try {
          config::save_json(*path, rows);
        } catch (const std::exception&) {
          // Not cached: the next start fetches again.
        }
      }
    } catch (const std::exception&) {
      rows = have_file ? read_rows(path, RATINGS_KEYS) : Json();
    }
  }
  if (!rows.is_array() || rows.empty()) return;

  for (const auto& row : rows) {
    const std::string name = string_field(row, "name");
    if (name.empty()) continue;
    const std::optional<int64_t> id = to_integer(first_present(row, "mtga_id", "arena_id"));
    std::string key = normalize_name(name);
    CardPtr card;
    if (auto it = state.by_name.find(key); it != state.by_name.end()) {
      card = it->second;
    } else {
      card = std::make_shared<Card>();
      card->name = name;
      card->set_code = state.set_code;
      add_card(state, key, card);
    }
    card->gih_wr = real_field(row, "ever_drawn_win_rate");
    card->ata = to_real(first_present(row, "avg_taken", "avg_pick"));
    card->alsa = to_real(first_present(row, "avg_seen", "alsa"));
    card->iwd = real_field(row, "drawn_improvement_win_rate");
    card->play_rate = real_field(row, "play_rate");
    if (const std::string grade = string_field(row, "grade"); !grade.empty()) card->grade = grade;
    card->rating_source = "17lands";
    if (id) {
      if (!card->arena_id) card->arena_id = id;
      state.by_arena_id[*id] = card;
    }
    if (card->colors.empty())
      for (char c : string_field(row, "color"))
        if (std::find(WUBRG.begin(), WUBRG.end(), c) != WUBRG.end()) card->colors.emplace_back(1, c);
    if (card->rarity.empty()) card->rarity = string_field(row, "rarity");
    if (card->type_line.empty()) {
      const Json& types = field(row, "types");
      card->type_line = types.is_array() && !types.empty() && types[0].is_string()
                            ? types[0].get<std::string>()
                            : (types.is_string() ? types.get<std::string>() : std::string());
    }
    if (!card->image_uri)
      if (std::string url = string_field(row, "url"); !url.empty()) card->image_uri = url;
  }

  if (meta_path && (!meta || !meta->is_object() || meta->empty())) {
    try {
      config::save_json(*meta_path, Json{{"fetched", utc_now_iso()}});
    } catch (const std::exception&) {
      // Written again on the next load.
    }
  }
}

CardPtr Catalog::get_by_name(std::string_view name) const {
  const auto s = state();
  const auto it = s->by_name.find(normalize_name(name));
  return it == s->by_name.end() ? nullptr : it->second;
}

CardPtr Catalog::get_by_arena_id(int64_t arena_id) const {
  const auto s = state();
  const auto it = s->by_arena_id.find(arena_id);
  return it == s->by_arena_id.end() ? nullptr : it->second;
}

std::vector<CardPtr> Catalog::resolve_ids(const std::vector<int64_t>& arena_ids) const {
  const auto s = state();
  std::vector<CardPtr> out;
  out.reserve(arena_ids.size());
  for (int64_t id : arena_ids) {
    if (auto it = s->by_arena_id.find(id); it != s->by_arena_id.end()) {
      out.push_back(it->second);
      continue;
    }
    auto placeholder = std::make_shared<Card>();
    placeholder->name = "Unknown " + std::to_string(id);
    placeholder->arena_id = id;
    out.push_back(std::move(placeholder));
  }
  return out;
}

// Names and Arena ids never change once a card is published, so they are read without the lock.
std::vector<std::string> Catalog::names() const {
  // Hold the published state for the whole loop: a range-for over state()->order would let the
  // temporary pointer go, and with it the vector, as soon as ensure() swaps in a new one.
  const auto s = state();
  std::vector<std::string> out;
  out.reserve(s->order.size());
  for (const auto& card : s->order) out.push_back(card->name);
  return out;
}

std::vector<CardPtr> Catalog::cards() const { return state()->order; }
std::size_t Catalog::size() const { return state()->order.size(); }

Card Catalog::snapshot(const CardPtr& card) const {
  std::lock_guard lock(mutex_);
  return *card;
}

std::vector<Card> Catalog::cards_snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<Card> out;
  out.reserve(state_->order.size());
  for (const auto& card : state_->order) out.push_back(*card);
  return out;
}

std::set<std::string> Catalog::art_failed() const {
  std::lock_guard lock(mutex_);
  return art_failed_;
}

std::string Catalog::status() const { return state()->status; }
std::string Catalog::set_code() const { return state()->set_code; }
std::string Catalog::format() const { return state()->format; }

int Catalog::load_art_hashes() {
  const auto s = state();
  std::optional<Json> stored;
  try {
    stored = read_cache(cache_file("phash", s->set_code));
  } catch (const std::exception&) {
    return 0;
  }
  if (!stored || !stored->is_object()) return 0;
  int loaded = 0;
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : stored->items()) {
    const auto it = s->by_name.find(normalize_name(key));
    if (it == s->by_name.end() || value.is_null() || value.empty()) continue;
    Card& card = *it->second;
    const Json list = value.is_string() ? Json::array({value}) : value;
    std::vector<std::string> hashes;
    for (const auto& item : list) {
      if (item.is_string() && item.get_ref<const std::string&>().empty()) continue;
      // A hand-edited file must not break the pairing of hashes with printings: keep the hashes
      // up to the first entry that is not one, and never more than there are printings.
      if (!item.is_string() || !vision::parse_hash(item.get_ref<const std::string&>())) break;
      if (hashes.size() == card.art_uris.size()) break;
      hashes.push_back(item.get<std::string>());
    }
    loaded += static_cast<int>(hashes.size());
    card.phash = hashes.empty() ? std::nullopt : std::optional(hashes.front());
    card.art_hashes = std::move(hashes);
  }
  return loaded;
}

namespace {

// The art hash of the image at url; absent when it cannot be downloaded or decoded.
std::optional<std::string> hash_image(net::HttpClient& http, const std::string& url) {
  net::Request request;
  request.url = url;
  request.timeout_s = ART_TIMEOUT_S;
  try {
    const net::Response response = http.send(request);
    if (response.status >= 400) return std::nullopt;
    const auto image = vision::decode_rgb(response.body);
    if (!image || image->width <= 0 || image->height <= 0) return std::nullopt;
    return vision::to_hex(vision::art_hash(*image));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

int Catalog::hash_card(const CardPtr& card, net::HttpClient& http) {
  Claim claim(*this, card.get());
  int added = 0;
  while (true) {
    std::string url;
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      index = card->art_hashes.size();
      if (index >= card->art_uris.size() || art_failed_.contains(card->art_uris[index])) break;
      url = card->art_uris[index];
    }
    // The download runs without the lock; the claim keeps other hashers off this card.
    const auto hash = hash_image(http, url);
    std::lock_guard lock(mutex_);
    if (!hash) {
      // Stop here rather than skip: hashes stay paired with printings, and a later run resumes
      // at this printing.
      art_failed_.insert(url);
      break;
    }
    if (card->art_hashes.size() != index) break;  // load_art_hashes replaced the list meanwhile
    card->art_hashes.push_back(*hash);
    if (!card->phash) card->phash = card->art_hashes.front();
    ++added;
  }
  return added;
}

int Catalog::hash_cards(const std::vector<CardPtr>& cards, std::optional<int> limit,
                        bool save_batches) {
  net::HttpClient http(config::USER_AGENT);
  int total = 0, unsaved = 0;
  for (const auto& card : cards) {
    if (limit && total >= *limit) break;
    const int added = hash_card(card, http);
    total += added;
    unsaved += added;
    if (save_batches && unsaved >= SAVE_EVERY) {
      save_art_hashes();
      unsaved = 0;
    }
  }
  return total;
}

int Catalog::download_art_hashes(std::optional<int> limit) {
  const int added = hash_cards(state()->order, limit, true);
  save_art_hashes();
  return added;
}

int Catalog::ensure_art_hashes(const std::vector<CardPtr>& cards) {
  std::vector<CardPtr> wanted;
  {
    std::lock_guard lock(mutex_);
    for (const auto& card : cards)
      if (card && card->art_hashes.size() < card->art_uris.size()) wanted.push_back(card);
  }
  if (wanted.empty()) return 0;
  const int added = hash_cards(wanted, std::nullopt, false);
  if (added > 0) save_art_hashes();
  return added;
}

void Catalog::save_art_hashes() const {
  // One saver at a time, each writing what it sees under the lock, so the file that survives is
  // the newest.
  std::lock_guard save(save_mutex_);
  const std::string set = set_code();
  const std::optional<fs::path> path = cache_file("phash", set);
  if (!path) return;
  // The vision thread may hash on-screen cards before the loader has read the stored hashes
  // (or while a set is still loading): a stored list longer than the one in memory has not been
  // loaded yet and is kept, never overwritten with less.
  Json out = Json::object();
  try {
    if (auto stored = read_cache(path); stored && stored->is_object()) out = std::move(*stored);
  } catch (const std::exception&) {
  }
  {
    std::lock_guard lock(mutex_);
    if (state_->set_code != set) return;  // another set was adopted meanwhile
    for (const auto& card : state_->order) {
      if (card->art_hashes.empty()) continue;
      Json& entry = out[normalize_name(card->name)];
      if (!entry.is_array() || entry.size() <= card->art_hashes.size()) entry = card->art_hashes;
    }
  }
  try {
    config::save_json(*path, out);
  } catch (const std::exception&) {
    // Best effort: the hashes are recomputed next time.
  }
}

}  // namespace pellwyn::data
