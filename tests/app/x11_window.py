#!/usr/bin/python3
"""The configurator's real window on an X server (run under xvfb-run): its size hints as the window manager
reads them, screenshots at the largest and the smallest height, and closing it the way a window manager
does (WM_DELETE_WINDOW), with and without a named capture settings file, a serial link pulled away while
the waveform window is in front, and where both windows come to lie under a window manager.

Usage: x11_window.py --program PATH --case hints|close|close-wave|close-named|link-lost-wave|placement
                     [--shots DIR]
The close-wave case closes the main window while the waveform window is shown. The close-named case wants a
program that makes the file after "--named-settings" its capture settings file, the link-lost-wave case one
that opens the plain serial link on the port after "--open-port" at start. The placement case starts a
window manager (openbox) on the X server first.
Exit code 0 on success, 1 on failure.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest

TITLE = "TARNWICK V64"
WAVE_TITLE = "CAN 波形"
# The main page's top bar is laid out in fixed pixels: its button "波形" spans x 560 to 640 of the bar's
# 35 rows.
WAVE_BUTTON = (600, 17)
SAVE_QUESTION_TITLE = "保存设置"
DEFAULT_SETTINGS = "waveform_settings.json"


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


class App:
    """One run of the program from a fresh folder, so the settings it writes beside itself stay there."""

    def __init__(self, program, extra_args=(), folder=None):
        """With a folder, the program runs again where an earlier run left its settings."""
        self.keep_folder = folder is not None
        self.folder = folder or tempfile.mkdtemp(prefix="tarnwick-x11-")
        self.program = os.path.join(self.folder, "Tarnwick")
        if not os.path.exists(self.program):
            shutil.copy2(program, self.program)
        env = dict(os.environ)
        env["QT_QPA_PLATFORM"] = "xcb"
        self.log_path = os.path.join(self.folder, "stdout.txt")
        self.out = open(self.log_path, "wb")
        self.process = subprocess.Popen([self.program, *extra_args], cwd=self.folder, env=env,
                                        stdout=self.out, stderr=subprocess.STDOUT)

    def path(self, name):
        return os.path.join(self.folder, name)

    def log(self):
        """The program's log and, after it, the tail of what it printed (sanitizer reports go there)."""
        text = ""
        for name, tail in (("log.txt", None), ("stdout.txt", 6000)):
            try:
                with open(self.path(name), encoding="utf-8", errors="replace") as f:
                    part = f.read()
            except OSError:
                continue
            text += ("\n--- %s ---\n" % name) + (part[-tail:] if tail else part)
        return text

    def wait_log(self, text, seconds, count=1):
        """Waits until "log.txt" holds the text `count` times; fails when the program ends first."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                with open(self.path("log.txt"), encoding="utf-8", errors="replace") as f:
                    if f.read().count(text) >= count:
                        return
            except OSError:
                pass
            if self.process.poll() is not None:
                raise Failure("the program ended (code %s) before it logged \"%s\":\n%s"
                              % (self.process.returncode, text, self.log()))
            time.sleep(0.05)
        raise Failure("no \"%s\" (%d times) in the log within %d s:\n%s" % (text, count, seconds, self.log()))

    def wait_exit(self, seconds):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            if self.wait_exit(5) is None:
                self.process.kill()
                self.process.wait()
        self.out.close()
        if not self.keep_folder:
            shutil.rmtree(self.folder, ignore_errors=True)


class Screen:
    def __init__(self):
        self.d = display.Display()
        self.root = self.d.screen().root
        self.net_wm_name = self.d.intern_atom("_NET_WM_NAME")
        self.utf8 = self.d.intern_atom("UTF8_STRING")
        self.wm_protocols = self.d.intern_atom("WM_PROTOCOLS")
        self.wm_delete = self.d.intern_atom("WM_DELETE_WINDOW")

    def title_of(self, window):
        try:
            prop = window.get_full_property(self.net_wm_name, self.utf8)
            if prop is not None:
                value = prop.value
                return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
            name = window.get_wm_name()
            return name if isinstance(name, str) else ""
        except Exception:  # the window went away meanwhile
            return ""

    def viewable(self, window):
        try:
            return window.get_attributes().map_state == X.IsViewable
        except Exception:
            return False

    def find(self, title):
        # Without a window manager the program's top-level windows are children of the root; a window
        # manager puts each into a frame of its own, a child of the root.
        def search(parent, depth):
            for window in parent.query_tree().children:
                if self.title_of(window) == title and self.viewable(window):
                    return window
                if depth > 0:
                    found = search(window, depth - 1)
                    if found is not None:
                        return found
            return None
        try:
            return search(self.root, 2)
        except Exception:  # a window went away during the search
            return None

    def wait_for(self, title, seconds, app=None):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            window = self.find(title)
            if window is not None:
                return window
            if app is not None and app.process.poll() is not None:
                raise Failure("the program ended before its window '%s' showed:\n%s" % (title, app.log()))
            time.sleep(0.1)
        raise Failure("no window '%s' within %d s" % (title, seconds))

    def above(self, upper, lower):
        """Whether the window `upper` is stacked above `lower` (the root lists its children bottom to top)."""
        order = [child.id for child in self.root.query_tree().children]
        return order.index(upper.id) > order.index(lower.id)

    def geometry(self, window):
        g = window.get_geometry()
        return g.width, g.height

    def size(self):
        return self.root.get_geometry().width, self.root.get_geometry().height

    def frame(self, window):
        """The rectangle (x, y, width, height) the window covers on the screen with the window manager's
        frame around it: its ancestor that is a child of the root."""
        outer = window
        while True:
            parent = outer.query_tree().parent
            if parent.id == self.root.id:
                break
            outer = parent
        g = outer.get_geometry()
        return g.x, g.y, g.width + 2 * g.border_width, g.height + 2 * g.border_width

    def resize(self, window, width, height):
        window.configure(width=width, height=height)
        self.d.sync()
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and self.geometry(window) != (width, height):
            time.sleep(0.05)
        # Let the program lay out and paint at the new size.
        time.sleep(1.0)

    def type_keys(self, window, keys):
        """Keys as the user types them into the window (which gets the input focus first)."""
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.d.sync()
        time.sleep(0.3)
        for name in keys:
            code = self.d.keysym_to_keycode(XK.string_to_keysym(name))
            xtest.fake_input(self.d, X.KeyPress, code)
            self.d.sync()
            xtest.fake_input(self.d, X.KeyRelease, code)
            self.d.sync()
            time.sleep(0.2)

    def click(self, window, x, y):
        """A left click at a point of the window, as the user makes it."""
        at = self.root.translate_coords(window, x, y)
        xtest.fake_input(self.d, X.MotionNotify, x=at.x, y=at.y)
        self.d.sync()
        time.sleep(0.1)
        xtest.fake_input(self.d, X.ButtonPress, 1)
        self.d.sync()
        xtest.fake_input(self.d, X.ButtonRelease, 1)
        self.d.sync()

    def show_waveform_window(self, window, app):
        """Clicks "波形" on the main page and waits for the waveform window."""
        self.click(window, *WAVE_BUTTON)
        wave = self.wait_for(WAVE_TITLE, 15, app)
        time.sleep(0.5)
        return wave

    def ask_to_close(self, window):
        event = protocol.event.ClientMessage(window=window, client_type=self.wm_protocols,
                                             data=(32, [self.wm_delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.d.flush()


def size_hints(window):
    text = subprocess.run(["xprop", "-id", str(window.id), "WM_NORMAL_HINTS"], check=True,
                          capture_output=True, text=True).stdout
    found = {}
    for key in ("minimum", "maximum"):
        m = re.search(r"program specified %s size: (\d+) by (\d+)" % key, text)
        check(m is not None, "no %s size in WM_NORMAL_HINTS:\n%s" % (key, text))
        found[key] = (int(m.group(1)), int(m.group(2)))
    return found


def screenshot(window, path):
    subprocess.run(["import", "-window", str(window.id), path], check=True, capture_output=True)
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True,
                          text=True).stdout.split()
    return int(size[0]), int(size[1])


def colours_in(path, width, height, x, y):
    """How many different colours a strip of the screenshot holds: a blank strip has one or two."""
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                          "-format", "%k", "info:"], check=True, capture_output=True, text=True).stdout
    return int(out.strip())


def window_geometry(settings):
    """The window geometry keys of a capture settings file: in its "win" object, or at its top level in the
    older layout."""
    win = settings.get("win")
    return win if isinstance(win, dict) else settings


def case_hints(args, screen):
    app = App(args.program)
    try:
        window = screen.wait_for(TITLE, 30, app)
        hints = size_hints(window)
        check(hints["minimum"] == (1280, 600), "minimum size %s" % (hints["minimum"],))
        check(hints["maximum"] == (1280, 800), "maximum size %s" % (hints["maximum"],))
        check(screen.geometry(window) == (1280, 800), "start size %s" % (screen.geometry(window),))
        for height in (800, 600):
            if height != 800:
                screen.resize(window, 1280, height)
            shot = os.path.join(args.shots, "main-window-%d.png" % height)
            # The debug row (buttons and counters) sits 40 to 10 pixels above the bottom, the top bar in the
            # first 35 rows: both must be drawn, not left blank. A busy machine may take a while to paint.
            deadline = time.monotonic() + 20
            while True:
                check(screenshot(window, shot) == (1280, height), "screenshot size at height %d" % height)
                bar = colours_in(shot, 1280, 35, 0, 0)
                row = colours_in(shot, 1280, 30, 0, height - 40)
                if (bar > 8 and row > 8) or time.monotonic() > deadline:
                    break
                time.sleep(0.5)
            check(row > 8, "debug row blank at height %d" % height)
            check(bar > 8, "top bar blank at height %d" % height)
        check(app.process.poll() is None, "the program ended during the test")
    finally:
        app.close()


def case_close(args, screen):
    app = App(args.program)
    try:
        window = screen.wait_for(TITLE, 30, app)
        time.sleep(0.5)
        screen.ask_to_close(window)
        code = app.wait_exit(15)
        check(code == 0, "exit code %s after WM_DELETE_WINDOW:\n%s" % (code, app.log()))
        # No named settings file: the quit handler saved the default one, window geometry included.
        with open(app.path(DEFAULT_SETTINGS), encoding="utf-8") as f:
            settings = json.load(f)
        geometry = window_geometry(settings)
        check(geometry.get("mainW") == 1280 and geometry.get("mainH") == 800,
              "main window geometry in the default settings: %s" % settings)
    finally:
        app.close()


def case_close_wave(args, screen):
    """Closing the main window ends the program while the waveform window is shown, and the quit handler
    still saves the default settings file (with the waveform window's place in it)."""
    app = App(args.program)
    try:
        window = screen.wait_for(TITLE, 30, app)
        time.sleep(0.5)
        screen.show_waveform_window(window, app)
        screen.ask_to_close(window)
        code = app.wait_exit(15)
        check(code is not None, "the program still runs 15 s after its main window was closed:\n%s" % app.log())
        check(code == 0, "exit code %s after WM_DELETE_WINDOW:\n%s" % (code, app.log()))
        with open(app.path(DEFAULT_SETTINGS), encoding="utf-8") as f:
            settings = json.load(f)
        geometry = window_geometry(settings)
        check(geometry.get("mainW") == 1280 and geometry.get("waveW") == 1280 and geometry.get("waveH") == 800,
              "window geometry in the default settings: %s" % settings)
    finally:
        app.close()


def close_named(args, screen, answer, wave=False):
    """Closes the window while a named settings file is in use and answers the question: "yes", "no",
    "again" (no answer; a second close request) or "escape" (Escape, which cancels the close: the program
    stays, the next close asks again, and No then ends it); with wave, the waveform window is shown
    meanwhile."""
    named_dir = tempfile.mkdtemp(prefix="tarnwick-named-")
    named = os.path.join(named_dir, "bench-A.json")
    app = App(args.program, ["--named-settings", named])
    try:
        window = screen.wait_for(TITLE, 30, app)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and "named settings:" not in app.log():
            time.sleep(0.1)
        check(os.path.isfile(named), "the named settings file was not made:\n%s" % app.log())
        # A new window height shows whether a save happened after the question.
        screen.resize(window, 1280, 700)
        wave_window = screen.show_waveform_window(window, app) if wave else None
        if wave:
            check(screen.above(wave_window, window), "the waveform window did not come in front when shown")
        before = os.stat(named).st_mtime_ns

        # The first close is refused: the window stays and asks whether to save into the named file, in front
        # of every other window of the program.
        asking = "closing: asking whether to save the capture settings into "
        screen.ask_to_close(window)
        app.wait_log(asking, 15)
        check(app.process.poll() is None, "the program ended on the first close:\n%s" % app.log())
        check(screen.viewable(window), "the main window went away on the first close")
        screenshot(window, os.path.join(args.shots, "save-question.png"))
        if wave:
            subprocess.run(["import", "-window", "root", os.path.join(args.shots, "save-question-screen.png")],
                           check=True, capture_output=True)
            check(screen.above(window, wave_window),
                  "the save question (in the main window) shows behind the waveform window")

        if answer == "again":
            screen.ask_to_close(window)
        elif answer == "escape":
            screen.type_keys(window, ["Escape"])
            app.wait_log("the settings question was left without an answer", 15)
            check(app.process.poll() is None, "the program ended on Escape:\n%s" % app.log())
            check(screen.viewable(window), "the main window went away on Escape")
            screenshot(window, os.path.join(args.shots, "save-question-escaped.png"))
            screen.ask_to_close(window)
            app.wait_log(asking, 15, count=2)
            check(app.process.poll() is None,
                  "the close after Escape ended the program without asking:\n%s" % app.log())
            screenshot(window, os.path.join(args.shots, "save-question-again.png"))
            screen.type_keys(window, ["Tab", "Tab", "space"])
        else:
            # The dialog's buttons are Yes, then No, in focus order.
            screen.type_keys(window, ["Tab", "space"] if answer == "yes" else ["Tab", "Tab", "space"])
        code = app.wait_exit(15)
        check(code is not None, "the program still runs 15 s after answering '%s'%s:\n%s"
              % (answer, " with the waveform window shown" if wave else "", app.log()))
        check(code == 0, "exit code %s after answering '%s':\n%s" % (code, answer, app.log()))
        check(not os.path.exists(app.path(DEFAULT_SETTINGS)),
              "the default settings file was written while a named one was in use")
        if answer == "yes":
            with open(named, encoding="utf-8") as f:
                settings = json.load(f)
            check(window_geometry(settings).get("mainH") == 700,
                  "the named file does not hold the window's height: %s" % settings)
        else:
            check(os.stat(named).st_mtime_ns == before, "the named settings file was written without a Yes")
    finally:
        app.close()
        shutil.rmtree(named_dir, ignore_errors=True)


def case_close_named(args, screen):
    for answer in ("yes", "no", "again", "escape"):
        close_named(args, screen, answer)
    for answer in ("yes", "again"):
        close_named(args, screen, answer, wave=True)


def case_link_lost_wave(args, screen):
    """The serial link's far end goes away (socat ends, as a pulled cable) while the waveform window is in
    front: the main window, whose dialog tells of the lost link, comes in front of the waveform window."""
    pty_dir = tempfile.mkdtemp(prefix="tarnwick-pty-")
    port = os.path.join(pty_dir, "configurator")
    far_end = os.path.join(pty_dir, "controller")
    socat = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + port, "pty,raw,echo=0,link=" + far_end],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not (os.path.exists(port) and os.path.exists(far_end)):
            time.sleep(0.05)
        check(os.path.exists(port), "socat made no pty pair")
        app = App(args.program, ["--open-port", port])
        window = screen.wait_for(TITLE, 30, app)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and "port open:" not in app.log():
            time.sleep(0.1)
        check("port open: true" in app.log(), "the serial link did not open:\n%s" % app.log())
        wave = screen.show_waveform_window(window, app)
        check(screen.above(wave, window), "the waveform window did not come in front when shown")

        socat.terminate()
        socat.wait(10)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and not screen.above(window, wave):
            time.sleep(0.1)
        time.sleep(1.0)
        subprocess.run(["import", "-window", "root", os.path.join(args.shots, "link-lost-screen.png")],
                       check=True, capture_output=True)
        screenshot(window, os.path.join(args.shots, "link-lost.png"))
        check("Port Err, Closed Auto" in app.log(), "the link was not lost:\n%s" % app.log())
        check(screen.above(window, wave),
              "the lost link is told in the main window behind the waveform window:\n%s" % app.log())
        check(app.process.poll() is None, "the program ended when the link was lost:\n%s" % app.log())
    finally:
        if app is not None:
            app.close()
        if socat.poll() is None:
            socat.kill()
            socat.wait()
        shutil.rmtree(pty_dir, ignore_errors=True)


