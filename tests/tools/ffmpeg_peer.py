"""What the movie checks ask of Debian's ffmpeg: the stream ffprobe sees in a
file, and frames ffmpeg decodes from it."""
import json
import subprocess

from peer_check import check


def ffprobe_stream(path):
    """The one video stream of a file, as ffprobe reads it, frames counted
    by decoding them: codec_name, width, height, r_frame_rate, nb_read_frames."""
    run = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                          "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "json", path],
                         capture_output=True, text=True, timeout=60)
    check(run.returncode == 0, "%s: ffprobe failed: %s" % (path, run.stderr))
    streams = json.loads(run.stdout or "{}").get("streams", [])
    check(len(streams) == 1, "%s: %d streams" % (path, len(streams)))
    return streams[0] if streams else {}


def decoded_frame(path, index, width, height):
    """Frame `index` (from 0) as RGB bytes, top row first; zero bytes (and a
    failure) when ffmpeg gives no frame of that size."""
    run = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", "select=eq(n\\,%d)" % index,
                          "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, timeout=60)
    size = width * height * 3
    check(run.returncode == 0, "%s: ffmpeg decode failed: %s" % (path, run.stderr))
    check(len(run.stdout) == size, "%s: frame %d has %d bytes, not %d" % (path, index, len(run.stdout), size))
    return run.stdout if len(run.stdout) == size else bytes(size)


def mean_difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / max(len(a), 1)
