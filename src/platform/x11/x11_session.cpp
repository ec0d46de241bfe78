/*
 * Opens or borrows the X connection and gathers what the backend needs from it: root window, atoms
 * and extension flags. session() chooses the source by the kind of application and builds the
 * Session on first use. The constructor asks the server everything in one batch, and the fields do
 * not change afterwards, which lets threads share the object. Later calls only read properties and
 * the selection owner, and the two parsers turn raw replies into strings. Failures show up as
 * null, zero or empty values.
 */
#include "platform/x11/x11_session.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <QGuiApplication>
#include <cstring>

#include "core/logging.h"

namespace pellwyn::platform::x11 {

namespace {

xcb_atom_t intern_reply(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
  Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookie, nullptr));
  // XCB_ATOM_NONE is 0, so a failed lookup leaves an atom that the property helpers recognise and
  // skip.
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

int default_screen() {
  int screen = 0;
  char* host = nullptr;
  int display = 0;
  // The function returns 0 on failure, contrary to the usual habit. For a display of ":0.1" it
  // sets screen to 1. Qt's connection does not carry this number, hence the parsing.
  if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) screen = 0;
  std::free(host);
  return screen;
}

std::unique_ptr<Session> open_own() {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  // xcb_connect hands back an object even when it fails, with an error state inside, and that
  // object still has to be released.
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return nullptr;
  }
  return std::make_unique<Session>(c, screen, true);
}

std::unique_ptr<Session> open_qt() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return nullptr;
  // Not owned: Qt closes its own connection, and is_qt() is derived from this same flag.
  return std::make_unique<Session>(x11->connection(), default_screen(), false);
}

}  // namespace

Session::Session(xcb_connection_t* connection, int screen, bool owned)
    : c_(connection), owned_(owned) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  // Screens are a list to be stepped through. If the number is past the last one, rem reaches 0
  // and root_ stays XCB_WINDOW_NONE.
  for (int i = 0; it.rem && i < screen; ++i) xcb_screen_next(&it);
  if (it.rem) root_ = it.data->root;

  const std::string compositing = "_NET_WM_CM_S" + std::to_string(screen);
  // The two arrays are matched by position, so a new atom must go to the same place in both. The
  // first name depends on the screen: screen 0 gives _NET_WM_CM_S0. The string compositing has to
  // outlive the pointer taken from it.
  const char* names[] = {compositing.c_str(),    "_NET_CLIENT_LIST_STACKING",
                         "_NET_CLIENT_LIST",     "_NET_ACTIVE_WINDOW",
                         "_NET_WM_NAME",         "_NET_WM_STATE",
                         "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                         "_NET_WM_PID",          "_NET_SUPPORTING_WM_CHECK",
                         "UTF8_STRING",          "WM_STATE"};
  xcb_atom_t* targets[] = {&atoms_.net_wm_cm_s,         &atoms_.net_client_list_stacking,
                           &atoms_.net_client_list,     &atoms_.net_active_window,
                           &atoms_.net_wm_name,         &atoms_.net_wm_state,
                           &atoms_.net_wm_state_hidden, &atoms_.net_wm_state_fullscreen,
                           &atoms_.net_wm_pid,          &atoms_.net_supporting_wm_check,
                           &atoms_.utf8_string,         &atoms_.wm_state};
  constexpr size_t n = sizeof(names) / sizeof(names[0]);
  xcb_intern_atom_cookie_t cookies[n];
  for (size_t i = 0; i < n; ++i)
    cookies[i] = xcb_intern_atom(c_, 0, uint16_t(std::strlen(names[i])), names[i]);

  // Sent before any atom reply is read, so the 12 atom answers and these two overlap.
  const auto composite_cookie = xcb_composite_query_version(c_, 0, 4);
  const auto shm_cookie = xcb_shm_query_version(c_);
  for (size_t i = 0; i < n; ++i) *targets[i] = intern_reply(c_, cookies[i]);

  // A missing extension answers with an error, which the reply call discards.
  Reply<xcb_composite_query_version_reply_t> comp(
      xcb_composite_query_version_reply(c_, composite_cookie, nullptr));
  // Accepts 0.2 and later: 0.1 fails both tests, 0.4 passes the second and 1.0 the first.
  composite_ = comp && (comp->major_version > 0 || comp->minor_version >= 2);
  Reply<xcb_shm_query_version_reply_t> shm(xcb_shm_query_version_reply(c_, shm_cookie, nullptr));
  shm_ = bool(shm);
  if (!composite_)
    qCWarning(logging::platform()) << "the X server has no Composite extension: the game is "
                                      "read from the screen, overlay windows included";
}

