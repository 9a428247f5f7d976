"""rtsim: reaction times under the stochastic work/rest inhibition model.

The same engine as the rtsim programs, with the same numbers:

- simulate: reaction times of many series, as ``rtsim-batch --format csv``
- simulate_df: the same as a pandas DataFrame in long form
- steps: every step of every reaction, as ``rtsim-batch --format steps``
- predictions: the model's MeanRT, MeanPlusSD, SD, q, AxisSpan and ExpectedRT(N)
- fit: the model's parameters estimated from observed reaction times, as ``rtsim-fit``
- loglik: the exact log-likelihood of observed reaction times, as ``rtsim-fit loglik``
- recover: parameter recovery of a design, as ``rtsim-fit recover``
- plot_fit: observed mean reaction times against the fitted model (matplotlib)

The six parameters of the model, the arguments ``A, a1, a0, c1, c0, y0`` of
every function (defaults: the window's, 5, 1, 1, 0.5, 0.5, 5):

- ``A`` (above 0): the work that completes a reaction;
- ``a1`` (above 0): how fast inhibition grows while working;
- ``a0`` (above 0): how fast inhibition falls while resting;
- ``c1`` (above 0): the rate of the exponential work durations;
- ``c0`` (above 0): with ``a0``, the exponent a0/c0 of the surviving fraction
  that sets the rest durations;
- ``y0`` (0 or more): the inhibition at the start of a series.

Parameters are read as rtsim-batch reads its options and checked by the
window's rules: a number is passed on as its shortest text (``repr``), and a
string is read as typed (``A="1e400"`` overflows as ``--A 1e400`` does).

Errors name the argument and its value: ValueError for parameters that break
a rule (``"y0 = -1: Y0 between 0 and M (y0 must be 0 or more)"``, a line per
parameter) or for options out of range; FloatingPointError for the model's
arithmetic errors; StepBoundError when a reaction takes more than
``max_steps`` steps; MemoryError, before anything is computed, for a result
larger than the memory available. Ctrl+C (KeyboardInterrupt) stops every
function within a tenth of a second; the GIL is released while the engine
runs and while its results are copied.
"""

import math
import operator
import os
import resource
import sys
from dataclasses import dataclass, field
from typing import (
    TYPE_CHECKING,
    Any,
    Callable,
    Dict,
    Iterable,
    Iterator,
    List,
    Mapping,
    Optional,
    Sequence,
    Tuple,
    Union,
    overload,
)

import numpy as np
import numpy.typing as npt

from . import _rtsim
from ._rtsim import StepBoundError

if TYPE_CHECKING:
    import pandas  # type: ignore[import]

__version__ = "1.0.0"

__all__ = [
    "__version__",
    "SeededArray",
    "Predictions",
    "StepBoundError",
    "simulate",
    "simulate_df",
    "steps",
    "predictions",
    "FitResult",
    "FitResults",
    "FitProgress",
    "FitInterrupted",
    "fit",
    "loglik",
    "RecoveryRow",
    "Recovery",
    "recover",
    "plot_fit",
]

Parameter = Union[float, int, str]
Seed = Union[int, np.integer, np.random.Generator, np.random.SeedSequence, None]

_MAX_UINT64 = 2**64 - 1
_MAX_REACTIONS = 2**31 - 1
_MAX_THREADS = 1024
_MAX_UINT32 = 2**32 - 1
_PARAMETERS = ("A", "a1", "a0", "c1", "c0", "y0")
_DEFAULTS: Dict[str, Parameter] = {"A": 5, "a1": 1, "a0": 1, "c1": 0.5, "c0": 0.5, "y0": 5}

StepBoundError.__module__ = __name__
StepBoundError.__doc__ = (
    "A reaction took more steps than max_steps; the message names its series "
    "and reaction, as rtsim-batch's does."
)


class SeededArray(np.ndarray):  # type: ignore[type-arg]
    """A numpy array that keeps the seed it was simulated from in ``seed``.

    Views, slices, copies and pickles (joblib, multiprocessing) keep the
    attribute. What is computed from the values is not the simulation any
    more: ufuncs, arithmetic and reductions give plain numpy arrays, and
    reductions to one value plain numpy scalars (``times.mean()`` is a
    ``numpy.float64``, which ``json.dumps`` takes as a float).
    """

    seed: Optional[int]

    def __array_finalize__(self, obj: Any) -> None:
        self.seed = getattr(obj, "seed", None)

    def __array_ufunc__(self, ufunc: Any, method: str, *inputs: Any, **kwargs: Any) -> Any:
        plain = tuple(np.asarray(x) if isinstance(x, SeededArray) else x for x in inputs)
        if "out" in kwargs:
            kwargs["out"] = tuple(np.asarray(x) if isinstance(x, SeededArray) else x for x in kwargs["out"])
        return getattr(ufunc, method)(*plain, **kwargs)

    def __reduce__(self) -> Tuple[Any, ...]:
        reduced = super().__reduce__()
        assert isinstance(reduced, tuple)
        constructor, arguments, state = reduced[:3]
        return constructor, arguments, (state, self.seed)

    def __setstate__(self, state: Any) -> None:
        array_state, self.seed = state
        super().__setstate__(array_state)


# Arrays do not compare to one truth value: no generated ==.
@dataclass(frozen=True, eq=False)
class Predictions:
    """The model's predictions, exactly the doubles the programs compute.

    ``MeanRT`` is the mean reaction time of a series in its steady state,
    ``MeanPlusSD`` that plus the standard deviation of a reaction time,
    ``SD`` their difference, ``q`` the weight with which a reaction's start
    carries into the next, ``AxisSpan`` the span of the window's time axes
    (twice MeanRT), and ``ExpectedRT`` holds ExpectedRT(N), the expected time
    of reaction N of a series, for every N asked for, in their shape.
    """

    MeanRT: float
    MeanPlusSD: float
    SD: float
    q: float
    AxisSpan: float
    ExpectedRT: "npt.NDArray[np.float64]"


def _text(value: Parameter) -> str:
    if isinstance(value, str):
        return value
    # A whole number as written, which reads as the nearest double (and names
    # the value as the caller wrote it); else the shortest text that reads
    # back as the same double.
    if isinstance(value, (int, np.integer)) and not isinstance(value, (bool, np.bool_)):
        return str(int(value))
    return repr(float(value))


def _texts(A: Parameter, a1: Parameter, a0: Parameter, c1: Parameter, c0: Parameter, y0: Parameter) -> List[str]:
    return [_text(value) for value in (A, a1, a0, c1, c0, y0)]


def _whole(name: str, value: Any, least: int, most: int) -> int:
    try:
        number: Optional[int] = operator.index(value)
    except TypeError:
        number = None
    if number is None or not least <= number <= most:
        raise ValueError(f"{name} needs a whole number from {least} to {most}, not {value!r}")
    return number


def _seed(seed: Seed) -> int:
    """The 64-bit seed of the engine: a whole number as it is; from a numpy
    Generator its next draw of integers(0, 2**64, dtype=uint64) (which
    advances it); from a SeedSequence the first word of
    generate_state(1, uint64); None: one from the clock."""
    if seed is None:
        return int(_rtsim.clock_seed())
    if isinstance(seed, np.random.Generator):
        return int(seed.integers(0, 2**64, dtype=np.uint64))
    if isinstance(seed, np.random.SeedSequence):
        return int(seed.generate_state(1, dtype=np.uint64)[0])
    return _whole("seed", seed, 0, _MAX_UINT64)


