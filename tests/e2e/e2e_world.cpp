/*
 * Sets up a private desktop in which the tests run the program beside a simulated game, and takes
 * it down again. World::start brings up the X display, a temporary home, the compositor if asked
 * for, the tray, and last the session bus with its keyring; if a step fails it gives up with a
 * reason. The child processes started here take their surroundings from env(), which reads the
 * display, home and bus address held in the World, so those must exist before a process that needs
 * them. After that, tests talk to the game line by line over its pipes, and reach the program
 * through xdotool, its sign-in data and its exit status.
 */
#include "e2e/e2e_world.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/json.h"
#include "services/credential_store.h"
#include "services/stored_sign_in.h"

namespace pellwyn::e2e {

namespace {

// Used both for USER and for the folder in player_log(): Wine names a user's folder after the
// login, so the two have to agree.
constexpr const char* LOGIN = "player";

}  // namespace

// Returns null with the reason in *why. An early return destroys the half-built World, and its
// destructor ends whatever was already started and removes the home.
std::unique_ptr<World> World::start(int width, int height, bool compositor, std::string* why) {
  for (const char* program :
       {"xcompmgr", "trayer", "dbus-daemon", "gnome-keyring-daemon", "xdotool"}) {
    if (!testing::on_path(program)) {
      *why = std::string(program) + " is not installed (scripts/deps installs it)";
      return nullptr;
    }
  }
  std::unique_ptr<World> w(new World);
  w->desktop_ = testing::XDesktop::start(width, height, why);
  if (!w->desktop_) return nullptr;
  w->probe_ = std::make_unique<XProbe>(w->display());
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/pellwyn-e2e-XXXXXX";
  if (!::mkdtemp(pattern)) {
    *why = "no temporary home";
    return nullptr;
  }
  w->home_ = pattern;
  // "run" becomes XDG_RUNTIME_DIR, which must be accessible to its owner alone, hence the chmod
  // after the folders are made.
  for (const char* dir : {".local/share", ".config", ".cache", "run"})
    fs::create_directories(w->home_ / dir);
  ::chmod((w->home_ / "run").c_str(), 0700);

  // Overlay windows are translucent: a compositor blends them over the game as most desktops do.
  if (compositor)
    w->compositor_ = std::make_unique<Process>(std::vector<std::string>{"xcompmgr"}, w->env());
  // A system tray for the program's tray entry.
  w->tray_ = std::make_unique<Process>(
      std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                               "pixel", "--width", "120", "--height", "32", "--SetDockType",
                               "false", "--expand", "false"},
      w->env());
  // Owning its manager selection on screen 0 is how a compositor, and below a tray, announces that
  // it is at work; a running process alone would not show that.
  if (compositor && !wait_until([&] { return w->probe_->selection_owned("_NET_WM_CM_S0"); }, 30s)) {
    *why = "xcompmgr did not start";
    return nullptr;
  }
  if (!wait_until([&] { return w->probe_->selection_owned("_NET_SYSTEM_TRAY_S0"); }, 30s)) {
    *why = "trayer did not start";
    return nullptr;
  }
  if (!w->start_session_bus(why)) return nullptr;

  // The game's log lies where Wine keeps it; the program looks there by itself.
  fs::create_directories(w->player_log().parent_path());
  std::ofstream(w->player_log()) << "Initialize engine version: 2022.3.42f1\n";
  return w;
}

bool World::start_session_bus(std::string* why) {
  bus_daemon_ = std::make_unique<Process>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"}, env(),
      Pipes{.out = true});
  // The address is one line on standard output (descriptor 1). The offset returned lies just past
  // the newline: for a 40-character address it is 41, and 40 characters are kept.
  const auto end = bus_daemon_->wait_out("\n", 30s);
  if (!end) {
    *why = "dbus-daemon did not start: " + bus_daemon_->err();
    return false;
  }
  bus_ = bus_daemon_->out().substr(0, *end - 1);
  // The Secret Service, its login keyring made and unlocked with a password on its input.
  auto keyring_env = env();
  keyring_env["DISPLAY"] = "";  // with a display it would ask for the password in a window
  keyring_ =
      std::make_unique<Process>(std::vector<std::string>{"gnome-keyring-daemon", "--foreground",
                                                         "--unlock", "--components=secrets"},
                                keyring_env, Pipes{.in = true, .out = true});
  keyring_->send("e2e-password");
  // The daemon reads the password up to the end of its input, so without this close it would keep
  // waiting.
  keyring_->close_input();
  // Ready once it holds the Secret Service's name on the bus.
  const auto has_secrets = [&] {
    // The question goes to the bus itself. dbus-send also succeeds when the answer is "boolean
    // false", so the exit status alone is not enough.
    Process ask({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
                env(), Pipes{.out = true});
    return ask.stop(0, 5s) == 0 && ask.out().find("boolean true") != std::string::npos;
  };
  if (!wait_until(has_secrets, 30s)) {
    *why = "gnome-keyring-daemon did not start: " + keyring_->err();
    return false;
  }
  return true;
}

