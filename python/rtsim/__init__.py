"""rtsim: reaction times under the stochastic work/rest inhibition model.

The same engine as the rtsim programs, with the same numbers:

- simulate: reaction times of many series, as ``rtsim-batch --format csv``
- simulate_df: the same as a pandas DataFrame in long form
- steps: every step of every reaction, as ``rtsim-batch --format steps``
- predictions: the model's MeanRT, MeanPlusSD, SD, q, AxisSpan and ExpectedRT(N)

Parameters are read as rtsim-batch reads its options and checked by the
window's rules: a number is passed on as its shortest text (``repr``), and a
string is read as typed (``A="1e400"`` overflows as ``--A 1e400`` does).

Errors: ValueError for parameters that break a rule (the window's messages,
one a line) or for run options out of range; FloatingPointError for the
model's arithmetic errors; StepBoundError when a reaction takes more than
``max_steps`` steps. Ctrl+C (KeyboardInterrupt) stops a run within a tenth of
a second (the engine stops between reactions); the GIL is released while the
engine runs.
"""

import operator
from dataclasses import dataclass
from typing import Any, Optional, Union

import numpy as np

from . import _rtsim
from ._rtsim import StepBoundError

__all__ = [
    "SeededArray",
    "Predictions",
    "StepBoundError",
    "simulate",
    "simulate_df",
    "steps",
    "predictions",
]

Parameter = Union[float, int, str]

_MAX_UINT64 = 2**64 - 1
_MAX_REACTIONS = 2**31 - 1
_MAX_THREADS = 1024

StepBoundError.__module__ = __name__
StepBoundError.__doc__ = (
    "A reaction took more steps than max_steps; the message names its series "
    "and reaction, as rtsim-batch's does."
)


class SeededArray(np.ndarray):
    """A numpy array that keeps the seed it was simulated from in ``seed``.

    Views and slices keep the attribute; numpy functions that make plain
    arrays (``np.asarray``, ``np.copy``, reductions) drop it.
    """

    seed: Optional[int]

    def __array_finalize__(self, obj: Any) -> None:
        self.seed = getattr(obj, "seed", None)


# Arrays do not compare to one truth value: no generated ==.
@dataclass(frozen=True, eq=False)
class Predictions:
    """The model's predictions, exactly the doubles the programs compute.

    ``SD`` is ``MeanPlusSD - MeanRT``; ``ExpectedRT`` holds ExpectedRT(N) for
    every N asked for, in the shape they were given.
    """

    MeanRT: float
    MeanPlusSD: float
    SD: float
    q: float
    AxisSpan: float
    ExpectedRT: np.ndarray


def _text(value: Parameter) -> str:
    if isinstance(value, str):
        return value
    # The shortest text that reads back as the same double.
    return repr(float(value))


def _texts(A: Parameter, a1: Parameter, a0: Parameter, c1: Parameter, c0: Parameter, y0: Parameter) -> list:
    return [_text(value) for value in (A, a1, a0, c1, c0, y0)]


def _whole(name: str, value: Any, least: int, most: int) -> int:
    try:
        number = operator.index(value)
    except TypeError:
        number = None
    if number is None or not least <= number <= most:
        raise ValueError(f"{name} needs a whole number from {least} to {most}, not {value!r}")
    return number


def _run_options(series: Any, reactions: Any, seed: Any, threads: Any, max_steps: Any) -> tuple:
    series = _whole("series", series, 1, _MAX_UINT64)
    reactions = _whole("reactions", reactions, 1, _MAX_REACTIONS)
    threads = 0 if threads is None else _whole("threads", threads, 1, _MAX_THREADS)
    max_steps = _whole("max_steps", max_steps, 0, _MAX_UINT64)
    seed = _rtsim.clock_seed() if seed is None else _whole("seed", seed, 0, _MAX_UINT64)
    return series, reactions, seed, threads, max_steps


def _seeded(array: np.ndarray, seed: int) -> SeededArray:
    result = array.view(SeededArray)
    result.seed = seed
    return result


def simulate(
    A: Parameter = 5,
    a1: Parameter = 1,
    a0: Parameter = 1,
    c1: Parameter = 0.5,
    c0: Parameter = 0.5,
    y0: Parameter = 5,
    *,
    series: int = 10000,
    reactions: int = 10,
    seed: Optional[int] = None,
    threads: Optional[int] = None,
    max_steps: int = 1048576,
) -> SeededArray:
    """Simulates ``series`` series of ``reactions`` reactions each.

    Returns a float64 array of shape (series, reactions): row s, column r is
    the reaction time of reaction r + 1 of series s + 1, bit for bit the
    ``rt`` of ``rtsim-batch --format csv`` with the same parameters, series,
    reactions and seed, whatever ``threads`` is. Every series is the one the
    rtsim window makes with "Begin new RT series" and then "Start Reaction
    Time" ``reactions`` times.

    seed: from 0 to 2**64 - 1. None takes one from the clock; the seed used
        is always the result's ``seed`` attribute (``times.seed``), to give
        back to repeat the run.
    threads: worker threads, 1 to 1024; None: one per core.
    max_steps: a reaction with more steps raises StepBoundError (0: no bound;
        a reaction without a bound may run until the process is killed, as
        Ctrl+C stops a run only between reactions).

    Raises ValueError for parameters that break the window's rules (its
    messages, one a line) or options out of range, FloatingPointError for an
    arithmetic error of the model (its text, as rtsim-batch prints it),
    StepBoundError for a reaction beyond ``max_steps``, KeyboardInterrupt on
    Ctrl+C.
    """
    options = _run_options(series, reactions, seed, threads, max_steps)
    times = _rtsim.simulate(_texts(A, a1, a0, c1, c0, y0), *options)
    return _seeded(times, options[2])