def _run_options(
    series: Any, reactions: Any, seed: Seed, threads: Any, max_steps: Any
) -> Tuple[int, int, int, int, int]:
    series = _whole("series", series, 1, _MAX_UINT64)
    reactions = _whole("reactions", reactions, 1, _MAX_REACTIONS)
    threads = 0 if threads is None else _whole("threads", threads, 1, _MAX_THREADS)
    max_steps = _whole("max_steps", max_steps, 0, _MAX_UINT64)
    return series, reactions, _seed(seed), threads, max_steps


def _observation(sigma: Any, pc: Any, t0: Any) -> Tuple[float, float, float]:
    """The observation's three values as floats; their ranges are checked by
    the engine, whose ValueError names the value ("pc = 0.5: ...")."""
    values = []
    for name, value in (("sigma", sigma), ("pc", pc), ("t0", t0)):
        if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer, np.floating)):
            raise ValueError(f"{name} needs a number, not {value!r}")
        values.append(float(value))
    return values[0], values[1], values[2]


def _available_memory() -> Tuple[int, str]:
    """The bytes a result may take now, and where that bound comes from: the
    memory the system has available, a control group's limit or the process's
    address space limit (ulimit -v), whichever is least."""
    bounds: List[Tuple[int, str]] = []
    try:
        with open("/proc/meminfo") as file:
            for line in file:
                if line.startswith("MemAvailable:"):
                    bounds.append((int(line.split()[1]) * 1024, "the memory available"))
    except OSError:
        pass
    try:
        with open("/sys/fs/cgroup/memory.max") as limit, open("/sys/fs/cgroup/memory.current") as used:
            text = limit.read().strip()
            if text != "max":
                bounds.append((int(text) - int(used.read()), "the memory left under the control group's limit"))
    except (OSError, ValueError):
        pass
    soft, _ = resource.getrlimit(resource.RLIMIT_AS)
    if soft != resource.RLIM_INFINITY:
        try:
            with open("/proc/self/statm") as file:
                size = int(file.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
        except OSError:
            size = 0
        bounds.append((soft - size, "the address space left under the process's limit (ulimit -v)"))
    if not bounds:
        return sys.maxsize, "no limit"
    return min(bounds)


def _size_text(size: float) -> str:
    for unit in ("bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"):
        if size < 1024 or unit == "EiB":
            return f"{size:.0f} bytes" if unit == "bytes" else f"{size:.2f} {unit}"
        size /= 1024
    raise AssertionError("unreachable")


def _check_memory(call: str, size: int, needs: str = "needs {size} for its result") -> int:
    """Raises MemoryError when a result of `size` bytes does not fit in the
    memory available; else returns what is available."""
    available, what = _available_memory()
    if size > available:
        raise MemoryError(
            f"{call} {needs.format(size=_size_text(size))}, more than {what} ({_size_text(max(available, 0))})"
        )
    return available


def _seeded(array: "npt.NDArray[Any]", seed: int) -> SeededArray:
    result = array.view(SeededArray)
    result.seed = seed
    return result


def _parameter_sets(parameters: Any, given: Dict[str, Parameter]) -> List[List[str]]:
    """The rows of a table of parameter sets as texts: each column named like a
    parameter gives its values, the others come from the arguments, as
    ``rtsim-batch --parameters`` reads a file."""
    if hasattr(parameters, "columns"):
        names = [str(name) for name in parameters.columns]
        columns = {name: list(parameters[name]) for name in names}
    elif isinstance(parameters, Mapping):
        names = [str(name) for name in parameters]
        columns = {
            str(name): list(np.atleast_1d(np.asarray(values, dtype=object))) for name, values in parameters.items()
        }
    else:
        raise TypeError(
            f"parameters needs a pandas DataFrame or a dict of columns, not {type(parameters).__name__}"
        )
    unknown = [name for name in names if name not in _PARAMETERS]
    if unknown:
        raise ValueError(
            f"parameters has columns {', '.join(map(repr, unknown))}; its columns are among {', '.join(_PARAMETERS)}"
        )
    lengths = {len(values) for values in columns.values()}
    if len(lengths) > 1:
        raise ValueError(
            "the columns of parameters have different lengths: "
            + ", ".join(f"{n} {len(v)}" for n, v in columns.items())
        )
    rows = lengths.pop() if lengths else 0
    if rows == 0:
        raise ValueError("parameters holds no parameter sets")
    return [
        [_text(columns[name][row] if name in columns else given[name]) for name in _PARAMETERS] for row in range(rows)
    ]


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
    seed: Seed = None,
    threads: Optional[int] = None,
    max_steps: int = 1048576,
    parameters: Any = None,
    sigma: float = 0,
    pc: float = 0,
    t0: float = 0,
) -> SeededArray:
    """Simulates ``series`` series of ``reactions`` reactions each.

    Returns a float64 array of shape (series, reactions): row s, column r is
    the reaction time of reaction r + 1 of series s + 1, bit for bit the
    ``rt`` of ``rtsim-batch --format csv`` with the same parameters, series,
    reactions and seed, whatever ``threads`` is. Every series is the one the
    rtsim window makes with "Begin new RT series" and then "Start Reaction
    Time" ``reactions`` times.

    A, a1, a0, c1, c0, y0: the model's parameters (see ``help(rtsim)``).
    seed: from 0 to 2**64 - 1; a numpy Generator gives its next
        ``integers(0, 2**64, dtype=numpy.uint64)``, a SeedSequence the first
        word of ``generate_state(1, numpy.uint64)``. None takes one from the
        clock. The seed used is always the result's ``seed`` attribute
        (``times.seed``), to give back to repeat the run.
    threads: worker threads, 1 to 1024; None: one per core.
    max_steps: a reaction with more steps raises StepBoundError (0: no bound;
        a reaction without a bound may run until the process is killed, as
        Ctrl+C stops a run only between reactions).
    parameters: a table of parameter sets (a pandas DataFrame or a dict of
        columns named like the parameters; a parameter without a column
        takes its argument), run as ``rtsim-batch --parameters``: each set
        has ``series`` series seeded from the seed and its place, and the
        result has the shape (sets, series, reactions).
    sigma, pc, t0: the observation of ``rtsim-batch --sigma --pc --t0``: every
        reaction time becomes an observed one, t0 + time + sigma·z (z standard
        normal), or with probability pc a contaminant uniform over
        [t0, t0 + AxisSpan] of its set. The draws come from a stream of each
        series' own: the model's times are those of the same seed without
        them, and all three 0 (the default) is the model's times.

    Raises ValueError for parameters that break the window's rules (a line
    per parameter, naming it and its value, and for a table the row from 0),
    options out of range, or an observation out of range (sigma below 0, pc
    not in [0, 0.5), t0 below 0, NaN or not a number: "pc = 0.5: ..."),
    FloatingPointError for an arithmetic error of
    the model (its text, as rtsim-batch prints it), StepBoundError for a
    reaction beyond ``max_steps``, MemoryError before anything is computed
    when the result does not fit in the memory available, KeyboardInterrupt
    on Ctrl+C.
    """
    options = _run_options(series, reactions, seed, threads, max_steps)
    observation = _observation(sigma, pc, t0)
    given = dict(zip(_PARAMETERS, (A, a1, a0, c1, c0, y0)))
    sets = [] if parameters is None else _parameter_sets(parameters, given)
    count = max(len(sets), 1)
    call = f"simulate(series={options[0]}, reactions={options[1]}" + (f", {count} parameter sets)" if sets else ")")
    _check_memory(call, options[0] * options[1] * count * 8)
    times = _rtsim.simulate(_texts(A, a1, a0, c1, c0, y0), *options, sets, *observation)
    if sets:
        times = times.reshape(len(sets), options[0], options[1])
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
    seed: Seed = None,
    threads: Optional[int] = None,
    max_steps: int = 1048576,
    parameters: Any = None,
    sigma: float = 0,
    pc: float = 0,
    t0: float = 0,
) -> "pandas.DataFrame":
    """simulate() as a pandas DataFrame in long form.

    The columns are those of ``rtsim-batch --format csv``: ``series`` and
    ``reaction`` (from 1, int64) and ``rt`` (float64), a row per reaction in
    series order; with ``parameters``, a column ``set`` (from 1) first, as
    rtsim-batch's. The seed used is ``df.attrs["seed"]``. Needs pandas
    (Debian: python3-pandas); simulate() does not.
    """
    pandas = _pandas_for("rtsim.simulate_df", "rtsim.simulate gives the same reaction times as a numpy array")
    times = simulate(
        A, a1, a0, c1, c0, y0, series=series, reactions=reactions, seed=seed, threads=threads, max_steps=max_steps,
        parameters=parameters, sigma=sigma, pc=pc, t0=t0,
    )
    sets, rows, columns = times.shape if times.ndim == 3 else (1,) + times.shape
    frame = pandas.DataFrame(
        {
            "series": np.tile(np.repeat(np.arange(1, rows + 1, dtype=np.int64), columns), sets),
            "reaction": np.tile(np.arange(1, columns + 1, dtype=np.int64), rows * sets),
            "rt": np.asarray(times).reshape(-1),
        }
    )
    if times.ndim == 3:
        frame.insert(0, "set", np.repeat(np.arange(1, sets + 1, dtype=np.int64), rows * columns))
    frame.attrs["seed"] = times.seed
    return frame


