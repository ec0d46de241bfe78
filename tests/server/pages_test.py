#!/usr/bin/python3
"""The service's browser pages in a real browser (headless Chromium through chromedriver).

Starts a real pellwyn-service on a free loopback port with a temporary data folder, plays the
desktop program's loopback listener itself, and walks the pages a person meets: creating an
account and signing in (the token and the state must reach the listener), a wrong password, a
redirect address that is refused, the password-help page, and a reset link made by the service's
own command. A PNG of every page state goes to the artifacts folder.

usage: pages_test.py SERVICE_BINARY ARTIFACTS_DIR [TOKEN_PREFIX]
Exits 77 (ctest's "skipped") when Chromium, its driver or Selenium is missing.
"""
import html
import http.server
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

SKIP = 77
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
WAIT = 30  # seconds; generous for a loaded two-core machine

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service as DriverService
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError as e:  # pragma: no cover - depends on the machine
    webdriver = None
    SELENIUM_MISSING = str(e)

SERVICE, ARTIFACTS, PREFIX = None, None, "pwa_"


class Listener:
    """The desktop program's side of the redirect: records every callback that arrives."""

    def __init__(self):
        self.calls = queue.Queue()
        calls = self.calls

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                if url.path != "/callback":  # the browser's icon request, like the program's
                    self.send_error(404)
                    return
                query = urllib.parse.parse_qs(url.query)
                calls.put((url.path, query))
                # What arrived, for the screenshot: the state whole, the token cut to its prefix.
                shown = "state %r, token %s…" % (query.get("state", [""])[0],
                                                    query.get("token", [""])[0][:6])
                body = ("<!doctype html><meta charset='utf-8'><title>Pellwyn</title>"
                        "<p id='listener'>The test's listener received the callback: %s</p>"
                        % html.escape(shown)).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def redirect_uri(self):
        return "http://127.0.0.1:%d/callback" % self.port

    def next_call(self):
        return self.calls.get(timeout=WAIT)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def start_service(data):
    process = subprocess.Popen(
        [SERVICE, "--listen", "127.0.0.1:0", "--data", data, "--quiet", "--offline"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # The service prints "listening on HOST:PORT" once it accepts connections.
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(l) for l in process.stdout], daemon=True).start()
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        try:
            line = lines.get(timeout=1)
        except queue.Empty:
            if process.poll() is not None:
                raise RuntimeError("pellwyn-service exited: " + process.stderr.read())
            continue
        if line.startswith("listening on "):
            return process, int(line.rsplit(":", 1)[1])
    process.kill()
    raise RuntimeError("pellwyn-service did not say where it listens")


