"""Waiting with deadlines. Nothing in the harness sleeps for a fixed time to
let something happen: it polls a condition until a deadline and then fails
with a message that says what it was waiting for."""

import os
import time

# Slow machines may stretch every deadline, e.g. MURVO_E2E_TIMEOUT_SCALE=3.
SCALE = float(os.environ.get("MURVO_E2E_TIMEOUT_SCALE") or 1)


class WaitTimeout(AssertionError):
    """A condition did not come true before its deadline."""


class GiveUp(AssertionError):
    """Raised by a condition when waiting on is pointless (the process it
    waits for has died); wait_until lets it through at once."""


def wait_until(condition, timeout=10.0, interval=0.05, what=None):
    """Calls `condition` until it returns a truthy value, which is returned.

    Fails with WaitTimeout after `timeout` seconds. An exception raised by
    the condition counts as "not yet" until the deadline, and is then
    reported, so a condition may read a file that does not exist yet; only
    GiveUp ends the wait at once.
    """
    timeout *= SCALE
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
            last_error = None
        except GiveUp:
            raise
        except Exception as error:  # noqa: BLE001 - reported at the deadline
            last_error = error
        if time.monotonic() >= deadline:
            message = f"timed out after {timeout:g}s waiting for {what or getattr(condition, '__name__', 'a condition')}"
            if last_error is not None:
                message += f" (last error: {last_error!r})"
            raise WaitTimeout(message)
        time.sleep(interval)


def stays_false(condition, duration, interval=0.05):
    """Checks that `condition` stays falsy for `duration` seconds.

    Only for asserting that something does NOT happen; the duration is the
    window in which it would have happened, not a pause to let work finish.
    Returns True when it stayed false, else the value it returned.
    """
    deadline = time.monotonic() + duration
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    return True
