#!/usr/bin/env python3
"""The real program on a virtual display: its one window, the page's calls reaching the stand-in
powercfg and their answers reaching the page, links leaving for the browser, closing, the page
coming back when its web process dies, and the start-up failures.

The program has no test hooks, so the page is read the way a user reads it: from the window's
pixels. A picture is only ever compared with another picture of the same program (a fresh start
in a known state, or the same window a moment earlier), never with stored images, so fonts and
the engine's rendering may change without breaking the tests.

Usage: window_test.py PROGRAM POWERCFG [unittest options]
"""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = ""
POWERCFG = ""

SCREEN = (1280, 1024)
INNER = (400, 640)
TITLE = "도르미"

# Where the page's controls sit inside the 400 x 640 window (the page is laid out for that size
# alone): the centres of the three presets, the keep-on button, the entry, the tools link.
PRESETS = [("1", (82, 322), 60), ("10", (200, 322), 600), ("60", (317, 322), 3600), ("never", (200, 398), 0)]
CUSTOM_ENTRY = (145, 464)
TOOLS_LINK = (200, 563)
SUBTITLE = (200, 143)
# From the margin above the status card to the margin right of the presets: a drag that crosses
# the card's texts and the presets' numbers, and starts and ends on no control.
DRAG_ACROSS = ((30, 150), (390, 330))
# The status card, the presets and the keep-on button (x, y, width, height); everything that
# shows the value read back, and nothing of the entry below, which keeps the focus after Enter.
STATE_BOX = (0, 170, 400, 262)
# Everything above the status card: no control there, so only a zoom can change it.
HEADER_BOX = (0, 0, 400, 170)
# The line of the status card that shows the setting, and the gold it reads in for a time-out.
STATUS_TEXT_BOX = (40, 215, 320, 35)
STATUS_ACTIVE_COLOUR = (0xC1, 0x9B, 0x2A)
# Inside the toast's top padding, when the toast is shown: its background and nothing else.
TOAST_PIXEL = (200, 20)
TOAST_COLOUR = (0x33, 0x33, 0x33)
ERROR_TOAST_COLOUR = (0xD9, 0x44, 0x44)

ICON_PIXELS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "settings", "icons",
                           "window_icon_pixels.inc")

STATE_BEFORE = {"ac": 1200, "dc": 900}
# Bounds, not delays: every wait ends as soon as what it waits for is there. They are wide because
# a loaded machine may take long over a start or a paint; a fault still fails, only later.
WAIT = 60.0  # seconds for anything the program must do
TEST_LIMIT = 240  # seconds for one whole test
# The page's longest transition is 0.3 s. A picture counts as settled once several snapshots
# have found it the same over a span well past that; a starved engine can still paint nothing for
# longer, so no test takes a settled picture for the final one: each waits for what it expects.
SETTLE_INTERVAL = 0.3
SETTLE_SNAPSHOTS = 4
SETTLE_SPAN = 1.0


