"""Headless Chromium against a running simulation's server: the index page
is shown, and a click on one of its links (a mouse press and release at the
link's place, through the DevTools protocol on a pipe) runs the command the
link names on the controller. Every wait is bounded; Chromium is kept off
every name lookup, so it reaches nothing but the loopback server."""

import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

import network_common as net

ORVEX = sys.argv[1]
tally = net.Tally()
check = tally.check


class Browser:
    """Chromium driven over --remote-debugging-pipe: commands go to its
    descriptor 3, answers and events come from its descriptor 4, each a JSON
    text ended by a NUL."""

    def __init__(self, profile):
        to_browser, self.commands = os.pipe()
        self.replies, from_browser = os.pipe()

        def descriptors():
            a, b = os.dup(to_browser), os.dup(from_browser)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.log = open(os.path.join(profile, "chromium.log"), "w")
        self.process = subprocess.Popen(
            [
                shutil.which("chromium"),
                "--headless=new",
                "--no-sandbox",
                "--remote-debugging-pipe",
                f"--user-data-dir={profile}",
                "--disable-gpu",
                "--disable-dev-shm-usage",
                "--no-first-run",
                "--no-default-browser-check",
                "--disable-background-networking",
                "--disable-component-update",
                "--disable-sync",
                "--disable-extensions",
                # Every host name but the loopback address fails to resolve, so
                # the server is all it reaches.
                "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                "--window-size=800,600",
                "about:blank",
            ],
            preexec_fn=descriptors,
            close_fds=False,
            stdin=subprocess.DEVNULL,
            stdout=self.log,
            stderr=self.log,
        )
        os.close(to_browser)
        os.close(from_browser)
        self.buffer = b""
        self.events = []
        self.next_id = 0
        self.session = None

    def close(self):
        """Asks Chromium to quit, so its helper processes go with it; kills it
        when it does not within a few seconds."""
        self.session = None
        try:
            self.call("Browser.close", seconds=5)
        except (TimeoutError, EOFError, RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)
        os.close(self.commands)
        os.close(self.replies)
        self.log.close()

    def _message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.time()
            if left <= 0:
                raise TimeoutError("no message from chromium")
            ready, _, _ = select.select([self.replies], [], [], left)
            if ready:
                data = os.read(self.replies, 65536)
                if not data:
                    raise EOFError("chromium closed its pipe")
                self.buffer += data
        text, _, self.buffer = self.buffer.partition(b"\0")
        return json.loads(text)

    def call(self, method, seconds=15, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        deadline = time.time() + seconds
        while True:
            reply = self._message(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]
            self.events.append(reply)

    def wait_event(self, method, seconds=15):
        deadline = time.time() + seconds
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    return self.events.pop(i)
            self.events.append(self._message(deadline))

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result["result"].get("value")

    def open_page(self):
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.call("Page.enable")

    def wait_loaded(self, url, seconds=15):
        """Waits for a page load that ends at `url` (an earlier page's late
        load event does not count)."""
        deadline = time.time() + seconds
        while True:
            self.wait_event("Page.loadEventFired", max(0.0, deadline - time.time()))
            if self.evaluate("location.href") == url:
                return

    def load(self, url):
        self.events.clear()
        self.call("Page.navigate", url=url)
        self.wait_loaded(url)

    def click(self, element_id):
        """A left click at the middle of the element, as a person's mouse makes it."""
        element = f"document.getElementById({json.dumps(element_id)})"
        x, y = self.evaluate(
            f"(() => {{ const r = {element}.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; }})()"
        )
        target = self.evaluate(f"{element}.href")
        self.events.clear()
        self.call("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y)
        self.call("Input.dispatchMouseEvent", type="mousePressed", x=x, y=y, button="left", clickCount=1)
        self.call("Input.dispatchMouseEvent", type="mouseReleased", x=x, y=y, button="left", clickCount=1)
        self.wait_loaded(target)


def main():
    if net.missing_tool("chromium"):
        return 1
    with tempfile.TemporaryDirectory() as workdir:
        net.copy_fixtures(workdir, "server.tz", "index.html")
        port, process = net.serve(tally, ORVEX, workdir)
        profile = os.path.join(workdir, "profile")
        os.mkdir(profile)
        browser = Browser(profile)
        try:
            browser.open_page()
            browser.load(f"http://127.0.0.1:{port}/")
            check("index page shown", browser.evaluate("document.title") == "orvex index")
            check(
                "index page body",
                browser.evaluate("document.getElementById('title').textContent") == "orvex index page",
            )
            browser.click("speed")
            check(
                "the click followed the link",
                browser.evaluate("location.pathname") == "/setSpeed_7_slow",
                str(browser.evaluate("location.href")),
            )
            # The command answers nothing, so the index page comes back.
            check("index page after the command", browser.evaluate("document.title") == "orvex index")
            browser.load(f"http://127.0.0.1:{port}/answer")
            check("a command's text shown", browser.evaluate("document.body.innerText") == "42")
        except (TimeoutError, EOFError, RuntimeError) as error:
            check("chromium answers", False, repr(error))
            with open(os.path.join(profile, "chromium.log")) as log:
                print(log.read()[-2000:])
        finally:
            browser.close()
        net.curl(port, "/stop")
        out = net.finish(tally, process)
        check("the clicked link ran the command", "setSpeed called with 7 and slow" in out, out[-500:])
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