# The bytes of one record of steps(), and the fewest records of a reaction
# (its start line and one step).
_STEP_RECORD_BYTES = 68
_LEAST_RECORDS = 2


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
    seed: Seed = None,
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
    records are held in memory: meant for a few reactions at a time. The
    number of steps is known only as they are made: a run that cannot fit in
    the memory available even at two records a reaction is refused before
    it starts, and one whose records outgrow it stops there, both with a
    MemoryError.

    The options, the seed (``result.seed``) and the errors are those of
    simulate().
    """
    options = _run_options(series, reactions, seed, threads, max_steps)
    call = f"steps(series={options[0]}, reactions={options[1]})"
    least = options[0] * options[1] * _LEAST_RECORDS * _STEP_RECORD_BYTES
    available = _check_memory(call, least, "needs at least {size} for its records (two a reaction)")
    try:
        records = _rtsim.steps(_texts(A, a1, a0, c1, c0, y0), *options, max(available, 0))
    except MemoryError:
        raise MemoryError(
            f"{call} needs more than {_size_text(available)} for its records, more than the memory available; "
            "ask for fewer series or reactions"
        ) from None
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
    refused = ValueError(f"n needs whole numbers from 1 to {_MAX_REACTIONS}, not {n!r}")
    if numbers.size and (
        numbers.dtype.kind not in "iu" or (numbers.dtype.kind == "u" and numbers.max() > _MAX_REACTIONS)
    ):
        raise refused
    # The range of each N is checked as it is computed, without the GIL: a
    # pass of numpy over many N would hold it.
    try:
        values = _rtsim.predictions(_texts(A, a1, a0, c1, c0, y0), numbers.astype(np.int64, copy=False))
    except IndexError:
        raise refused from None
    return Predictions(**values)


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
    participant's value in the data (None for a pooled fit) and ``seed`` the
    seed of the whole call, to give back to repeat it.

    ``method`` is "moments" or "likelihood". A likelihood fit has
    ``log_likelihood``, ``aic`` and ``bic`` (NaN for a moment fit) and NaN
    ``j``, ``p`` and ``p_bootstrap`` (``df`` 0); its ``se`` and ``ci`` are
    from the profile likelihood (docs/fitting.md), or with
    ``intervals="bootstrap"`` from its ``bootstrap`` replicates.

    With ``free=("sigma", "pc")`` (or a value held away from 0) the
    quantities include ``sigma`` and ``pc`` after y0. ``misfit`` holds, per
    statistic the fit matched (``mean``, ``mean1``, ``sd``, ``lag1``,
    ``lag2``, ``minimum``, ``at_minimum``, ``q01`` ... ``q99``, as rtsim-fit's
    ``misfit:KEY`` rows), a dict of the ``observed`` value, the ``model``'s at
    the estimate, the ``se`` of their difference and ``z``.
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
    method: str = "moments"
    log_likelihood: float = math.nan
    aic: float = math.nan
    bic: float = math.nan
    misfit: Dict[str, Dict[str, float]] = field(default_factory=dict)

    def to_frame(self) -> "pandas.DataFrame":
        """The quantities as a pandas DataFrame, as rtsim-fit's CSV rows.

        A row per quantity, indexed by ``quantity``, with the columns
        ``estimate``, ``se``, ``lower``, ``upper``, ``fixed`` and ``weak``
        (bool) and ``why`` (the reason a quantity is weak, else empty). The
        rest of the result is in ``frame.attrs``: ``j``, ``df``, ``p``,
        ``p_bootstrap``, ``evaluations``, ``converged``, ``bootstrap``,
        ``seed``, ``method``, ``log_likelihood``, ``aic`` and ``bic``. Needs
        pandas.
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
            method=self.method,
            log_likelihood=self.log_likelihood,
            aic=self.aic,
            bic=self.bic,
        )
        return frame


class FitResults(Dict[Any, FitResult]):
    """The fits of data with a participant column: a dict from each
    participant's value to its FitResult, in the order of the participants'
    first rows. ``seed`` is the seed of the whole call."""

    seed: int

    def to_frame(self) -> "pandas.DataFrame":
        """Every participant's FitResult.to_frame() in one DataFrame, indexed
        by ``participant`` and ``quantity``, with the columns of
        FitResult.to_frame(); ``frame.attrs["seed"]`` is the seed. Needs
        pandas."""
        pandas = _pandas_for("rtsim.FitResults.to_frame", "each participant's estimates, se and ci are plain dicts")
        frame = pandas.concat([result.to_frame() for result in self.values()], keys=list(self), names=["participant"])
        frame.attrs = {"seed": self.seed}
        return frame