def wait_for(what, probe, timeout=WAIT, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def web_processes(program):
    """The live web processes that the program started (the engine starts them as its children)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # ended while we looked
        # "pid (name) state ppid ...": the name may hold spaces and brackets, so split at the last ")".
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state, parent = stat[stat.rindex(")") + 2:].split()[:2]
        if int(parent) == program and name.startswith("WebKitWebProces") and state != "Z":
            found.append(int(entry))
    return found


def launch_socket(pid):
    """What the socket on which a starting web process tells the program its id has become: the
    engine names it by its number as the process's third argument, and the process closes it once
    it has written its id. "" once closed; None while it cannot be told (the process has ended,
    or is so new that the system shows no arguments for it yet)."""
    try:
        with open(f"/proc/{pid}/cmdline") as f:
            argv = f.read().split("\0")
        descriptor = int(argv[3])
    except (OSError, IndexError, ValueError):
        return None
    try:
        return os.readlink(f"/proc/{pid}/fd/{descriptor}")
    except FileNotFoundError:
        return ""
    except OSError:
        return None


def icon_argb():
    """The program's 32-pixel icon as _NET_WM_ICON holds it: one ARGB number a pixel, read from
    the RGBA bytes that the program embeds."""
    with open(ICON_PIXELS) as f:
        text = "".join(line for line in f if not line.startswith("//"))
    rgba = [int(v, 16) for v in text.replace(",", " ").split()]
    if len(rgba) != 32 * 32 * 4:
        raise AssertionError(f"{ICON_PIXELS} holds {len(rgba)} bytes")
    return [a << 24 | r << 16 | g << 8 | b for r, g, b, a in zip(*[iter(rgba)] * 4)]


class VirtualDisplay:
    """An Xvfb of our own; it picks a free display number and tells us through a pipe."""

    def __init__(self, screen=SCREEN):
        self.screen = screen

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.screen[0]}x{self.screen[1]}x24", "-nolisten",
             "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + WAIT
        while not number.endswith(b"\n"):
            if not select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))[0]:
                raise AssertionError("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise AssertionError("Xvfb ended before it had a display")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait(timeout=WAIT)


class X11:
    """The few Xlib calls that a window manager would make: closing a window politely."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

    def __init__(self, display_name):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.lib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise AssertionError(f"cannot open {display_name}")

    class Image(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p)]

    def pixel(self, window, x, y):
        """One pixel of a window as RGB, read in this process: fast enough to catch a toast that a
        screenshot program, started anew for each look, could miss on a loaded machine."""
        lib = self.lib
        lib.XGetImage.restype = ctypes.POINTER(self.Image)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XGetPixel.restype = ctypes.c_ulong
        lib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.c_void_p]
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        image = lib.XGetImage(self.display, window, x, y, 1, 1, all_planes, z_pixmap)
        if not image:
            raise AssertionError(f"cannot read a pixel of window {window}")
        value = lib.XGetPixel(image, 0, 0)
        lib.XDestroyImage(image)
        # Xvfb's 24-bit visual: red, green and blue masks 0xff0000, 0xff00 and 0xff.
        return (value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF)

    def close_window(self, window):
        protocols = self.lib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        delete = self.lib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        event = self.ClientMessage(type=33, send_event=1, display=self.display, window=window,
                                   message_type=protocols, format=32)
        event.data[0] = delete
        event.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.display)

    def release(self):
        self.lib.XCloseDisplay(self.display)


