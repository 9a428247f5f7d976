"""Ctrl+C and other Python threads while the engine runs."""

import threading
import time

import numpy as np
import pytest

import rtsim

# Some ten seconds of work or more on any machine, in little memory.
LONG_RUN = {"A": 2000, "series": 100000, "reactions": 10, "seed": 3}


@pytest.mark.parametrize("function", [rtsim.simulate, rtsim.steps])
def test_ctrl_c_stops_a_run_and_leaves_the_module_usable(function, ctrl_c):
    ctrl_c(0.3)
    with pytest.raises(KeyboardInterrupt):
        function(**LONG_RUN)
    assert np.array_equal(rtsim.simulate(series=3, reactions=2, seed=1, threads=2),
                          rtsim.simulate(series=3, reactions=2, seed=1, threads=1))


def test_other_threads_run_while_the_engine_does():
    run = threading.Thread(target=rtsim.simulate, kwargs={**LONG_RUN, "series": 3000, "threads": 1})
    run.start()
    # With the GIL held by the run, this thread would get no turn until it ended.
    turns = 0
    while run.is_alive():
        turns += 1
        time.sleep(0.001)
    assert turns >= 20
