#pragma once
// The transparent, click-through window laid over the game window: a grade badge on each card
// vision has located, a green "TAKE" ring on the recommended card(s) and a gold "NEXT" ring on
// the runner-up, and a moving dot while the analysis is still running. UI thread only.
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/models.h"
#include "platform/backend.h"
#include "ui/overlay_switches.h"
#include "ui/overlay_window.h"
#include "vision/layout.h"

class QPainter;

namespace pellwyn::ui {

// Where one stamp's parts go for a slot of the given pixel rectangle (window pixels).
struct BadgeGeometry {
  QRect badge;         // rounded rectangle, radius 4
  QRect grade_area;    // where the grade (or the dot) is centred
  QRect winrate_band;  // empty when the win-rate line is not shown
  int grade_pt = 0;
  int winrate_pt = 0;
};
BadgeGeometry badge_geometry(const vision::PixelRect& slot, bool winrate_shown);

struct RingGeometry {
  QRect frame;  // rounded rectangle, radius 6
  QRect tag;    // the pill holding the word
  int tag_radius = 0;
  int word_pt = 0;
};
RingGeometry ring_geometry(const vision::PixelRect& slot);

class StampOverlay : public OverlayWindow {
  Q_OBJECT
 public:
  static constexpr int PULSE_MS = 400;

  // The backend parameter exists for tests; the program uses the system's.
  explicit StampOverlay(platform::Backend& backend = platform::backend());

  // Stamps the pack. `advice` is ordered best first; each row's `slot` indexes `slots`.
  // `take` is how many cards are picked (0 counts as 1).
  void set_pack(std::vector<PackAdvice> advice, std::vector<vision::Slot> pack_slots,
                bool show_gih = true, bool pending = false, int take = 1,
                std::optional<std::string> next_name = std::nullopt);
  // Removes every stamp.
  void clear_pack();

  const std::vector<PackAdvice>& advice() const { return advice_; }
  const std::set<std::string>& best_names() const { return best_names_; }
  const std::optional<std::string>& next_name() const { return next_name_; }
  bool pending() const { return pending_; }
  bool show_winrate() const { return show_winrate_; }
  int tick() const { return tick_; }
  bool pulsing() const { return pulse_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void on_show() override;

 private:
  void advance_pulse();
  void paint_stamp(QPainter& painter, const Card& card, const vision::PixelRect& slot) const;

  std::vector<PackAdvice> advice_;
  std::vector<vision::Slot> slots_;
  std::set<std::string> best_names_;
  std::optional<std::string> next_name_;
  bool show_winrate_ = true;
  bool pending_ = false;
  int tick_ = 0;
  QTimer pulse_;
};

}  // namespace pellwyn::ui