class Sandbox:
    """A folder for one run: a copy of the program with a logging powercfg beside it (the program
    looks in its own folder first), the stand-in's state, the XDG folders and a fake browser."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="dorumi-e2e-")
        self.bin = self.path("bin")
        for folder in ("bin", "state", "data", "cache", "config", "home", "data/applications"):
            os.makedirs(self.path(folder), exist_ok=True)
        shutil.copy2(PROGRAM, self.path("bin/dorumi"))
        self.tool_log = self.path("powercfg.log")
        self.write_tool()
        self.browser_log = self.path("browser.log")
        self.write_script("fake-browser", f'printf "%s\\n" "$1" >> "{self.browser_log}"\n')
        with open(self.path("data/applications/fake-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                    f"Exec={self.path('fake-browser')} %u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(self.path("config/mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
                    "x-scheme-handler/https=fake-browser.desktop\n")

    def path(self, relative):
        return os.path.join(self.root, relative)

    def write_script(self, relative, body):
        # Renamed into place, so that a run starting meanwhile finds the old script or the new one.
        with open(self.path(relative) + ".new", "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(self.path(relative) + ".new", 0o755)
        os.replace(self.path(relative) + ".new", self.path(relative))

    def write_tool(self, refused=None):
        """The powercfg beside the program: it logs each run, then runs the stand-in; a change of
        the setting `refused` (as "monitor-timeout-dc") fails with 1 instead and changes nothing."""
        refuse = f'[ "$1 $2" = "/change {refused}" ] && exit 1\n' if refused else ""
        self.write_script("bin/powercfg", f'printf "%s\\n" "$*" >> "{self.tool_log}"\n{refuse}exec "{POWERCFG}" "$@"\n')

    def write_state(self, state):
        os.makedirs(self.path("state/dorumi-powercfg"), exist_ok=True)
        with open(self.path("state/dorumi-powercfg/state"), "w") as f:
            f.write(f"ac={state['ac']}\ndc={state['dc']}\n")

    def read_state(self):
        try:
            with open(self.path("state/dorumi-powercfg/state")) as f:
                pairs = (line.strip().split("=", 1) for line in f if "=" in line)
                return {key: int(value) for key, value in pairs}
        except FileNotFoundError:
            return None

    def read_lines(self, path):
        try:
            with open(path) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def environment(self, display):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.path("home"),
            "XDG_STATE_HOME": self.path("state"),
            "XDG_DATA_HOME": self.path("data"),
            "XDG_CACHE_HOME": self.path("cache"),
            "XDG_CONFIG_HOME": self.path("config"),
            "XDG_DATA_DIRS": "/usr/share",
            "NO_AT_BRIDGE": "1",
        }
        if display:
            env["DISPLAY"] = display
        # A sanitizer build of the program keeps the caller's settings.
        env.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")})
        return env

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def run_tool(*args, display, text=True):
    return subprocess.run(list(args), env={**os.environ, "DISPLAY": display}, capture_output=True, text=text,
                          timeout=WAIT)


class Picture:
    """A window's pixels as 8-bit RGB, rows top to bottom."""

    def __init__(self, width, height, rgb):
        if len(rgb) != width * height * 3:
            raise AssertionError(f"a picture of {width} x {height} came with {len(rgb)} bytes")
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.rgb[at:at + 3])

    def box(self, box):
        x, y, width, height = box
        return b"".join(self.rgb[((y + row) * self.width + x) * 3:((y + row) * self.width + x + width) * 3]
                        for row in range(height))

    def blank(self):
        return self.rgb == self.rgb[:3] * (self.width * self.height)


# Two paintings of the same page may blend the edges of rounded corners a few levels apart; any
# change of text, mark or highlight moves its pixels much further than this.
BLEND_TOLERANCE = 32


def similar(a, b):
    """The same picture (or part of one), up to how the engine blends edges."""
    return a == b or (len(a) == len(b) and max(abs(x - y) for x, y in zip(a, b)) <= BLEND_TOLERANCE)


