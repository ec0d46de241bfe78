#pragma once
// What the vision loop looks at in tests and benchmarks: a game window whose captured picture the
// test chooses, draft screens drawn by the frame generator with each card's own art, and the
// card images (or the stored art hashes) that let the catalog recognise that art.
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/json.h"
#include "platform/generic/generic_backend.h"
#include "support/frame_gen.h"
#include "vision/autocal.h"
#include "vision/identify.h"
#include "vision/phash.h"

namespace pellwyn::test {

// A backend whose game window and picture are set by the test. The window is looked up on the
// UI thread and captured on the vision thread, so everything is guarded. The window's own
// contents can be refused, leaving the screen region, which shows nothing off the desktop. A
// grab can be held to play a capture that takes its time.
class FakeScreen : public platform::GenericBackend {
 public:
  // The desktop the screen-region path can read.
  static constexpr platform::Rect DESKTOP{0, 0, 3840, 2160};

  std::optional<platform::ArenaWindow> find_arena() override {
    std::lock_guard lock(mutex_);
    return window_;
  }
  bool foreground_is_ours() override { return false; }
  bool ensure_capture_permission(QWidget*) override { return true; }

  std::optional<platform::WindowCapture> capture_window(
      const platform::ArenaWindow& arena) override {
    std::unique_lock lock(mutex_);
    if (!window_capture_ || picture_.isNull()) return std::nullopt;
    take(lock);
    return platform::WindowCapture{picture_, {arena.left, arena.top, arena.width, arena.height}};
  }
  bool offers_capture_region() const override { return true; }
  std::optional<QImage> capture_region(const platform::Rect& rect) override {
    std::unique_lock lock(mutex_);
    take(lock);
    if (broken_) throw std::runtime_error("the capture broke");
    const bool on_desktop = rect.left < DESKTOP.width && rect.top < DESKTOP.height &&
                            rect.left + rect.width > 0 && rect.top + rect.height > 0;
    if (!on_desktop || picture_.isNull()) return std::nullopt;
    return picture_;
  }

  void set_window(std::optional<platform::ArenaWindow> window) {
    std::lock_guard lock(mutex_);
    window_ = std::move(window);
  }
  // What the game window shows from the next grab on; a null image makes every grab fail.
  void show(const QImage& picture) {
    std::lock_guard lock(mutex_);
    picture_ = picture.isNull() ? QImage() : picture.convertToFormat(QImage::Format_RGB888);
  }
  // Whether the window's own contents can be read (otherwise only the screen region can).
  void set_window_capture(bool allowed) {
    std::lock_guard lock(mutex_);
    window_capture_ = allowed;
  }
  // Every screen-region grab from now on throws.
  void break_capture() {
    std::lock_guard lock(mutex_);
    broken_ = true;
  }
  // Frames asked for, whichever way.
  int grabs() const {
    std::lock_guard lock(mutex_);
    return grabs_;
  }
  // The next grab takes up to `limit` (less if released).
  void hold_next_grab(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    hold_ = limit;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      hold_.reset();
    }
    changed_.notify_all();
  }
  bool wait_until_holding(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return holding_; });
  }

  static platform::ArenaWindow window_at(int left, int top, int width = 960, int height = 540) {
    return {.hwnd = 42,
            .left = left,
            .top = top,
            .width = width,
            .height = height,
            .focused = true,
            .title = "MTGA"};
  }

 private:
  void take(std::unique_lock<std::mutex>& lock) {
    ++grabs_;
    if (!hold_) return;
    holding_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, *hold_, [this] { return !hold_; });
    holding_ = false;
    hold_.reset();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<platform::ArenaWindow> window_;
  QImage picture_;
  bool window_capture_ = true;
  int grabs_ = 0;
  bool broken_ = false;
  std::optional<std::chrono::milliseconds> hold_;
  bool holding_ = false;
};

// The illustration of card `id`: a sky and a few shapes, alternately dark and light so that
// every card has the detail identification needs, different for every id.
inline QImage card_art(int id) {
  std::mt19937 rng(static_cast<uint32_t>(id) * 7919u + 3u);
  auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  QImage art(320, 240, QImage::Format_RGB888);
  QPainter p(&art);
  QLinearGradient sky(0, 0, 0, 240);
  sky.setColorAt(0, QColor(any(0, 255), any(0, 255), any(0, 255)));
  sky.setColorAt(1, QColor(any(0, 255), any(0, 255), any(0, 255)));
  p.fillRect(art.rect(), sky);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 14; ++i) {
    const int lo = i % 2 ? 0 : 170, hi = i % 2 ? 85 : 255;
    p.setBrush(QColor(any(lo, hi), any(lo, hi), any(lo, hi)));
    const QRect r(any(0, 300) - 20, any(0, 220) - 20, 30 + any(0, 150), 30 + any(0, 120));
    if (i % 3)
      p.drawEllipse(r);
    else
      p.drawRect(r);
  }
  return art;
}

