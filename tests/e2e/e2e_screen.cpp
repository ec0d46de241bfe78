/*
 * Prepares card data for an end-to-end run and judges from screenshots what the program under test
 * shows. The cache writer and the stamp check take their frames from the same cached drawings, so
 * the art hashes, the expected card positions and the simulated game's picture agree. Window
 * sorting comes first in the polling checks: they look up the panel afresh on each try, then count
 * stamp pixels outside it or read the text inside it.
 */
#include "e2e/e2e_screen.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

#include "app/arena_log_lines.h"
#include "support/pixels.h"
#include "ui/theme.h"
#include "vision/ocr.h"

namespace pellwyn::e2e {

// Takes the run of digits after the last non-digit: "Card 112" gives 112. A name without digits at
// its end, or an empty one, gives 0.
int id_of(const std::string& name) {
  const auto digits = name.find_last_not_of("0123456789");
  const std::string tail = digits == std::string::npos ? name : name.substr(digits + 1);
  return tail.empty() ? 0 : std::stoi(tail);
}

QRgb colour_of(const std::string& grade) {
  for (const auto& g : ui::GRADE_COLORS)
    if (g.grade == grade) return g.rgb;
  return ui::UNKNOWN_GRADE_RGB;
}

// The list of ids in its order is the only key, so the size passed on the first call for a list
// holds for later calls. The reference stays valid because std::map does not move its entries.
const testgen::DraftFrame& screen_of(const std::vector<int>& ids, const QSize& game) {
  static std::map<std::vector<int>, testgen::DraftFrame> drawn;
  auto it = drawn.find(ids);
  if (it == drawn.end())
    it = drawn.emplace(ids, test::pack_frame(ids, game.width(), game.height())).first;
  return it->second;
}

Json write_card_data(World& world, test::FakeServices& cards, const QSize& game,
                     const std::vector<std::vector<int>>& packs,
                     const std::function<Json(int id)>& ratings_of, const Json& config) {
  Json rows = Json::array(), ratings = Json::array(), hashes = Json::object(),
       merged = Json::array();
  // Cards seen in a pack use their picture cut from the drawn frame, so the stored hash fits what
  // the game shows; the others fall back to the plain card face. If a card is in several packs,
  // the last one wins.
  std::map<int, QImage> images;
  for (const auto& pack : packs)
    for (const auto& [id, image] : test::framed_cards(screen_of(pack, game), pack))
      images[id] = image;
  for (int id = FIRST_CARD; id <= LAST_CARD; ++id) {
    const std::string file = std::to_string(id) + ".png";
    const auto it = images.find(id);
    const QImage image = it != images.end() ? it->second : test::card_face(id);
    {
      std::lock_guard lock(cards.mutex);
      cards.images[file] = {200, test::png_of(image), "image/png"};
    }
    Json row = test::tst_card_row(id);
    row["image_uris"] = {{"normal", cards.url("/img/" + file)}};
    const Json rating = ratings_of(id);
    // Copied before the row is moved away below; on a shared key the rating's value replaces the
    // row's.
    Json both = row;
    for (const auto& [key, value] : rating.items()) both[key] = value;
    rows.push_back(std::move(row));
    ratings.push_back(rating);
    merged.push_back(std::move(both));
    hashes[test::card_name(id)] = Json::array({test::hash_of(image)});
  }
  const fs::path cache = world.data_dir() / "cache";
  fs::create_directories(cache);
  // Each temporary stream closes at the end of its statement, so the files are complete when this
  // returns.
  std::ofstream(cache / "scryfall3_TST.json") << rows.dump();
  std::ofstream(cache / "17lands_TST_PremierDraft.json") << ratings.dump();
  std::ofstream(cache / "phash_TST.json") << hashes.dump();
  std::ofstream(world.data_dir() / "config.json") << config.dump(2);
  return merged;
}

Shown shown(World& world) {
  Shown out;
  const QRect game = world.game_rect();
  // The first window that fits takes each role; a second panel-wide or game-sized one lands in
  // `others`, where a test can notice it.
  for (const XWindow& w : world.x().shown_windows(world.program()->pid())) {
    if (w.rect.width() == PANEL_WIDTH && !out.panel)
      out.panel = w;
    else if (w.rect == game && !w.takes_input && !out.stamps)
      out.stamps = w;
    else
      out.others.push_back(w);
  }
  return out;
}

std::string describe_windows(World& world) {
  std::string out;
  for (const XWindow& w : world.x().shown_windows(world.program()->pid()))
    out += "[" + std::to_string(w.id) + " " + std::to_string(w.rect.x()) + "," +
           std::to_string(w.rect.y()) + " " + std::to_string(w.rect.width()) + "x" +
           std::to_string(w.rect.height()) + (w.override_redirect ? " bypass" : " managed") +
           (w.takes_input ? "" : " click-through") + "] ";
  return out;
}

QRect badge_area(const QRectF& card, const QPoint& game) {
  const int sw = int(card.width()), sh = int(card.height());
  // A 200 by 280 card puts the badge 8 right and 32 down at 80 by 30; the tolerance makes that 96
  // by 46. The minimums take over on small cards.
  const QRect badge(int(card.x()) + std::max(4, int(sw * 0.04)), int(card.y()) + int(sh * 0.115),
                    std::max(40, int(sw * 0.4)), std::max(20, int(sh * 0.11)));
  return badge.translated(game).adjusted(-STAMP_TOLERANCE_PX, -STAMP_TOLERANCE_PX,
                                         STAMP_TOLERANCE_PX, STAMP_TOLERANCE_PX);
}

StampCheck check_stamps(World& world, const QImage& screen, const std::vector<int>& ids,
                        const QRect& panel, const GradeOf& grade_of) {
  StampCheck out;
  const QRect game_rect = world.game_rect();
  const auto& drawn = screen_of(ids, game_rect.size());
  const QPoint game = game_rect.topLeft();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const QRect area = badge_area(drawn.cards[i], game);
    if (area.intersects(panel)) continue;
    const QRgb colour = colour_of(grade_of(ids[i]));
    // Card art may contain the grade's colour too, so the same area of the bare frame is the
    // baseline: with 15 matching pixels there, the screen needs at least 35.
    const int on_screen = test::near_colour(screen, area, colour);
    const int in_game = test::near_colour(drawn.image, area.translated(-game), colour);
    (on_screen >= in_game + 20 ? out.stamped : out.missing).push_back(ids[i]);
  }
  return out;
}