@dataclass(frozen=True)
class FitProgress:
    """Where a fit is, as handed to fit()'s ``progress``.

    ``participant`` is the value of the participant being fitted (None for a
    pooled fit), ``index`` its place among those fitted by this call (from
    0) of ``participants``; ``stage`` is "estimating", "bootstrapping" or
    "done", with ``done`` of ``total`` evaluations or replicates of that
    stage. At "done", ``result`` holds the participant's FitResult, given as
    soon as it is known.
    """

    participant: Any
    index: int
    participants: int
    stage: str
    done: int
    total: int
    result: Optional[FitResult] = None


class FitInterrupted(KeyboardInterrupt):
    """Ctrl+C during fit(): ``results`` holds the participants fitted before
    it (a FitResults, in order), so that a long study loses only the
    participant it was fitting. A KeyboardInterrupt: ``except
    KeyboardInterrupt`` catches it."""

    def __init__(self, results: FitResults) -> None:
        super().__init__(f"fit interrupted after {len(results)} participants; they are in this exception's results")
        self.results = results


# Names other tools and lab habits give the participant column: a table
# with none of the column fit() is told but one of these is refused, as its
# rows would otherwise be pooled into one fit.
_LIKELY_PARTICIPANT_NAMES = {
    "participant", "participants", "participantid", "participantnumber", "subject", "subjects", "subjectid",
    "subj", "subjidx", "subjid", "sub", "subid", "id", "pid", "ppid", "pp", "ppn", "person", "personid",
    "respondent", "respondentid", "worker", "workerid", "observer", "observerid",
}


def _likely_participant(name: Any) -> bool:
    return "".join(ch for ch in str(name).lower() if ch.isalnum()) in _LIKELY_PARTICIPANT_NAMES


def _one_dimensional(name: str, column: Any, kind: Optional[type] = None) -> List[Any]:
    try:
        values = np.asarray(column, dtype=kind)
    except ValueError:
        raise ValueError(f"column {name!r} needs one value per row, not rows of different lengths") from None
    if values.ndim != 1:
        raise ValueError(f"column {name!r} needs one dimension, not the shape {values.shape}")
    return values.tolist()  # type: ignore[no-any-return]


def _series_columns(data: Any) -> Optional[Dict[str, List[Any]]]:
    """The columns of reaction times given as such: an array, a list or a
    pandas Series of one series, or of shape (series, reactions) (a list of
    lists may hold series of different lengths); None for a table."""
    if isinstance(data, np.ndarray) and data.dtype.names is not None:
        return None
    if hasattr(data, "columns") or isinstance(data, Mapping):
        return None
    if isinstance(data, (str, bytes)) or not (isinstance(data, np.ndarray) or hasattr(data, "__len__")):
        return None
    if not isinstance(data, np.ndarray) and len(data) and all(
        isinstance(row, (list, tuple, np.ndarray)) for row in data
    ):
        rows = [_one_dimensional(f"series {s + 1}", row) for s, row in enumerate(data)]
        return {
            "rt": [time for row in rows for time in row],
            "series": [s + 1 for s, row in enumerate(rows) for _ in row],
            "reaction": [r + 1 for row in rows for r in range(len(row))],
        }
    try:
        times = np.asarray(data)
    except ValueError:
        raise ValueError("reaction times need one value per reaction, not rows of different lengths") from None
    if times.ndim == 1:
        return {"rt": times.tolist()}
    if times.ndim == 2:
        count, length = times.shape
        return {
            "rt": times.reshape(-1).tolist(),
            "series": np.repeat(np.arange(1, count + 1), length).tolist(),
            "reaction": np.tile(np.arange(1, length + 1), count).tolist(),
        }
    raise ValueError(f"an array of reaction times needs one or two dimensions, not the shape {times.shape}")


def _table_names(data: Any) -> Tuple[List[Any], List[Any]]:
    """The column names of a table and the names of its index levels."""
    if isinstance(data, np.ndarray):
        return list(data.dtype.names or ()), []
    if hasattr(data, "columns"):
        index = getattr(data, "index", None)
        return list(data.columns), [name for name in getattr(index, "names", []) if name is not None]
    if isinstance(data, Mapping):
        return list(data.keys()), []
    raise TypeError(
        "data needs a pandas DataFrame, a dict of columns, a structured array, or reaction times as an array, "
        f"a list or a pandas Series, not {type(data).__name__}"
    )


def _table_column(data: Any, name: Any, columns: List[Any], kind: Optional[type] = None) -> List[Any]:
    if name in columns:
        return _one_dimensional(str(name), data[name], kind)
    return _one_dimensional(str(name), data.index.get_level_values(name), kind)


def _participant_key(values: List[Any], name: str) -> List[str]:
    """The text of each participant value, as rtsim-fit groups rows by it;
    values that would be grouped or keyed together although they differ
    (1 and '1', True and 'True', 1 and 1.0, 1 and True) are refused."""
    by_text: Dict[str, Any] = {}
    by_key: Dict[Any, str] = {}
    texts = []
    for row, value in enumerate(values):
        text = repr(value) if isinstance(value, float) else str(value)
        if text in by_text and type(by_text[text]) is not type(value):
            other = by_text[text]
            raise ValueError(
                f"row {row}: {name} {value!r} ({type(value).__name__}) prints as {other!r} "
                f"({type(other).__name__}) does, so the two would be fitted as one participant; "
                f"give the column one type (as text: data[{name!r}].astype(str))"
            )
        by_text.setdefault(text, value)
        try:
            known = by_key.setdefault(value, text)
        except TypeError:
            raise ValueError(f"row {row}: {name} {value!r} is not a value a participant can have") from None
        if known != text:
            raise ValueError(
                f"row {row}: {name} {value!r} ({type(value).__name__}) equals {by_text[known]!r} "
                f"({type(by_text[known]).__name__}) as a key of the results, but reads as another participant; "
                "give the column one type"
            )
        texts.append(text)
    return texts


def _observed(
    data: Any, participant: Optional[str], series: Optional[str], reaction: Optional[str], rt: str,
    by: Optional[Union[str, Sequence[str]]],
) -> Tuple[Dict[str, List[Any]], Optional[Dict[str, Any]]]:
    """The columns rtsim-fit reads, by its names, and for data with
    participants the participant's value (a tuple with ``by``) for each text
    the reader groups by; None for one pooled fit."""
    given = _series_columns(data)
    if given is not None:
        return given, None
    columns, index = _table_names(data)
    known = columns + index
    described = ", ".join(map(str, columns)) + (f"; index: {', '.join(map(str, index))}" if index else "")
    if rt not in columns:
        raise ValueError(f"data has no column {rt!r} (its columns: {described}); name the reaction times with rt=")
    result = {"rt": _table_column(data, rt, columns)}
    for wanted, default, target in ((series, "series", "series"), (reaction, "reaction", "reaction")):
        if wanted is None:
            continue
        if wanted in known:
            result[target] = _table_column(data, wanted, columns)
        elif wanted != default:
            raise ValueError(f"data has no column {wanted!r} (its columns: {described})")
    groups = [] if by is None else [by] if isinstance(by, str) else list(by)
    if participant is not None and participant not in known:
        likely = [name for name in known if _likely_participant(name)]
        if participant == "participant" and "set" in columns:
            participant = "set"  # as rtsim-fit reads rtsim-batch's sweeps
        elif likely:
            where = "the index level" if likely[0] in index and likely[0] not in columns else "the column"
            raise ValueError(
                f"data has no column {participant!r} but {where} {likely[0]!r}, which looks like one: pass "
                f"participant={likely[0]!r} to fit each participant, or participant=None for one pooled fit of "
                "all rows"
            )
        elif participant != "participant":
            raise ValueError(f"data has no column {participant!r} (its columns: {described})")
        else:
            raise ValueError(
                f"data has no column 'participant' (its columns: {described}): name the participant column with "
                "participant=, or pass participant=None for one pooled fit of all rows"
            )
    names = ([participant] if participant is not None else []) + groups
    for name in groups:
        if name not in known:
            raise ValueError(f"data has no column {name!r} to fit by (its columns: {described})")
    if not names:
        return result, None
    values = [_table_column(data, name, columns, object) for name in names]
    texts = [_participant_key(column, str(name)) for name, column in zip(names, values)]
    if len(names) == 1:
        keys = values[0]
        cells = texts[0]
    else:
        keys = list(zip(*values))
        cells = [", ".join(parts) for parts in zip(*texts)]
    result["participant"] = cells
    lengths = {name: len(column) for name, column in result.items()}
    if len(set(lengths.values())) > 1:
        raise ValueError(
            "the columns have different lengths: " + ", ".join(f"{name} {n}" for name, n in lengths.items())
        )
    found: Dict[str, Any] = {}
    for cell, key in zip(cells, keys):
        found.setdefault(cell.strip(), key)
    return result, found


