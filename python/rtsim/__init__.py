"""rtsim: reaction times under the stochastic work/rest inhibition model.

The same engine as the rtsim programs, with the same numbers:

- simulate: reaction times of many series, as ``rtsim-batch --format csv``
- simulate_df: the same as a pandas DataFrame in long form
- steps: every step of every reaction, as ``rtsim-batch --format steps``
- predictions: the model's MeanRT, MeanPlusSD, SD, q, AxisSpan and ExpectedRT(N)
- fit: the model's parameters estimated from observed reaction times, as ``rtsim-fit``

Parameters are read as rtsim-batch reads its options and checked by the
window's rules: a number is passed on as its shortest text (``repr``), and a
string is read as typed (``A="1e400"`` overflows as ``--A 1e400`` does).

Errors: ValueError for parameters that break a rule (the window's messages,
one a line) or for run options out of range; FloatingPointError for the
model's arithmetic errors; StepBoundError when a reaction takes more than
``max_steps`` steps. Ctrl+C (KeyboardInterrupt) stops a run or a fit within a
tenth of a second (the engine stops between reactions); the GIL is released
while the engine runs.
"""

import operator
from dataclasses import dataclass
from typing import Any, Dict, Mapping, Optional, Tuple, Union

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
    "FitResult",
    "FitResults",
    "fit",
]

Parameter = Union[float, int, str]

_MAX_UINT64 = 2**64 - 1
_MAX_REACTIONS = 2**31 - 1
_MAX_THREADS = 1024
_MAX_UINT32 = 2**32 - 1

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


_PARAMETERS = ("A", "a1", "a0", "c1", "c0", "y0")
# The columns rtsim-fit reads; it ignores any other.
_FIT_COLUMNS = ("rt", "participant", "set", "series", "reaction")


def _pandas_for(what: str, instead: str) -> Any:
    try:
        import pandas
    except ImportError as error:
        raise ImportError(
            f"{what} needs pandas, which is not installed (Debian: apt install python3-pandas); {instead}"
        ) from error
    return pandas


@dataclass(frozen=True, eq=False)
class FitResult:
    """One participant's fit, the numbers ``rtsim-fit`` prints for it.

    The quantities are the six parameters (A, a1, a0, c1, c0, y0) and the
    derived MeanRT, SD, q, work_step and rest_step, in that order, as the keys
    of ``estimates``, ``se`` and ``ci``. ``se`` is the bootstrap standard
    error and ``ci`` the percentile 95 % interval (lower, upper): NaN for a
    fixed quantity or without bootstrap. ``fixed`` names the fixed
    parameters; ``weak`` the quantities that data of this design determine
    poorly, each with the reason in one sentence.

    ``j`` is the goodness-of-fit statistic with ``df`` degrees of freedom and
    ``p`` its p-value from the chi-square distribution; ``p_bootstrap`` the
    share of bootstrap replicates whose J reaches it (NaN without bootstrap).
    ``evaluations`` counts the objective's evaluations for the point
    estimate, ``bootstrap`` the replicates used. ``participant`` is the
    participant's value in the data (None without a participant column) and
    ``seed`` the seed of the whole call, to give back to repeat it.
    """

    participant: Any
    estimates: Dict[str, float]
    se: Dict[str, float]
    ci: Dict[str, Tuple[float, float]]
    fixed: Tuple[str, ...]
    weak: Dict[str, str]
    j: float
    df: int
    p: float
    p_bootstrap: float
    evaluations: int
    converged: bool
    bootstrap: int
    seed: int

    def to_frame(self) -> "pandas.DataFrame":  # noqa: F821
        """The quantities as a pandas DataFrame, as rtsim-fit's CSV rows.

        A row per quantity, indexed by ``quantity``, with the columns
        ``estimate``, ``se``, ``lower``, ``upper``, ``fixed`` and ``weak``
        (bool) and ``why`` (the reason a quantity is weak, else empty). The
        rest of the result is in ``frame.attrs``: ``j``, ``df``, ``p``,
        ``p_bootstrap``, ``evaluations``, ``converged``, ``bootstrap`` and
        ``seed``. Needs pandas.
        """
        pandas = _pandas_for("rtsim.FitResult.to_frame", "the result's estimates, se and ci are plain dicts")
        names = list(self.estimates)
        frame = pandas.DataFrame(
            {
                "estimate": [self.estimates[name] for name in names],
                "se": [self.se[name] for name in names],
                "lower": [self.ci[name][0] for name in names],
                "upper": [self.ci[name][1] for name in names],
                "fixed": [name in self.fixed for name in names],
                "weak": [name in self.weak for name in names],
                "why": [self.weak.get(name, "") for name in names],
            },
            index=pandas.Index(names, name="quantity"),
        )
        frame.attrs.update(
            j=self.j,
            df=self.df,
            p=self.p,
            p_bootstrap=self.p_bootstrap,
            evaluations=self.evaluations,
            converged=self.converged,
            bootstrap=self.bootstrap,
            seed=self.seed,
        )
        return frame


