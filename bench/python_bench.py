#!/usr/bin/env python3
"""The speed of `import rtsim`.

  simulate vs rtsim-batch  rtsim.simulate of 10^6 reactions (10^5 series of
                           10) against `rtsim-batch --format csv >/dev/null`
                           with the same seed and threads (target: within
                           10 %), interleaved runs
  simulate vs numpy        against the same model written with numpy as a
                           user would: every series at once, a loop over
                           reactions and over steps, the series still running
                           picked out by index
  Ctrl+C                   the time from SIGINT's handler being due to
                           KeyboardInterrupt reaching the caller, for every
                           function (target: within 0.1 s)
  GIL                      the longest time another Python thread waits for
                           a turn while a function runs (a thread that wakes
                           every millisecond; on a busy machine the gaps
                           include waits for a core)

  --interrupts-only        the last two alone

Run after the build, with Debian's python3:

  /usr/bin/python3 bench/python_bench.py [--build build] [--threads T] [--repeats N]

Figures on a shared machine are noisy: the minimum and the median of the
interleaved runs are printed.
"""

import argparse
import _thread
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np

REACTIONS = 10
SERIES = 100_000
SEED = 20261214
DEFAULTS = {"A": 5.0, "a1": 1.0, "a0": 1.0, "c1": 0.5, "c0": 0.5, "y0": 5.0}


def numpy_simulate(A, a1, a0, c1, c0, y0, series, reactions, rng):
    """The model in numpy doubles, vectorised across series."""
    times = np.empty((series, reactions))
    carried = np.zeros(series)  # inhibition when the last reaction completed
    leftover = np.zeros(series)  # work by which it passed A
    exponent = a0 / c0
    for n in range(reactions):
        x = np.zeros(series)
        if n == 0:
            inhibition = np.full(series, float(y0))
            work = np.zeros(series)
        else:
            # A reaction starts where the last one ended, with its leftover work
            # done; a leftover of A or more completes it on its own.
            whole = leftover >= A
            inhibition = carried + a1 * np.where(whole, A, leftover)
            x = np.where(whole, A, leftover)
            work = leftover.copy()
            carried = np.where(whole, inhibition, carried)
            leftover = np.where(whole, leftover - A, leftover)
        running = np.flatnonzero(work < A)
        first = n > 0
        while running.size:
            inh = inhibition[running]
            if first:
                # A continued reaction rests before its first work step.
                rest = inh * (1 - rng.random(running.size) ** exponent)
                inh = np.maximum(inh - rest, 0)
                x[running] += rest / a0
                first = False
            w = -np.log(rng.random(running.size)) / c1
            inh = inh + a1 * w
            done = work[running] + w
            finished = done >= A
            excess = np.where(finished, done - A, 0.0)
            x[running] += w - excess
            work[running] = done
            ended = running[finished]
            carried[ended] = np.maximum(inh[finished] - excess[finished] * a1, 0)
            leftover[ended] = excess[finished]
            # The rest after a step: drawn for all, timed for those still running.
            rest = inh * (1 - rng.random(running.size) ** exponent)
            inh = np.maximum(inh - rest, 0)
            x[running] += np.where(finished, 0.0, rest / a0)
            inhibition[running] = inh
            running = running[~finished]
        times[:, n] = x
    return times


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def summary(name, seconds, reactions):
    best, middle = min(seconds), statistics.median(seconds)
    print(f"  {name:<34} min {best * 1e3:8.1f} ms  median {middle * 1e3:8.1f} ms  "
          f"{reactions / best / 1e6:6.2f} M reactions/s (at min)")
    return best, middle


def long_calls(rtsim, threads):
    """A call of each function that runs for seconds at least."""
    return {
        "simulate": lambda: rtsim.simulate(A=2000, series=SERIES, reactions=REACTIONS, seed=SEED, threads=threads),
        "steps": lambda: rtsim.steps(A=200, series=SERIES, reactions=REACTIONS, seed=SEED, threads=threads),
        "predictions": lambda: rtsim.predictions(n=np.arange(1, 2 * 10**7)),
        "fit": lambda: rtsim.fit(rtsim.simulate(series=30, reactions=10, seed=SEED), bootstrap=10**6, seed=SEED,
                                 threads=threads),
        "recover": lambda: rtsim.recover(datasets=10**4, bootstrap=0, seed=SEED, threads=threads),
    }


def interrupt_latency(call, delays=(0.05, 0.1, 0.2, 0.3, 0.5, 0.7, 0.9, 1.1, 1.3, 1.5)):
    latencies = []
    for delay in delays:
        due = []

        def interrupt():
            due.append(time.perf_counter())
            _thread.interrupt_main()

        timer = threading.Timer(delay, interrupt)
        timer.start()
        try:
            call()
            timer.cancel()
        except KeyboardInterrupt:
            latencies.append(time.perf_counter() - due[0])
        timer.join()
    return latencies


