#!/usr/bin/env python3
"""Checks that the runner draws, writes movies, reads and plays sounds and
reads and writes PNG and JPEG files through the modules it loads on first use,
and without a module, with one warning saying why, draws nothing, makes no
movie, reads no sound or reads no picture.

The runner must not be linked against Mesa, libavcodec, libsndfile, PortAudio,
libpng or libjpeg (ldd), and an empty run must not load the audio or the image
libraries, which a run that plays a sound or reads a PNG file does (the dynamic
loader's own record of the files it opens, LD_DEBUG=files). A simulation takes a snapshot of a red cube and makes
a movie of two frames: with the modules beside the runner the snapshot shows
the cube and the movie is written; another reads a sound file and plays it and
a tone into ORVEX_SOUND_WAV. A copy of the runner in a folder of its own,
without the modules, or with files of their names there that are no
libraries, answers -1 to the snapshots as with ORVEX_GL=none, writes no
picture and no movie, reads no sound and writes no WAV file, and warns once
per module, naming its path; with ORVEX_GL=none it looks for no drawing module
at all. A PNG file read without the image module gives one warning naming it
and an empty picture, as an unreadable file does.

usage: modules_check.py PATH_TO_ORVEX
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from peer_check import check, finish

ORVEX = sys.argv[1]
DRAWING, MOVIE, SOUND, IMAGE = "liborvex_gl.so", "liborvex_movie.so", "liborvex_sound.so", "liborvex_image.so"
AUDIO_LIBRARIES = ("libsndfile", "libportaudio")
IMAGE_LIBRARIES = ("libpng16", "libjpeg")
BEEP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "sound", "beep.wav")

SIMULATION = """@define UNUSED 0.

Controller Shot.

NULL : Shot {
    + variables:
        answer (int).
        movie (pointer).

    + to init:
        setColor(addStationary(newCube((4, 4, 4), 1), (0, 0, 0)), (1, 0, 0)).
        aimCamera((0, 0, 0)).
        offsetCamera((0, 1, 20)).

    + to iterate:
        movie = movieCreate("film.mpg").
        if movie: {
            movieAddGLFrame(movie).
            movieAddGLFrame(movie).
            movieClose(movie).
        }
        answer = snapshot("shot.png").
        print "snapshot", answer.
        answer = snapshot("again.png").
        print "snapshot", answer.
        endSimulation().

    + to destroy:
}
"""


LISTEN = """Controller Listen.

NULL : Listen {
    + to init:
        beep (pointer).

        beep = loadSoundFile("beep.wav").
        if beep: {
            print "sound loaded".
            playSoundFile(beep).
        } else print "no sound".
        newSinewave(440).
        sleep(0.05).
        endSimulation().

    + to destroy:
}
"""

PICTURE = """Controller Picture.

NULL : Picture {
    + to init:
        picture (pointer).

        picture = loadImageFromFile("in.png").
        if picture: print "picture", getWidth(picture).
        else print "no picture".
        endSimulation().

    + to destroy:
}
"""

EMPTY = """Controller Empty.