def _cell(column: str, row: int, value: Any) -> str:
    # Every cell quoted: the reader then takes it as it is, separators,
    # quotes and spaces included, and no row is blank or equal to the header.
    text = repr(value) if isinstance(value, float) else str(value)
    if "\n" in text or "\r" in text:
        raise ValueError(f"row {row}: {column} {text!r} holds a line break, which rtsim-fit cannot read")
    return '"' + text.replace('"', '""') + '"'


def _observed_text(columns: Dict[str, List[Any]]) -> str:
    """The columns as the CSV rtsim-fit would read: row i on line i + 2."""
    lengths = {name: len(values) for name, values in columns.items()}
    if len(set(lengths.values())) > 1:
        raise ValueError(
            "the columns have different lengths: " + ", ".join(f"{name} {n}" for name, n in lengths.items())
        )
    names = list(columns)
    cells = [[_cell(name, row, value) for row, value in enumerate(columns[name])] for name in names]
    lines = [",".join(names)]
    lines += [",".join(row) for row in zip(*cells)]
    return "\n".join(lines) + "\n"


def _intervals(intervals: Any) -> str:
    if intervals not in ("profile", "bootstrap"):
        raise ValueError(f"intervals needs 'profile' or 'bootstrap', not {intervals!r}")
    return str(intervals)


def _method(method: Any) -> str:
    if method not in ("moments", "likelihood"):
        raise ValueError(f"method needs 'moments' or 'likelihood', not {method!r}")
    return str(method)


def _fixed_texts(fix: Optional[Mapping[str, Parameter]]) -> List[Optional[str]]:
    fixed: List[Optional[str]] = [None] * len(_PARAMETERS)
    for name, value in dict(fix or {}).items():
        if name not in _PARAMETERS:
            raise ValueError(f"fix names parameters of {', '.join(_PARAMETERS)}, not {name!r}")
        fixed[_PARAMETERS.index(name)] = _text(value)
    return fixed


def _chosen(count: int, participants: Any, names: List[Any]) -> List[int]:
    """The places of the participants to fit: all, a slice of their places,
    or a list of their values."""
    if participants is None:
        return list(range(count))
    if isinstance(participants, slice):
        return list(range(count))[participants]
    chosen = []
    for value in participants:
        if value not in names:
            raise ValueError(f"participants names {value!r}, which the data does not hold")
        chosen.append(names.index(value))
    return chosen


class _Bar:
    """progress=True: a bar on standard error, redrawn in place on a
    terminal and a line per participant elsewhere."""

    def __init__(self) -> None:
        self.terminal = sys.stderr.isatty()

    def __call__(self, now: FitProgress) -> None:
        who = "" if now.participant is None else f" {now.participant}"
        if now.stage == "done":
            text = f"fit: {now.index + 1}/{now.participants} participants done ({who.strip() or 'pooled'})"
            sys.stderr.write(("\r" + text.ljust(79) + "\n") if self.terminal else text + "\n")
        elif self.terminal:
            width = 20
            filled = width * now.done // now.total if now.total else 0
            bar = "#" * filled + "-" * (width - filled)
            text = f"fit: {now.index}/{now.participants}{who} {now.stage} [{bar}] {now.done}/{now.total}"
            sys.stderr.write("\r" + text[:79].ljust(79))
        sys.stderr.flush()


# The return type follows from the arguments: one participant's times, or
# participant=None, give a FitResult; a table a FitResults.
@overload
def fit(
    data: Any,
    *,
    participant: None,
    series: Optional[str] = ...,
    reaction: Optional[str] = ...,
    rt: str = ...,
    by: None = ...,
    fix: Optional[Mapping[str, Parameter]] = ...,
    free: Sequence[str] = ...,
    t0: float = ...,
    bootstrap: int = ...,
    replicates: Optional[int] = ...,
    starts: int = ...,
    seed: Seed = ...,
    threads: Optional[int] = ...,
    progress: Union[bool, Callable[[FitProgress], Any], None] = ...,
    participants: Any = ...,
    method: str = ...,
    intervals: str = ...,
) -> FitResult: ...


@overload
def fit(
    data: Union[
        "npt.NDArray[np.floating[Any]]", "npt.NDArray[np.integer[Any]]", Sequence[float], Sequence[Sequence[float]]
    ],
    *,
    participant: Optional[str] = ...,
    series: Optional[str] = ...,
    reaction: Optional[str] = ...,
    rt: str = ...,
    by: None = ...,
    fix: Optional[Mapping[str, Parameter]] = ...,
    free: Sequence[str] = ...,
    t0: float = ...,
    bootstrap: int = ...,
    replicates: Optional[int] = ...,
    starts: int = ...,
    seed: Seed = ...,
    threads: Optional[int] = ...,
    progress: Union[bool, Callable[[FitProgress], Any], None] = ...,
    participants: Any = ...,
    method: str = ...,
    intervals: str = ...,
) -> FitResult: ...


@overload
def fit(
    data: Union[Mapping[str, Any], "npt.NDArray[np.void]"],
    *,
    participant: str = ...,
    series: Optional[str] = ...,
    reaction: Optional[str] = ...,
    rt: str = ...,
    by: Union[str, Sequence[str], None] = ...,
    fix: Optional[Mapping[str, Parameter]] = ...,
    free: Sequence[str] = ...,
    t0: float = ...,
    bootstrap: int = ...,
    replicates: Optional[int] = ...,
    starts: int = ...,
    seed: Seed = ...,
    threads: Optional[int] = ...,
    progress: Union[bool, Callable[[FitProgress], Any], None] = ...,
    participants: Any = ...,
    method: str = ...,
    intervals: str = ...,
) -> FitResults: ...


