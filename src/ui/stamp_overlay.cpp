/*
 * Paints grade badges and rings over the cards of a pack. set_pack stores the rows and slots and
 * settles which names are ringed, and paintEvent later draws from that stored state alone. While
 * grades are pending, a timer steps tick_ and each step repaints the badges with the next dot
 * frame. The two geometry functions depend on nothing but their arguments, so positions can be
 * checked without a window.
 */
#include "ui/stamp_overlay.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>
#include <algorithm>

#include "ui/palette.h"
#include "ui/theme.h"

namespace pellwyn::ui {

namespace {

// The alpha of 210 out of 255 lets a little of the card show through.
const QColor BADGE_FILL(10, 14, 22, 210);
const QColor PENDING_COLOR(0x8F, 0xA3, 0xBF);
const QColor WINRATE_COLOR(0xD5, 0xDE, 0xEA);

struct RingStyle {
  QColor color;
  int pen_width;
  QString word;
  QColor ink;
};
const RingStyle TAKE_RING{QColor(palette::GREEN), 3, QStringLiteral("TAKE"),
                          QColor(0x07, 0x11, 0x0b)};
const RingStyle NEXT_RING{QColor(palette::PALE_GOLD), 2, QStringLiteral("NEXT"),
                          QColor(0x1b, 0x16, 0x08)};

// The dot moves left to right across three frames.
const QString PENDING_FRAMES[3] = {QStringLiteral(u"\u00B7  "), QStringLiteral(u" \u00B7 "),
                                   QStringLiteral(u"  \u00B7")};

// A fixed height in pixels, taken out of the badge rather than added to it. The smallest badge, 20
// high, keeps 6 for the grade.
constexpr int WINRATE_BAND = 14;

int scaled(int size, double factor) { return static_cast<int>(size * factor); }

// Plain division rounds towards zero, this one downwards: -5 by 2 gives -3, not -2. The difference
// matters when a slot is narrower than its tag.
int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

QFont lettering(int points, bool bold) {
  // "Segoe UI" first; machines without it fall back to the theme's packaged body faces.
  QFont font;
  font.setFamilies(body_families());
  font.setPointSize(points);
  font.setBold(bold);
  return font;
}

// The frame is drawn without a brush so the card stays visible; the tag is filled first and its
// word painted on top.
void draw_ring(QPainter& painter, const vision::PixelRect& slot, const RingStyle& style) {
  const RingGeometry ring = ring_geometry(slot);
  painter.setPen(QPen(style.color, style.pen_width));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(ring.frame, 6, 6);
  painter.setPen(Qt::NoPen);
  painter.setBrush(style.color);
  painter.drawRoundedRect(ring.tag, ring.tag_radius, ring.tag_radius);
  painter.setFont(lettering(ring.word_pt, true));
  painter.setPen(style.ink);
  painter.drawText(ring.tag, Qt::AlignCenter, style.word);
}

}  // namespace

// Sizes follow the slot but have lower limits, so small cards stay readable. A 210 by 280 slot
// gives a badge 84 by 30, set in by 8 and down by 32. With the win rate the grade keeps 16 of the
// 30 pixels and its size is held at 8 points; without it the size is 12.
BadgeGeometry badge_geometry(const vision::PixelRect& slot, bool winrate_shown) {
  BadgeGeometry g;
  const int width = std::max(40, scaled(slot.w, 0.4));
  const int height = std::max(20, scaled(slot.h, 0.11));
  g.badge = QRect(slot.x + std::max(4, scaled(slot.w, 0.04)), slot.y + scaled(slot.h, 0.115), width,
                  height);
  const int grade_height = winrate_shown ? height - WINRATE_BAND : height;
  g.grade_area = QRect(g.badge.left(), g.badge.top(), width, grade_height);
  if (winrate_shown) {
    g.winrate_band = QRect(g.badge.left(), g.badge.top() + grade_height, width, WINRATE_BAND);
  }
  g.grade_pt = std::max(8, scaled(grade_height, 0.42));
  g.winrate_pt = std::max(6, scaled(height, 0.28));
  return g;
}

// The tag is centred near the slot's bottom edge. For a 210 by 280 slot it is 75 by 23, starts 67
// from the left and 249 from the top, and has radius 11 and an 11 point word.
RingGeometry ring_geometry(const vision::PixelRect& slot) {
  RingGeometry g;
  g.frame = QRect(slot.x + 2, slot.y + 2, slot.w - 4, slot.h - 4);
  const int tag_width = std::max(44, scaled(slot.w, 0.36));
  const int tag_height = std::max(16, scaled(slot.h, 0.085));
  g.tag = QRect(slot.x + floor_div(slot.w - tag_width, 2),
                slot.y + slot.h - tag_height - std::max(6, scaled(slot.h, 0.03)), tag_width,
                tag_height);
  g.tag_radius = floor_div(tag_height, 2);
  g.word_pt = std::max(7, scaled(tag_height, 0.5));
  return g;
}

// Showing the window does not activate it, so the game keeps the keyboard focus. The timer is only
// set up here; set_pack starts it.
StampOverlay::StampOverlay(platform::Backend& backend)
    : OverlayWindow(Qt::WindowTransparentForInput, backend) {
  setObjectName(QStringLiteral("StampOverlay"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  pulse_.setInterval(PULSE_MS);
  connect(&pulse_, &QTimer::timeout, this, &StampOverlay::advance_pulse);
}

void StampOverlay::set_pack(std::vector<PackAdvice> advice, std::vector<vision::Slot> pack_slots,
                            bool show_gih, bool pending, int take,
                            std::optional<std::string> next_name) {
  advice_ = std::move(advice);
  slots_ = std::move(pack_slots);

  best_names_.clear();
  if (!pending) {
    // At least one card is taken, but no more than there are rows: a take of 2 with one row gives
    // 1, and no rows give 0.
    const std::size_t count = std::min<std::size_t>(std::max(1, take), advice_.size());
    for (std::size_t i = 0; i < count; ++i) best_names_.insert(advice_[i].card.name);
  }
  next_name_.reset();
  // A card already ringed as a pick cannot also be the runner-up.
  if (!pending && next_name && !next_name->empty() && !best_names_.contains(*next_name)) {
    next_name_ = std::move(next_name);
  }
  show_winrate_ = show_gih && !pending;
  pending_ = pending;

  if (pending_ && !advice_.empty()) {
    // Starting an active timer would begin its interval again, so frequent calls could keep the
    // dot from ever moving.
    if (!pulse_.isActive()) pulse_.start();
  } else {
    pulse_.stop();
    tick_ = 0;
  }
  update();
  reshape();
}

// The slots and names stay behind; an empty advice_ is enough to make paintEvent draw nothing.
void StampOverlay::clear_pack() {
  advice_.clear();
  pending_ = false;
  pulse_.stop();
  update();
  reshape();
}

// tick_ stays within 0 to 2 because it indexes PENDING_FRAMES.
void StampOverlay::advance_pulse() {
  tick_ = (tick_ + 1) % 3;
  update();
}

void StampOverlay::on_show() { make_clickthrough(this, backend()); }

void StampOverlay::paintEvent(QPaintEvent*) {
  if (advice_.empty() || slots_.empty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  for (const PackAdvice& row : advice_) {
    // Rows without a slot, or with an index outside slots_, are skipped, so advice and slots need
    // not match in number.
    if (!row.slot || *row.slot < 0 || static_cast<std::size_t>(*row.slot) >= slots_.size())
      continue;
    // Computed at each paint from the current window size, so stamps follow a resize.
    const vision::PixelRect slot = slots_[*row.slot].pixel_rect(width(), height());
    paint_stamp(painter, row.card, slot);
    // Rings go by name, so two copies of a picked card are both ringed.
    if (best_names_.contains(row.card.name)) {
      draw_ring(painter, slot, TAKE_RING);
    } else if (next_name_ && row.card.name == *next_name_) {
      draw_ring(painter, slot, NEXT_RING);
    }
  }
}

void StampOverlay::paint_stamp(QPainter& painter, const Card& card,
                               const vision::PixelRect& slot) const {
  // One decision serves both the layout and the text, so the band exists exactly when something is
  // written in it.
  const bool winrate_shown = show_winrate_ && card.gih_wr.has_value();
  const BadgeGeometry g = badge_geometry(slot, winrate_shown);

  QString text;
  QColor color;
  if (pending_) {
    text = PENDING_FRAMES[tick_];
    color = PENDING_COLOR;
  } else {
    text = card.grade.empty() ? QStringLiteral("?") : QString::fromStdString(card.grade);
    color = grade_color(text);
  }

  painter.setPen(Qt::NoPen);
  painter.setBrush(BADGE_FILL);
  painter.drawRoundedRect(g.badge, 4, 4);
  // This pen also colours the grade text below, which therefore matches the outline.
  painter.setPen(QPen(color, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(g.badge, 4, 4);

  painter.setFont(lettering(g.grade_pt, true));
  painter.drawText(g.grade_area, Qt::AlignCenter, text);

  if (winrate_shown) {
    painter.setFont(lettering(g.winrate_pt, false));
    painter.setPen(WINRATE_COLOR);
    // The rate is a fraction: 0.573 is shown as "57.3%".
    painter.drawText(g.winrate_band, Qt::AlignCenter,
                     QStringLiteral("%1%").arg(*card.gih_wr * 100, 0, 'f', 1));
  }
}

}  // namespace pellwyn::ui
