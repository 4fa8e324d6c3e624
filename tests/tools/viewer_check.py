#!/usr/bin/env python3
"""The windowed viewer under Xvfb, driven as a user drives it.

usage: viewer_check.py orvex-view view_frame simulation.tz out_dir

Starts a private X server (Xvfb), opens the simulation paused in the viewer,
and takes the window's picture from the X server (xwd): it must show the
frame the offscreen renderer draws for the same simulation (view_frame),
within a small tolerance, above a status line. Then xdotool clicks the red
crate (found in the picture) and empty space, types keys, shift-drags the
crate, chooses menu entries (the controller's and the picked crate's), steps
one iteration and lets the run go on to its end; the simulation prints a line
for each, which must appear in order. The pictures are left in out_dir.
"""
import os
import re
import select
import struct
import subprocess
import sys
import time

from PIL import Image, ImageChops

VIEWER, FRAME_TOOL, SIMULATION, OUT = sys.argv[1:5]
os.makedirs(OUT, exist_ok=True)
STATUS_HEIGHT = 18  # the viewer's status strip at the bottom of its window
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x600x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.time() + 10
    while not number.endswith(b"\n") and time.time() < deadline:
        ready, _, _ = select.select([read_end], [], [], 0.5)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        sys.exit("Xvfb did not start")
    return server, ":" + number.decode().strip()


def read_xwd(data):
    """An X window dump of a 24-bit TrueColor window as a PIL image."""
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, colours = fields[7], fields[11], fields[12], fields[19]
    # A window's dump holds four bytes a pixel, the root's three (in rows
    # padded further).
    mode = {32: "BGRX", 24: "BGR"}.get(bits_per_pixel)
    if not mode or byte_order != 0 or bytes_per_line < width * bits_per_pixel // 8:
        sys.exit(f"unexpected window dump: {bits_per_pixel} bits per pixel, {bytes_per_line} bytes a row")
    start = header_size + colours * 12
    pixels = data[start:start + bytes_per_line * height]
    return Image.frombuffer("RGB", (width, height), pixels, "raw", mode, bytes_per_line, 1)


def red_pixels(image):
    return [(x, y) for y in range(image.height) for x in range(image.width)
            if (lambda p: p[0] > 180 and p[1] < 80 and p[2] < 80)(image.getpixel((x, y)))]


SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def loaded_extent(path):
    """The end of the highest segment an ELF-64 file loads, as an offset from
    its load address: a frame named "(path+0xOFF)" past it lies elsewhere."""
    with open(path, "rb") as f:
        header = f.read(64)
        phoff, = struct.unpack_from("<Q", header, 0x20)
        phentsize, phnum = struct.unpack_from("<HH", header, 0x36)
        f.seek(phoff)
        table = f.read(phentsize * phnum)
    end = 0
    for i in range(phnum):
        kind, _, _, vaddr, _, _, memsz, _ = struct.unpack_from("<IIQQQQQQ", table, i * phentsize)
        if kind == 1:  # PT_LOAD
            end = max(end, vaddr + memsz)
    return end


def own_leaks(errors, source=SOURCE_ROOT + "/", binary=VIEWER, extent=None):
    """The leak reports with a frame in orvex's code, and the number of all.

    Mesa's software GL driver (swrast_dri.so, llvmpipe) keeps blocks of its
    screen and context to the end of the process. It has no frame pointers,
    so the fast unwinder stops after one frame, and the leak check names that
    frame wrongly: "<unknown module>", or an offset into whichever module
    (libasan, libubsan, libgcc_s, even the viewer itself) the sanitizer's
    stale list of modules puts there, so no suppression can name it. A leak
    is therefore ours when a frame of its stack names a file of the source
    tree, or lies in the viewer's binary at an offset the binary really
    loads."""
    if extent is None:
        extent = loaded_extent(binary)

    def ours(block):
        for line in block.splitlines():
            # An unsymbolised frame names its module, which may lie in a
            # build folder inside the source tree: only the offset decides.
            frame = re.search(r"\((\S+)\+0x([0-9a-f]+)\)", line)
            if frame:
                if os.path.realpath(frame.group(1)) == os.path.realpath(binary) \
                        and int(frame.group(2), 16) < extent:
                    return True
            elif source in line:
                return True
        return False

    blocks = re.split(r"\n\s*\n", errors)
    leaks = [b for b in blocks if re.match(r"\s*(Direct|Indirect) leak of", b)]
    return [b for b in leaks if ours(b)], len(leaks)