class FitResults(Dict[Any, FitResult]):
    """The fits of data with a participant column: a dict from each
    participant's value to its FitResult, in the order of the participants'
    first rows. ``seed`` is the seed of the whole call."""

    seed: int

    def to_frame(self) -> "pandas.DataFrame":  # noqa: F821
        """Every participant's FitResult.to_frame() in one DataFrame, indexed
        by ``participant`` and ``quantity``, with the columns of
        FitResult.to_frame(); ``frame.attrs["seed"]`` is the seed. Needs
        pandas."""
        pandas = _pandas_for("rtsim.FitResults.to_frame", "each participant's estimates, se and ci are plain dicts")
        frame = pandas.concat([result.to_frame() for result in self.values()], keys=list(self), names=["participant"])
        frame.attrs = {"seed": self.seed}
        return frame


def _values(name: str, column: Any) -> list:
    values = np.asarray(column)
    if values.ndim != 1:
        raise ValueError(f"column {name!r} needs one dimension, not the shape {values.shape}")
    return values.tolist()


def _observed_columns(data: Any) -> Dict[str, list]:
    """The columns of ``data`` that rtsim-fit reads, as lists of values."""
    if isinstance(data, np.ndarray) and data.dtype.names is None:
        times = np.asarray(data)
        if times.ndim == 1:
            return {"rt": times.tolist()}
        if times.ndim == 2:
            rows, columns = times.shape
            return {
                "rt": times.reshape(-1).tolist(),
                "series": np.repeat(np.arange(1, rows + 1), columns).tolist(),
                "reaction": np.tile(np.arange(1, columns + 1), rows).tolist(),
            }
        raise ValueError(f"an array of reaction times needs one or two dimensions, not the shape {times.shape}")
    if isinstance(data, np.ndarray):
        names = list(data.dtype.names)
    elif hasattr(data, "columns"):
        names = list(data.columns)
    elif isinstance(data, Mapping):
        names = list(data.keys())
    else:
        raise TypeError(
            "data needs a pandas DataFrame, a dict of columns, a structured array or an array of reaction "
            f"times, not {type(data).__name__}"
        )
    if "rt" not in names:
        raise ValueError(f"data has no column 'rt' (its columns: {', '.join(map(str, names))})")
    columns = {name: _values(name, data[name]) for name in _FIT_COLUMNS if name in names}
    lengths = {name: len(values) for name, values in columns.items()}
    if len(set(lengths.values())) > 1:
        raise ValueError(
            "the columns have different lengths: " + ", ".join(f"{name} {n}" for name, n in lengths.items())
        )
    return columns


def _cell(column: str, row: int, value: Any) -> str:
    # Every cell quoted: the reader then takes it as it is, separators,
    # quotes and spaces included, and no row is blank or equal to the header.
    text = repr(value) if isinstance(value, float) else str(value)
    if "\n" in text or "\r" in text:
        raise ValueError(f"row {row}: {column} {text!r} holds a line break, which rtsim-fit cannot read")
    return '"' + text.replace('"', '""') + '"'


def _observed_text(columns: Dict[str, list]) -> str:
    """The columns as the CSV rtsim-fit would read: row i on line i + 2."""
    names = list(columns)
    cells = [[_cell(name, row, value) for row, value in enumerate(columns[name])] for name in names]
    lines = [",".join(names)]
    lines += [",".join(row) for row in zip(*cells)]
    return "\n".join(lines) + "\n"