def fit(
    data: Any,
    *,
    participant: Optional[str] = "participant",
    series: Optional[str] = "series",
    reaction: Optional[str] = "reaction",
    rt: str = "rt",
    by: Union[str, Sequence[str], None] = None,
    fix: Optional[Mapping[str, Parameter]] = {"a0": 1},
    free: Sequence[str] = (),
    t0: float = 0.0,
    bootstrap: int = 200,
    replicates: Optional[int] = None,
    starts: int = 3,
    seed: Seed = None,
    threads: Optional[int] = None,
    progress: Union[bool, Callable[[FitProgress], Any], None] = None,
    participants: Any = None,
    method: str = "moments",
    intervals: str = "profile",
) -> Union[FitResult, FitResults]:
    """Estimates the model's parameters from observed reaction times.

    The same fit as ``rtsim-fit``, with the same numbers for the same data,
    fixed values, bootstrap and seed, whatever ``threads`` is.

    data: reaction times, finite and above 0, as
        - a table (a pandas DataFrame, a dict of columns of equal length or a
          numpy structured array) with the columns named by ``rt``,
          ``participant``, ``series`` and ``reaction`` (other columns are
          ignored): a FitResults, a fit per participant;
        - one series (a list, a one-dimensional array or a pandas Series),
          or series of shape (series, reactions) as simulate() returns them
          (a list of lists may hold series of different lengths): a
          FitResult.
        Rows are read as rtsim-fit reads lines: participants and their
        series in the order of their first rows, and all of a participant's
        times one series without a series column. Each participant needs at
        least 50 reaction times.
    participant: the column (or pandas index level) that names the
        participant; None fits all rows as one participant (a FitResult). A
        table without it is refused with a ValueError, saying which column
        looks like one (``subj_idx``, ``subject``, ``id`` ...), except that
        with the default name a column ``set`` (rtsim-batch's sweeps) is
        taken as rtsim-fit takes it. Values that print alike but differ in
        type (1 and "1") are refused: they would be one participant.
    series, reaction: the columns of the series (any value naming one) and
        of the reaction numbers (1, 2, 3 ... within each series); None, or
        the default name missing from the data, leaves them out.
    rt: the column of the reaction times.
    by: further columns (a name or a list) whose every combination with the
        participant is fitted on its own, keyed by a tuple of the values
        (participant first).
    fix: the parameters held at a value instead of estimated, all of them
        (the others are estimated), each value read and checked as
        ``rtsim-fit --fix NAME=X`` reads it. Scaling a1, a0, c0 and y0
        together changes no reaction time, so one of a1, a0 and c0, or y0
        above 0, must be fixed: a0 = 1 by default. ``--fix y0=0`` of
        rtsim-fit is ``fix={"a0": 1, "y0": 0}``.
    free: the observation's quantities to estimate besides the model's, as
        ``rtsim-fit --free``: ``"sigma"`` (the SD of Gaussian noise on every
        time) and ``"pc"`` (the share of contaminants, uniform over the
        participant's range of times); both 0 when left out. "t0" is refused:
        a constant added to every time looks like a larger A.
    t0: a known non-decision time taken off every time before the fit, as
        ``rtsim-fit --t0``. A includes any non-decision time not given here.
    bootstrap: parametric bootstrap replicates, 0 to 2**32 - 1; 0 gives point
        estimates only (NaN se, ci and p_bootstrap), and is much faster.
    replicates: simulated data sets behind each evaluation of the model, 1 to
        1000, as ``rtsim-fit --replicates``; None: enough for about 5000
        reaction times, from 5 to 50. Fewer are faster and less precise.
    starts: searches from different starting points, 1 to 100, the best
        kept, as ``rtsim-fit --starts``.
    seed: the seed of ``rtsim-fit --seed``, taken as simulate() takes it
        (0 to 2**64 - 1, a numpy Generator or SeedSequence, None: from the
        clock); each participant's fit is seeded from it and the
        participant's place in the data. The seed used is the result's
        ``seed``.
    threads: worker threads, 1 to 1024; None: one per core.
    progress: a function called with a FitProgress about ten times a second
        while fitting and with each participant's result as soon as it is
        done; True draws a bar on standard error.
    participants: only these participants: a slice of their places in the
        data (``slice(0, 10)``, as ``rtsim-fit --shard`` slices them) or a
        list of their values. Each is fitted with the numbers of the whole
        call.
    method: "moments" (the default) or "likelihood", as ``rtsim-fit
        --method``: maximum likelihood, A at the fastest time (searched with
        the others when ``free`` names sigma or pc), profile likelihood
        intervals (``replicates`` is not used), and the log-likelihood with
        AIC and BIC instead of J.
    intervals: with method="likelihood", "profile" (the default) or
        "bootstrap", as ``rtsim-fit --intervals``: the SD and the basic
        interval (in logarithms) of ``bootstrap`` replicates simulated at
        the estimate, each refitted by maximum likelihood (slower; the
        derived quantities get intervals too; for a1 the profile covers
        better). A moment fit's intervals are always the bootstrap's.

    Raises ValueError for data rtsim-fit would refuse, with its message led by
    the row (from 0) where it found the problem instead of the file's line
    ("row 3: rt '-1.0' is not a finite number above 0"), for fixed values
    that break the window's rules ("fix a0=0.0: A0 less then or equal to 0
    (a0 must be above 0)") or that cannot be fitted, and for options out of
    range; FloatingPointError for a fixed value whose reading overflows, or
    times whose fit overflows (say, in units of 1e-300 s); FitInterrupted (a
    KeyboardInterrupt) on Ctrl+C, within a tenth of a second, holding the
    participants fitted before in ``results``. An error of a participant
    holds those fitted before it in the exception's ``results`` too. The GIL
    is released while fitting.
    """
    fixed = _fixed_texts(fix)
    method = _method(method)
    intervals = _intervals(intervals)
    free_sigma, free_pc = _free(free)
    bootstrap = _whole("bootstrap", bootstrap, 0, _MAX_UINT32)
    replicates = 0 if replicates is None else _whole("replicates", replicates, 1, 1000)
    starts = _whole("starts", starts, 1, 100)
    threads = 0 if threads is None else _whole("threads", threads, 1, _MAX_THREADS)
    used_seed = _seed(seed)
    columns, keys = _observed(data, participant, series, reaction, rt, by)
    observed = _rtsim.read_data(_observed_text(columns))
    names = [None if keys is None else keys[name] for name in observed.names]
    chosen = _chosen(len(names), participants, names)
    report: Optional[Callable[[FitProgress], Any]] = _Bar() if progress is True else progress or None
    results = FitResults()
    results.seed = used_seed
    # Ctrl+C anywhere in the loop, in the engine or between participants,
    # keeps the participants fitted so far.
    try:
        for place, index in enumerate(chosen):
            told = None
            if report is not None:
                callback = report

                def told(stage: str, done: int, total: int, who: Any = names[index], place: int = place) -> None:
                    callback(FitProgress(who, place, len(chosen), stage, done, total))

            try:
                found = _rtsim.fit_participant(
                    observed, index, fixed, bootstrap, replicates, starts, used_seed, threads, told, method,
                    free_sigma, free_pc, _t0(t0), intervals
                )
                result = _fit_result(names[index], found, used_seed)
                results[result.participant] = result
                if report is not None:
                    report(FitProgress(result.participant, place, len(chosen), "done", 1, 1, result))
            except Exception as error:
                error.results = results  # type: ignore[attr-defined]
                if results:
                    error.add_note(f"the {len(results)} participants fitted before are in this exception's results")
                raise
    except KeyboardInterrupt:
        raise FitInterrupted(results) from None
    if keys is None:
        if not results:
            raise ValueError("participants leaves nothing to fit")
        return results[None]
    return results


