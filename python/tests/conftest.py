"""What the tests of rtsim share: rtsim-batch and rtsim-fit run as child processes."""

import _thread
import os
import signal
import subprocess
import threading
from pathlib import Path

import pytest

# CTest names the program; by hand, the README's build folder.
BATCH = os.environ.get("RTSIM_BATCH", str(Path(__file__).resolve().parents[2] / "build" / "rtsim-batch"))
FIT = os.environ.get("RTSIM_FIT", str(Path(__file__).resolve().parents[2] / "build" / "rtsim-fit"))


def run_program(program, *arguments):
    """A program with these arguments: (exit status, standard output, standard error)."""
    done = subprocess.run([program, *map(str, arguments)], capture_output=True, text=True, check=False)
    return done.returncode, done.stdout, done.stderr


def run_batch(*arguments):
    """rtsim-batch with these arguments: (exit status, standard output, standard error)."""
    return run_program(BATCH, *arguments)


def run_fit(*arguments):
    """rtsim-fit with these arguments: (exit status, standard output, standard error)."""
    return run_program(FIT, *arguments)


def option_text(value):
    """A parameter as rtsim passes it on to the engine."""
    if isinstance(value, str):
        return value
    return str(value) if isinstance(value, int) and not isinstance(value, bool) else repr(float(value))


def parameter_options(parameters):
    """rtsim-batch's options for a dict of rtsim parameters."""
    options = []
    for name, value in parameters.items():
        options += [f"--{name}", option_text(value)]
    return options


@pytest.fixture(scope="session")
def batch():
    if not os.access(BATCH, os.X_OK):
        pytest.fail(f"no rtsim-batch at {BATCH}; set RTSIM_BATCH")
    return run_batch


@pytest.fixture(scope="session")
def fit_program():
    if not os.access(FIT, os.X_OK):
        pytest.fail(f"no rtsim-fit at {FIT}; set RTSIM_FIT")
    return run_fit


@pytest.fixture
def ctrl_c():
    """after(delay): Ctrl+C, as a terminal sends it, to the main thread after
    `delay` seconds.

    Python's handler is put in place first: a process started in the
    background ignores SIGINT, and then interrupt_main would do nothing.
    """
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timers = []

    def after(delay):
        timer = threading.Timer(delay, _thread.interrupt_main)
        timers.append(timer)
        timer.start()

    yield after
    for timer in timers:
        timer.cancel()
    signal.signal(signal.SIGINT, previous)
