// The overlay's own controls: the global hotkeys, the settings sheet over the dimmed game, the
// panel's opacity, click-through and place, the tray entry, launching the game, the timed window
// in which screenshots may see the overlay, and the demo pack.
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <cmath>

#include "app/overlay_app.h"
#include "app/overlay_internal.h"
#include "arena/launch.h"
#include "core/config.h"
#include "core/logging.h"
#include "draft/session.h"
#include "platform/hotkeys.h"
#include "ui/deck_window.h"
#include "ui/overlay_switches.h"
#include "ui/settings_window.h"
#include "ui/side_panel.h"
#include "ui/stamp_overlay.h"

namespace pellwyn::app {

namespace {

void save(const Settings& settings) {
  if (!save_settings(settings)) qCWarning(logging::app()) << "config.json could not be written";
}

}  // namespace

int OverlayApp::ask(QMessageBox& box) { return options_.ask ? options_.ask(box) : box.exec(); }

// ---- hotkeys --------------------------------------------------------------------------------

void OverlayApp::start_hotkeys() {
  if (hotkeys_) return;
  const HotkeyLetters letters = {{OPEN_SETTINGS, config_.key_settings()},
                                 {DRAFT_DATA, config_.key_draft_data()},
                                 {SCREENSHOT, config_.key_screenshot()}};
  hotkeys_ = std::make_unique<GlobalHotkeys>(backend_, letters);
  connect(hotkeys_.get(), &GlobalHotkeys::toggle_clickthrough, this,
          &OverlayApp::toggle_clickthrough);
  connect(hotkeys_.get(), &GlobalHotkeys::toggle_visible, this, &OverlayApp::toggle_visible);
  connect(hotkeys_.get(), &GlobalHotkeys::open_settings, this, &OverlayApp::open_settings);
  connect(hotkeys_.get(), &GlobalHotkeys::draft_data, this, &OverlayApp::cycle_draft_data);
  connect(hotkeys_.get(), &GlobalHotkeys::screenshot, this, &OverlayApp::allow_screenshot);
  hotkeys_->start();
}

// A registration belongs to the thread that made it, and that thread runs for the whole session:
// the new letters are saved now and bind at the next start.
void OverlayApp::save_hotkeys(const QString& settings_letter, const QString& draft_letter) {
  config_.set_hotkeys(settings_letter.toStdString(), draft_letter.toStdString());
  save(config_);
}

void OverlayApp::cycle_draft_data() { panel_->cycle_view(); }

// ---- the screenshot window ------------------------------------------------------------------

int OverlayApp::screenshot_window_ms() const {
  return static_cast<int>(std::lround(config_.screenshot_seconds() * 1000));
}

std::vector<ui::OverlayWindow*> OverlayApp::capturable_windows() const {
  std::vector<ui::OverlayWindow*> windows{panel_.get(), stamps_.get(), settings_.get()};
  if (deck_window_) windows.push_back(deck_window_.get());
  return windows;
}

// The overlay keeps its windows out of every capture so that its own card reading never sees
// its stamps; that hides it from the player's screenshots too, so this lifts it for a while.
void OverlayApp::allow_screenshot() {
  const int window = screenshot_window_ms();
  if (screenshot_timer_) {
    screenshot_timer_->start(window);  // pressed again: the full window from now
    return;
  }
  ui::set_screenshot_mode(true);
  for (ui::OverlayWindow* window : capturable_windows()) window->set_kept_out_of_captures(false);
  screenshot_timer_ = std::make_unique<QTimer>();
  screenshot_timer_->setSingleShot(true);
  connect(screenshot_timer_.get(), &QTimer::timeout, this, &OverlayApp::end_screenshot);
  screenshot_timer_->start(window);
}

// Always comes back by itself: left open, the card reading would photograph the stamps.
void OverlayApp::end_screenshot() {
  if (!screenshot_timer_) return;
  ui::set_screenshot_mode(false);
  for (ui::OverlayWindow* window : capturable_windows()) window->set_kept_out_of_captures(true);
  screenshot_timer_.release()->deleteLater();  // may be the timer whose signal runs this
}

// ---- the settings sheet ---------------------------------------------------------------------

std::optional<QRect> OverlayApp::arena_geometry() const {
  if (!arena_) return std::nullopt;
  return QRect(arena_->left, arena_->top, arena_->width, arena_->height);
}

// One key opens and closes the sheet: with click-through on, the key is the only way in, and a
// different key to get out would be a trap of its own.
void OverlayApp::open_settings() {
  if (settings_open_) {
    close_settings();
    return;
  }
  settings_open_ = true;
  settings_->set_controls(static_cast<int>(std::lround(config_.panel_opacity() * 100)),
                          config_.click_through());
  settings_->set_sealed(session_->format == "Sealed" || session_->format == "TradSealed");
  if (!session_->account_email.empty()) settings_->set_account(qs(session_->account_email));

  settings_->adjustSize();
  const QSize sheet = settings_->size();
  if (const auto game = arena_geometry()) {
    scrim_->setGeometry(*game);
    scrim_->show();
    scrim_->raise();
    settings_->move(game->left() + std::max(0, (game->width() - sheet.width()) / 2),
                    game->top() + std::max(0, (game->height() - sheet.height()) / 3));
  } else {
    scrim_->hide();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720);
    settings_->move(area.center() - QPoint(sheet.width() / 2, sheet.height() / 2));
  }
  settings_->show();
  settings_->raise();
  settings_->activateWindow();
  settings_->setFocus();
}