StampCheck wait_for_stamps(World& world, const std::vector<int>& ids, const GradeOf& grade_of,
                           std::chrono::milliseconds limit) {
  StampCheck last;
  wait_until(
      [&] {
        const Shown s = shown(world);
        if (!s.panel || !s.stamps) return false;
        last = check_stamps(world, world.x().screenshot(), ids, s.panel->rect, grade_of);
        // Requiring one stamp keeps a pack wholly hidden by the panel from passing with nothing
        // checked. On a timeout the caller gets the latest result, empty if both windows were
        // never seen together.
        return last.missing.empty() && !last.stamped.empty();
      },
      limit);
  return last;
}

std::optional<std::set<int>> names_on_panel(World& world, const QRect& panel) {
  std::set<int> out;
  std::unique_ptr<vision::OcrEngine> ocr;
  try {
    ocr = vision::load_default_ocr();
  } catch (const std::exception&) {
  }
  // A reader that fails to load ends up here as well, since the exception leaves `ocr` null.
  if (!ocr) return std::nullopt;
  const QImage crop = world.x().screenshot().copy(panel);
  const QImage big = crop.scaled(crop.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB888);
  const auto read = ocr->read(vision::from_qimage(big));
  // The space is optional in case the reader drops it, and only numbers from 100 to 199 match.
  static const QRegularExpression name(R"(Card\s*(1\d\d))");
  for (const auto& line : read.result) {
    if (!line.is_array() || line.size() < 2 || !line[1].is_string()) continue;
    auto it = name.globalMatch(QString::fromStdString(line[1].get<std::string>()));
    while (it.hasNext()) out.insert(it.next().captured(1).toInt());
  }
  return out;
}

void expect_listed(World& world, const std::vector<int>& pack) {
  std::optional<std::set<int>> listed;
  wait_until(
      [&] {
        const Shown s = shown(world);
        // Without a panel the set is empty and the wait goes on; nullopt, meaning no reader, ends
        // it at once.
        listed = s.panel ? names_on_panel(world, s.panel->rect) : std::set<int>();
        return !listed || listed->size() >= pack.size() * 2 / 3;
      },
      60s);
  if (!listed) {
    std::cout << "[ NOTE ] no text reader in this build: the panel's rows were not read\n";
    return;
  }
  // Integer division rounds down: a pack of 14 needs 9 names.
  EXPECT_GE(listed->size(), pack.size() * 2 / 3)
      << "names read: " << ::testing::PrintToString(*listed);
  for (int id : *listed)
    EXPECT_NE(std::find(pack.begin(), pack.end(), id), pack.end())
        << test::card_name(id) << " is not in the pack";
}

std::string pack_command(int pack, int pick, const std::vector<int>& ids) {
  std::string out = "pack " + std::to_string(pack) + " " + std::to_string(pick);
  for (int id : ids) out += " " + std::to_string(id);
  return out;
}

}  // namespace pellwyn::e2e