class WindowManager:
    """openbox on the X server while a case runs: it frames each window with a title bar and honours the
    places the program asks for, as a desktop's window manager does."""

    def __init__(self, screen):
        self.process = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        supporting = screen.d.intern_atom("_NET_SUPPORTING_WM_CHECK")
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if screen.root.get_full_property(supporting, X.AnyPropertyType) is not None:
                return
            if self.process.poll() is not None:
                raise Failure("openbox ended at start with code %s" % self.process.returncode)
            time.sleep(0.1)
        self.close()
        raise Failure("openbox did not come up within 15 s")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


# openbox's title bar is 20 pixels high: the top 20 rows of a frame.
TITLE_BAR = 20


def in_reach(screen, window):
    """Whether the window's title bar lies on the screen from top to bottom, and its right end (where the
    close button is) too."""
    x, y, width, height = screen.frame(window)
    screen_width, screen_height = screen.size()
    return y >= 0 and y + TITLE_BAR <= screen_height and 0 < x + width <= screen_width


def wait_in_reach(screen, window, what, app):
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if in_reach(screen, window):
            return
        time.sleep(0.1)
    raise Failure("the %s is out of reach: its frame at %s on a screen of %s\n%s"
                  % (what, screen.frame(window), screen.size(), app.log()))


def run_placed(args, screen, folder, shot):
    """One run in the folder: both windows in reach (the waveform window once "波形" shows it), a picture of
    the screen, then the main window closed as a window manager closes it."""
    app = App(args.program, folder=folder)
    try:
        window = screen.wait_for(TITLE, 30, app)
        wait_in_reach(screen, window, "main window", app)
        subprocess.run(["import", "-window", "root", os.path.join(args.shots, shot % "main")], check=True,
                       capture_output=True)
        wave = screen.show_waveform_window(window, app)
        wait_in_reach(screen, wave, "waveform window", app)
        subprocess.run(["import", "-window", "root", os.path.join(args.shots, shot % "wave")], check=True,
                       capture_output=True)
        check(in_reach(screen, window), "the main window went out of reach: its frame at %s on a screen of %s"
              % (screen.frame(window), screen.size()))
        screen.ask_to_close(window)
        code = app.wait_exit(15)
        check(code == 0, "exit code %s after WM_DELETE_WINDOW:\n%s" % (code, app.log()))
    finally:
        app.close()