# The filter itself: a leak with a frame of ours is reported, one in unknown
# or misnamed frames is not, nor one named after the viewer at an offset
# beyond what the viewer loads.
_SAMPLE = """Direct leak of 8 byte(s) in 1 object(s) allocated from:
    #0 0x7f00 in __interceptor_malloc asan_malloc_linux.cpp:69
    #1 0x5600 in menuChosen /src/view/orvex_view.cpp:180

Indirect leak of 16 byte(s) in 1 object(s) allocated from:
    #0 0x7f00 in __interceptor_calloc asan_malloc_linux.cpp:77
    #1 0x7f10  (/usr/lib/x86_64-linux-gnu/libubsan.so.1.0.0+0xb3d85)

Indirect leak of 56 byte(s) in 1 object(s) allocated from:
    #0 0x7f00 in __interceptor_calloc asan_malloc_linux.cpp:77
    #1 0x7f20  (/src/build/orvex-view+0x198edaf)

Direct leak of 77 byte(s) in 1 object(s) allocated from:
    #0 0x7f00 in __interceptor_malloc asan_malloc_linux.cpp:69
    #1 0x5610  (/src/build/orvex-view+0x1000)
"""
_found, _all = own_leaks(_SAMPLE, "/src/", "/src/build/orvex-view", 0x1945900)
_blocks = _SAMPLE.split("\n\n")
assert [b.strip() for b in _found] == [_blocks[0].strip(), _blocks[3].strip()], _found
assert _all == 4


def centroid(points):
    return (sum(p[0] for p in points) // len(points), sum(p[1] for p in points) // len(points))


def moved_right(points, beyond):
    """Whether red points were found and their centre lies right of `beyond`."""
    return bool(points) and centroid(points)[0] > beyond


def changed_pixels(before, after):
    """The number of pixels whose grey level differs by more than 16."""
    return sum(ImageChops.difference(before, after).convert("L").histogram()[17:])


class Session:
    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        # Leak reports are judged below (mesa_leak), not by the exit status.
        self.env["LSAN_OPTIONS"] = "exitcode=0"
        self.out = open(os.path.join(OUT, "stdout.txt"), "w+")
        self.err = open(os.path.join(OUT, "stderr.txt"), "w+")
        self.viewer = subprocess.Popen([VIEWER, "-p", SIMULATION], cwd=OUT, env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err)
        self.seen = 0  # lines of the simulation's output already matched

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True, text=True,
                              timeout=20).stdout

    def lines(self):
        with open(self.err.name) as err:
            return err.read().splitlines()

    def expect(self, pattern, what, timeout=10):
        """Waits for the next output line matching pattern, after those seen."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            lines = self.lines()
            for index in range(self.seen, len(lines)):
                if re.search(pattern, lines[index]):
                    self.seen = index + 1
                    return lines[index]
            if self.viewer.poll() is not None:
                break
            time.sleep(0.05)
        check(False, f"{what}: no line matching {pattern!r} after line {self.seen} of {self.lines()}")
        return None

    def quiet(self, pattern, what, seconds=0.5):
        time.sleep(seconds)
        check(not any(re.search(pattern, line) for line in self.lines()[self.seen:]),
              f"{what}: unexpected {pattern!r} in {self.lines()[self.seen:]}")

    def settled(self, window, name, ready, seconds=15):
        """The window's picture once `ready(picture)` holds and two dumps in a
        row are alike: the viewer draws what it was sent in its own time,
        later on a slow machine. After `seconds`, the last dump, for the
        checks to judge."""
        deadline = time.time() + seconds
        last = None
        while True:
            image = self.screenshot(window, name)
            alike = last is not None and ImageChops.difference(last, image).getbbox() is None
            if (alike and ready(image)) or time.time() > deadline:
                return image
            last = image
            time.sleep(0.05)

    def screenshot(self, window, name, seconds=15):
        """The window's picture. A window that exists may not be shown yet
        (xwd then fails and writes nothing), so it tries again until it is."""
        where = ["-root"] if window == "root" else ["-id", window]
        deadline = time.time() + seconds
        while True:
            dump = subprocess.run(["xwd", *where, "-silent"], env=self.env, capture_output=True,
                                  timeout=20).stdout
            if len(dump) >= 100 or time.time() > deadline:
                break
            time.sleep(0.1)
        if len(dump) < 100:
            sys.exit(f"xwd made no picture of window {window} in {seconds} s")
        image = read_xwd(dump)
        image.save(os.path.join(OUT, name))
        return image


def check_without_display():
    """Options are read before any window opens: -h and -v need no display."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    usage = subprocess.run([VIEWER, "-h"], env=env, capture_output=True, text=True, timeout=20)
    check(usage.returncode == 1 and "usage:" in usage.stderr and "-p " in usage.stderr
          and "-t <seconds>" in usage.stderr, f"-h: {usage.returncode} {usage.stderr!r}")
    version = subprocess.run([VIEWER, "-v"], env=env, capture_output=True, text=True, timeout=20)
    check(version.returncode == 1 and "orvex version view/" in version.stderr, f"-v: {version.stderr!r}")
    unknown = subprocess.run([VIEWER, "-f", "x", SIMULATION], env=env, capture_output=True, text=True,
                             timeout=20)
    check(unknown.returncode == 1 and "unknown option: 'f'" in unknown.stdout, f"-f: {unknown.stdout!r}")


