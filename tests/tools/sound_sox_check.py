#!/usr/bin/env python3
"""The sound mixer against sox (Debian's sox), an independent reader and maker
of sound files.

orvex runs small simulations (tests/data/sound/) with ORVEX_SOUND_WAV naming
a file, so the mixer writes what it plays there; sox then measures it:
  - a 440 Hz tone: sox's rough frequency, the peak and RMS level of a full-scale
    sine and the length the simulation let it play;
  - volume and balance: the peak of each channel;
  - sound files made by sox at several rates and channel counts, loaded and
    played: the output holds exactly their samples, each frame repeated (or
    dropped) as the conversion to 44100 Hz stereo says, with silence around.

Usage: sound_sox_check.py <orvex binary>
"""
import array
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data", "sound")
RATE = 44100
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def run_orvex(orvex, wav, script, *args):
    env = dict(os.environ, ORVEX_SOUND_WAV=wav)
    done = subprocess.run([orvex, os.path.join(DATA, script), *map(str, args)], env=env,
                          capture_output=True, text=True, timeout=60)
    check(done.returncode == 0, f"{script} {args}: exit status {done.returncode}: {done.stderr}")
    # Standard error holds the simulation's messages only: these print none.
    check(done.stderr == "", f"{script} {args}: unexpected standard error {done.stderr!r}")


def stat(wav, channel, last=None):
    """sox's stat of one channel (1 left, 2 right), of the whole file or of its
    `last` seconds, as a dict of floats."""
    trim = ["trim", f"-{last}"] if last else []
    done = subprocess.run(["sox", wav, "-n", *trim, "remix", str(channel), "stat"],
                          capture_output=True, text=True, check=True)
    values = {}
    for line in done.stderr.splitlines():
        m = re.match(r"^(.*?):\s+(-?[0-9.]+)$", line)
        if m:
            values[re.sub(r"\s+", " ", m.group(1).strip())] = float(m.group(2))
    return values


def raw_samples(wav):
    """The samples of a file as sox decodes them: 32-bit signed, interleaved, at the file's own rate."""
    done = subprocess.run(["sox", wav, "-t", "raw", "-e", "signed-integer", "-b", "32", "-L", "-"],
                          capture_output=True, check=True)
    samples = array.array("i")
    samples.frombytes(done.stdout)
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def check_tone(orvex, folder):
    wav = os.path.join(folder, "tone.wav")
    run_orvex(orvex, wav, "tone.tz", 440, 1.0, 0.5, 1.0)
    for channel in (1, 2):
        s = stat(wav, channel)
        check(435 <= s["Rough frequency"] <= 445, f"tone channel {channel}: frequency {s['Rough frequency']}")
        check(s["Maximum amplitude"] >= 0.999, f"tone channel {channel}: peak {s['Maximum amplitude']}")
        check(abs(s["RMS amplitude"] - 0.7071) < 0.003, f"tone channel {channel}: RMS {s['RMS amplitude']}")
        # One second of sleep; the run's start and end add a little.
        check(0.95 <= s["Length (seconds)"] <= 1.6, f"tone channel {channel}: length {s['Length (seconds)']}")


def check_volume_and_balance(orvex, folder):
    cases = [  # volume, balance, left peak, right peak
        (0.5, 0.25, 0.5, 0.25),
        (0.8, 0.6, 0.64, 0.8),
        (1.0, 1.0, 0.0, 1.0),
    ]
    for volume, balance, left, right in cases:
        wav = os.path.join(folder, "balance.wav")
        run_orvex(orvex, wav, "tone.tz", 440, volume, balance, 0.3)
        for channel, expected in ((1, left), (2, right)):
            # The tone starts at full volume and centred, and the mixer's
            # thread may mix any number of buffers before the script's next
            # statements change that (however long the engine's thread waits
            # for a core); what it mixes after them, during the script's
            # sleep, ends the file.
            peak = stat(wav, channel, last=0.1)["Maximum amplitude"]
            check(abs(peak - expected) < 0.002,
                  f"volume {volume} balance {balance} channel {channel}: peak {peak}, expected {expected}")


def check_file(orvex, folder, rate, channels):
    source = os.path.join(folder, f"source_{rate}_{channels}.wav")
    subprocess.run(["sox", "-R", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", source,
                    "synth", "0.2", "whitenoise", "vol", "0.5"], check=True)
    original = raw_samples(source)
    frames = len(original) // channels
    expected = array.array("i")
    for i in range((frames * RATE + rate - 1) // rate):
        frame = i * rate // RATE
        left = original[frame * channels]
        expected.append(left)
        expected.append(original[frame * channels + 1] if channels > 1 else left)

    wav = os.path.join(folder, "played.wav")
    run_orvex(orvex, wav, "play.tz", source, 0.5)
    played = raw_samples(wav)
    name = f"{channels}-channel {rate} Hz file"
    at = played.tobytes().find(expected.tobytes())
    check(at >= 0 and at % 8 == 0, f"{name}: its converted samples are not in the output")
    if at < 0:
        return
    start = at // 4
    check(all(s == 0 for s in played[:start]), f"{name}: sound before the file")
    check(all(s == 0 for s in played[start + len(expected):]), f"{name}: sound after the file")
    check(len(played) - start - len(expected) > RATE // 10, f"{name}: output ended with the file")


def main():
    orvex = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        check_tone(orvex, folder)
        check_volume_and_balance(orvex, folder)
        for rate, channels in ((11025, 1), (22050, 2), (44100, 2), (8000, 1), (48000, 2)):
            check_file(orvex, folder, rate, channels)
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("sound output agrees with sox")
    return 0


if __name__ == "__main__":
    sys.exit(main())