def longest_gil_wait(call):
    """The longest gap between the turns of a thread that sleeps 1 ms at a
    time, while `call` runs (its result kept until the end)."""
    gaps, running = [], [True]

    def tick():
        last = time.perf_counter()
        while running[0]:
            time.sleep(0.001)
            now = time.perf_counter()
            gaps.append(now - last)
            last = now

    thread = threading.Thread(target=tick)
    thread.start()
    start = time.perf_counter()
    kept = call()
    seconds = time.perf_counter() - start
    running[0] = False
    thread.join()
    del kept
    return max(gaps), seconds


def interrupts_and_gil(rtsim, threads):
    for name, call in long_calls(rtsim, threads).items():
        latencies = interrupt_latency(call)
        print(f"  Ctrl+C to KeyboardInterrupt, {name}, threads {threads}: median "
              f"{statistics.median(latencies) * 1e3:.1f} ms, max {max(latencies) * 1e3:.1f} ms of {len(latencies)}")
    finite = {
        "simulate": lambda: rtsim.simulate(series=10**6, reactions=REACTIONS, seed=SEED, threads=threads),
        "steps": lambda: rtsim.steps(series=SERIES, reactions=REACTIONS, seed=SEED, threads=threads),
        "predictions": lambda: rtsim.predictions(n=np.arange(1, 10**7)),
        "fit": lambda: rtsim.fit(rtsim.simulate(series=30, reactions=10, seed=SEED), bootstrap=5, seed=SEED,
                                 threads=threads),
    }
    for name, call in finite.items():
        wait, seconds = longest_gil_wait(call)
        print(f"  longest wait for the GIL, {name}, threads {threads}: {wait * 1e3:.1f} ms in {seconds:.2f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(Path(__file__).resolve().parents[1] / "build"))
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--interrupts-only", action="store_true")
    options = parser.parse_args()
    build = Path(options.build)
    sys.path.insert(0, str(build / "python"))
    import rtsim

    if options.interrupts_only:
        interrupts_and_gil(rtsim, options.threads)
        return

    batch = [str(build / "rtsim-batch"), "--series", str(SERIES), "--reactions", str(REACTIONS), "--seed",
             str(SEED), "--threads", str(options.threads), "--format", "csv"]
    reactions = SERIES * REACTIONS
    print(f"{reactions} reactions ({SERIES} series of {REACTIONS}), default parameters, "
          f"threads {options.threads}, {options.repeats} interleaved runs")

    module, program = [], []
    for _ in range(options.repeats):
        module.append(timed(lambda: rtsim.simulate(series=SERIES, reactions=REACTIONS, seed=SEED,
                                                   threads=options.threads)))
        program.append(timed(lambda: subprocess.run(batch, stdout=subprocess.DEVNULL, check=True)))
    m, m_median = summary(f"rtsim.simulate, threads {options.threads}", module, reactions)
    p, p_median = summary(f"rtsim-batch --format csv, threads {options.threads}", program, reactions)
    print(f"  rtsim.simulate / rtsim-batch time: {m / p:.3f} at min, {m_median / p_median:.3f} at median")

    rng = np.random.default_rng(SEED)
    # The defaults (rest exponent a0/c0 = 2) and c0 = 0.3 (10/3).
    for changes in ({}, {"c0": 0.3}):
        parameters = {**DEFAULTS, **changes}
        print(f"  parameters {parameters}:")
        ours, ours_single, theirs = [], [], []
        for _ in range(max(1, options.repeats // 2)):
            ours.append(timed(lambda: rtsim.simulate(**parameters, series=SERIES, reactions=REACTIONS, seed=SEED,
                                                     threads=options.threads)))
            ours_single.append(timed(lambda: rtsim.simulate(**parameters, series=SERIES, reactions=REACTIONS,
                                                            seed=SEED, threads=1)))
            theirs.append(timed(lambda: numpy_simulate(**parameters, series=SERIES, reactions=REACTIONS, rng=rng)))
        m, _ = summary(f"rtsim.simulate, threads {options.threads}", ours, reactions)
        s, _ = summary("rtsim.simulate, threads 1", ours_single, reactions)
        v, _ = summary("numpy, vectorised across series", theirs, reactions)
        print(f"  numpy / rtsim.simulate time: {v / m:.1f} (threads {options.threads}), {v / s:.1f} (threads 1)")

        # The same model: the means of every reaction number near ExpectedRT(N).
        print("  mean RT per reaction number (rtsim, numpy, ExpectedRT):")
        simulated = rtsim.simulate(**parameters, series=SERIES, reactions=REACTIONS, seed=SEED).mean(axis=0)
        other = numpy_simulate(**parameters, series=SERIES, reactions=REACTIONS, rng=rng).mean(axis=0)
        expected = rtsim.predictions(**parameters, n=np.arange(1, REACTIONS + 1)).ExpectedRT
        for n in range(REACTIONS):
            print(f"    {n + 1:2d}  {simulated[n]:8.4f}  {other[n]:8.4f}  {expected[n]:8.4f}")

    for threads in (1, options.threads):
        interrupts_and_gil(rtsim, threads)


if __name__ == "__main__":
    main()