def _free(free: Sequence[str]) -> Tuple[bool, bool]:
    names = [free] if isinstance(free, str) else list(free)
    for name in names:
        if name == "t0":
            raise ValueError("free t0: t0 cannot be estimated beside A: A includes any non-decision time not given "
                             "with t0=")
        if name not in ("sigma", "pc"):
            raise ValueError(f"free needs 'sigma', 'pc' or both, not {name!r}")
    return "sigma" in names, "pc" in names


def _number(name: str, value: float) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    return float(value)


def _t0(t0: float) -> float:
    return _number("t0", t0)


def _fit_result(participant: Any, found: Dict[str, Any], seed: int) -> FitResult:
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
        method="likelihood" if not math.isnan(found["log_likelihood"]) else "moments",
        log_likelihood=found["log_likelihood"],
        aic=found["aic"],
        bic=found["bic"],
        misfit={m["key"]: {k: m[k] for k in ("observed", "model", "se", "z")} for m in found["misfit"]},
    )


# The return type follows from the arguments, as fit()'s does.
@overload
def loglik(
    data: Any,
    *,
    A: Parameter,
    a1: Parameter,
    a0: Parameter,
    c1: Parameter,
    c0: Parameter,
    y0: Parameter,
    sigma: float = ...,
    pc: float = ...,
    t0: float = ...,
    participant: None,
    series: Optional[str] = ...,
    reaction: Optional[str] = ...,
    rt: str = ...,
    by: None = ...,
    steps: Optional[int] = ...,
    threads: Optional[int] = ...,
) -> float: ...


@overload
def loglik(
    data: Union[
        "npt.NDArray[np.floating[Any]]", "npt.NDArray[np.integer[Any]]", Sequence[float], Sequence[Sequence[float]]
    ],
    *,
    A: Parameter,
    a1: Parameter,
    a0: Parameter,
    c1: Parameter,
    c0: Parameter,
    y0: Parameter,
    sigma: float = ...,
    pc: float = ...,
    t0: float = ...,
    participant: Optional[str] = ...,
    series: Optional[str] = ...,
    reaction: Optional[str] = ...,
    rt: str = ...,
    by: None = ...,
    steps: Optional[int] = ...,
    threads: Optional[int] = ...,
) -> float: ...


@overload
def loglik(
    data: Union[Mapping[str, Any], "npt.NDArray[np.void]"],
    *,
    A: Parameter,
    a1: Parameter,
    a0: Parameter,
    c1: Parameter,
    c0: Parameter,
    y0: Parameter,
    sigma: float = ...,
    pc: float = ...,
    t0: float = ...,
    participant: str = ...,
    series: Optional[str] = ...,
    reaction: Optional[str] = ...,
    rt: str = ...,
    by: Union[str, Sequence[str], None] = ...,
    steps: Optional[int] = ...,
    threads: Optional[int] = ...,
) -> Dict[Any, float]: ...


def loglik(
    data: Any,
    *,
    A: Parameter,
    a1: Parameter,
    a0: Parameter,
    c1: Parameter,
    c0: Parameter,
    y0: Parameter,
    sigma: float = 0,
    pc: float = 0,
    t0: float = 0,
    participant: Optional[str] = "participant",
    series: Optional[str] = "series",
    reaction: Optional[str] = "reaction",
    rt: str = "rt",
    by: Union[str, Sequence[str], None] = None,
    steps: Optional[int] = None,
    threads: Optional[int] = None,
) -> Union[float, Dict[Any, float]]:
    """The exact log-likelihood of observed reaction times at the
    parameters, as ``rtsim-fit loglik`` prints it and fit(...,
    method="likelihood") maximises it.

    data, participant, series, reaction, rt and by: as fit() reads them; a
    table with participants gives a dict from each participant's value to
    its log-likelihood (in the order of their first rows), one participant
    or participant=None one float. The parameters are read as simulate()
    reads them. ``t0`` is subtracted from every time; ``sigma`` (Gaussian
    noise) and ``pc`` (a share of contaminants) are those of the filter
    over the inhibition, as for a missing trial (docs/fitting.md).
    ``steps``: the time steps of the likelihood's kernel, 1 to 10000
    (None: as the likelihood fit polishes, an error of about 0.1 in all);
    ``threads``: 1 to 1024, None: one per core; the value is the same for
    every count. The log-likelihood is -inf where the times are impossible
    (one below A, or an inhibition at or below 0).

    Raises ValueError for data fit() would refuse, parameters that break the
    window's rules and values out of range, with the participant named.
    """
    texts = _texts(A, a1, a0, c1, c0, y0)
    steps = 0 if steps is None else _whole("steps", steps, 1, 10000)
    threads = 0 if threads is None else _whole("threads", threads, 1, _MAX_THREADS)
    columns, keys = _observed(data, participant, series, reaction, rt, by)
    observed = _rtsim.read_data(_observed_text(columns))
    values = [
        float(_rtsim.loglik_participant(observed, index, texts, float(sigma), float(pc), float(t0), steps, threads))
        for index in range(len(observed.names))
    ]
    if keys is None:
        return values[0]
    return {keys[name]: value for name, value in zip(observed.names, values)}


@dataclass(frozen=True)
class RecoveryRow:
    """How well one free parameter of one parameter set is recovered, as a
    row of ``rtsim-fit recover``: ``set`` (from 1), ``parameter``, its
    ``truth`` (in the scale the fixed values set), the ``bias`` and ``rmse``
    of its estimates, ``coverage`` (the share of 95 % intervals holding the
    truth; NaN without bootstrap) and ``fits``, the data sets fitted."""

    set: int
    parameter: str
    truth: float
    bias: float
    rmse: float
    coverage: float
    fits: int


class Recovery(List[RecoveryRow]):
    """The rows of recover(), set by set; ``seed`` is the seed of the call."""

    seed: int

    def to_frame(self) -> "pandas.DataFrame":
        """The rows as a pandas DataFrame with rtsim-fit recover's columns
        (``set``, ``parameter``, ``truth``, ``bias``, ``rmse``, ``coverage``,
        ``fits``); ``frame.attrs["seed"]`` is the seed. Needs pandas."""
        pandas = _pandas_for("rtsim.Recovery.to_frame", "the rows are dataclasses")
        frame = pandas.DataFrame([row.__dict__ for row in self],
                                 columns=["set", "parameter", "truth", "bias", "rmse", "coverage", "fits"])
        frame.attrs["seed"] = self.seed
        return frame


