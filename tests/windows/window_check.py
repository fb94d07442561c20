#!/usr/bin/env python3
"""Runs dorumi.exe under Wine, on the X display in DISPLAY, and checks what it does.

Usage: window_check.py SCENARIO WINE BIN_FOLDER SOURCE_FOLDER OUT_FOLDER
  SCENARIO       stand-in:        beside the stand-in web view, which plays a page through the shell
                 shipped:         the shipped folder as it is, with the stand-in web view of a first
                                  release's runtime, a recording powercfg.exe in the system folder
                                  and a bcrypt.dll and a uxtheme.dll planted beside the program
                 stand-in-endings: beside it, runs that close the window early or end the page's
                                  processes, each ending on its own
                 high-dpi:        beside it, at 144 and 168 dots per inch
                 runtime-missing: beside the package's real loader, in a prefix without a runtime,
                                  then beside the stand-in web view reporting no runtime
                 no-loader:       with no WebView2Loader.dll beside it
  BIN_FOLDER     build-windows/bin: powercfg.exe, dorumi-fixture-tool.exe, stand-in/, planted/
  SOURCE_FOLDER  the source tree, for the page and the bridge script the shell must hand over
  OUT_FOLDER     build-windows: the shipped folder dist/ is in it, and the task dialog's screenshot
                 goes there

The program runs from a fresh folder of its own, as it would be installed. The window is found
through the X server (Wine draws no frame of its own, and there is no window manager), and closed
as a user would close it: a click into it, then Alt+F4.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from checklist import check, failures

TITLE = "도르미"
ORIGIN = "http://dorumi.localhost"
IDENTIFIER = "com.dorumi.desktop"
CONFIRMATION = "1분 후 모니터가 꺼지도록 설정했습니다"
CLOSE_REFUSED = "Command plugin:window|close not allowed by ACL"
SETUP_FAILED = "Failed to setup app: "
SHIPPED = "dist"
PLANTED = ("bcrypt", "uxtheme")  # bin/planted/NAME.dll leaves planted-NAME-ran beside itself


def wait_for(probe, timeout, interval=0.1):
    """The probe's first true value within the time, or None."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def x(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=20).stdout