def start_program(sandbox, display, env_changes=None):
    env = sandbox.environment(display)
    env.update(env_changes or {})
    stderr = open(sandbox.path("stderr.log"), "wb")
    process = subprocess.Popen([sandbox.path("bin/dorumi"), "--display=:nowhere", "ignored"], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
    stderr.close()
    return process


class TimedTest(unittest.TestCase):
    """Each test gets its own time limit, so one stuck test fails alone and says so."""

    def setUp(self):
        def out_of_time(*_):
            raise AssertionError(f"the test took longer than {TEST_LIMIT} s")

        signal.signal(signal.SIGALRM, out_of_time)
        signal.alarm(TEST_LIMIT)
        self.addCleanup(signal.alarm, 0)


class Failures(TimedTest):
    def setUp(self):
        super().setUp()
        self.sandbox = Sandbox()
        self.addCleanup(self.sandbox.remove)

    def finish(self, process):
        try:
            code = process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            self.fail("the program did not end")
        with open(self.sandbox.path("stderr.log"), encoding="utf-8", errors="replace") as f:
            return code, f.read()

    def test_without_a_display_the_run_fails_with_101(self):
        code, stderr = self.finish(start_program(self.sandbox, None))
        self.assertEqual(code, 101, stderr)
        self.assertIn("도르미 앱 실행 실패: ", stderr)
        self.assertEqual(self.sandbox.read_lines(self.sandbox.tool_log), [], "no tool runs before the window")

    def test_a_web_view_without_its_data_folder_fails_setup_with_101(self):
        with VirtualDisplay() as display:
            # A plain file where the data folder's parent must be: the web view cannot get its folder.
            blocked = self.sandbox.path("not-a-folder")
            open(blocked, "w").close()
            code, stderr = self.finish(start_program(self.sandbox, display.name, {"XDG_DATA_HOME": blocked}))
        self.assertEqual(code, 101, stderr)
        self.assertIn("Failed to setup app: ", stderr)
        self.assertNotIn("도르미 앱 실행 실패", stderr)

    def test_a_web_process_that_keeps_dying_ends_the_program_with_101(self):
        killed = set()
        first_socket = {}

        # The engine aborts the whole program when a web process dies before it has sent its id
        # (its launcher treats that as a broken start, not as a process that ended), so each one is
        # killed right after that: long before its page has loaded.
        def kill_every_new_web_process():
            if process.poll() is not None:
                return True
            for pid in web_processes(process.pid):
                socket = launch_socket(pid)
                # A process already named for the engine may not show its arguments yet: it is
                # still starting, and killed then it would take the program down with it.
                if socket is None or (socket and socket == first_socket.setdefault(pid, socket)):
                    continue  # still starting
                try:
                    os.kill(pid, signal.SIGKILL)
                    killed.add(pid)
                except ProcessLookupError:
                    pass
            return False

        with VirtualDisplay() as display:
            process = start_program(self.sandbox, display.name)
            try:
                wait_for("the program to give up", kill_every_new_web_process, interval=0.005)
            finally:
                code, stderr = self.finish(process)
        self.assertEqual(code, 101, stderr)
        self.assertIn('Failed to setup app: window "main": the page\'s web process kept ending (3 times within a '
                      'minute); the last time: the web process crashed\n', stderr)
        self.assertNotIn("도르미 앱 실행 실패", stderr)
        self.assertEqual(len(killed), 3, "one web process for the page and two for its reloads")


class ProgramOnDisplay:
    """The program on a display of its own, its window up and its page drawn."""

    screen = SCREEN
    scale = 1

    def launch(self, state, on_exit):
        """Starts the display and the program without waiting for either; `on_exit` is given
        each clean-up step, to be run last first."""
        self.sandbox = Sandbox()
        on_exit(self.sandbox.remove)
        self.sandbox.write_state(state)
        self.display = VirtualDisplay(self.screen).__enter__()
        on_exit(lambda: self.display.__exit__(None, None, None))
        # GDK_SCALE stands for a display's scale factor, which a bare X server does not have.
        self.process = start_program(self.sandbox, self.display.name, {"GDK_SCALE": str(self.scale)})
        on_exit(self.stop)

    def wait_until_ready(self):
        self.window = int(wait_for("the window", lambda: self.visible_windows()[:1])[0])
        # The page asks for the current setting as soon as it has loaded.
        wait_for("the start-up query", lambda: self.queries())
        self.wait_for_page()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()

    def x(self, *args):
        result = run_tool(*args, display=self.display.name)
        return result.stdout

    def assert_running(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the program ended early with {self.process.returncode}: {self.stderr()}")

    def visible_windows(self):
        self.assert_running()
        return self.x("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)).split()

    def queries(self):
        return [line for line in self.sandbox.read_lines(self.sandbox.tool_log) if line.startswith("/query")]

    def stderr(self):
        with open(self.sandbox.path("stderr.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def click(self, position):
        self.x("xdotool", "mousemove", "--window", str(self.window), str(position[0]), str(position[1]), "click", "1")

    def capture(self, pointer_away=True, part=lambda picture: picture.rgb):
        """The window's picture once the `part` of it that matters no longer moves (the entry's
        caret blinks for as long as the entry has the focus); with `pointer_away` the pointer is
        moved off the window first, so that no hover effect shows."""
        if pointer_away:
            self.x("xdotool", "mousemove", "0", "0")
        run = []  # the latest snapshots whose parts are all the same, with the time each was taken

        def settled():
            picture, now = self.snapshot(), time.monotonic()
            if run and part(picture) != part(run[0][0]):
                run.clear()
            run.append((picture, now))
            if len(run) >= SETTLE_SNAPSHOTS and now - run[0][1] >= SETTLE_SPAN:
                return picture
            return None
        return wait_for("the window's picture to settle", settled, interval=SETTLE_INTERVAL)

    def snapshot(self):
        """The window's picture as it is now."""
        # With its window gone, import would wait for a window to be picked with the mouse.
        self.assert_running()
        size = (INNER[0] * self.scale, INNER[1] * self.scale)
        rgb = run_tool("import", "-window", str(self.window), "-depth", "8", "rgb:-", display=self.display.name,
                       text=False).stdout
        return Picture(size[0], size[1], rgb)

    def wait_for_page(self):
        """The page draws its first picture some time after its start-up query; until then the
        window shows one flat colour."""
        wait_for("the page's first picture", lambda: not self.snapshot().blank())

    def settled_state_box(self):
        """The status card and presets once nothing moves any more (the selection eases in)."""
        return self.capture(part=lambda picture: picture.box(STATE_BOX)).box(STATE_BOX)


class FreshStart(ProgramOnDisplay):
    """A second run of the program, started in a given state: what the page must show for it. It
    keeps running while it is compared, so that its picture can be taken again."""

    def __init__(self, state):
        self.cleanups = []
        self.launch(state, self.cleanups.append)

    def close(self):
        while self.cleanups:
            self.cleanups.pop()()


class RunningProgram(TimedTest, ProgramOnDisplay):
    def setUp(self):
        super().setUp()
        self.launch(STATE_BEFORE, self.addCleanup)
        self.x11 = X11(self.display.name)
        self.addCleanup(self.x11.release)
        self.wait_until_ready()
        # Every test starts from the page that shows the state it was started in, not from one
        # that the start-up query's answer may still change. The status turns gold with the answer
        # all at once (its colour does not ease in, and no preset is marked for this state).
        wait_for("the start-up query's answer on the page", self.status_shows_a_time_out)

    def status_shows_a_time_out(self):
        picture = self.snapshot()
        x, y, width, height = (value * self.scale for value in STATUS_TEXT_BOX)
        return any(picture.pixel(x + i, y + j) == STATUS_ACTIVE_COLOUR for i in range(width) for j in range(height))

    def assert_centred_inner_size(self):
        info = self.x("xwininfo", "-id", str(self.window))
        field = lambda label: int(info.split(label + ":")[1].split()[0])
        size = (INNER[0] * self.scale, INNER[1] * self.scale)
        self.assertEqual((field("Width"), field("Height")), size)
        self.assertEqual((field("Absolute upper-left X"), field("Absolute upper-left Y")),
                         ((self.screen[0] - size[0]) // 2, (self.screen[1] - size[1]) // 2))

    def at(self, position):
        return ["--window", str(self.window), str(position[0]), str(position[1])]

    def toast_shown(self, colour=TOAST_COLOUR):
        return self.toast_colour() == colour

    def toast_colour(self):
        """The toast's background while it is shown, either kind; None while it is hidden."""
        # The toast is up for 2.5 s: one pixel, read often.
        self.assert_running()
        colour = self.x11.pixel(self.window, *TOAST_PIXEL)
        return colour if colour in (TOAST_COLOUR, ERROR_TOAST_COLOUR) else None


class Window(RunningProgram):
    def test_one_fixed_centred_window_with_title_and_icon(self):
        self.assertEqual(len(self.visible_windows()), 1)
        self.assert_centred_inner_size()

        hints = self.x("xprop", "-id", str(self.window), "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 400 by 640", hints)
        self.assertIn("program specified maximum size: 400 by 640", hints)

        self.assertIn(f'"{TITLE}"', self.x("xprop", "-id", str(self.window), "_NET_WM_NAME"))
        self.assertNotIn("SKIP_TASKBAR", self.x("xprop", "-id", str(self.window), "_NET_WM_STATE"))
        self.assertEqual(self.x("xdotool", "getwindowfocus").strip(), str(self.window))

        icon = self.x("xprop", "-id", str(self.window), "-notype", "32c", "_NET_WM_ICON")
        values = [int(v) for v in icon.split("=", 1)[1].replace(",", " ").split()]
        self.assertEqual(values[:2], [32, 32])
        self.assertEqual(len(values), 2 + 32 * 32)
        self.assertEqual(values[2:], icon_argb(), "the window's icon is not the program's icon")

    def test_clicks_and_the_entry_change_the_setting_and_the_page_shows_what_is_read_back(self):
        self.assertEqual(self.sandbox.read_state(), STATE_BEFORE)
        self.assertEqual(self.queries()[0].split()[0], "/query")

        def type_in_the_entry(text):
            def act():
                self.click(CUSTOM_ENTRY)
                self.x("xdotool", "type", text)
                self.x("xdotool", "key", "Return")
            return act

        def refusing_battery_power(act):
            def run():
                self.sandbox.write_tool(refused="monitor-timeout-dc")
                act()
            return run

        def both(seconds):
            return {"ac": seconds, "dc": seconds}

        # Each: what is done, how, the tool's state afterwards and the toast's colour.
        steps = [(f"the {name} preset", lambda position=position: self.click(position), both(seconds), TOAST_COLOUR)
                 for name, position, seconds in PRESETS] + [
            ("the custom entry", type_in_the_entry("25"), both(1500), TOAST_COLOUR),
            # The field holds 1000 for this text; a parse of the text would stop at the "e".
            ("the custom entry in exponent form", type_in_the_entry("1e3"), both(60000), TOAST_COLOUR),
            # Mains power changes before battery power is refused: an error, yet the page must show
            # the new value that mains power holds.
            ("a change refused for battery power", refusing_battery_power(type_in_the_entry("45")),
             {"ac": 2700, "dc": 60000}, ERROR_TOAST_COLOUR),
        ]
        # What the status card and the presets must show once each value is read back: what a
        # fresh start in that state shows. Each state's picture must differ from every other
        # state's, or matching one would prove nothing.
        shown = [("the state before", self.settled_state_box())]

        def wait_toast_hidden(before_what):
            # Each toast hides on its own; one still shown would pass for the next answer.
            wait_for(f"the toast to hide before {before_what}", lambda: self.toast_colour() is None)

        for what, act, state, toast in steps:
            fresh = FreshStart(state)
            try:
                wait_toast_hidden(what)
                act()
                self.x("xdotool", "mousemove", "0", "0")
                wait_for(what, lambda: self.sandbox.read_state() == state)
                # The change's answer: a toast on the normal background, or on the error one.
                wait_for(f"the toast after {what}", lambda: self.toast_shown(toast), interval=0.02)
                # The query's answer: the value read back, and the mark on its preset. Either
                # picture may be one the engine has not finished painting, so both are taken
                # again until they agree; a page that shows something else never does.
                fresh.wait_until_ready()

                def agreed_box():
                    box = self.settled_state_box()
                    return box if similar(box, fresh.settled_state_box()) else None
                agreed = wait_for(f"the value read back after {what}", agreed_box)
            finally:
                fresh.close()
            for earlier, box in shown:
                self.assertFalse(similar(agreed, box), f"{what} looks like {earlier}")
            shown.append((what, agreed))

        # Above 0 yet under a minute: refused on the page, so nothing reaches the tool, which
        # takes every change again, and the toast is the page's own error.
        self.sandbox.write_tool()
        wait_toast_hidden("a fraction of a minute")
        runs_before = len(self.sandbox.read_lines(self.sandbox.tool_log))
        state_before = self.sandbox.read_state()
        type_in_the_entry("0.5")()
        self.x("xdotool", "mousemove", "0", "0")
        toast = wait_for("the toast after a fraction of a minute", self.toast_colour, interval=0.02)
        self.assertEqual(self.sandbox.read_lines(self.sandbox.tool_log)[runs_before:], [])
        self.assertEqual(self.sandbox.read_state(), state_before)
        self.assertEqual(toast, ERROR_TOAST_COLOUR)

    def test_zoom_shortcuts_leave_the_page_as_it_is(self):
        before = self.capture()
        self.x("xdotool", "mousemove", *self.at((200, 100)))
        for keys in ("ctrl+plus", "ctrl+equal", "ctrl+KP_Add", "ctrl+minus", "ctrl+KP_Subtract"):
            self.x("xdotool", "key", keys)
        # Then a key sent the same way that does change the page: Tab rings the first preset. Once
        # its ring shows, the shortcuts before it have been handled and painted too, so a picture
        # the engine has not yet redrawn cannot pass for an unchanged page.
        self.x("xdotool", "key", "Tab")

        def changed():
            picture = self.capture()
            return None if similar(picture.rgb, before.rgb) else picture
        after = wait_for("Tab to change the page", changed)
        self.assertTrue(similar(after.box(HEADER_BOX), before.box(HEADER_BOX)),
                        "the page changed after the zoom shortcuts")

    def test_page_text_cannot_be_selected(self):
        before = self.capture()
        self.x("xdotool", "mousemove", *self.at(SUBTITLE), "click", "--repeat", "3", "1")
        (start_x, start_y), (end_x, end_y) = DRAG_ACROSS
        self.x("xdotool", "mousemove", *self.at((start_x, start_y)), "mousedown", "1")
        for step in range(1, 11):
            self.x("xdotool", "mousemove",
                   *self.at((start_x + (end_x - start_x) * step // 10, start_y + (end_y - start_y) * step // 10)))
        self.x("xdotool", "mouseup", "1")
        self.assertTrue(similar(self.capture().rgb, before.rgb), "page text was highlighted")
        self.assertEqual(self.sandbox.read_state(), STATE_BEFORE, "a gesture landed on a control")

        # The entry's text may be selected: the same triple click there must show its highlight,
        # or this test could not see one. A highlight is the only bluish thing on the page.
        def bluish(picture):
            return sum(1 for x in range(0, 400, 2) for y in range(430, 500, 2)
                       if picture.pixel(x, y)[2] > picture.pixel(x, y)[0] + 40)

        self.click(CUSTOM_ENTRY)
        self.x("xdotool", "type", "25")
        self.assertEqual(bluish(self.capture(part=bluish)), 0)
        self.x("xdotool", "mousemove", *self.at(CUSTOM_ENTRY), "click", "--repeat", "3", "1")
        wait_for("the entry's text to be highlighted", lambda: bluish(self.capture(part=bluish)) > 0)

    def test_a_link_to_the_web_opens_in_the_browser_and_no_second_window(self):
        queries_before = len(self.queries())
        self.click(TOOLS_LINK)
        opened = wait_for("the browser", lambda: self.sandbox.read_lines(self.sandbox.browser_log))
        self.assertEqual(len(opened), 1)
        self.assertRegex(opened[0], r"^https?://")
        # A second window would come with the page's reaction to the click, which is over once its
        # picture stops moving.
        self.capture()
        self.assertEqual(len(self.visible_windows()), 1)
        self.assertEqual(len(self.queries()), queries_before, "the page was loaded again")

    def test_closing_the_window_ends_the_program_with_0(self):
        self.x11.close_window(self.window)
        self.assertEqual(self.process.wait(timeout=WAIT), 0, self.stderr())


class Recovery(RunningProgram):
    def test_the_page_comes_back_each_time_its_web_process_is_killed(self):
        # Two presets whose values differ from each other and from the state before.
        for name, position, seconds in PRESETS[:2]:
            [dead] = wait_for("the page's web process", lambda: web_processes(self.process.pid))
            queries_before = len(self.queries())
            os.kill(dead, signal.SIGKILL)
            wait_for("a new web process", lambda: [pid for pid in web_processes(self.process.pid) if pid != dead])
            # The reloaded page asks for the current setting again: the app scheme still serves it
            # and the call script still carries the run's key.
            wait_for("the page's query after the kill", lambda: len(self.queries()) > queries_before)
            self.wait_for_page()
            self.click(position)
            wait_for(f"the {name} preset after the kill",
                     lambda: self.sandbox.read_state() == {"ac": seconds, "dc": seconds})
            self.assertEqual(len(self.visible_windows()), 1)


class ScaledWindow(RunningProgram):
    screen = (2560, 2048)
    scale = 2

    def test_inner_size_is_in_logical_pixels(self):
        self.assert_centred_inner_size()


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PROGRAM, POWERCFG = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