void OverlayApp::close_settings() {
  settings_open_ = false;
  settings_->hide();
  scrim_->hide();
}

void OverlayApp::on_opacity(int percent) {
  config_.set_panel_opacity(percent / 100.0);
  panel_->setWindowOpacity(percent / 100.0);
  save(config_);
}

void OverlayApp::on_clickthrough(bool enabled) {
  config_.set_click_through(enabled);
  panel_->apply_clickthrough(enabled);
  save(config_);
}

void OverlayApp::toggle_clickthrough() { on_clickthrough(!config_.click_through()); }

// Only the panel's visibility flips; the tracker applies its own rule at its next tick.
void OverlayApp::toggle_visible() { panel_->setVisible(!panel_->isVisible()); }

void OverlayApp::on_panel_moved() {
  if (!arena_) return;
  config_.set_panel_offset(panel_->x() - arena_->left, panel_->y() - arena_->top);
  save(config_);
}

// ---- the tray -------------------------------------------------------------------------------

void OverlayApp::ensure_tray() {
  if (tray_ || !(options_.always_make_tray || QSystemTrayIcon::isSystemTrayAvailable())) return;
  tray_menu_ = std::make_unique<QMenu>();
  tray_menu_->addAction("Show Pellwyn", this, &OverlayApp::show_from_tray);
  tray_menu_->addAction("Launch MTG Arena", this, &OverlayApp::launch_arena);
  tray_menu_->addSeparator();
  tray_menu_->addAction("Sign out", this, &OverlayApp::logout);
  tray_menu_->addAction("Quit Pellwyn", qApp, &QCoreApplication::quit);
  tray_ = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
  tray_->setToolTip("Pellwyn");
  tray_->setContextMenu(tray_menu_.get());
  connect(tray_.get(), &QSystemTrayIcon::activated, this, &OverlayApp::on_tray_activated);
  tray_->show();
}

void OverlayApp::teardown_tray() {
  if (!tray_) return;
  tray_->hide();
  // Later: the entry that got here (the menu's "Sign out") is still emitting.
  tray_.release()->deleteLater();
  tray_menu_.release()->deleteLater();
}

void OverlayApp::on_tray_activated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::Trigger) show_from_tray();
}

// Visible as an ordinary window even while another application is in front, until the game
// comes to the front again.
void OverlayApp::show_from_tray() {
  panel_wanted_ = true;
  forced_visible_ = true;
  panel_->set_always_on_top(false);
  panel_->show();
  panel_->raise();
}

void OverlayApp::hide_to_tray() {
  panel_wanted_ = false;
  forced_visible_ = false;
  panel_->hide();
  stamps_->hide();
  if (tray_) {
    if (!tray_hint_shown_) {
      tray_hint_shown_ = true;
      tray_->showMessage("Pellwyn is still running",
                         "You're still signed in. Click the tray icon to bring it back.",
                         QApplication::windowIcon(), TRAY_HINT_MS);
    }
    return;
  }
  QMessageBox box(QMessageBox::Information, "Pellwyn hidden",
                  "Pellwyn is hidden and you're still signed in.\n"
                  "This desktop has no system tray, so reopen Pellwyn to bring it back.",
                  QMessageBox::Ok);
  ask(box);
}