NULL : Empty {
    + to init:
        endSimulation().

    + to destroy:
}
"""


def run(runner, folder, environment=None, name="shot.tz", simulation=SIMULATION):
    with open(os.path.join(folder, name), "w") as f:
        f.write(simulation)
    env = dict(os.environ)
    env["ORVEX_GL"] = "osmesa"
    env.update(environment or {})
    return subprocess.run([runner, name], cwd=folder, capture_output=True, text=True, timeout=120, env=env)


def listen(runner, folder):
    """Runs the sound simulation with its output going to out.wav."""
    shutil.copy(BEEP, os.path.join(folder, "beep.wav"))
    return run(runner, folder, {"ORVEX_SOUND_WAV": os.path.join(folder, "out.wav")}, "listen.tz", LISTEN)


def look(runner, folder):
    """Runs the picture simulation on a PNG file of 3 x 2 pixels."""
    Image.new("RGB", (3, 2), (9, 9, 9)).save(os.path.join(folder, "in.png"))
    return run(runner, folder, None, "picture.tz", PICTURE)


def loaded(runner, simulation, folder):
    """The audio and image libraries among the files the dynamic loader
    opened for a run."""
    record = os.path.join(folder, "ld")
    shutil.copy(BEEP, os.path.join(folder, "beep.wav"))
    Image.new("RGB", (3, 2), (9, 9, 9)).save(os.path.join(folder, "in.png"))
    result = run(runner, folder, {"LD_DEBUG": "files", "LD_DEBUG_OUTPUT": record}, "probe.tz", simulation)
    check(result.returncode == 0, "loader record: exit %d: %s" % (result.returncode, result.stderr[-500:]))
    opened = ""
    for path in glob.glob(record + ".*"):
        with open(path) as f:
            opened += f.read()
        os.remove(path)
    return [library for library in AUDIO_LIBRARIES + IMAGE_LIBRARIES if "file=" + library in opened]


def warnings(result):
    return [line for line in result.stderr.splitlines() if line.startswith("warning:") and "module" in line]


def main():
    linked = subprocess.run(["ldd", ORVEX], capture_output=True, text=True).stdout
    for library in ("libOSMesa", "libLLVM", "libavcodec") + AUDIO_LIBRARIES + IMAGE_LIBRARIES:
        check(library not in linked, "the runner links %s:\n%s" % (library, linked))

    with tempfile.TemporaryDirectory() as folder:
        got = loaded(ORVEX, EMPTY, folder)
        check(got == [], "an empty run loads %s" % got)
        got = loaded(ORVEX, LISTEN, folder)
        check(got == list(AUDIO_LIBRARIES), "a run that plays a sound loads %s" % got)
        got = loaded(ORVEX, PICTURE, folder)
        check(got == list(IMAGE_LIBRARIES), "a run that reads a PNG file loads %s" % got)
        result = look(ORVEX, folder)
        check(result.stderr == "picture 3\n", "picture run with the module: %r" % result.stderr[-500:])
        result = listen(ORVEX, folder)
        check(result.returncode == 0, "sound: exit %d: %s" % (result.returncode, result.stderr[-500:]))
        check(result.stderr == "sound loaded\n", "sound run with the module: %r" % result.stderr[-500:])
        wav = os.path.join(folder, "out.wav")
        check(os.path.exists(wav) and os.path.getsize(wav) > 1000, "no sound written through the module")

    with tempfile.TemporaryDirectory() as folder:
        result = run(ORVEX, folder)
        check(result.returncode == 0, "run: exit %d: %s" % (result.returncode, result.stderr[-500:]))
        check(result.stderr.splitlines().count("snapshot 0") == 2, "snapshots answered %r" % result.stderr[-300:])
        check(not warnings(result), "warned with the modules in place: %r" % warnings(result))
        movie = os.path.join(folder, "film.mpg")
        check(os.path.exists(movie) and os.path.getsize(movie) > 100, "no movie written through the module")
        shot = os.path.join(folder, "shot.png")
        if os.path.exists(shot):
            image = Image.open(shot).convert("RGB")
            centre = image.getpixel((image.size[0] // 2, image.size[1] // 2))
            check(centre[0] > 150 and centre[1] < 100 and centre[2] < 100, "no red cube at the centre: %r" % (centre,))
        else:
            check(False, "no snapshot written through the module")

    # (what lies beside the runner's copy, the start of each expected warning)
    missing, broken = "warning: the %s module was not found (looked for ", "warning: could not load the %s module "
    for content, expected in ((None, missing), (b"not a library\n", broken)):
        with tempfile.TemporaryDirectory() as folder:
            bindir = os.path.join(folder, "bin")
            os.mkdir(bindir)
            runner = shutil.copy(ORVEX, os.path.join(bindir, "orvex"))
            if content is not None:
                for module in (DRAWING, MOVIE, SOUND, IMAGE):
                    with open(os.path.join(bindir, module), "wb") as f:
                        f.write(content)
            drawing = (expected % "drawing", os.path.join(bindir, DRAWING))
            movie = (expected % "movie encoder", os.path.join(bindir, MOVIE))
            for environment, told in (({}, [movie, drawing]), ({"ORVEX_GL": "none"}, [movie])):
                what = "%s, ORVEX_GL=%s" % ("no modules" if content is None else "broken modules",
                                            environment.get("ORVEX_GL", "osmesa"))
                result = run(runner, folder, environment)
                check(result.returncode == 0, "%s: exit %d: %s" % (what, result.returncode, result.stderr[-500:]))
                lines = result.stderr.splitlines()
                check(lines.count("snapshot -1") == 2, "%s: snapshots answered %r" % (what, lines[-4:]))
                for name in ("shot.png", "film.mpg"):
                    check(not os.path.exists(os.path.join(folder, name)), "%s: %s was written" % (what, name))
                got = warnings(result)
                check(len(got) == len(told) and all(g.startswith(t) and path in g for g, (t, path) in zip(got, told)),
                      "%s: warnings %r, expected one per module %r" % (what, got, told))
            what = "no modules" if content is None else "broken modules"
            result = listen(runner, folder)
            check(result.returncode == 0, "%s, sound: exit %d: %s" % (what, result.returncode, result.stderr[-500:]))
            lines = result.stderr.splitlines()
            told = (expected % "sound", os.path.join(bindir, SOUND))
            check(len(lines) == 2 and lines[0].startswith(told[0]) and told[1] in lines[0] and lines[1] == "no sound",
                  "%s, sound: output %r, expected one warning naming %s and no sound" % (what, lines, told[1]))
            check(not os.path.exists(os.path.join(folder, "out.wav")), "%s: the WAV file was written" % what)
            result = look(runner, folder)
            lines = result.stderr.splitlines()
            told = (expected % "image", os.path.join(bindir, IMAGE))
            check(result.returncode == 0 and len(lines) == 2 and lines[0].startswith(told[0]) and told[1] in lines[0]
                  and lines[1] == "picture 0",
                  "%s, picture: exit %d, output %r, expected one warning naming %s and an empty picture"
                  % (what, result.returncode, lines, told[1]))
    finish("module")


main()
