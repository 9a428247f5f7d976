"""The compiled part of rtsim; use the functions of the package rtsim."""

from typing import Any, Dict, List, Optional, Sequence

import numpy as np

class StepBoundError(RuntimeError):
    """A reaction took more steps than max_steps; the message names its series and reaction."""

def clock_seed() -> int: ...
def simulate(
    texts: Sequence[str], series: int, reactions: int, seed: int, threads: int, max_steps: int
) -> np.ndarray: ...
def steps(
    texts: Sequence[str], series: int, reactions: int, seed: int, threads: int, max_steps: int
) -> np.ndarray: ...
def predictions(texts: Sequence[str], n: np.ndarray) -> dict: ...
def fit(
    text: str,
    fixed: Sequence[Optional[str]],
    bootstrap: int,
    replicates: int,
    starts: int,
    seed: int,
    threads: int,
) -> List[Dict[str, Any]]: ...
