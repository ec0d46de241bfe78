// One player's session with the real Windows program, run under Wine on a virtual display: the
// stand-in game (a window titled "MTGA") shows a pack, pellwyn.exe is signed in against a fake
// service on the loopback, follows Player.log in the Wine profile's LocalLow, lists the pack in
// its panel and stamps each card in its grade's colour, and quits from its tray menu with status
// 0. Everything is checked from outside the program, on the screen. Prints one line per step;
// exits 0 when every check holds.
//
//   wine_e2e.exe STAND_IN PELLWYN ARTIFACTS
//
// Runs from the program's runnable folder (it uses the same Qt DLLs).
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/arena_log_lines.h"
#include "app/vision_scene.h"
#include "core/config.h"
#include "services/stored_sign_in.h"
#include "support/pixels.h"
#include "support/test_server.h"
#include "ui/theme.h"

// Last: windows.h defines `near` and `far`, which the headers above use as names.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace pellwyn;

// The game's client area, and the pack as the screen lays it out (reading order): pick 9, one
// row of seven cards.
constexpr int GAME_X = 60, GAME_Y = 80, GAME_W = 1280, GAME_H = 720;
const std::vector<int> PACK = {112, 103, 118, 101, 109, 115, 106};
constexpr int PANEL_WIDTH = 320;
// Under Wine the program reads the game from the screen: PrintWindow of another process's
// window comes back black there (Wine sends WM_PRINT with our device context to the game's
// process; on Windows the system renders the window for us), so the program takes the screen
// region, panel and all. The panel is kept at the game's right edge,
// clear of the row of cards, where the player would drag it.
constexpr int PANEL_DX = GAME_W - PANEL_WIDTH, PANEL_DY = 72;
// How far a stamp may sit from where the drawn card says it belongs.
constexpr int STAMP_TOLERANCE_PX = 8;

// The service grades every card by its id, so that a stamp on the wrong card shows.
std::string grade_of(int id) {
  static const char* grades[] = {"A", "B", "C", "D", "F"};
  return grades[id % 5];
}
int id_of(const std::string& name) {
  const auto at = name.find_last_not_of("0123456789");
  return std::atoi(name.c_str() + (at == std::string::npos ? 0 : at + 1));
}
QRgb colour_of(const std::string& grade) {
  for (const auto& g : ui::GRADE_COLORS)
    if (g.grade == grade) return g.rgb;
  return ui::UNKNOWN_GRADE_RGB;
}

[[noreturn]] void fail(const std::string& why) {
  std::printf("FAIL: %s\n", why.c_str());
  std::fflush(stdout);
  std::_Exit(1);
}
void step(const std::string& what) {
  std::printf("ok: %s\n", what.c_str());
  std::fflush(stdout);
}

// Polls `cond` (events delivered in between) until it holds or `limit` passes.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(50ms);
  }
  return cond();
}

// The fake product service: the stored sign-in is good, every pack is graded by card id.
struct Service {
  test::TestServer server;
  std::vector<std::string> paths;
  std::mutex mutex;

  Service() {
    server.http.set_logger([this](const auto& req, const auto&) {
      std::lock_guard lock(mutex);
      paths.push_back(req.path);
    });
    server.http.Get("/api/me", [](const auto& req, auto& res) {
      if (req.get_header_value("Authorization") != "Bearer good-token") {
        res.status = 401;
        return;
      }
      res.set_content(R"({"email": "player@example.com"})", "application/json");
    });
    server.http.Post("/api/draft/analyze", [](const auto& req, auto& res) {
      const Json body = Json::parse(req.body, nullptr, false);
      Json picks = Json::array();
      std::string best;
      if (body.is_object())
        for (const auto& n : body.value("pack", Json::array()))
          if (n.is_string()) {
            const std::string name = n.get<std::string>();
            picks.push_back({{"name", name}, {"grade", grade_of(id_of(name))}, {"reason", "fine"}});
            if (best.empty() && grade_of(id_of(name)) == "A") best = name;
          }
      res.set_content(Json{{"picks", picks}, {"best", best}, {"summary", "Green is open."}}.dump(),
                      "application/json");
    });
    server.http.Post("/api/telemetry",
                     [](const auto&, auto& res) { res.set_content("{}", "application/json"); });
    server.http.Get("/api/app/version", [](const auto&, auto& res) { res.status = 204; });
    server.start();
  }
  bool asked(const std::string& path) {
    std::lock_guard lock(mutex);
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  }
};