void OverlayApp::launch_arena() {
  if (arena::launch_arena(backend_)) {
    on_status("Starting MTG Arena\u2026");
    return;
  }
  QMessageBox box(QMessageBox::Information, "MTG Arena not found",
                  QString("Pellwyn couldn't find MTG Arena on this computer.\n\n"
                          "Start Arena yourself and Pellwyn will pick it up automatically. If "
                          "Arena is installed somewhere unusual, set PELLWYN_ARENA_EXE to its %1 "
                          "and restart Pellwyn.")
                      .arg(QString::fromUtf8(arena::EXE_NAME.data(),
                                             static_cast<qsizetype>(arena::EXE_NAME.size()))),
                  QMessageBox::Ok);
  ask(box);
}

// ---- the demo pack --------------------------------------------------------------------------

void OverlayApp::load_demo() {
  struct Row {
    const char* name;
    const char* color;
    double cmc;
    const char* type_line;
    const char* oracle_text;
    const char* rarity;
    double gih_wr;
    const char* grade;
    const char* mana_cost;
  };
  static const Row ROWS[] = {
      {"Lightning Bolt", "R", 1, "Instant", "Lightning Bolt deals 3 damage to any target.",
       "common", 0.62, "A", "{R}"},
      {"Llanowar Elves", "G", 1, "Creature — Elf Druid", "", "common", 0.58, "B+", "{G}"},
      {"Counterspell", "U", 2, "Instant", "Counter target spell.", "uncommon", 0.59, "A-",
       "{U}{U}"},
      {"Doom Blade", "B", 2, "Instant", "Destroy target nonblack creature.", "uncommon", 0.57, "B",
       "{1}{B}"},
      {"Swords to Plowshares", "W", 1, "Instant", "Exile target creature.", "uncommon", 0.61, "A",
       "{W}"},
      {"Shivan Dragon", "R", 6, "Creature — Dragon", "", "rare", 0.55, "C+", "{4}{R}{R}"},
      {"Giant Growth", "G", 1, "Instant", "", "common", 0.53, "C", "{G}"},
      {"Cancel", "U", 3, "Instant", "Counter target spell.", "common", 0.52, "C-", "{1}{U}{U}"},
      {"Gray Ogre", "R", 3, "Creature — Ogre", "", "common", 0.49, "D", "{2}{R}"},
      {"Grizzly Bears", "G", 2, "Creature — Bear", "", "common", 0.54, "C+", "{1}{G}"},
      {"Serra Angel", "W", 5, "Creature — Angel", "", "uncommon", 0.56, "B-", "{3}{W}{W}"},
      {"Terror", "B", 2, "Instant",
       "Destroy target nonartifact, nonblack creature. It can't be regenerated.", "common", 0.56,
       "B-", "{1}{B}"},
      {"Divination", "U", 3, "Sorcery", "", "common", 0.53, "C", "{2}{U}"},
      {"Lava Axe", "R", 5, "Sorcery", "", "common", 0.48, "D", "{4}{R}"},
      {"Wall of Wood", "G", 1, "Creature — Wall", "", "common", 0.47, "F", "{G}"},
  };
  std::vector<Card> cards;
  for (const Row& row : ROWS) {
    Card card;
    card.name = row.name;
    card.colors = {row.color};
    card.cmc = row.cmc;
    card.type_line = row.type_line;
    card.oracle_text = row.oracle_text;
    card.rarity = row.rarity;
    card.gih_wr = row.gih_wr;
    card.grade = row.grade;
    card.mana_cost = row.mana_cost;
    card.rating_source = RatingSource::Demo;
    cards.push_back(std::move(card));
  }
  catalog_->put(cards);

  draft::DraftSession& s = *session_;
  s.set_code = "DEMO";
  s.format = "PremierDraft";
  s.pack_number = 1;
  s.pick_number = 1;
  s.pack.clear();
  s.pack_slots.clear();
  for (std::size_t i = 0; i < cards.size(); ++i) {
    s.pack.push_back(catalog_->get_by_name(cards[i].name));
    s.pack_slots.push_back(static_cast<int>(i));
  }
  s.source = PackSource::Demo;
  s.status = "Demo pack (no Arena required)";
  s.pool.assign(s.pack.begin(), s.pack.begin() + 3);
  // The demo stands for a pack on screen, graded: the cards' own grades take the service's place.
  Json picks = Json::array();
  for (const Card& card : cards) picks.push_back({{"name", card.name}, {"grade", card.grade}});
  s.set_analysis(Json{{"picks", picks}, {"best", cards.front().name}});
  pack_on_screen_ = true;
  log_backlog_ = false;

  panel_->setGeometry(80, 80, ui::SidePanel::WIDTH, 720);
  stamps_->setGeometry(460, 80, 1280, 720);
  stamps_->show();
  refresh_ui();
}

}  // namespace pellwyn::app
