#!/usr/bin/python3
"""The user's browser for the end-to-end run against the real service.

The program opens its sign-in address through xdg-open; the run puts this script there instead.
It opens the address in headless Chromium, fills in the account's e-mail and password on the
service's page, submits, and follows the redirect to the program's loopback listener, keeping a
PNG of the form and of the listener's answer.

usage: browser_sign_in.py URL   (PELLWYN_E2E_EMAIL, PELLWYN_E2E_PASSWORD, PELLWYN_E2E_SHOTS)
"""
import os
import shutil
import sys
from urllib.parse import urlsplit

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as DriverService
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

WAIT = 60  # seconds; generous for a loaded two-core machine
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"


def main():
    url = sys.argv[1]
    email, password = os.environ["PELLWYN_E2E_EMAIL"], os.environ["PELLWYN_E2E_PASSWORD"]
    shots = os.environ.get("PELLWYN_E2E_SHOTS", "")
    # The run sends every address but the loopback to a closed proxy; the driver and the browser
    # only ever talk to the loopback.
    for name in ("http_proxy", "https_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"):
        os.environ.pop(name, None)
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                 "--window-size=820,900", "--no-first-run", "--disable-extensions",
                 "--no-proxy-server"):
        options.add_argument(flag)
    browser = webdriver.Chrome(service=DriverService(DRIVER), options=options)
    browser.set_page_load_timeout(WAIT)
    wait = WebDriverWait(browser, WAIT)
    try:
        print("opening", url.split("?")[0], flush=True)
        browser.get(url)
        wait.until(expected_conditions.presence_of_element_located((By.ID, "email")))
        if shots:
            browser.save_screenshot(os.path.join(shots, "e2e_service_browser_form.png"))
        browser.find_element(By.ID, "email").send_keys(email)
        browser.find_element(By.ID, "password").send_keys(password)
        browser.find_element(By.ID, "submit").click()
        wait.until(lambda b: urlsplit(b.current_url).path == "/callback"
                   and "signed in" in b.find_element(By.TAG_NAME, "body").text)
        print("the listener answered:", browser.find_element(By.TAG_NAME, "body").text, flush=True)
        if shots:
            browser.save_screenshot(os.path.join(shots, "e2e_service_browser_callback.png"))
    finally:
        browser.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