def fit(
    data: Any,
    *,
    fix: Optional[Mapping[str, Parameter]] = {"a0": 1},
    bootstrap: int = 200,
    replicates: Optional[int] = None,
    starts: int = 3,
    seed: Optional[int] = None,
    threads: Optional[int] = None,
) -> Union[FitResult, FitResults]:
    """Estimates the model's parameters from observed reaction times.

    The same fit as ``rtsim-fit``, with the same numbers for the same data,
    fixed values, bootstrap and seed, whatever ``threads`` is.

    data: the columns rtsim-fit reads from its CSV: ``rt`` (the reaction
        times, finite and above 0) and optionally ``participant`` (or, failing
        that, ``set``), ``series`` and ``reaction`` (1, 2, 3 ... within each
        series); other columns are ignored. Given as a pandas DataFrame, a
        dict of columns (sequences or arrays of equal length) or a numpy
        structured array; or as an array of reaction times: of shape
        (series, reactions) as simulate() returns, or one-dimensional for a
        single series. Rows are read as rtsim-fit reads lines: participants
        and their series in the order of their first rows, and all of a
        participant's times one series without a ``series`` column. Each
        participant needs at least 50 reaction times.
    fix: the parameters held at a value instead of estimated, all of them
        (the others are estimated), each value read and checked as
        ``rtsim-fit --fix NAME=X`` reads it. Scaling a1, a0, c0 and y0
        together changes no reaction time, so one of a1, a0 and c0, or y0
        above 0, must be fixed: a0 = 1 by default. ``--fix y0=0`` of
        rtsim-fit is ``fix={"a0": 1, "y0": 0}``.
    bootstrap: parametric bootstrap replicates, 0 to 2**32 - 1; 0 gives point
        estimates only (NaN se, ci and p_bootstrap), and is much faster.
    replicates: simulated data sets behind each evaluation of the model, 1 to
        1000, as ``rtsim-fit --replicates``; None: enough for about 5000
        reaction times, from 5 to 50. Fewer are faster and less precise.
    starts: searches from different starting points, 1 to 100, the best
        kept, as ``rtsim-fit --starts``.
    seed: from 0 to 2**64 - 1, the seed of ``rtsim-fit --seed``; each
        participant's fit is seeded from it and its place in the data. None
        takes one from the clock; the seed used is the result's ``seed``.
    threads: worker threads, 1 to 1024; None: one per core.

    Returns a FitResult when the data has no participant column (nor
    ``set``), else a FitResults: a dict from each participant's value to its
    FitResult, in the order of their first rows.

    Raises ValueError for data rtsim-fit would refuse, with its message led by
    the row (from 0) where it found the problem instead of the file's line
    ("row 3: rt '-1.0' is not a finite number above 0"), for fixed values
    that break the window's rules ("fix a0=0.0: A0 less then or equal to 0")
    or that cannot be fitted, and for options out of range;
    FloatingPointError for a fixed value whose reading overflows;
    KeyboardInterrupt on Ctrl+C, within a tenth of a second. The GIL is
    released while fitting.
    """
    fixed = [None] * len(_PARAMETERS)
    for name, value in dict(fix or {}).items():
        if name not in _PARAMETERS:
            raise ValueError(f"fix names parameters of {', '.join(_PARAMETERS)}, not {name!r}")
        fixed[_PARAMETERS.index(name)] = _text(value)
    bootstrap = _whole("bootstrap", bootstrap, 0, _MAX_UINT32)
    replicates = 0 if replicates is None else _whole("replicates", replicates, 1, 1000)
    starts = _whole("starts", starts, 1, 100)
    threads = 0 if threads is None else _whole("threads", threads, 1, _MAX_THREADS)
    seed = _rtsim.clock_seed() if seed is None else _whole("seed", seed, 0, _MAX_UINT64)
    columns = _observed_columns(data)
    who = "participant" if "participant" in columns else "set" if "set" in columns else None
    # The participant as given for each text the reader groups by.
    keys: Dict[str, Any] = {}
    if who:
        for value in columns[who]:
            keys.setdefault(repr(value) if isinstance(value, float) else str(value), value)
    found = _rtsim.fit(_observed_text(columns), fixed, bootstrap, replicates, starts, seed, threads)
    results = [_fit_result(keys.get(one["participant"]) if who else None, one, seed) for one in found]
    if not who:
        return results[0]
    grouped = FitResults((result.participant, result) for result in results)
    grouped.seed = seed
    return grouped


def _fit_result(participant: Any, found: dict, seed: int) -> FitResult:
    quantities = found["quantities"]
    return FitResult(
        participant=participant,
        estimates={q["name"]: q["estimate"] for q in quantities},
        se={q["name"]: q["se"] for q in quantities},
        ci={q["name"]: (q["lower"], q["upper"]) for q in quantities},
        fixed=tuple(q["name"] for q in quantities if q["fixed"]),
        weak={q["name"]: q["why"] for q in quantities if q["weak"]},
        j=found["j"],
        df=found["df"],
        p=found["p"],
        p_bootstrap=found["p_bootstrap"],
        evaluations=found["evaluations"],
        converged=found["converged"],
        bootstrap=found["bootstrap"],
        seed=seed,
    )
