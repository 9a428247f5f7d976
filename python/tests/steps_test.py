"""rtsim.steps against rtsim-batch --format steps."""

import numpy as np
import pytest

import rtsim
from conftest import parameter_options

COLUMNS = ["series", "reaction", "N", "K", "YBegin", "YEnd", "WTerm", "DTerm", "XValue", "YValue", "asom"]
STEP_COLUMNS = ["YBegin", "YEnd", "WTerm", "DTerm", "asom"]


def batch_steps(batch, parameters, series, reactions, seed, threads):
    status, out, err = batch(
        *parameter_options(parameters),
        "--series", series, "--reactions", reactions, "--seed", seed, "--threads", threads, "--format", "steps",
    )
    assert status == 0, err
    lines = out.splitlines()
    assert lines[0] == ",".join(COLUMNS)
    return [line.split(",") for line in lines[1:]]


@pytest.mark.parametrize(
    "parameters, series, reactions, seed, threads",
    [
        ({}, 1, 1, 20261214, 1),
        ({"A": 8, "c0": 0.3}, 3, 4, 5, 2),
        ({"a0": 1.5, "y0": 0}, 2, 2, 2**63, 1),
    ],
)
def test_records_are_rtsim_batch_steps_bit_for_bit(batch, parameters, series, reactions, seed, threads):
    rows = batch_steps(batch, parameters, series, reactions, seed, threads)
    records = rtsim.steps(**parameters, series=series, reactions=reactions, seed=seed, threads=threads)
    assert records.dtype.names == tuple(COLUMNS)
    assert [records.dtype[name] for name in COLUMNS] == [np.dtype(np.int64)] + [np.dtype(np.int32)] * 3 + [
        np.dtype(np.float64)
    ] * 7
    assert records.seed == seed
    assert len(records) == len(rows)
    for i, name in enumerate(COLUMNS):
        column = records[name]
        if records.dtype[name].kind == "i":
            assert column.tolist() == [int(row[i]) for row in rows], name
        else:
            # An empty cell (a start line's step columns) is NaN.
            expected = np.array([float(row[i]) if row[i] else np.nan for row in rows])
            assert np.array_equal(np.isnan(column), np.isnan(expected)), name
            assert np.array_equal(column[~np.isnan(column)].view(np.uint64),
                                  expected[~np.isnan(expected)].view(np.uint64)), name


def test_each_reaction_starts_with_a_point_only_and_ends_at_its_reaction_time():
    records = rtsim.steps(series=2, reactions=3, seed=9)
    times = rtsim.simulate(series=2, reactions=3, seed=9)
    for s in (1, 2):
        for r in (1, 2, 3):
            reaction = records[(records["series"] == s) & (records["reaction"] == r)]
            assert np.isnan(reaction[0][STEP_COLUMNS].tolist()).all()
            assert not np.isnan(reaction[-1][STEP_COLUMNS].tolist()).any()
            assert reaction[-1]["XValue"] == times[s - 1, r - 1]