def recover(
    A: Parameter = 5,
    a1: Parameter = 1,
    a0: Parameter = 1,
    c1: Parameter = 0.5,
    c0: Parameter = 0.5,
    y0: Parameter = 5,
    *,
    series: int = 10,
    reactions: int = 30,
    datasets: int = 100,
    parameters: Any = None,
    fix: Optional[Mapping[str, Parameter]] = {"a0": 1},
    free: Sequence[str] = (),
    t0: float = 0.0,
    sigma: float = 0.0,
    pc: float = 0.0,
    missing: float = 0.0,
    bootstrap: int = 200,
    replicates: Optional[int] = None,
    starts: int = 3,
    seed: Seed = None,
    threads: Optional[int] = None,
    method: str = "moments",
    intervals: str = "profile",
) -> Recovery:
    """Parameter recovery, as ``rtsim-fit recover``: ``datasets`` data sets of
    ``series`` series of ``reactions`` reactions simulated from the
    parameters (or from each row of ``parameters``, a table as simulate()
    takes it), each fitted with ``fix``, ``bootstrap``, ``replicates`` and
    ``starts`` as fit() fits, and per free parameter the bias, RMSE and
    coverage of the estimates. The same numbers as rtsim-fit recover with the
    same options and seed (taken as simulate() takes it); set i (from 0) is
    seeded from the seed and its place. A recovery fits
    ``datasets * (1 + bootstrap)`` times: ``bootstrap=0`` gives bias and
    RMSE only, in a fraction of the time. ``method="likelihood"`` fits by
    maximum likelihood, as fit() does; its coverage is that of the profile
    intervals, with or without bootstrap, or with ``intervals="bootstrap"``
    that of the bootstrap's. ``sigma``, ``pc`` and ``t0`` see
    every data set through that noise, share of contaminants and
    non-decision time, and ``missing`` leaves that share of its trials out,
    as ``rtsim-fit recover --sigma --pc --t0 --missing``; the fits hold sigma
    and pc at those values unless ``free`` names them (then they get rows).

    Raises the errors of simulate() for the parameters and of fit() for the
    options; ValueError for a design of fewer than 50 reaction times;
    KeyboardInterrupt on Ctrl+C, within a tenth of a second.
    """
    series = _whole("series", series, 1, _MAX_UINT64)
    reactions = _whole("reactions", reactions, 1, _MAX_REACTIONS)
    datasets = _whole("datasets", datasets, 1, _MAX_UINT32)
    if series * reactions < 50:
        raise ValueError(
            f"series {series} and reactions {reactions} make {series * reactions} reaction times a data set; "
            "a fit needs at least 50"
        )
    fixed = _fixed_texts(fix)
    method = _method(method)
    intervals = _intervals(intervals)
    free_sigma, free_pc = _free(free)
    bootstrap = _whole("bootstrap", bootstrap, 0, _MAX_UINT32)
    replicates = 0 if replicates is None else _whole("replicates", replicates, 1, 1000)
    starts = _whole("starts", starts, 1, 100)
    threads = 0 if threads is None else _whole("threads", threads, 1, _MAX_THREADS)
    used_seed = _seed(seed)
    given = dict(zip(_PARAMETERS, (A, a1, a0, c1, c0, y0)))
    sets = [_texts(A, a1, a0, c1, c0, y0)] if parameters is None else _parameter_sets(parameters, given)
    rows = Recovery()
    rows.seed = used_seed
    for index, texts in enumerate(sets):
        try:
            found = _rtsim.recover(texts, series, reactions, datasets, fixed, bootstrap, replicates, starts,
                                   used_seed, threads, index, method, free_sigma, free_pc,
                                   _number("sigma", sigma), _number("pc", pc), _t0(t0), _number("missing", missing), intervals)
        except ValueError as error:
            raise ValueError(f"row {index}: {error}" if parameters is not None else str(error)) from None
        rows += [RecoveryRow(set=index + 1, **row) for row in found]
    return rows


def _observed_means(
    data: Any, who: Any, participant: Optional[str], series: Optional[str], reaction: Optional[str], rt: str
) -> Tuple["npt.NDArray[np.float64]", "npt.NDArray[np.float64]", "npt.NDArray[np.int64]"]:
    """The mean, standard deviation and count of the reaction times of `who`
    per reaction number (from 1), as the fit window's chart takes them."""
    columns, keys = _observed(data, participant, series, reaction, rt, None)
    if keys is not None:
        texts = [text for text, key in keys.items() if key == who and type(key) is type(who)]
        if not texts:
            raise ValueError(f"data holds no participant {who!r}")
        rows = [i for i, cell in enumerate(columns["participant"]) if cell.strip() == texts[0]]
    else:
        rows = list(range(len(columns["rt"])))
    by_series: Dict[Any, List[float]] = {}
    for i in rows:
        by_series.setdefault(columns["series"][i] if "series" in columns else None, []).append(float(columns["rt"][i]))
    longest = max((len(times) for times in by_series.values()), default=0)
    sums = np.zeros(longest)
    squares = np.zeros(longest)
    counts = np.zeros(longest, dtype=np.int64)
    for times in by_series.values():
        values = np.asarray(times)
        sums[: len(values)] += values
        counts[: len(values)] += 1
    means = sums / counts
    for times in by_series.values():
        values = np.asarray(times)
        squares[: len(values)] += (values - means[: len(values)]) ** 2
    with np.errstate(invalid="ignore", divide="ignore"):
        sds = np.sqrt(squares / (counts - 1))
    return means, sds, counts


def plot_fit(
    result: FitResult,
    data: Any,
    *,
    ax: Any = None,
    participant: Optional[str] = "participant",
    series: Optional[str] = "series",
    reaction: Optional[str] = "reaction",
    rt: str = "rt",
) -> Any:
    """Draws the observed mean reaction time per reaction number against the
    fitted model, as the fit window's upper chart does: the observed means
    with their 95 % band (mean ± 1.96 SD / sqrt(series)), the fitted
    ExpectedRT(N) and the fitted MeanPlusSD.

    ``data`` and the column names are what fit() was given; the rows of
    ``result.participant`` are drawn. ``ax``: the matplotlib Axes to draw in
    (None: a new figure's). Returns the Axes. Needs matplotlib (Debian:
    python3-matplotlib), which the rest of rtsim does not.
    """
    try:
        import matplotlib.pyplot as plt  # type: ignore[import]
    except ImportError as error:
        raise ImportError(
            "rtsim.plot_fit needs matplotlib, which is not installed (Debian: apt install python3-matplotlib)"
        ) from error
    means, sds, counts = _observed_means(data, result.participant, participant, series, reaction, rt)
    n = np.arange(1, len(means) + 1)
    fitted = predictions(**{name: result.estimates[name] for name in _PARAMETERS}, n=n)
    if ax is None:
        _, ax = plt.subplots()
    half = 1.96 * sds / np.sqrt(counts)
    ax.fill_between(n, means - half, means + half, color="#cfe2f3", label="95 % confidence band")
    ax.plot(n, means, "o-", color="tab:blue", markerfacecolor="lightyellow", markeredgecolor="black",
            label="observed mean")
    ax.plot(n, fitted.ExpectedRT, "-", color="red", label="ExpectedRT(N)")
    ax.axhline(fitted.MeanPlusSD, color="green", label="MeanPlusSD")
    title = "Mean reaction time per reaction number"
    ax.set_title(title if result.participant is None else f"{title}: {result.participant}")
    ax.set_xlabel("Reaction number")
    ax.set_ylabel("Reaction time")
    ax.legend()
    return ax