def main():
    check_without_display()
    reference_path = os.path.join(OUT, "offscreen.png")
    subprocess.run([FRAME_TOOL, reference_path, SIMULATION], cwd=OUT, check=True, timeout=60,
                   stdout=subprocess.DEVNULL)
    reference = Image.open(reference_path).convert("RGB")

    server, display = start_xvfb()
    session = Session(display)
    try:
        window = session.xdotool("search", "--sync", "--limit", "1", "--name", "^orvex - ").split()
        if not check(window, "the viewer's window appeared"):
            return
        window = window[0]
        # Without a window manager GLUT leaves its window at (-1, -1), where
        # the screen would cut its edges off the dump.
        session.xdotool("windowmove", "--sync", window, "0", "0")

        # The first frame: poll until the crate is drawn.
        deadline = time.time() + 15
        while True:
            shot = session.screenshot(window, "window.png")
            red = red_pixels(shot)
            if red or time.time() > deadline:
                break
            time.sleep(0.1)
        if not check(red, "the window shows the red crate"):
            return
        check(shot.size == reference.size, f"window {shot.size} against frame {reference.size}")
        box = (0, 0, shot.width, shot.height - STATUS_HEIGHT)
        difference = ImageChops.difference(shot.crop(box), reference.crop(box)).convert("L")
        histogram = difference.histogram()
        pixels = sum(histogram)
        off = sum(histogram[17:]) / pixels
        mean = sum(level * count for level, count in enumerate(histogram)) / pixels
        print(f"window against offscreen frame: {off:.4%} of pixels differ by more than 16, mean {mean:.3f}")
        check(off < 0.01 and mean < 2.0, f"the window differs from the offscreen frame: {off:.4%}, {mean:.3f}")
        strip = shot.crop((0, shot.height - STATUS_HEIGHT, shot.width, shot.height)).convert("L")
        check(sum(strip.histogram()[200:]) > 30, "the status line shows text")

        crate = centroid(red)
        session.xdotool("mousemove", "--window", window, str(crate[0]), str(crate[1]), "click", "1")
        session.expect(r"^clicked red crate$", "a click on the crate")
        session.xdotool("mousemove", "--window", window, "8", "8", "click", "1")
        session.expect(r"^clicked empty space$", "a click on the sky")

        session.xdotool("windowfocus", "--sync", window)
        session.xdotool("key", "a", "space")
        session.expect(r"^key a down$", "key a going down")
        session.expect(r"^key a up$", "key a coming up")
        session.expect(r"^space down$", "the space bar, by its code")

        # The controller's menu on the right button: its first entry.
        session.xdotool("mousemove", "--window", window, "60", "250", "mousedown", "3")
        time.sleep(0.3)
        session.xdotool("mousemove", "--window", window, "90", "259")
        time.sleep(0.2)
        session.xdotool("mouseup", "3")
        session.expect(r"^hello from the menu$", "the menu's first entry")

        # Pick the crate, then shift-drag it 40 pixels to the right.
        session.xdotool("mousemove", "--window", window, str(crate[0]), str(crate[1]), "click", "1")
        session.expect(r"^clicked red crate$", "picking the crate")
        session.xdotool("mousemove", "--window", window, str(crate[0]), str(crate[1]), "keydown", "shift",
                        "mousedown", "1")
        for step in (10, 20, 30, 40):
            session.xdotool("mousemove", "--window", window, str(crate[0] + step), str(crate[1]))
            time.sleep(0.05)
        session.xdotool("mouseup", "1", "keyup", "shift")
        session.expect(r"^moved red crate to \(", "the drag moving the crate")
        dragged = session.settled(window, "dragged.png",
                                  lambda image: moved_right(red_pixels(image), crate[0] + 20))
        moved = [line for line in session.lines() if line.startswith("moved red crate to (")][-1:]
        moved_red = red_pixels(dragged)
        check(moved_right(moved_red, crate[0] + 20),
              f"the crate is drawn further right after the drag: {crate} -> "
              f"{centroid(moved_red) if moved_red else None}")
        if moved:
            x = float(re.search(r"\(([-0-9.]+),", moved[0]).group(1))
            check(x > 0.3, f"the crate moved right: {moved}")

        # A plain left drag orbits the camera (and is no click); the wheel
        # zooms in, so the crate covers more of the window.
        before = dragged
        session.xdotool("mousemove", "--window", window, "200", "330", "mousedown", "1")
        for step in (15, 30, 45, 60):
            session.xdotool("mousemove", "--window", window, str(200 + step), "330")
            time.sleep(0.05)
        session.xdotool("mouseup", "1")
        orbited = session.settled(window, "orbited.png", lambda image: changed_pixels(before, image) > 2000)
        check(changed_pixels(before, orbited) > 2000, "a left drag turns the view")
        session.quiet(r"^clicked", "a drag is no click", 0.1)
        session.xdotool("mousemove", "--window", window, "200", "200", "click", "--repeat", "3", "5")
        further = len(red_pixels(session.settled(window, "zoomed_out.png",
                                                 lambda image: changed_pixels(orbited, image) > 0)))
        session.xdotool("click", "--repeat", "6", "4")
        closer = len(red_pixels(session.settled(window, "zoomed_in.png",
                                                lambda image: len(red_pixels(image)) > further * 1.2)))
        print(f"red pixels: {further} zoomed out, {closer} zoomed in")
        check(closer > further * 1.2, f"the wheel zooms: {further} red pixels, then {closer}")

        # The picked crate's own menu follows the controller's entry and the
        # crate's heading: the menu's third entry.
        session.xdotool("mousemove", "--window", window, "60", "250", "mousedown", "3")
        time.sleep(0.3)
        session.xdotool("mousemove", "--window", window, "90", "309")
        time.sleep(0.3)
        session.screenshot("root", "menu.png")
        session.xdotool("mouseup", "3")
        session.expect(r"^the crate's own menu$", "the picked crate's menu entry")

        session.quiet(r"^iteration", "paused: no iteration runs")
        # The graph's window: its chart gains the line's first point (green)
        # with the first iteration.
        graph = session.xdotool("search", "--limit", "1", "--name", "^steps taken$").split()
        check(graph, "the graph has a window")
        green = lambda image: sum(1 for p in image.getdata() if p[1] > 120 and p[0] < 60 and p[2] < 60)
        empty = green(session.screenshot(graph[0], "graph_empty.png")) if graph else 0
        session.xdotool("key", "F6")
        session.expect(r"^iteration 1$", "F6 runs one iteration")
        session.quiet(r"^iteration", "F6 runs no second iteration")
        if graph:
            drawn = green(session.settled(graph[0], "graph.png", lambda image: green(image) > empty))
            check(drawn > empty, f"the graph window shows the new point: {empty} then {drawn} green pixels")
        session.xdotool("key", "F5")
        session.expect(r"^iteration 2$", "F5 continues the run")
        session.quiet(r"^iteration 3", "pauseSimulation() in the second iteration pauses the viewer")
        session.xdotool("key", "F5")
        session.expect(r"^iteration 3$", "F5 continues the run to its end")
        status = session.viewer.wait(timeout=20)
        check(status == 0, f"the viewer's exit status {status}")
        with open(session.out.name) as out:
            printed = out.read()
        check("simulated seconds elapsed" in printed, f"statistics at the end: {printed!r}")
    finally:
        if session.viewer.poll() is None:
            session.viewer.kill()
            session.viewer.wait()
        server.terminate()
        server.wait()
        with open(session.err.name) as err:
            errors = err.read()
        check("ERROR: AddressSanitizer" not in errors and "runtime error" not in errors,
              "the sanitizers reported:\n" + errors)
        leaks, reported = own_leaks(errors)
        if reported:
            print(f"{reported - len(leaks)} leak(s) outside orvex's code (Mesa's GL driver) ignored")
        check(not leaks, "leaks:\n" + "\n\n".join(leaks))


main()
if failures:
    print(f"{len(failures)} failure(s); pictures and output in {OUT}")
    sys.exit(1)
print("viewer: all checks passed")
