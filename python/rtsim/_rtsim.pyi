"""The compiled part of rtsim; use the functions of the package rtsim."""

from typing import Any, Callable, Dict, List, Optional, Sequence

import numpy as np
import numpy.typing as npt

class StepBoundError(RuntimeError):
    """A reaction took more steps than max_steps; the message names its series and reaction."""

class ObservedData:
    @property
    def names(self) -> List[str]: ...

def clock_seed() -> int: ...
def simulate(
    texts: Sequence[str],
    series: int,
    reactions: int,
    seed: int,
    threads: int,
    max_steps: int,
    sets: Sequence[Sequence[str]],
    sigma: float,
    pc: float,
    t0: float,
) -> npt.NDArray[np.float64]: ...
def steps(
    texts: Sequence[str], series: int, reactions: int, seed: int, threads: int, max_steps: int, budget: int
) -> npt.NDArray[np.void]: ...
def predictions(texts: Sequence[str], n: npt.NDArray[np.int64]) -> Dict[str, Any]: ...
def read_data(text: str) -> ObservedData: ...
def fit_participant(
    data: ObservedData,
    index: int,
    fixed: Sequence[Optional[str]],
    bootstrap: int,
    replicates: int,
    starts: int,
    seed: int,
    threads: int,
    progress: Optional[Callable[[str, int, int], None]],
    method: str,
    free_sigma: bool = ...,
    free_pc: bool = ...,
    t0: float = ...,
    intervals: str = ...,
) -> Dict[str, Any]: ...
def loglik_participant(
    data: ObservedData,
    index: int,
    texts: Sequence[str],
    sigma: float,
    pc: float,
    t0: float,
    steps: int,
    threads: int,
) -> float: ...
def recover(
    texts: Sequence[str],
    series: int,
    reactions: int,
    datasets: int,
    fixed: Sequence[Optional[str]],
    bootstrap: int,
    replicates: int,
    starts: int,
    seed: int,
    threads: int,
    index: int,
    method: str,
    free_sigma: bool = ...,
    free_pc: bool = ...,
    sigma: float = ...,
    pc: float = ...,
    t0: float = ...,
    missing: float = ...,
    intervals: str = ...,
) -> List[Dict[str, Any]]: ...