def http_status(url, data=None, headers=None):
    request = urllib.request.Request(url, data=data, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=WAIT) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = tempfile.mkdtemp(prefix="pellwyn-pages-")
        cls.service, cls.port = start_service(cls.data)
        cls.base = "http://127.0.0.1:%d" % cls.port
        cls.listener = Listener()
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                     "--window-size=820,900", "--no-first-run", "--disable-extensions"):
            options.add_argument(flag)
        cls.browser = webdriver.Chrome(service=DriverService(DRIVER), options=options)
        cls.browser.set_page_load_timeout(WAIT)
        os.makedirs(ARTIFACTS, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.listener.close()
        cls.service.terminate()
        cls.service.wait(timeout=WAIT)
        shutil.rmtree(cls.data, ignore_errors=True)

    def shot(self, name):
        self.browser.save_screenshot(os.path.join(ARTIFACTS, "service-page-%s.png" % name))

    def element(self, element_id):
        return WebDriverWait(self.browser, WAIT).until(
            expected_conditions.presence_of_element_located((By.ID, element_id)))

    def sign_in_url(self, state, path="/auth/desktop", redirect=None, extra=""):
        query = urllib.parse.urlencode(
            {"redirect_uri": redirect or self.listener.redirect_uri, "state": state})
        return self.base + path + "?" + query + extra

    def submit(self, email, password):
        self.element("email").clear()
        self.element("email").send_keys(email)
        self.element("password").send_keys(password)
        self.element("submit").click()

    def expect_callback(self, state):
        path, query = self.listener.next_call()
        self.assertEqual(path, "/callback")
        self.assertEqual(query.get("state"), [state], "the state comes back unchanged")
        token = query.get("token", [""])[0]
        self.assertTrue(token.startswith(PREFIX), token)
        WebDriverWait(self.browser, WAIT).until(lambda b: b.current_url.startswith(
            self.listener.redirect_uri))
        self.element("listener")
        return token

    def account(self, token):
        return http_status(self.base + "/api/me", headers={"Authorization": "Bearer " + token})

    def test_1_create_account_then_sign_in_hands_token_and_state_to_the_listener(self):
        state = "st-Az09_~.-%&+= é"  # characters that need encoding on the way back
        self.browser.get(self.sign_in_url(state))
        self.element("submit")
        self.shot("1-sign-in")
        self.element("create-account").click()
        self.element("submit")
        self.assertIn("/auth/desktop/register", self.browser.current_url)
        self.shot("2-create-account")
        self.submit("Page.User@Example.org", "correct horse")
        token = self.expect_callback(state)
        self.shot("3-created-and-returned")
        self.assertEqual(self.account(token)[0], 200)

        state = "second-sign-in"
        self.browser.get(self.sign_in_url(state))
        self.submit("page.user@example.org", "correct horse")
        token = self.expect_callback(state)
        self.shot("4-signed-in-and-returned")
        status, body = self.account(token)
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)["email"], "page.user@example.org")

    def test_2_wrong_password_stays_on_the_form_and_sends_nothing(self):
        http_status(self.base + "/api/auth/register",
                    json.dumps({"email": "wrong@example.org", "password": "right password"}).encode(),
                    {"Content-Type": "application/json"})
        self.browser.get(self.sign_in_url("wrong-pw"))
        self.submit("wrong@example.org", "not the password")
        self.assertEqual(self.element("error").text, "Incorrect e-mail or password.")
        self.assertEqual(self.element("email").get_attribute("value"), "wrong@example.org")
        self.shot("5-wrong-password")
        self.assertTrue(self.listener.calls.empty(), "no callback for a failed sign-in")

    def test_3_redirect_elsewhere_is_refused_with_a_reason(self):
        for where in ("https://attacker.example/callback", "http://127.0.0.1.attacker.example:80/callback",
                      "http://127.0.0.1:5000/elsewhere"):
            self.browser.get(self.sign_in_url("x", redirect=where))
            self.assertIn("only to the Pellwyn program on this computer", self.element("refused").text)
            self.assertEqual(self.browser.find_elements(By.ID, "submit"), [], where)
            self.assertEqual(http_status(self.sign_in_url("x", redirect=where))[0], 400)
        self.shot("6-redirect-refused")

    def test_4_google_without_configuration_says_so(self):
        self.browser.get(self.sign_in_url("g", extra="&provider=google"))
        self.assertIn("Google sign-in is not set up on this server", self.element("google").text)
        self.element("submit")
        self.shot("7-google-not-set-up")

    def test_5_password_help_and_a_reset_link_from_the_command_line(self):
        self.browser.get(self.base + "/login")
        self.assertIn("reset", self.element("reset-help").text)
        self.shot("8-forgot-password")

        http_status(self.base + "/api/auth/register",
                    json.dumps({"email": "reset@example.org", "password": "old password"}).encode(),
                    {"Content-Type": "application/json"})
        made = subprocess.run(
            [SERVICE, "reset-password", "reset@example.org", "--data", self.data,
             "--public-url", self.base], capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(made.returncode, 0, made.stderr)
        link = made.stdout.split()[0]
        self.assertTrue(link.startswith(self.base + "/reset?token="), made.stdout)
        self.browser.get(link)
        self.element("password")
        self.shot("9-reset-form")
        self.element("password").send_keys("new password")
        self.element("submit").click()
        self.assertIn("new password is set", self.element("done").text)
        self.shot("10-reset-done")
        login = lambda pw: http_status(
            self.base + "/api/auth/login",
            json.dumps({"email": "reset@example.org", "password": pw}).encode(),
            {"Content-Type": "application/json"})[0]
        self.assertEqual(login("new password"), 200)
        self.assertEqual(login("old password"), 401)
        self.browser.get(link)
        self.assertIn("expired or was already used", self.element("expired").text)
        self.shot("11-reset-link-used")


def main():
    global SERVICE, ARTIFACTS, PREFIX
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    SERVICE, ARTIFACTS = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 3:
        PREFIX = sys.argv[3]
    missing = [p for p in (CHROMIUM, DRIVER) if not os.access(p, os.X_OK)]
    if webdriver is None:
        missing.append("python3-selenium (" + SELENIUM_MISSING + ")")
    if missing:
        print("skipped: no " + ", ".join(missing) + " (scripts/deps installs chromium, "
              "chromium-driver and python3-selenium)")
        return SKIP
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
