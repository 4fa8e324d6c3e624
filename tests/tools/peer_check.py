"""What the checks against independent peers (PIL, ffprobe, ...) share: a
list of failures that goes on past the first one, and the exit that reports
them."""
import sys

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def finish(what):
    """Exits 1 after naming the number of failures, or 0 saying `what` passed."""
    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)
    print("all %s checks passed" % what)
    sys.exit(0)