// The card as the card service's image shows it.
inline QImage card_face(int id) {
  const QImage art = card_art(id);
  return testgen::draw_card(QSize(244, 340), &art, static_cast<uint32_t>(id));
}

// The draft screen with these cards in reading order, each showing its own art.
inline testgen::DraftFrame pack_frame(const std::vector<int>& ids, int width = 960,
                                      int height = 540, std::optional<int> popup_over = {},
                                      uint32_t seed = 7) {
  testgen::FrameSpec want;
  want.width = width;
  want.height = height;
  want.cards = static_cast<int>(ids.size());
  want.seed = seed;
  want.popup_over = popup_over;
  for (int id : ids) want.art.push_back(card_art(id));
  return testgen::draw_draft_frame(want);
}

// The screen with a pop-up over the art of one card (a hint or a chat bubble): a grey shade that
// no card's art resembles, leaving the card's border in sight.
inline testgen::DraftFrame with_popup_over_art(testgen::DraftFrame screen, int card) {
  const QRectF c = screen.cards.at(static_cast<std::size_t>(card));
  const QRectF r(c.left() + c.width() * 0.05, c.top() + c.height() * 0.08, c.width() * 0.9,
                 c.height() * 0.58);
  QPainter p(&screen.image);
  QLinearGradient shade(r.topLeft(), r.topRight());
  shade.setColorAt(0, Qt::black);
  shade.setColorAt(1, Qt::white);
  p.fillRect(r, shade);
  p.end();
  screen.frame = vision::from_qimage(screen.image);
  return screen;
}

inline QImage empty_screen(int width = 960, int height = 540) {
  testgen::FrameSpec want;
  want.width = width;
  want.height = height;
  want.scene = testgen::Scene::Empty;
  return testgen::draw_draft_frame(want).image;
}

// One side of a card image whose art band (the catalog's art_crop: 8 % to 92 % across, 10 % to
// 62 % down) lands exactly on [first, last) of the screen: its start and length. `near` is the
// card's own length on the screen; a length within a few pixels of it always fits.
inline std::pair<int, int> side_around_band(int first, int last, int near, int lo_pct, int hi_pct) {
  for (int d = 0; d <= 4; ++d)
    for (int length : {near - d, near + d}) {
      const int start = first - lo_pct * length / 100;
      if (start + hi_pct * length / 100 == last) return {start, length};
    }
  return {first - lo_pct * near / 100, near};
}

// Each card of the screen as the card finder frames it, keyed by id. The art hash is only
// comparable between two pictures of a card framed alike, and the finder's rectangles on
// generated screens sit a few pixels inside the drawn cards; so the card images the tests give
// the catalog are these, not whole card faces, each cut so that its art band is exactly the one
// identification cuts from the screen. Empty when the finder sees no pack.
inline std::map<int, QImage> framed_cards(const testgen::DraftFrame& screen,
                                          const std::vector<int>& ids) {
  std::map<int, QImage> out;
  const auto found = vision::detect_slots(screen.frame, static_cast<int>(ids.size()));
  if (!found) return out;
  const int width = screen.image.width(), height = screen.image.height();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const vision::PixelRect card = (*found)[i].pixel_rect(width, height);
    const vision::PixelRect band = vision::art_band_rect((*found)[i], width, height);
    const auto [x, w] = side_around_band(band.x, band.x + band.w, card.w, 8, 92);
    const auto [y, h] = side_around_band(band.y, band.y + band.h, card.h, 10, 62);
    out[ids[i]] = screen.image.copy(x, y, w, h);
  }
  return out;
}

inline std::string png_of(const QImage& image) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return buffer.data().toStdString();
}

inline std::string hash_of(const QImage& image) {
  return vision::to_hex(vision::art_hash(vision::from_qimage(image)));
}

// A warm cache for the set "TST" in `folder`: one printing per card, named "Card {id}", and
// (with `hashes`) the stored art hash of each given image, so that a catalog loads without a
// request.
inline void write_card_cache(const std::filesystem::path& folder,
                             const std::map<int, QImage>& images, bool hashes = true) {
  Json rows = Json::array(), stored = Json::object();
  for (const auto& [id, image] : images) {
    const std::string name = "Card " + std::to_string(id);
    rows.push_back({{"object", "card"},
                    {"name", name},
                    {"set", "tst"},
                    {"arena_id", id},
                    {"rarity", "common"},
                    {"type_line", "Creature — Bear"},
                    {"image_uris", {{"normal", "http://127.0.0.1:9/img/" + std::to_string(id)}}}});
    if (hashes) stored[name] = Json::array({hash_of(image)});
  }
  config::save_json(folder / "scryfall3_TST.json", rows);
  config::save_json(folder / "phash_TST.json", stored);
}

}  // namespace pellwyn::test