class Program:
    """dorumi.exe in a folder of its own, with what the scenario puts beside it."""

    def __init__(self, wine, shipped, extras):
        self.folder = Path(tempfile.mkdtemp(prefix="dorumi-window-"))
        shutil.copy(shipped / "dorumi.exe", self.folder)
        for source in extras:
            shutil.copy(source, self.folder)
        self.wine = wine
        self.process = None

    def start(self, env_changes=None, cwd=None):
        env = dict(os.environ, **(env_changes or {}))
        self.stdout = open(self.folder / "stdout.txt", "wb")
        self.stderr = open(self.folder / "stderr.txt", "wb")
        self.process = subprocess.Popen([self.wine, str(self.folder / "dorumi.exe")], stdin=subprocess.DEVNULL,
                                        stdout=self.stdout, stderr=self.stderr, env=env, cwd=cwd or self.folder)

    def wait(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def error_text(self):
        return (self.folder / "stderr.txt").read_bytes().decode("utf-8", "replace")

    def visible_windows(self):
        """The program's mapped top-level X windows called TITLE (Wine sets _NET_WM_PID to the process)."""
        found = x("xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid), "--name", TITLE)
        return [int(w) for w in found.split()]

    def finish(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for stream in (getattr(self, "stdout", None), getattr(self, "stderr", None)):
            if stream:
                stream.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def geometry(window):
    info = x("xwininfo", "-id", str(window))
    value = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
    return {"x": value("Absolute upper-left X"), "y": value("Absolute upper-left Y"),
            "width": value("Width"), "height": value("Height")}


def screen_size():
    info = x("xwininfo", "-root")
    return (int(re.search(r"Width:\s+(\d+)", info).group(1)), int(re.search(r"Height:\s+(\d+)", info).group(1)))


# Activation first: with no window manager the pointer's click is what makes Wine's window the
# active one, and only the active window takes the keys.
def press_in(window, *keys):
    where = geometry(window)
    x("xdotool", "mousemove", "--sync", str(where["x"] + 10), str(where["y"] + where["height"] - 10), "click", "1")
    time.sleep(0.3)
    x("xdotool", "key", *keys)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


# --- Beside the stand-in ------------------------------------------------------------------------------

def call(cmd, ok, error, args=None, key="run", **extra):
    return {"post": {"cmd": cmd, "callback": ok, "error": error, "args": args or {}}, "key": key, **extra}


# Callback ids of calls that must stay unanswered, with why.
UNANSWERED = {
    21: "a call without the key",
    31: "a set_monitor_timeout with a wrong key",
    41: "a set_monitor_timeout without the key",
    81: "a call with the key from a page of another origin",
}

FOLLOWED = "https://example.com/followed"
OPENED = "https://example.com/opened"
TABS = 6  # from the page's start to its apply button

STEPS = [
    {"navigate": ORIGIN + "/"},
    {"request": ORIGIN + "/"},
    {"request": ORIGIN + "/index.html"},
    {"request": ORIGIN + "/missing"},
    {"request": ORIGIN + "/worker.js", "source": "service_worker"},
    {"request": ORIGIN + "/index.html", "unreadable": True},
    {"request": ORIGIN + "/unanswerable", "response_fails": True},
    {"document_created": "top"},
    {"document_created": "child"},
    call("get_current_timeout", 11, 12),
    {"wait_for_answer": 11},
    call("set_monitor_timeout", 51, 52, {"minutes": 1}),
    {"wait_for_answer": 51},
    call("get_current_timeout", 61, 62),
    {"wait_for_answer": 61},
    call("plugin:window|close", 71, 72),
    {"wait_for_answer": 72},
    # After the change to 1 minute: had either change below run its tool, the state would show it.
    call("get_current_timeout", 21, 22, key="none"),
    call("set_monitor_timeout", 31, 32, {"minutes": 7}, key="wrong"),
    call("set_monitor_timeout", 41, 42, {"minutes": 5}, key="none"),
    call("get_current_timeout", 81, 82, source="https://example.com/"),
    {"navigate": "https://example.com/"},
    {"new_window": "https://example.com/"},
    # Links the user followed: each opens in the browser once its handler has returned.
    {"navigate": FOLLOWED, "user": True},
    {"new_window": OPENED, "user": True},
    # Another program takes the keyboard and gives it back; the user drags the window and back.
    {"focus_elsewhere": True},
    {"focus_back": True},
    {"move_window": [40, 30]},
    {"move_window": [-40, -30]},
    # Time for any late answer to the calls that must stay unanswered.
    {"sleep_ms": 1000},
]


def read_log(path):
    """The stand-in's record so far. It is read while the program runs, so its last line may be
    one still being written: only lines that have their ending count."""
    if not path.exists():
        return []
    *complete, _unfinished = path.read_bytes().split(b"\n")
    return [json.loads(line.decode("utf-8")) for line in complete if line.strip()]


def answers(log):
    """callback id -> the JSON value the shell handed the page, from its ExecuteScript calls."""
    found = {}
    for entry in log:
        if entry["event"] != "ExecuteScript":
            continue
        m = re.fullmatch(r'window\.__SHELL_INTERNALS__\.answer\((\d+), (".*")\);', entry["script"], re.S)
        if m:
            found[int(m.group(1))] = json.loads(json.loads(m.group(2)))
    return found


def events(log, name):
    return [entry for entry in log if entry["event"] == name]


def check_settings(log, oldest=False):
    """The web view's switches the shell turns, each once: all off."""
    for event, what in (("put_IsZoomControlEnabled", "zoom control off"), ("put_AreDevToolsEnabled", "DevTools off")):
        turned = [e["enabled"] for e in events(log, event)]
        check(turned == [False], what, turned)
    pinch = [e["enabled"] for e in events(log, "put_IsPinchZoomEnabled")]
    if oldest:
        check(pinch == [], "pinch zoom left alone by a runtime whose settings have no switch for it", pinch)
    else:
        check(pinch == [False], "pinch zoom off, through the settings' fifth version", pinch)


# The interfaces a runtime of the first release lacks, which the shell asks for and does without:
# the web view's 22nd version (the filter by request source) and the settings' fifth (pinch zoom).
OLDEST_RUNTIME_LACKS = {
    ("ICoreWebView2", "{DB75DFC7-A857-4632-A398-6969DDE26C0A}"),
    ("ICoreWebView2Settings", "{183E7052-1D03-43A0-AB99-98E043B66B39}"),
}


def check_all_played(log, lacking=frozenset()):
    """Every method the shell called and every interface it asked for, the stand-in played: what it
    does not play would otherwise pass unseen."""
    unplayed = [e for e in log if e["event"] == "not_implemented" or
                (e["event"] == "no_interface" and (e["interface"], e["asked"]) not in lacking)]
    check(not unplayed, "the stand-in played every call the shell made", unplayed)


def check_setup(log, source):
    environment = events(log, "CreateCoreWebView2EnvironmentWithOptions")
    if check(len(environment) == 1, "the environment is created once", len(environment)):
        e = environment[0]
        check(e["data_folder"].endswith("\\" + IDENTIFIER), "the data folder is named after the identifier",
              e["data_folder"])
        check(e["data_folder_exists"], "the shell made the data folder before handing it over")
        check(e["browser_folder"] is None and not e["options"], "the installed runtime, with no options")
        check(e["apartment"] == "single-threaded", "COM in a single-threaded apartment", e["apartment"])

    check(len({entry["thread"] for entry in log}) == 1, "every call and every answer on the UI thread")

    filters = [(f["event"], f["uri"], f["context"], f.get("sources")) for f in log
               if f["event"].startswith("AddWebResourceRequestedFilter")]
    check(filters == [("AddWebResourceRequestedFilterWithRequestSourceKinds", ORIGIN + "/*", 0, 0xFFFFFFFF)],
          "one resource filter: the app origin, every kind of request from every source", filters)
    check_settings(log)

    navigations = events(log, "Navigate")
    scripts = events(log, "AddScriptToExecuteOnDocumentCreated")
    check([n["uri"] for n in navigations] == [ORIGIN + "/"], "the web view navigates to the root",
          [n["uri"] for n in navigations])
    if check(len(scripts) == 2, "two page-start scripts", len(scripts)) and navigations:
        # The stand-in takes the second script later than the first, and records when it tells the shell.
        taken = [(c["script"], c["result"]) for c in events(log, "script_completion")
                 if c["seq"] < navigations[0]["seq"]]
        check(taken == [(1, 0), (2, 0)], "the web view has taken both scripts before the page loads", taken)
        check(re.search(r'var KEY = "[0-9a-f]{32}";', scripts[0]["script"]), "the call script comes first, with the run key")
        bridge = (source / "settings" / "bridge.js").read_text(encoding="utf-8")
        check(scripts[1]["script"] == bridge, "then the bridge script, unchanged")


def check_page_area(log, window, size):
    """The one controller's record, once its client area, the web view's bounds and the X window
    are all the page area of `size`; None without a controller."""
    controllers = events(log, "CreateCoreWebView2Controller")
    if not check(len(controllers) == 1, "one web view controller", len(controllers)):
        return None
    c = controllers[0]
    width, height = size
    client = {"left": 0, "top": 0, "right": width, "bottom": height}
    check(c.get("client") == client, f"client area {width} x {height}", c.get("client"))
    bounds = [b["bounds"] for b in events(log, "put_Bounds")]
    check(bounds and all(b == client for b in bounds), f"the web view fills the client area, {width} x {height}",
          bounds)
    where = geometry(window)
    check((where["width"], where["height"]) == size, f"the X window is the client area, {width} x {height}", where)
    check((where["x"], where["y"]) == (c["client_origin"]["x"], c["client_origin"]["y"]),
          "the X window sits where Windows puts the client area", (where, c["client_origin"]))
    return c


def check_window_record(log, window, screen):
    c = check_page_area(log, window, (400, 640))
    if c is None:
        return
    check(c["is_window"] and c["title"] == TITLE, "the web view is made in the window", c.get("title"))
    outer, width, height = c["window"], screen[0], screen[1]
    check(abs(outer["left"] - (width - outer["right"])) <= 1 and abs(outer["top"] - (height - outer["bottom"])) <= 1,
          "the window is centred on the screen", (outer, screen))

    properties = x("xprop", "-id", str(window))
    check("program specified minimum size: 400 by 640" in properties and
          "program specified maximum size: 400 by 640" in properties, "a fixed size: the smallest is the largest")
    # Motif functions: 0x2 resize, 0x10 maximize.
    motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (0x[0-9a-f]+), (0x[0-9a-f]+)", properties)
    check(motif and int(motif.group(1), 16) & 1 and not int(motif.group(2), 16) & 0x12,
          "neither resizing nor maximizing offered", motif and motif.group(0))


def check_page(log, source, paths=("/", "/index.html", "/missing", "/worker.js"), unreadable_step=True,
               unanswerable_step=True):
    page = (source / "frontend" / "index.html").read_bytes()
    requests = events(log, "resource_requested")
    responses = {r["uri"]: r for r in requests if not r.get("unreadable") and not r.get("response_fails")}
    # Past its own key, the lookup falls back to "/index.html", so no app path stays unserved.
    for path in paths:
        r = responses.get(ORIGIN + path, {})
        served = (r.get("filtered"), r.get("status"), r.get("reason"), r.get("headers"))
        check(served == (True, 200, "OK", "Content-Type: text/html"),
              f"{path} ({r.get('source')}): 200, text/html and no other header", served)
        check(bytes.fromhex(r.get("body_hex") or "") == page, f"{path}: the page's bytes")
    unreadable = [(r.get("status"), r.get("body_hex", "")) for r in requests if r.get("unreadable")]
    if unreadable_step:
        check(unreadable == [(500, "")], "a request that cannot be read: 500, no body", unreadable)
    unanswerable = [(r.get("status"), r.get("reason"), r.get("body_hex", ""), r.get("network")) for r in requests
                    if r.get("response_fails")]
    if unanswerable_step:
        check(unanswerable == [(500, "Internal Server Error", "", False)],
              "a request for which no response can be made: the 500 made at set-up", unanswerable)
    # The app origin's host is this machine: a request the shell leaves unanswered would reach
    # whatever listens there.
    network = [r["uri"] for r in requests if r["uri"].startswith(ORIGIN + "/") and r.get("network")]
    check(requests and not network, "no request for the app origin goes on to the network", network)


# Each document as the web view starts it runs every added script: in the top frame they set up
# the page's calls, with the run key; in a frame inside the page nothing, not even a look at the
# channel.
DOCUMENT = r"""
const { frame, scripts } = JSON.parse(require("fs").readFileSync(0, "utf8"));
const looked = [], posted = [];
Object.defineProperty(globalThis, "window", { value: globalThis });
Object.defineProperty(globalThis, "top", { value: frame === "top" ? globalThis : {} });
Object.defineProperty(globalThis, "chrome", {
  get() { looked.push("chrome"); return { webview: { postMessage(text) { posted.push(text); } } }; },
});
for (const script of scripts) (0, eval)(script);
const internals = Object.prototype.hasOwnProperty.call(window, "__SHELL_INTERNALS__");
if (internals) window.__SHELL__.core.invoke("get_current_timeout");
setTimeout(() => process.stdout.write(JSON.stringify({ internals, looked, posted })), 0);
"""


def check_documents(log):
    created = {d["frame"]: d["scripts"] for d in events(log, "document_created")}
    if not check(sorted(created) == ["child", "top"], "a document in the top frame and one in a frame inside it",
                 sorted(created)):
        return
    key = re.search(r'var KEY = "([0-9a-f]{32})";', created["top"][0]) if created["top"] else None
    seen = {}
    for frame, scripts in created.items():
        ran = subprocess.run(["node", "-e", DOCUMENT], input=json.dumps({"frame": frame, "scripts": scripts}),
                             capture_output=True, text=True, timeout=30)
        seen[frame] = json.loads(ran.stdout) if ran.returncode == 0 else {"error": ran.stderr}
    top, child = seen["top"], seen["child"]
    calls = [json.loads(text) for text in top.get("posted", [])]
    check(top.get("internals") and key and [c.get("key") for c in calls] == [key.group(1)],
          "top frame: the page's calls go out with the run key", top)
    check(child == {"internals": False, "looked": [], "posted": []},
          "frame inside the page: no call internals, the channel not even looked at", child)


def check_calls(log, state_file):
    got = answers(log)
    check(got.get(11) == "10", "get_current_timeout with the key: 10, from powercfg.exe beside the program",
          got.get(11))
    check(got.get(51) == CONFIRMATION, "set_monitor_timeout 1: the confirmation text", got.get(51))
    state = state_file.read_text() if state_file.exists() else None
    check(state == "ac=60\ndc=60\n", "set_monitor_timeout 1 changed both values, and no later call ran the tool",
          state)
    check(got.get(61) == "1", "get_current_timeout afterwards: 1", got.get(61))
    check(got.get(72) == CLOSE_REFUSED and 71 not in got, "plugin:window|close: refused, not allowed by ACL",
          got.get(72))
    for callback, what in UNANSWERED.items():
        check(callback not in got and callback + 1 not in got, f"{what}: never answered")
    check(len(got) == 4, "no other answer", sorted(got))

    navigations = {n["uri"]: n["cancel"] for n in events(log, "navigation_starting")}
    check(navigations.get(ORIGIN + "/") is False, "a navigation to the app origin goes ahead")
    check(navigations.get("https://example.com/") is True, "a navigation to another origin is refused")
    windows = events(log, "new_window_requested")
    check(windows and windows[0]["handled"] and not windows[0]["new_window_given"],
          "a new-window request is handled, with no second view")


def play(program, steps, env):
    """Starts the program beside the stand-in, which plays the steps: its one window, or None."""
    (program.folder / "stand-in-steps.json").write_text(json.dumps(steps))
    program.start(env)
    log_file = program.folder / "stand-in.log"
    done = wait_for(lambda: program.process.poll() is not None or events(read_log(log_file), "steps_done"), 60)
    if not check(program.process.poll() is None, "the program runs", program.error_text()):
        return None
    check(done, "the stand-in played every step")
    windows = wait_for(program.visible_windows, 20)
    if not check(windows and len(windows) == 1, f"one window \"{TITLE}\" on the screen", windows):
        return None
    return windows[0]


def close(program, window):
    press_in(window, "alt+F4")
    code = program.wait(20)
    check(code == 0, "closing the window ends the process with 0", code)
    check(events(read_log(program.folder / "stand-in.log"), "Close"), "the web view is closed with the window")


def show_record(program, failures_before=0):
    """The stand-in's record and the program's errors, when a check has failed since the count."""
    if len(failures) > failures_before:
        print("what the stand-in recorded:")
        for entry in read_log(program.folder / "stand-in.log"):
            print("  " + json.dumps(entry, ensure_ascii=False)[:300])
        print("standard error:\n" + program.error_text())


def check_handed_to_window(log):
    """What the shell must not do inside the web view's handlers, and what it owes the web view."""
    watching = events(log, "watching_ShellExecuteW")
    check(watching and watching[0]["found"], "the stand-in watches the program's ShellExecuteW", watching)
    opened = events(log, "ShellExecuteW")
    for event, address in (("navigation_starting", FOLLOWED), ("new_window_requested", OPENED)):
        raised = [e for e in events(log, event) if e["uri"] == address]
        opens = [o for o in opened if o["file"] == address]
        check(raised and len(opens) == 1 and opens[0]["verb"] == "open", f"{address}: opened in the browser once",
              opens)
        # The event's entry is written once its handlers have returned.
        check(raised and opens and not opens[0]["in_handler"] and opens[0]["seq"] > raised[0]["seq"],
              f"{address}: opened after the web view's handler returned, not inside it", (raised, opens))
    check(len(opened) == 2, "nothing else opened", opened)

    moves = events(log, "MoveFocus")
    navigations = events(log, "Navigate")
    check(moves and all(m["reason"] == 0 for m in moves), "the focus is moved programmatically", moves)
    check(moves and navigations and moves[0]["parent_visible"] and moves[0]["parent_active"] and
          moves[0]["seq"] < navigations[0]["seq"], "the page takes the keyboard once the window is shown, active",
          moves[:1])
    back, returned = events(log, "focus_back"), events(log, "focus_returned")
    if check(back and returned and returned[0]["parent_active"], "the window becomes active again", returned):
        check(any(back[0]["seq"] < m["seq"] < returned[0]["seq"] for m in moves),
              "when the window gets the focus back, the page takes it again")
    for move, moved in zip(events(log, "move_window"), events(log, "window_moved")):
        told = [n for n in events(log, "NotifyParentWindowPositionChanged") if move["seq"] < n["seq"] < moved["seq"]]
        check(told, f"the web view is told when the window moves by {move['by']}")


def stand_in(wine, bin_folder, source, out):
    program = Program(wine, out / SHIPPED,
                      [bin_folder / "powercfg.exe", bin_folder / "stand-in" / "WebView2Loader.dll"])
    try:
        # The stand-in powercfg keeps its values here, and starts at 10 minutes without them.
        state_home = program.folder / "state"
        state_home.mkdir()
        window = play(program, STEPS, {"XDG_STATE_HOME": windows_path(state_home)})
        if window is None:
            return

        log = read_log(program.folder / "stand-in.log")
        check_setup(log, source)
        check_window_record(log, window, screen_size())
        check_page(log, source)
        check_documents(log)
        check_calls(log, state_home / "dorumi-powercfg" / "state")
        check_handed_to_window(log)
        check(program.process.poll() is None and program.visible_windows() == [window],
              "after plugin:window|close the window stays")

        press_in(window, *["Tab"] * TABS)
        close(program, window)
        tabs = [k for k in events(read_log(program.folder / "stand-in.log"), "key_down_in_web_view") if k["key"] == 0x09]
        check(len(tabs) == TABS, f"{TABS} Tabs reach the page", len(tabs))
        check_all_played(read_log(program.folder / "stand-in.log"))
    finally:
        show_record(program)
        program.finish()


SHIPPED_STEPS = [
    {"navigate": ORIGIN + "/"},
    {"request": ORIGIN + "/"},
    call("get_current_timeout", 11, 12),
    {"wait_for_answer": 11},
    call("set_monitor_timeout", 51, 52, {"minutes": 5}),
    {"wait_for_answer": 51},
]


def shipped(wine, bin_folder, source, out):
    """Everything a user copies, run as it is but for the stand-in web view in place of the loader."""
    folder = out / SHIPPED
    copied = [path for path in folder.iterdir() if path.is_file() and path.name.lower() != "webview2loader.dll"]
    program = Program(wine, folder, copied + [bin_folder / "stand-in" / "WebView2Loader.dll"] +
                      [bin_folder / "planted" / f"{name}.dll" for name in PLANTED])
    system_tool = Path(os.environ["WINEPREFIX"]) / "drive_c" / "windows" / "system32" / "powercfg.exe"
    try:
        shutil.copy(bin_folder / "dorumi-fixture-tool.exe", system_tool)
        tool_log = program.folder / "powercfg.log"
        # Wine would take a planted library before its own wherever the program lets the search
        # reach the program's folder: the program imports bcrypt.dll, and Wine's user32 loads
        # uxtheme.dll as the program makes its window, long after the program has started.
        overrides = ";".join(filter(None, [os.environ.get("WINEDLLOVERRIDES")] +
                                    [f"{name}=n,b" for name in PLANTED]))
        window = play(program, SHIPPED_STEPS, {
            "DORUMI_FIXTURE_LOG": windows_path(tool_log), "DORUMI_FIXTURE_EXIT_AC": "0",
            "DORUMI_FIXTURE_EXIT_DC": "0", "WINEDLLOVERRIDES": overrides, "DORUMI_STAND_IN_RUNTIME": "oldest"})
        for name in PLANTED:
            check(not (program.folder / f"planted-{name}-ran").exists(),
                  f"the {name}.dll beside the program never ran")
        if window is None:
            return

        log = read_log(program.folder / "stand-in.log")
        scripts = events(log, "AddScriptToExecuteOnDocumentCreated")
        check(scripts and re.search(r'var KEY = "[0-9a-f]{32}";', scripts[0]["script"]), "the run key was drawn")
        filters = [(f["event"], f["uri"], f["context"]) for f in log
                   if f["event"].startswith("AddWebResourceRequestedFilter")]
        check(filters == [("AddWebResourceRequestedFilter", ORIGIN + "/*", 0)],
              "a runtime without source kinds: the older filter, the app origin, every kind of request", filters)
        check_page(log, source, paths=("/",), unreadable_step=False, unanswerable_step=False)
        check_settings(log, oldest=True)

        got = answers(log)
        check(got.get(11) == "10", "get_current_timeout: 10, from the system folder's powercfg.exe", got.get(11))
        check(got.get(51) == "5" + CONFIRMATION[1:], "set_monitor_timeout 5: the confirmation text", got.get(51))
        runs = tool_log.read_text().splitlines() if tool_log.exists() else []
        check(runs == ["/query|SCHEME_CURRENT|SUB_VIDEO|VIDEOIDLE|", "/change|monitor-timeout-ac|5|",
                       "/change|monitor-timeout-dc|5|"],
              "the system folder's powercfg.exe ran the query and both changes", runs)
        close(program, window)
        check_all_played(read_log(program.folder / "stand-in.log"), OLDEST_RUNTIME_LACKS)
    finally:
        system_tool.unlink(missing_ok=True)
        show_record(program)
        program.finish()


# --- Beside the stand-in, runs that end on their own -------------------------------------------------

E_ABORT = 0x80004004


def page_answers(callback):
    """The page served again, and a call of it answered (the refusal needs no tool)."""
    return [{"request": ORIGIN + "/"}, call("plugin:window|close", callback, callback + 1),
            {"wait_for_answer": callback + 1}]


def web_views(log):
    """The record cut at each web view the shell was given: what it did with each."""
    made = [e["seq"] for e in events(log, "controller_completion") if e["result"] == 0] + [float("inf")]
    return [[e for e in log if made[i] < e["seq"] < made[i + 1]] for i in range(len(made) - 1)]


def set_up_alike(log):
    """Every web view got the same scripts, filter and handlers, and loaded the root."""
    def set_up(view):
        given = lambda entry: {k: v for k, v in entry.items() if k not in ("seq", "thread")}
        return ([s["script"] for s in events(view, "AddScriptToExecuteOnDocumentCreated")],
                [given(f) for f in view if f["event"].startswith("AddWebResourceRequestedFilter")],
                sorted(e["event"] for e in view if e["event"].startswith("add_")),
                [n["uri"] for n in events(view, "Navigate")])
    views = [set_up(view) for view in web_views(log)]
    return (views and all(view == views[0] for view in views) and all(views[0][:3]) and
            views[0][3] == [ORIGIN + "/"])


def closed_while_creating(log):
    completions = [e["result"] for e in events(log, "controller_completion")]
    check(events(log, "close_window_while_creating") and completions == [E_ABORT],
          "the creation completes with E_ABORT once the window is gone", completions)
    check(not events(log, "Navigate"), "nothing is loaded")


def aborted_from_subclass(log):
    aborts, completions = events(log, "abort_from_subclass"), events(log, "controller_completion")
    check(aborts and [c["result"] for c in completions] == [E_ABORT] and aborts[0]["seq"] < completions[0]["seq"],
          "the runtime's subclass fails the creation with E_ABORT, before the window procedure hears of it",
          (aborts, completions))
    check(not events(log, "Navigate"), "nothing is loaded")


INVALID_STATE = 0x8007139F


# What the shell asks of the web view while it sets one up; once the window is closed, none of it.
SET_UP_CALLS = ("CreateCoreWebView2EnvironmentWithOptions", "CreateCoreWebView2Controller", "get_CoreWebView2",
                "put_Bounds", "MoveFocus", "AddScriptToExecuteOnDocumentCreated", "Navigate")


MOMENTS = {"while_creating_environment": "while the environment is made",
           "while_adding_scripts": "while the page-start scripts are added"}


def closed_during(moment, environments=1, shown=False, posted=None):
    """The window closed at a moment of set-up: what was made up to it and nothing after.

    posted: the completion that must have come, as a posted message, after the window had gone (a
    script's failed by the closed web view)."""
    def check_record(log):
        closes = events(log, "close_window_" + moment)
        if not check(len(closes) == 1 and closes[0]["window_found"] and closes[0]["window_visible"] == shown,
                     f"the window, {'shown' if shown else 'not yet shown'}, is closed {MOMENTS[moment]}", closes):
            return
        made = len(events(log, "CreateCoreWebView2EnvironmentWithOptions"))
        check(made == environments, f"{environments} environment(s) asked for", made)
        after = [e["event"] for e in log if e["seq"] > closes[0]["seq"] and e["event"] in SET_UP_CALLS]
        check(not after, "nothing is set up after the close", after)
        if posted:
            late = [e for e in events(log, posted) if e.get("window_gone")]
            check(late and all(e.get("result", INVALID_STATE) == INVALID_STATE for e in late),
                  f"{posted} arrives after the window has gone, before the loop ends", late)
    return check_record


def closed_amid_events(log):
    raised = events(log, "events_from_subclass")
    if not check(raised, "the runtime's subclass raises the page's events as the window goes"):
        return
    after = [e for e in log if e["seq"] > raised[0]["seq"]]
    acted = [e["event"] for e in after if e["event"] in ("ExecuteScript", "Reload", "ShellExecuteW")]
    check(not acted, "the page's call stays unanswered, and nothing is reloaded or opened", acted)
    served = [(r.get("status"), r.get("network")) for r in events(after, "resource_requested")]
    check(served == [(500, False)], "the page's request is answered, with the 500", served)
    navigations = [n["cancel"] for n in events(after, "navigation_starting")]
    check(navigations == [True], "the navigation is cancelled", navigations)
    windows = [(w["handled"], w["new_window_given"]) for w in events(after, "new_window_requested")]
    check(windows == [(True, False)], "the new-window request is handled, with no second view", windows)


def recovered(log):
    check(len(events(log, "CreateCoreWebView2EnvironmentWithOptions")) == 2 and
          len(events(log, "CreateCoreWebView2Controller")) == 2,
          "after the browser process ends: a new environment and a new controller")
    check(events(log, "CreateCoreWebView2Controller")[-1].get("title") == TITLE, "in the same window")
    views = web_views(log)
    check(len(views) == 2 and set_up_alike(log), "the new web view has the same scripts, filter and handlers")
    # The window is still the active one, so no WM_SETFOCUS comes to hand the keyboard on.
    check(len(views) == 2 and events(views[1], "MoveFocus"), "the new web view takes the keyboard")
    reloads, failures = events(log, "Reload"), events(log, "process_failed")
    # A failure's entry is written once the shell's handlers have returned.
    check(len(reloads) == 1 and reloads[0]["seq"] < failures[0]["seq"],
          "the render process's end reloads the page, the browser process's does not", reloads)
    got = answers(log)
    check(all(got.get(c) == CLOSE_REFUSED for c in (12, 22, 32)), "the page is answered after each recovery",
          sorted(got))


def exit_before_script(script):
    """The browser process's exit raised ahead of the script's completion in the first web view."""
    return {"process_failed": "browser_process_exited", "before": "script_completion", "count": script}


def recovered_while_adding_scripts(script):
    """The browser process ended before the first web view had taken that page-start script: one
    new web view, set up as the first was to be, and the closed one's late failure of the script
    left alone."""
    def check_record(log):
        made = [len(events(log, e)) for e in ("CreateCoreWebView2EnvironmentWithOptions",
                                             "CreateCoreWebView2Controller")]
        views = web_views(log)
        if not check(made == [2, 2] and len(views) == 2,
                     "after the browser process ends: one new environment and one new web view", made):
            return
        old, new = views
        check(not events(old, "Navigate"), "the closed web view loads nothing", events(old, "Navigate"))
        completions = events(new, "script_completion")
        late = [(c["web_view"], c["script"], c["result"]) for c in completions if c["web_view"] == 1]
        check(late == [(1, script, INVALID_STATE)],
              f"the closed web view fails script {script} while the new one is set up", late)
        added = [s["script"] for s in events(new, "AddScriptToExecuteOnDocumentCreated")]
        check(len(added) == 2 and len(set(added)) == 2, "the new web view is given the two scripts, each once",
              len(added))
        navigations = events(new, "Navigate")
        if check(len(navigations) == 1, "the new web view loads the page once", navigations):
            taken = [(c["script"], c["result"]) for c in completions
                     if c["web_view"] == 2 and c["seq"] < navigations[0]["seq"]]
            check(taken == [(1, 0), (2, 0)], "the new web view has taken both scripts before the page loads", taken)
        check(events(new, "MoveFocus"), "the new web view takes the keyboard")
        check(answers(log).get(12) == CLOSE_REFUSED, "the page is answered", sorted(answers(log)))
    return check_record


def gave_up(log):
    reloads = events(log, "Reload")
    check(len(reloads) == 2, "the render process's exits reload the page, its hangs do not", len(reloads))
    check(answers(log).get(12) == CLOSE_REFUSED, "the page is answered after its render process's exit")


HANG_EVERY_MS = 2500


def hang(seconds):
    """The page's render process reported unresponsive every 2.5 s for that long, as the runtime
    raises it again and again until the page answers."""
    steps = [{"process_failed": "render_process_unresponsive"}]
    for _ in range(int(seconds * 1000) // HANG_EVERY_MS):
        steps += [{"sleep_ms": HANG_EVERY_MS}, {"process_failed": "render_process_unresponsive"}]
    return steps


def hangs(log):
    return [f for f in events(log, "process_failed") if f["kind"] == "render_process_unresponsive"]


def hung_a_while(log):
    check(len(hangs(log)) == 6, "six reports of the hang", len(hangs(log)))
    check(not events(log, "Reload"), "the page is left alone while it hangs", events(log, "Reload"))


def hung_too_long(log):
    reloads = events(log, "Reload")
    if check(len(reloads) == 1, "one reload, however long the hang", len(reloads)):
        # A report's entry is written once the shell's handlers have returned.
        left_alone = [f for f in hangs(log) if f["seq"] < reloads[0]["seq"]]
        check(len(left_alone) >= 30000 // HANG_EVERY_MS, "reloaded only once the hang has lasted 30 s",
              len(left_alone))


GIVING_UP_TEXT = SETUP_FAILED + "the page's web process kept ending (3 times within a minute); the last time: "

# Each: what it shows, the stand-in's steps, the exit code, how standard error starts (all of it when
# empty), and what the record must show.
ENDINGS = [
    ("the window is closed while the web view's environment is made",
     [{"close_window": "while_creating_environment"}], 0, "", closed_during("while_creating_environment")),
    ("the window is closed while the environment is made, its completion posted after the close",
     [{"completions": "posted"}, {"close_window": "while_creating_environment"}], 0, "",
     closed_during("while_creating_environment", posted="environment_completion")),
    ("the shown window is closed while the environment is made again after the browser process ends",
     [{"close_window": "while_creating_environment", "count": 2}, *page_answers(11),
      {"process_failed": "browser_process_exited"}],
     0, "", closed_during("while_creating_environment", environments=2, shown=True)),
    ("the same, the new environment's completion posted after the close",
     [{"completions": "posted"}, {"close_window": "while_creating_environment", "count": 2}, *page_answers(11),
      {"process_failed": "browser_process_exited"}],
     0, "", closed_during("while_creating_environment", environments=2, shown=True, posted="environment_completion")),
    ("the window is closed while the web view is being made", [{"close_window": "while_creating"}], 0, "",
     closed_while_creating),
    ("the same, the creation failed from the runtime's subclass of the window",
     [{"close_window": "while_creating", "abort_from": "subclass"}], 0, "", aborted_from_subclass),
    ("the window is closed while the page-start scripts are added", [{"close_window": "while_adding_scripts"}],
     0, "", closed_during("while_adding_scripts", shown=True)),
    ("the same, the closed web view failing the script's completion, posted after the close",
     [{"completions": "posted"}, {"close_window": "while_adding_scripts"}], 0, "",
     closed_during("while_adding_scripts", shown=True, posted="script_completion")),
    ("the window is closed while the page calls, the runtime's subclass raising its events before the window "
     "procedure hears of it",
     [*page_answers(11),
      {"close_window": True, "from_subclass": [call("plugin:window|close", 21, 22), {"request": ORIGIN + "/"},
                                               {"navigate": ORIGIN + "/"}, {"new_window": OPENED, "user": True},
                                               {"process_failed": "render_process_exited"}]}],
     0, "", closed_amid_events),
    ("the render process ends, then the browser process",
     [*page_answers(11),
      {"process_failed": "render_process_exited"}, {"wait_for": "Reload"}, *page_answers(21),
      {"process_failed": "browser_process_exited"}, {"wait_for": "Navigate", "count": 2}, *page_answers(31),
      {"close_window": True}],
     0, "", recovered),
    ("the browser process ends before the first page-start script is taken",
     [exit_before_script(1), *page_answers(11), {"close_window": True}], 0, "", recovered_while_adding_scripts(1)),
    ("the browser process ends before the second page-start script is taken",
     [exit_before_script(2), *page_answers(11), {"close_window": True}], 0, "", recovered_while_adding_scripts(2)),
    ("the page hangs for 12 s, then the window is closed", [*hang(12.5), {"close_window": True}], 0, "",
     hung_a_while),
    ("the page hangs past 30 s", [*hang(35), {"close_window": True}], 0, "", hung_too_long),
    ("the page's processes end three times within a minute, with hangs between",
     [{"process_failed": "render_process_exited"}, {"wait_for": "Reload"}, *page_answers(11),
      {"process_failed": "render_process_unresponsive"}, {"process_failed": "render_process_unresponsive"},
      {"process_failed": "render_process_exited"}, {"wait_for": "Reload", "count": 2},
      {"process_failed": "browser_process_exited"}, {"sleep_ms": 5000}],
     101, GIVING_UP_TEXT + "the web view's browser process exited", gave_up),
]


def stand_in_endings(wine, bin_folder, source, out):
    for what, steps, expected_code, expected_error, check_record in ENDINGS:
        print(f"--    {what}")
        program = Program(wine, out / SHIPPED, [bin_folder / "stand-in" / "WebView2Loader.dll"])
        before = len(failures)
        try:
            (program.folder / "stand-in-steps.json").write_text(json.dumps(steps))
            program.start()
            code = program.wait(60)
            errors = program.error_text()
            check(code == expected_code, f"exit code {expected_code}", code)
            check(errors.startswith(expected_error) if expected_error else errors == "",
                  f"standard error: {expected_error or 'nothing'}", errors)
            log = read_log(program.folder / "stand-in.log")
            check_record(log)
            check(not events(log, "called_when_closed"), "nothing is asked of a closed web view",
                  events(log, "called_when_closed"))
            check_all_played(log)
        finally:
            show_record(program, before)
            program.finish()


# --- Beside the stand-in, at a higher scale ---------------------------------------------------------

DESKTOP = r"HKCU\Control Panel\Desktop"

# Each: the prefix's dots per inch and the page area they make of 400 x 640 logical pixels. At 168
# the window is taller than the 1280 x 1024 screen.
SCALES = [(144, (600, 960)), (168, (700, 1120))]


def log_pixels(wine, dpi=None):
    """Sets the prefix's scale, which each Wine process reads as it starts (None: removes it);
    gives the one before, or None."""
    query = subprocess.run([wine, "reg", "query", DESKTOP, "/v", "LogPixels"], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=60).stdout
    found = re.search(r"LogPixels\s+REG_DWORD\s+0x([0-9a-fA-F]+)", query)
    change = ["add", DESKTOP, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"] if dpi else \
        ["delete", DESKTOP, "/v", "LogPixels", "/f"]
    subprocess.run([wine, "reg", *change], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return int(found.group(1), 16) if found else None


def check_scaled_window(log, window, screen, size):
    c = check_page_area(log, window, size)
    if c is None:
        return
    outer, work = c["window"], c["work_area"]
    # Wine draws no frame here: the caption is the band between the window's top and its client
    # area's, which must lie on the screen for the window to be moved.
    check(work["top"] <= outer["top"] < c["client_origin"]["y"] <= screen[1], "the caption is on the screen",
          (outer, c["client_origin"], work))
    check(abs(outer["left"] - (screen[0] - outer["right"])) <= 1, "the window is centred across the screen",
          (outer, screen))
    if outer["bottom"] - outer["top"] <= work["bottom"] - work["top"]:
        check(abs(outer["top"] - (screen[1] - outer["bottom"])) <= 1, "the window is centred on the screen",
              (outer, screen))
    else:
        check(outer["top"] == work["top"], "taller than the work area: its top at the work area's top",
              (outer, work))


def high_dpi(wine, bin_folder, source, out):
    before = log_pixels(wine)
    try:
        for dpi, size in SCALES:
            print(f"--    at {dpi} dots per inch")
            log_pixels(wine, dpi)
            program = Program(wine, out / SHIPPED, [bin_folder / "stand-in" / "WebView2Loader.dll"])
            counted = len(failures)
            try:
                window = play(program, [{"navigate": ORIGIN + "/"}, {"request": ORIGIN + "/"}], {})
                if window is None:
                    continue
                log = read_log(program.folder / "stand-in.log")
                check_scaled_window(log, window, screen_size(), size)
                check_all_played(log)
                # Near the top: the window's bottom may be off the screen.
                where = geometry(window)
                x("xdotool", "mousemove", "--sync", str(where["x"] + 10), str(where["y"] + 10), "click", "1")
                time.sleep(0.3)
                x("xdotool", "key", "alt+F4")
                check(program.wait(20) == 0, "closing the window ends the process with 0")
            finally:
                show_record(program, counted)
                program.finish()
    finally:
        log_pixels(wine, before)


# --- Beside the real loader, or none ------------------------------------------------------------------

RUNTIME_ADDRESS = "https://developer.microsoft.com/microsoft-edge/webview2/"


def runtime_dialog(program, beside_window=False):
    """The dialog a program without the web view's runtime shows, or None: alone on the screen, or
    beside the program's window, which then owns it."""
    expected = 2 if beside_window else 1

    def shown():
        windows = program.visible_windows()
        return windows if len(windows) >= expected else None
    windows = wait_for(lambda: program.process.poll() is not None or shown(), 30)
    if not check(isinstance(windows, list) and len(windows) == expected,
                 "the dialog beside the program's window" if beside_window else "one window on the screen",
                 program.error_text()):
        return None
    sizes = {window: geometry(window) for window in windows}
    own = [window for window, where in sizes.items() if (where["width"], where["height"]) == (400, 640)]
    dialogs = [window for window in windows if window not in own]
    if not check(len(dialogs) == 1 and len(own) == expected - 1, "it is not the program's window", sizes):
        return None
    if beside_window:
        # Wine tells the X server the owner of a window that has one.
        owner = re.search(r"window id # (0x[0-9a-f]+)", x("xprop", "-id", str(dialogs[0]), "WM_TRANSIENT_FOR"))
        check(owner and int(owner.group(1), 16) == own[0], "the program's window owns it",
              owner and owner.group(0))
    return dialogs[0]


def link_colour(wine):
    """The system's highlight colour, which the link control draws its links in."""
    shown = subprocess.run([wine, "reg", "query", r"HKCU\Control Panel\Colors", "/v", "Hilight"],
                           capture_output=True, text=True, timeout=60).stdout
    m = re.search(r"Hilight\s+REG_SZ\s+(\d+) (\d+) (\d+)", shown)
    return tuple(int(v) for v in m.groups()) if m else None


def longest_line(shot, where, colour):
    """The longest row of pixels of exactly the colour in the area of the screenshot."""
    area = f"{where['width']}x{where['height']}+{where['x']}+{where['y']}"
    ppm = subprocess.run(["convert", str(shot), "-crop", area, "+repage", "-depth", "8", "ppm:-"],
                         capture_output=True, timeout=20).stdout
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    if colour is None or not m:
        return 0
    width, height, pixels = int(m.group(1)), int(m.group(2)), ppm[m.end():]
    wanted, longest = bytes(colour), 0
    for row in range(height):
        run = 0
        for column in range(width):
            at = (row * width + column) * 3
            run = run + 1 if pixels[at:at + 3] == wanted else 0
            longest = max(longest, run)
    return longest


def dismissed(program, dialog, *keys):
    press_in(dialog, *keys)
    code = program.wait(20)
    check(code == 101, "dismissing it by its button ends the process with 101", code)
    errors = program.error_text()
    check(errors.startswith(SETUP_FAILED) and "0x80070002" in errors,
          "standard error: the setup failure, with the runtime's missing-file code", errors)


def runtime_missing(wine, bin_folder, source, out):
    print("--    beside the package's loader, in a prefix without the runtime")
    program = Program(wine, out / SHIPPED, [out / SHIPPED / "WebView2Loader.dll"])
    try:
        program.start()
        dialog = runtime_dialog(program)
        if dialog is None:
            return
        time.sleep(1)  # painted
        shot = out / "runtime-missing-dialog.png"
        shot.unlink(missing_ok=True)
        x("import", "-window", "root", str(shot))
        if check(shot.exists(), f"screenshot in {shot}"):
            # A message box has no links. A task dialog underlines its links in this colour, which
            # its default button's frame has too, but only the long address runs across it.
            link, where = link_colour(wine), geometry(dialog)
            underline = longest_line(shot, where, link)
            check(underline > where["width"] // 2,
                  f"a task dialog: the address is a link, underlined in rgb{link} across it", underline)
        dismissed(program, dialog, "Return")
    finally:
        program.finish()

    # The stand-in reports the runtime missing as the real loader does, and watches what the
    # dialog opens. Only a task dialog has a link: a message box would take the keys below as a
    # press of its button.
    print("--    beside the stand-in, which reports no runtime")
    program = Program(wine, out / SHIPPED, [bin_folder / "stand-in" / "WebView2Loader.dll"])
    before = len(failures)
    try:
        (program.folder / "stand-in-steps.json").write_text(json.dumps([{"runtime": "missing"}]))
        program.start()
        dialog = runtime_dialog(program)
        if dialog is None:
            return
        log_file = program.folder / "stand-in.log"
        # From its button back to the link before it, and pressed.
        press_in(dialog, "shift+Tab", "Return")
        opened = wait_for(lambda: events(read_log(log_file), "ShellExecuteW"), 10) or []
        check([(o["verb"], o["file"]) for o in opened] == [("open", RUNTIME_ADDRESS)],
              "a task dialog: its link opens the runtime's address in the browser", opened)
        check(program.process.poll() is None and program.visible_windows() == [dialog],
              "the dialog stays once its link is pressed")
        dismissed(program, dialog, "Tab", "Return")
        log = read_log(log_file)
        check(events(log, "runtime_missing") and not events(log, "CreateCoreWebView2Controller"),
              "no web view is asked for", [e["event"] for e in log])
        check_all_played(log)
    finally:
        show_record(program, before)
        program.finish()

    # The runtime gone by the time the web view is made again, with the window on the screen.
    print("--    beside the stand-in, which reports no runtime once the browser process has exited")
    program = Program(wine, out / SHIPPED, [bin_folder / "stand-in" / "WebView2Loader.dll"])
    before = len(failures)
    try:
        steps = [{"runtime": "missing", "count": 2}, *page_answers(11), {"process_failed": "browser_process_exited"}]
        (program.folder / "stand-in-steps.json").write_text(json.dumps(steps))
        program.start()
        dialog = runtime_dialog(program, beside_window=True)
        if dialog is None:
            return
        dismissed(program, dialog, "Return")
        log = read_log(program.folder / "stand-in.log")
        made = [len(events(log, e)) for e in ("CreateCoreWebView2EnvironmentWithOptions", "runtime_missing",
                                             "CreateCoreWebView2Controller")]
        check(made == [2, 1, 1], "asked for again, the environment is missing, and no second web view is asked for",
              made)
        check_all_played(log)
    finally:
        show_record(program, before)
        program.finish()


def no_loader(wine, bin_folder, source, out):
    program = Program(wine, out / SHIPPED, [])
    # A loader in the working directory and on the search path, where the program must not look.
    elsewhere = Path(tempfile.mkdtemp(prefix="dorumi-elsewhere-"))
    try:
        shutil.copy(bin_folder / "stand-in" / "WebView2Loader.dll", elsewhere)
        program.start({"WINEPATH": windows_path(elsewhere)}, cwd=elsewhere)
        code = program.wait(30)
        check(code == 101, "exit code 101", code)
        errors = program.error_text()
        check(errors.startswith(SETUP_FAILED) and "WebView2Loader.dll" in errors and "0x8007007E" in errors,
              "standard error: the setup failure, naming the missing loader and its code", errors)
        check(not (elsewhere / "stand-in.log").exists(), "no loader taken from the working directory or the path")
    finally:
        program.finish()
        shutil.rmtree(elsewhere, ignore_errors=True)


def main():
    scenario, wine, bin_folder, source, out = sys.argv[1:6]
    if not os.environ.get("DISPLAY") or not os.environ.get("WINEPREFIX"):
        print("window_check.py needs DISPLAY and WINEPREFIX (scripts/test-windows sets both)")
        return 1
    run = {"stand-in": stand_in, "stand-in-endings": stand_in_endings, "high-dpi": high_dpi, "shipped": shipped,
           "runtime-missing": runtime_missing,
           "no-loader": no_loader}[scenario]
    run(wine, Path(bin_folder), Path(source), Path(out))
    if failures:
        print(f"{len(failures)} check(s) failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