def simulate_df(
    A: Parameter = 5,
    a1: Parameter = 1,
    a0: Parameter = 1,
    c1: Parameter = 0.5,
    c0: Parameter = 0.5,
    y0: Parameter = 5,
    *,
    series: int = 10000,
    reactions: int = 10,
    seed: Optional[int] = None,
    threads: Optional[int] = None,
    max_steps: int = 1048576,
) -> "pandas.DataFrame":  # noqa: F821
    """simulate() as a pandas DataFrame in long form.

    The columns are those of ``rtsim-batch --format csv``: ``series`` and
    ``reaction`` (from 1, int64) and ``rt`` (float64), a row per reaction in
    series order. The seed used is ``df.attrs["seed"]``. Needs pandas
    (Debian: python3-pandas); simulate() does not.
    """
    try:
        import pandas
    except ImportError as error:
        raise ImportError(
            "rtsim.simulate_df needs pandas, which is not installed (Debian: apt install python3-pandas); "
            "rtsim.simulate gives the same reaction times as a numpy array"
        ) from error
    times = simulate(
        A, a1, a0, c1, c0, y0, series=series, reactions=reactions, seed=seed, threads=threads, max_steps=max_steps
    )
    rows, columns = times.shape
    frame = pandas.DataFrame(
        {
            "series": np.repeat(np.arange(1, rows + 1, dtype=np.int64), columns),
            "reaction": np.tile(np.arange(1, columns + 1, dtype=np.int64), rows),
            "rt": np.asarray(times).reshape(-1),
        }
    )
    frame.attrs["seed"] = times.seed
    return frame


def steps(
    A: Parameter = 5,
    a1: Parameter = 1,
    a0: Parameter = 1,
    c1: Parameter = 0.5,
    c0: Parameter = 0.5,
    y0: Parameter = 5,
    *,
    series: int = 1,
    reactions: int = 1,
    seed: Optional[int] = None,
    threads: Optional[int] = None,
    max_steps: int = 1048576,
) -> SeededArray:
    """Every step of every reaction, as ``rtsim-batch --format steps``.

    Returns a structured array with a record per line of the window's log,
    in series and reaction order, with the fields ``series`` (int64),
    ``reaction``, ``N``, ``K`` (int32), ``YBegin``, ``YEnd``, ``WTerm``,
    ``DTerm``, ``XValue``, ``YValue`` and ``asom`` (float64). The start lines
    of a reaction, which show only the point, have NaN in the step columns
    (YBegin, YEnd, WTerm, DTerm, asom) where the CSV leaves them empty. The
    records are held in memory: meant for a few reactions at a time.

    The options, the seed (``result.seed``) and the errors are those of
    simulate().
    """
    options = _run_options(series, reactions, seed, threads, max_steps)
    records = _rtsim.steps(_texts(A, a1, a0, c1, c0, y0), *options)
    return _seeded(records, options[2])


def predictions(
    A: Parameter = 5,
    a1: Parameter = 1,
    a0: Parameter = 1,
    c1: Parameter = 0.5,
    c0: Parameter = 0.5,
    y0: Parameter = 5,
    n: Any = range(1, 11),
) -> Predictions:
    """The model's predictions for these parameters.

    ``n``: the reaction numbers N (whole, from 1 to 2**31 - 1) whose
    ExpectedRT(N) to compute, a number or an array of any shape (default
    1 to 10); ``ExpectedRT`` has its shape.

    The parameters are read and checked as simulate() reads them. Raises
    ValueError for parameters that break the window's rules or for an N out
    of range, FloatingPointError for an arithmetic error of a prediction.
    """
    numbers = np.asarray(n)
    if numbers.size and (numbers.dtype.kind not in "iu" or numbers.min() < 1 or numbers.max() > _MAX_REACTIONS):
        raise ValueError(f"n needs whole numbers from 1 to {_MAX_REACTIONS}, not {n!r}")
    values = _rtsim.predictions(_texts(A, a1, a0, c1, c0, y0), numbers.astype(np.int64))
    return Predictions(**values)


# fit: added with the fit library.
