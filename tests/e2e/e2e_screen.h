#pragma once
// What the end-to-end runs read off the screen of a World: the program's windows told apart by
// shape, the grade stamps on the cards, the names the panel lists; and the card data a returning
// player has in the cache. Shared by every run on the simulated game.
#include <QImage>
#include <QRect>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/vision_scene.h"
#include "core/json.h"
#include "e2e/e2e_world.h"
#include "support/fake_services.h"

namespace pellwyn::e2e {

constexpr int PANEL_WIDTH = 320;
// How far a stamp may sit from where the drawn card says it belongs. The card finder's
// rectangles lie a few pixels inside the drawn cards, and the badge is placed from them.
constexpr int STAMP_TOLERANCE_PX = 8;
// The set's cards are ids 101 to 130.
constexpr int FIRST_CARD = 101, LAST_CARD = 130;

using GradeOf = std::function<std::string(int id)>;

// The id at the end of a card's name ("Card 112", or "Unknown 112" before the set is loaded).
int id_of(const std::string& name);
QRgb colour_of(const std::string& grade);

// The screens the game shows for a pack, drawn as the simulated game draws them.
const testgen::DraftFrame& screen_of(const std::vector<int>& ids, const QSize& game);

// The set's cards as the card service has them (images on `cards`), the 17lands row of each card
// from `ratings`, written into the program's cache with the art hashes of every card, and
// `config` as config.json. Returns each card's Scryfall row merged with its ratings row.
Json write_card_data(World& world, test::FakeServices& cards, const QSize& game,
                     const std::vector<std::vector<int>>& packs,
                     const std::function<Json(int id)>& ratings, const Json& config);

struct Shown {
  std::optional<XWindow> panel, stamps;
  std::vector<XWindow> others;
};
// The program's windows on screen, told apart by shape: the panel by its width, the stamp
// overlay by covering the game and letting every click through.
Shown shown(World& world);
// The program's windows, bottom to top, for failure messages.
std::string describe_windows(World& world);

// Where a card's grade badge belongs, in root coordinates, widened by the tolerance.
QRect badge_area(const QRectF& card, const QPoint& game);

// The cards of `ids` whose stamp is on screen in the colour of the grade `grade_of` gives them;
// cards under the panel do not count either way. A stamp counts when its area holds clearly more
// of the grade's colour than the game itself draws there.
struct StampCheck {
  std::vector<int> stamped, missing;
};
StampCheck check_stamps(World& world, const QImage& screen, const std::vector<int>& ids,
                        const QRect& panel, const GradeOf& grade_of);
// Waits until every card of the pack outside the panel shows its stamp; the last check.
StampCheck wait_for_stamps(World& world, const std::vector<int>& ids, const GradeOf& grade_of,
                           std::chrono::milliseconds limit);

// The card ids the panel lists, read off the screen; nullopt without a text reader.
std::optional<std::set<int>> names_on_panel(World& world, const QRect& panel);
// The panel's rows are the pack's cards: most of them read back (once the panel has them),
// none from elsewhere.
void expect_listed(World& world, const std::vector<int>& pack);

std::string pack_command(int pack, int pick, const std::vector<int>& ids);

}  // namespace pellwyn::e2e