// Also runs for a World whose start failed, where some members are still null. The home goes after
// the processes that write to it, and the error code keeps a failed removal from throwing out of
// the destructor.
World::~World() {
  // The program first, then what it used, the desktop last (its destructor ends it).
  program_.reset();
  game_.reset();
  keyring_.reset();
  bus_daemon_.reset();
  tray_.reset();
  compositor_.reset();
  probe_.reset();
  desktop_.reset();
  std::error_code ignored;
  if (!home_.empty()) fs::remove_all(home_, ignored);
}

fs::path World::player_log() const {
  return home_ / ".wine" / "drive_c" / "users" / LOGIN / "AppData" / "LocalLow" /
         "Wizards Of The Coast" / "MTGA" / "Player.log";
}

// Built afresh on each call, so a process started before the bus address is known does not get it
// later. The no_proxy entries let services on the loopback be reached directly.
std::map<std::string, std::string> World::env() const {
  // Nothing may leave the machine: every address but the loopback goes to a closed port.
  const std::string nowhere = "http://127.0.0.1:9";
  return {{"DISPLAY", display()},
          {"HOME", home_.string()},
          {"USER", LOGIN},
          {"LOGNAME", LOGIN},
          {"XDG_DATA_HOME", (home_ / ".local" / "share").string()},
          {"XDG_CONFIG_HOME", (home_ / ".config").string()},
          {"XDG_CACHE_HOME", (home_ / ".cache").string()},
          {"XDG_RUNTIME_DIR", (home_ / "run").string()},
          {"DBUS_SESSION_BUS_ADDRESS", bus_},
          {"QT_QPA_PLATFORM", "xcb"},
          {"WINEPREFIX", ""},
          {"PELLWYN_API_BASE", ""},
          {"http_proxy", nowhere},
          {"https_proxy", nowhere},
          {"HTTPS_PROXY", nowhere},
          {"ALL_PROXY", nowhere},
          {"no_proxy", "127.0.0.1,localhost"},
          {"NO_PROXY", "127.0.0.1,localhost"}};
}

// The environment change stays in the test process after the call. True means the token was read
// back equal to the one saved.
bool World::store_sign_in(const std::string& token, const std::string& email) {
  // This process talks to the world's Secret Service as the program will.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home_ / ".local" / "share").c_str(), 1);
  KeychainCredentialStore store;
  save_auth(store, auth_path(), Json{{"token", token}, {"email", email}});
  const Json back = load_auth(store, auth_path());
  return back.value("token", "") == token;
}

void World::clear_sign_in() {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home_ / ".local" / "share").c_str(), 1);
  KeychainCredentialStore store;
  clear_auth(store, auth_path());
}

std::string World::stored_email() const {
  std::ifstream in(data_dir() / "auth.json");
  // Parsing without exceptions turns an absent or half-written file into a non-object, which gives
  // an empty string, as does an email that is not a string.
  const Json auth = Json::parse(in, nullptr, false);
  return auth.is_object() && auth.value("email", Json()).is_string()
             ? auth["email"].get<std::string>()
             : std::string();
}

bool World::start_game(const QRect& g) {
  // For a QRect(60, 80, 1280, 720) this gives "1280x720+60+80".
  const std::string geometry = std::to_string(g.width()) + "x" + std::to_string(g.height()) + "+" +
                               std::to_string(g.x()) + "+" + std::to_string(g.y());
  game_ = std::make_unique<Process>(
      std::vector<std::string>{ARENA_SIM, "--log", player_log().string(), "--geometry", geometry},
      env(), Pipes{.in = true, .out = true});
  const std::string answer = game("window");
  // The reply is "ok " and the window's number; anything shorter than four characters, such as the
  // empty string game() returns on failure, carries no number.
  if (answer.size() < 4) return false;
  game_window_ = xcb_window_t(std::stoul(answer.substr(3)));
  return wait_until([&] { return probe_->viewable(game_window_); }, 30s);
}

std::string World::game(const std::string& command) {
  if (!game_ || !game_->send(command)) return {};
  const auto end = game_->wait_out("\n", 20s, game_read_);
  if (!end) return {};
  const std::string out = game_->out();
  // game_read_ marks how much output earlier replies used up. If it is 12 and "ok\n" arrives, the
  // end is 15, the line is the 2 characters from 12, and the next reply is looked for from 15.
  const std::string line = out.substr(game_read_, *end - 1 - game_read_);
  game_read_ = *end;
  return line;
}

Process* World::start_program(const std::string& binary, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& extra) {
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), args.begin(), args.end());
  auto environment = env();
  // Assignment lets the caller's values win over env(), as with a PELLWYN_API_BASE of its own.
  for (const auto& [k, v] : extra) environment[k] = v;
  // The new Process is made before the old one is released, so a caller that wants one program at
  // a time calls stop_program first. The pointer returned stays owned by the World.
  program_ = std::make_unique<Process>(argv, environment);
  return program_.get();
}

std::optional<int> World::stop_program(std::chrono::milliseconds limit) {
  if (!program_) return std::nullopt;
  // program_ is kept after the stop, so its error output can still be read.
  return program_->stop(SIGTERM, limit);
}

bool World::xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  Process p(argv, env());
  // Signal 0 only waits for xdotool to finish, so its input has been sent when this returns true.
  return p.stop(0, 30s) == 0;
}

}  // namespace pellwyn::e2e