Session::~Session() {
  if (owned_) xcb_disconnect(c_);
}

bool Session::compositing_manager() const {
  if (atoms_.net_wm_cm_s == XCB_ATOM_NONE) return false;
  Reply<xcb_get_selection_owner_reply_t> r(
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_.net_wm_cm_s), nullptr));
  return r && r->owner != XCB_WINDOW_NONE;
}

std::vector<std::uint32_t> Session::cardinals(xcb_window_t window, xcb_atom_t property) const {
  if (property == XCB_ATOM_NONE) return {};
  // Reads at most 65536 four-byte values from the start of the property; a longer list is cut.
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, window, property, XCB_ATOM_ANY, 0, 1u << 16), nullptr));
  // An absent property has format 0, and an 8-bit text would be misread as numbers, so both give
  // an empty list.
  if (!r || r->format != 32) return {};
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
  const int count = xcb_get_property_value_length(r.get()) / 4;
  return std::vector<std::uint32_t>(data, data + count);
}

std::uint32_t Session::window_property(xcb_window_t window, xcb_atom_t property) const {
  const auto values = cardinals(window, property);
  // 0 equals XCB_WINDOW_NONE, so callers reading a window id can test for that alone.
  return values.empty() ? 0 : values.front();
}

Session* session() {
  const auto* app = QCoreApplication::instance();
  // Judged anew at each call: with no application object yet, or a plain QCoreApplication, the own
  // connection is used.
  if (app && qobject_cast<const QGuiApplication*>(app)) {
    if (QGuiApplication::platformName() != u"xcb") return nullptr;
    // A function static is built once even if two threads arrive together. A failed attempt is
    // kept as well, so later calls return null without trying again.
    static const std::unique_ptr<Session> qt = open_qt();
    return qt.get();
  }
  // Without a GUI application (command-line diagnostics) a connection of our own will do.
  static const std::unique_ptr<Session> own = open_own();
  return own.get();
}

std::string property_text(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->format != 8) return {};
  const char* data = static_cast<const char*>(xcb_get_property_value(reply));
  const int length = xcb_get_property_value_length(reply);
  // The value has no guaranteed terminator, so the length from the reply sets its end.
  std::string raw(data, size_t(length));
  while (!raw.empty() && raw.back() == '\0') raw.pop_back();
  if (reply->type == XCB_ATOM_STRING) {
    // Latin-1: every byte above 0x7f becomes two bytes of UTF-8.
    std::string utf8;
    // Unsigned is essential: with a signed char, bytes from 0x80 up would be negative and pass as
    // ASCII. The letter é, 0xE9, becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
    for (unsigned char ch : raw) {
      if (ch < 0x80) {
        utf8 += char(ch);
      } else {
        utf8 += char(0xC0 | (ch >> 6));
        utf8 += char(0x80 | (ch & 0x3F));
      }
    }
    return utf8;
  }
  // Text of a type other than STRING is passed on byte for byte.
  return raw;
}

WmClass parse_wm_class(const xcb_get_property_reply_t* reply) {
  WmClass out;
  if (!reply || reply->format != 8) return out;
  const char* data = static_cast<const char*>(xcb_get_property_value(reply));
  const std::string raw(data, size_t(xcb_get_property_value_length(reply)));
  // The value holds two strings, each closed by a NUL. For "xterm\0XTerm\0" the first NUL is at 5,
  // so the instance is "xterm" and the class is what starts at 6, less its trailing NUL. With no
  // NUL at all, the whole text is the instance and the class stays empty.
  const size_t nul = raw.find('\0');
  out.instance = raw.substr(0, nul);
  if (nul != std::string::npos) {
    out.klass = raw.substr(nul + 1);
    while (!out.klass.empty() && out.klass.back() == '\0') out.klass.pop_back();
  }
  return out;
}

}  // namespace pellwyn::platform::x11
