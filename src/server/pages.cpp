// The pages the desktop program opens in the browser: the sign-in (and account creation) that
// hands a token back to the program's loopback listener, how a password is reset, and the reset
// form a one-time link leads to.
#include "server/html.h"
#include "server/service.h"

namespace pellwyn::server {

namespace {

// The desktop program's state is a short random text; a long one is not from it.
constexpr std::size_t MAX_STATE = 512;

// Builds one hidden input. The value is escaped because it can come straight from the request; the
// name is not, so callers pass only fixed literals.
std::string hidden(std::string_view name, std::string_view value) {
  return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + html_escape(value) +
         "\">";
}

// Shared by the two GET pages and by a failed POST, which shows the form again. The redirect and
// state travel as hidden fields because desktop_submit reads them from the form body, not from the
// address. The action goes into the markup unescaped, so it must be a fixed path; redirect, state,
// email and error are escaped.
std::string sign_in_form(const std::string& action, const std::string& redirect,
                         const std::string& state, const std::string& email,
                         const std::string& error, bool create) {
  std::string b;
  if (!error.empty()) b += "<p class=\"error\" id=\"error\">" + html_escape(error) + "</p>";
  b += "<form method=\"post\" action=\"" + action + "\">";
  b += hidden("redirect_uri", redirect) + hidden("state", state);
  b += "<label>E-mail<input type=\"email\" name=\"email\" id=\"email\" autocomplete=\"username\" "
       "required value=\"" +
       html_escape(email) + "\"></label>";
  b += std::string(
           "<label>Password<input type=\"password\" name=\"password\" id=\"password\" "
           "required minlength=\"8\" autocomplete=\"") +
       (create ? "new-password" : "current-password") + "\"></label>";
  b += std::string("<button type=\"submit\" id=\"submit\">") +
       (create ? "Create account" : "Sign in") + "</button></form>";
  // Two encodings, in this order: percent_encode keeps an "&" inside the state from starting a new
  // parameter, then html_escape makes the whole query fit for an href attribute. With state "a&b"
  // the link ends in "&state=a%26b" before html_escape runs. Carrying both values lets the user
  // switch between signing in and creating an account without losing the way back to the program.
  const std::string query = "?redirect_uri=" + percent_encode(redirect) +
                            (state.empty() ? "" : "&state=" + percent_encode(state));
  if (create) {
    b += "<p>Already have an account? <a id=\"sign-in\" href=\"/auth/desktop" + html_escape(query) +
         "\">Sign in</a></p>";
  } else {
    b += "<p>New to Pellwyn? <a id=\"create-account\" href=\"/auth/desktop/register" +
         html_escape(query) + "\">Create an account</a></p>";
    b += "<p><a href=\"/login\">Forgot password?</a></p>";
  }
  return b;
}

// The refused target is neither followed nor shown: the answer is fixed text with status 400 and
// no Location header.
Response refused_redirect() {
  return html_response(
      400, page("This sign-in link cannot be used",
                "<p id=\"refused\">Pellwyn hands your sign-in only to the Pellwyn program on this "
                "computer, and this link asks to send it somewhere else. Start the sign-in again "
                "from the Pellwyn window.</p>"));
}

Response refused_state() {
  return html_response(400, page("This sign-in link cannot be used",
                                 "<p id=\"refused\">The link carries a damaged sign-in code. "
                                 "Start the sign-in again from the Pellwyn window.</p>"));
}

// Where the browser goes with the token: the program's listener, with its state unchanged.
std::string callback_location(const std::string& redirect, const std::string& token,
                              const std::string& state) {
  // The token opens the query with "?", so the redirect must not bring a query of its own. Both
  // values are percent-encoded, which lets the listener read back a state containing "&" or "="
  // exactly as it was sent.
  std::string to = redirect + "?token=" + percent_encode(token);
  if (!state.empty()) to += "&state=" + percent_encode(state);
  return to;
}

}  // namespace

// The handlers capture this, so the Service must outlive the router's use of them. The POST
// routes, which pass a submitted password on to accounts_, are marked Runs::Hashing; the GET
// routes handle no password and are left unmarked.
void Service::add_page_routes(Router& r) {
  r.add("GET", "/auth/desktop", [this](const Request& q) { return desktop_page(q); });
  r.add(
      "POST", "/auth/desktop", [this](const Request& q) { return desktop_submit(q, false); },
      Runs::Hashing);
  r.add("GET", "/auth/desktop/register", [this](const Request& q) { return register_page(q); });
  r.add(
      "POST", "/auth/desktop/register",
      [this](const Request& q) { return desktop_submit(q, true); }, Runs::Hashing);
  r.add("GET", "/login", [this](const Request& q) { return login_help(q); });
  r.add("GET", "/reset", [this](const Request& q) { return reset_page(q); });
  r.add(
      "POST", "/reset", [this](const Request& q) { return reset_submit(q); }, Runs::Hashing);
}

Response Service::desktop_page(const Request& req) {
  const std::string redirect = req.param("redirect_uri"), state = req.param("state");
  // The redirect is checked before any form is shown, so nobody types a password into a page that
  // could not hand its result back.
  if (!is_desktop_callback(redirect)) return refused_redirect();
  if (state.size() > MAX_STATE) return refused_state();
  std::string body;
  // This parameter changes only the note above the form; the e-mail and password fields follow in
  // either case.
  if (req.param("provider") == "google") {
    body += config_.google_configured
                ? "<p id=\"google\">Google sign-in is being set up on this server; until then, "
                  "sign in with your e-mail and password.</p>"
                : "<p id=\"google\">Google sign-in is not set up on this server. Sign in with "
                  "your e-mail and password instead.</p>";
  }
  body += sign_in_form("/auth/desktop", redirect, state, "", "", false);
  return html_response(200, page("Sign in", body));
}

Response Service::register_page(const Request& req) {
  const std::string redirect = req.param("redirect_uri"), state = req.param("state");
  if (!is_desktop_callback(redirect)) return refused_redirect();
  if (state.size() > MAX_STATE) return refused_state();
  return html_response(200, page("Create an account", sign_in_form("/auth/desktop/register",
                                                                   redirect, state, "", "", true)));
}

// Handles both forms; create selects the account call, the form's action and the heading. Checks
// run from the cheapest to the password work, and only a 200 from accounts_ leads to the redirect.
Response Service::desktop_submit(const Request& req, bool create) {
  const auto form = parse_form(req.body);
  // A missing field reads as an empty string, so it meets the same checks as one left blank.
  const auto field = [&](const char* key) {
    const auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
  };
  const std::string redirect = field("redirect_uri"), state = field("state"),
                    email = field("email"), password = field("password");
  // The hidden fields come back from the browser and may differ from what the GET page checked, so
  // both tests are repeated before the redirect is used.
  if (!is_desktop_callback(redirect)) return refused_redirect();
  if (state.size() > MAX_STATE) return refused_state();
  const std::string action = create ? "/auth/desktop/register" : "/auth/desktop";
  const std::string heading = create ? "Create an account" : "Sign in";
  // Shows the same form with the error and the typed e-mail filled in. The password is not sent
  // back and has to be typed again.
  const auto again = [&](int status, const std::string& error) {
    return html_response(
        status, page(heading, sign_in_form(action, redirect, state, email, error, create)));
  };
  // Comes before attempt_allowed, so a half-filled form never reaches the attempt check.
  if (email.empty() || password.empty()) return again(400, "Enter your e-mail and password.");
  // Must stay ahead of the accounts_ call: a refused attempt then costs no password work, for new
  // accounts as well as sign-ins.
  if (!attempt_allowed(req, email))
    return again(429, "Too many sign-in attempts. Wait a few minutes and try again.");
  const SignIn s =
      create ? accounts_.register_account(email, password) : accounts_.login(email, password);
  if (s.status != 200) return again(s.status, s.message);
  // A 303 makes the browser fetch the Location with GET, so the posted password is not sent on to
  // the program's listener.
  Response r = html_response(303, page("Signed in", "<p>Returning you to Pellwyn…</p>"));
  r.headers.emplace_back("Location", callback_location(redirect, s.token, state));
  return r;
}

Response Service::login_help(const Request&) {
  return html_response(
      200, page("Forgot your password?",
                "<p id=\"reset-help\">Passwords are reset by the people who run this Pellwyn "
                "service. Ask them to send you a reset link: it works once, for one hour, and "
                "leads to a page where you choose a new password.</p>"
                "<p>Then sign in again from the Pellwyn window with your new password.</p>"));
}

Response Service::reset_page(const Request& req) {
  const std::string token = req.param("token");
  // Tells the user about a dead link before a new password is typed. It only chooses the page:
  // reset_submit hands the token to finish_reset, whose status decides the outcome.
  if (!accounts_.reset_valid(token))
    return html_response(400, page("Reset link expired",
                                   "<p id=\"expired\">This reset link has expired or was already "
                                   "used. Ask for a new one.</p>"));
  return html_response(
      200, page("Choose a new password",
                "<form method=\"post\" action=\"/reset\">" + hidden("token", token) +
                    "<label>New password<input type=\"password\" name=\"password\" "
                    "id=\"password\" required minlength=\"8\" autocomplete=\"new-password\">"
                    "</label><button type=\"submit\" id=\"submit\">Set password</button></form>"));
}

Response Service::reset_submit(const Request& req) {
  const auto form = parse_form(req.body);
  // A missing token or password becomes empty and is left for finish_reset to judge.
  const auto token = form.count("token") ? form.at("token") : std::string();
  const auto password = form.count("password") ? form.at("password") : std::string();
  const SignIn s = accounts_.finish_reset(token, password);
  if (s.status != 200)
    return html_response(
        s.status, page("Password not changed",
                       "<p class=\"error\" id=\"error\">" + html_escape(s.message) + "</p>"));
  // No token is issued here, so the user still has to sign in through the desktop form.
  return html_response(200, page("Password changed",
                                 "<p id=\"done\">Your new password is set. Sign in again from the "
                                 "Pellwyn window.</p>"));
}

}  // namespace pellwyn::server