def case_placement(args, screen):
    """Both windows lie on the screen with their title bars and close buttons in reach: on a first start,
    after a run in which the waveform window was never shown (its place was never saved, so it is not
    restored), and with places saved on a larger screen."""
    folder = tempfile.mkdtemp(prefix="tarnwick-x11-")
    wm = WindowManager(screen)
    size = "%dx%d" % screen.size()
    try:
        # A run that never shows the waveform window saves no place for it.
        app = App(args.program, folder=folder)
        try:
            window = screen.wait_for(TITLE, 30, app)
            wait_in_reach(screen, window, "main window", app)
            screen.ask_to_close(window)
            check(app.wait_exit(15) == 0, "the first run did not end on WM_DELETE_WINDOW:\n%s" % app.log())
        finally:
            app.close()
        with open(os.path.join(folder, DEFAULT_SETTINGS), encoding="utf-8") as f:
            geometry = window_geometry(json.load(f))

        run_placed(args, screen, folder, "placement-" + size + "-%s.png")
        check(geometry.get("waveW") == -1, "a place was saved for the waveform window never shown: %s" % geometry)

        # Places saved on a screen larger than this one.
        path = os.path.join(folder, DEFAULT_SETTINGS)
        with open(path, encoding="utf-8") as f:
            settings = json.load(f)
        settings["win"] = {"mainX": 600, "mainY": 250, "mainW": 1280, "mainH": 800,
                           "waveX": 1500, "waveY": 900, "waveW": 1280, "waveH": 800}
        with open(path, "w", encoding="utf-8") as f:
            json.dump(settings, f)
        run_placed(args, screen, folder, "placement-" + size + "-from-larger-screen-%s.png")
    finally:
        wm.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--case", required=True,
                        choices=["hints", "close", "close-wave", "close-named", "link-lost-wave", "placement"])
    parser.add_argument("--shots", default=".")
    args = parser.parse_args()
    os.makedirs(args.shots, exist_ok=True)
    cases = {"hints": case_hints, "close": case_close, "close-wave": case_close_wave,
             "close-named": case_close_named, "link-lost-wave": case_link_lost_wave, "placement": case_placement}
    try:
        cases[args.case](args, Screen())
    except Failure as failure:
        print("FAIL:", failure)
        return 1
    print("PASS:", args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