// The card data of a returning player: the set's cards, fresh ratings and the art hashes of the
// pack's cards as the card finder frames them on this screen; the service in config.json.
void write_card_data(const testgen::DraftFrame& screen, const std::string& service) {
  const fs::path data = config::appdata();
  fs::remove_all(data);
  const fs::path cache = config::cache_dir();
  fs::create_directories(cache);
  const auto framed = test::framed_cards(screen, PACK);
  if (framed.size() != PACK.size()) fail("the card finder does not see the drawn pack");
  test::write_card_cache(cache, framed);
  Json ratings = Json::array();
  for (int id : PACK)
    ratings.push_back({{"name", test::card_name(id)}, {"ever_drawn_win_rate", 0.5 + 0.002 * id}});
  config::save_json(cache / "17lands_TST_PremierDraft.json", ratings);
  config::save_json(config::config_path(), Json{{"api_base_url", service},
                                                {"click_through", true},
                                                {"panel_dx", PANEL_DX},
                                                {"panel_dy", PANEL_DY}});
}

struct Window {
  HWND hwnd;
  QRect rect;
};

// The visible top-level windows of process `pid`, top to bottom.
std::vector<Window> windows_of(DWORD pid) {
  struct Walk {
    DWORD pid;
    std::vector<Window> found;
  } walk{pid, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM p) -> BOOL {
        auto* w = reinterpret_cast<Walk*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        RECT r;
        if (owner == w->pid && IsWindowVisible(hwnd) && GetWindowRect(hwnd, &r))
          w->found.push_back({hwnd, QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return walk.found;
}

std::optional<QRect> panel_of(DWORD pid) {
  for (const auto& w : windows_of(pid))
    if (w.rect.width() == PANEL_WIDTH) return w.rect;
  return std::nullopt;
}

// Wine's screen device context reads the virtual display itself: this is the picture a person
// would see, windows of every process composed.
QImage screenshot() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
      QImage::Format_RGB32);
}

// Where a card's grade badge belongs on the screen, widened by the tolerance (as the Linux
// end-to-end run places it).
QRect badge_area(const QRectF& card, const QPoint& game) {
  const int sw = int(card.width()), sh = int(card.height());
  const QRect badge(int(card.x()) + std::max(4, int(sw * 0.04)), int(card.y()) + int(sh * 0.115),
                    std::max(40, int(sw * 0.4)), std::max(20, int(sh * 0.11)));
  return badge.translated(game).adjusted(-STAMP_TOLERANCE_PX, -STAMP_TOLERANCE_PX,
                                         STAMP_TOLERANCE_PX, STAMP_TOLERANCE_PX);
}

// The cards outside the panel whose badge area holds clearly more of their grade's colour than
// the game draws there.
struct StampCheck {
  std::vector<int> stamped, missing;
};
StampCheck check_stamps(const QImage& screen, const testgen::DraftFrame& drawn, const QPoint& game,
                        const QRect& panel) {
  StampCheck out;
  for (std::size_t i = 0; i < PACK.size(); ++i) {
    const QRect area = badge_area(drawn.cards[i], game);
    if (area.intersects(panel)) continue;
    const QRgb colour = colour_of(grade_of(PACK[i]));
    const int on_screen = test::near_colour(screen, area, colour);
    const int in_game = test::near_colour(drawn.image, area.translated(-game), colour);
    (on_screen >= in_game + 20 ? out.stamped : out.missing).push_back(PACK[i]);
  }
  return out;
}

std::string ids(const std::vector<int>& list) {
  std::string out;
  for (int id : list) out += (out.empty() ? "" : " ") + std::to_string(id);
  return out;
}

void click(QPoint at, bool right) {
  SetCursorPos(at.x(), at.y());
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  SendInput(2, input, sizeof(INPUT));
}

// The program's icon in the tray, in screen coordinates: the first icon of Wine's tray window.
std::optional<QRect> tray_icon() {
  HWND tray = FindWindowW(nullptr, L"Wine System Tray");
  if (!tray || !IsWindowVisible(tray)) return std::nullopt;
  RECT r;
  GetClientRect(tray, &r);
  POINT origin{0, 0};
  ClientToScreen(tray, &origin);
  const int side = std::min<int>(r.bottom, GetSystemMetrics(SM_CXSMICON) + 4);
  if (side <= 0) return std::nullopt;
  return QRect(origin.x, origin.y, side, side);
}

// A window of `pid` shown since `before` was taken.
std::optional<QRect> new_window(DWORD pid, const std::vector<Window>& before) {
  for (const auto& w : windows_of(pid))
    if (std::none_of(before.begin(), before.end(),
                     [&](const Window& b) { return b.hwnd == w.hwnd; }))
      return w.rect;
  return std::nullopt;
}

std::string describe(DWORD pid) {
  std::string out = "windows of the program:";
  for (const auto& w : windows_of(pid))
    out += " [" + std::to_string(w.rect.x()) + "," + std::to_string(w.rect.y()) + " " +
           std::to_string(w.rect.width()) + "x" + std::to_string(w.rect.height()) + "]";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 4) fail("usage: wine_e2e STAND_IN PELLWYN ARTIFACTS");
  const QString stand_in = QString::fromLocal8Bit(argv[1]);
  const QString pellwyn = QString::fromLocal8Bit(argv[2]);
  const fs::path artifacts = fs::path(argv[3]);
  fs::create_directories(artifacts);
  const auto save = [&](const QImage& image, const char* name) {
    image.save(QString::fromStdWString((artifacts / name).wstring()));
  };

  Service service;
  const testgen::DraftFrame drawn = test::pack_frame(PACK, GAME_W, GAME_H);
  write_card_data(drawn, service.server.base());
  save_auth(Json{{"token", "good-token"}, {"email", "player@example.com"}});
  const fs::path log = config::default_log_path();
  fs::create_directories(log.parent_path());
  std::ofstream(log) << "Initialize engine version: 2022.3.42f1\n";
  step("card data, sign-in and Player.log written under the Wine profile");

  // The game: the drawn pack as a bitmap the stand-in paints.
  const fs::path picture = fs::temp_directory_path() / "pellwyn_e2e_pack.bmp";
  if (!drawn.image.save(QString::fromStdWString(picture.wstring()), "BMP"))
    fail("cannot write " + picture.string());
  QProcess game;
  game.start(stand_in,
             {"MTGA", QString::number(GAME_X), QString::number(GAME_Y), QString::number(GAME_W),
              QString::number(GAME_H), QString::fromStdWString(picture.wstring())});
  HWND game_hwnd = nullptr;
  if (!wait_until([&] { return (game_hwnd = FindWindowW(L"PellwynStandIn", L"MTGA")) != nullptr; },
                  60s))
    fail("the stand-in game showed no window");
  POINT origin{0, 0};
  ClientToScreen(game_hwnd, &origin);
  const QPoint game_at(origin.x, origin.y);
  step("the stand-in game shows the pack");

  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  const auto started = std::chrono::steady_clock::now();
  // Wine 8 does not hand QT_* variables of the Unix environment to Windows programs; the
  // program's log rules for a run that needs them come through PELLWYN_E2E_LOGGING_RULES.
  if (qEnvironmentVariableIsSet("PELLWYN_E2E_LOGGING_RULES")) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_LOGGING_RULES", qEnvironmentVariable("PELLWYN_E2E_LOGGING_RULES"));
    program.setProcessEnvironment(env);
  }
  program.start(pellwyn, {});
  if (!program.waitForStarted(60000)) fail("pellwyn.exe did not start");
  const DWORD pid = DWORD(program.processId());
  std::optional<QRect> panel;
  if (!wait_until([&] { return (panel = panel_of(pid)).has_value(); }, 120s))
    fail("no panel: the stored sign-in was not taken, or the game was not found");
  const auto shown_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  if (!service.asked("/api/me")) fail("the stored sign-in was never confirmed with the service");
  step("signed in from Credential Manager, panel shown on the game after " +
       std::to_string(shown_ms.count()) + " ms");

  // The player looks at the game: a click on an empty part of it brings it to the front (the
  // stand-in opened without taking the focus). Stamps are only drawn on a game in front.
  click(game_at + QPoint(40, GAME_H - 40), false);
  if (!wait_until([&] { return GetForegroundWindow() == game_hwnd; }, 30s))
    fail("the game did not come to the front when clicked");

  std::ofstream(log, std::ios::app) << test::ArenaLogLines::join_lines("PremierDraft_TST_20260101")
                                    << test::ArenaLogLines::pack_line(1, 9, PACK);
  if (!wait_until([&] { return service.asked("/api/draft/analyze"); }, 120s))
    fail("the pack written to Player.log was never sent for grading");
  step("the pack read from Player.log and sent for grading");

  // The panel lists the pack's cards, each row with its grade: without a text reader in this
  // build, the grades' colours stand for the rows.
  std::set<std::string> grades;
  for (int id : PACK) grades.insert(grade_of(id));
  std::string missing;
  QImage listing;
  const bool listed = wait_until(
      [&] {
        panel = panel_of(pid);
        if (!panel) return false;
        const QImage shot = listing = screenshot();
        missing.clear();
        for (const auto& g : grades)
          if (test::near_colour(shot, *panel, colour_of(g)) < 30) missing += g + " ";
        return missing.empty();
      },
      120s);
  save(listing, "wine_e2e_panel.png");
  if (!listed) fail("the panel shows no row graded " + missing);
  step("the panel lists the pack with its grades");

  // The stamps are taken down for a moment each time the program photographs the game (it
  // cannot keep them out of its own pictures under Wine): the picture kept is the one checked.
  StampCheck check;
  QImage shot;
  const bool stamped = wait_until(
      [&] {
        panel = panel_of(pid);
        shot = screenshot();
        check = check_stamps(shot, drawn, game_at, panel.value_or(QRect()));
        return check.missing.empty() && !check.stamped.empty();
      },
      120s);
  save(shot, "wine_e2e_stamps.png");
  if (!stamped)
    fail("cards without their stamp: " + ids(check.missing) + " (stamped: " + ids(check.stamped) +
         ")");
  step("every card outside the panel stamped in its grade's colour: " + ids(check.stamped));

  PROCESS_MEMORY_COUNTERS counters{};
  if (HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid)) {
    if (K32GetProcessMemoryInfo(h, &counters, sizeof counters))
      step("resident memory with the panel shown: " +
           std::to_string(counters.WorkingSetSize / (1024 * 1024)) + " MiB");
    CloseHandle(h);
  }

  // Quit from the tray: a right click on the program's icon opens its menu, whose last entry is
  // "Quit Pellwyn". Without a tray on the display (Xvfb has none), Wine's explorer shows the
  // icons in a small window of its own, the "Wine System Tray"; on Windows the icon sits in the
  // taskbar's notification area.
  // Wine's menu can take the click before it is ready for it and close without choosing; so
  // the menu is opened and its last entry clicked again until the program ends, for a minute
  // and a half. A quit that has begun ends the program within seconds and takes the tray icon
  // with it, which ends the tries too.
  std::optional<QRect> icon;
  if (!wait_until([&] { return (icon = tray_icon()).has_value(); }, 60s))
    fail("no tray icon: " + describe(pid));
  bool menu_seen = false;
  const bool ended = wait_until(
      [&] {
        if (program.state() == QProcess::NotRunning) return true;
        if (!(icon = tray_icon())) return program.waitForFinished(30000);
        const auto before = windows_of(pid);
        const QImage before_menu = screenshot();
        std::optional<QRect> menu;
        click(icon->center(), true);
        if (!wait_until([&] { return (menu = new_window(pid, before)).has_value(); }, 5s))
          return false;
        // Kept once the menu is drawn (its area no longer shows what lay there before).
        QImage with_menu;
        if (wait_until(
                [&] { return (with_menu = screenshot()).copy(*menu) != before_menu.copy(*menu); },
                10s) &&
            !menu_seen) {
          save(with_menu, "wine_e2e_tray_menu.png");
          menu_seen = true;
        }
        click(QPoint(menu->center().x(), menu->bottom() - 14), false);
        return wait_until([&] { return program.state() == QProcess::NotRunning; }, 15s);
      },
      90s);
  if (!ended) {
    save(screenshot(), "wine_e2e_after_quit.png");
    program.kill();
    fail(menu_seen ? "pellwyn.exe still runs after its tray menu's quit"
                   : "the tray menu did not open: " + describe(pid));
  }
  if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
    fail("pellwyn.exe ended with status " + std::to_string(program.exitCode()));
  step("quit from the tray menu: pellwyn.exe ended with status 0");
  game.kill();
  game.waitForFinished(30000);
  return 0;
}
