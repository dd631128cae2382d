#!/usr/bin/env python3
"""The remote page in headless Chromium through Selenium, keyboard only.

Usage: remote_page.py URL SCREENSHOT_DIR WORK_DIR   (the key comes in REMOTE_KEY)

Logs in, plays the Rotaplay cart with F5, pauses with F9 and resumes, stops with F12,
checking the page's state and its live region after each; runs axe-core (installed from
npm into WORK_DIR at run time) and fails on any violation; takes screenshots at a phone's
and a desktop's width. Exits non-zero on the first failure.
"""
import json
import os
import shutil
import subprocess
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

url, shots, work = sys.argv[1], sys.argv[2], sys.argv[3]
key = os.environ["REMOTE_KEY"]


def axe_source():
    folder = os.path.join(work, "axe")
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["npm", "install", "--silent", "--no-audit", "--no-fund", "--prefix", folder,
                    "axe-core@4"], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "node_modules", "axe-core", "axe.min.js")) as f:
        return f.read()


options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--window-size=1280,900",
             "--user-data-dir=" + os.path.join(work, "chromium-profile")):
    options.add_argument(flag)
if os.geteuid() == 0:
    options.add_argument("--no-sandbox")
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
wait = WebDriverWait(driver, 15)


def text(element_id):
    return driver.find_element(By.ID, element_id).text


def keys(*sequence):
    ActionChains(driver).send_keys(*sequence).perform()


def state_is(name):
    wait.until(lambda d: text("state") == name, message="state never became " + name)


def said():
    return [p.text for p in driver.find_elements(By.CSS_SELECTOR, "#announcements p")]


try:
    driver.get(url)
    wait.until(lambda d: d.find_element(By.ID, "key").is_displayed())
    # The key field has the focus; typing and Enter log in.
    assert driver.switch_to.active_element.get_attribute("id") == "key"
    keys(key, Keys.ENTER)
    wait.until(lambda d: d.find_element(By.ID, "cockpit").is_displayed())
    wait.until(lambda d: text("connection") == "Connected to the console")
    assert key not in driver.page_source, "the key is in the page"
    cookies = driver.get_cookies()
    assert cookies and all(c["httpOnly"] and c.get("sameSite") == "Strict" for c in cookies), cookies

    keys(Keys.F5)
    state_is("playing")
    wait.until(lambda d: text("title") == "tone")
    wait.until(lambda d: any("tone" in line for line in said()), message="no on-air announcement")
    keys(Keys.F9)
    state_is("paused")
    keys(Keys.F9)
    state_is("playing")
    # Every control is reached by Tab: the play button of the Rotaplay cart among them.
    reached = set()
    for _ in range(25):
        keys(Keys.TAB)
        reached.add(driver.switch_to.active_element.get_attribute("id"))
    for control in ("play-rotaplay", "play-cart1", "pause", "next-file", "stop", "time-call",
                    "group", "auto-sequence"):
        assert control in reached, control + " is not reached by Tab"
    keys(Keys.F12)
    state_is("idle")
    wait.until(lambda d: any("Stopped" in line or "stopped" in line for line in said()),
               message="no stop announcement: %s" % said())
    print("live region:", json.dumps(said()))

    driver.execute_script(axe_source())
    result = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {resultTypes: ['violations']}).then(r => done(r.violations));")
    if result:
        print(json.dumps([{"id": v["id"], "nodes": [n["html"] for n in v["nodes"]]}
                          for v in result], indent=1))
        raise AssertionError("axe-core found %d violations" % len(result))
    print("axe-core: no violations")

    os.makedirs(shots, exist_ok=True)
    driver.set_window_size(1280, 900)
    driver.execute_script("window.scrollTo(0, 0)")
    driver.save_screenshot(os.path.join(shots, "desktop.png"))
    driver.set_window_size(390, 844)
    driver.execute_script("window.scrollTo(0, 0)")
    driver.save_screenshot(os.path.join(shots, "phone.png"))
    width = driver.execute_script("return document.documentElement.scrollWidth")
    assert width <= 390, "the page is wider than a phone: %d" % width
    print("screenshots in", shots)
finally:
    driver.quit()
    shutil.rmtree(os.path.join(work, "chromium-profile"), ignore_errors=True)
