"""rtsim.fit against rtsim-fit on the same data and seed, and its errors as
rtsim-fit reports them."""

import csv
import math
import sys

import numpy as np
import pytest

import rtsim

# Two participants whose series interleave, the later name first: results
# come in the order of first rows, not sorted.
def two_participants():
    z = rtsim.simulate(A=4, c1=0.8, series=6, reactions=10, seed=1)
    a = rtsim.simulate(series=10, reactions=6, seed=2)
    rows = []
    for s in range(10):
        for name, times in (("z", z), ("a", a)):
            if s < times.shape[0]:
                rows += [(name, s + 1, r + 1, float(t)) for r, t in enumerate(times[s])]
    participant, series, reaction, rt = map(list, zip(*rows))
    return {"participant": participant, "series": series, "reaction": reaction, "rt": rt}


def write_csv(path, columns):
    """The columns as a CSV file, numbers as the doubles they are."""
    with open(path, "w", newline="") as file:
        writer = csv.writer(file, lineterminator="\n")
        writer.writerow(columns)
        for row in zip(*columns.values()):
            writer.writerow([repr(v) if isinstance(v, float) else v for v in row])


def program_results(fit_program, path, *options):
    status, out, err = fit_program(path, "--format", "csv", *map(str, options))
    assert status == 0, err
    lines = out.splitlines()
    assert lines[0] == "participant,quantity,estimate,se,lower,upper,fixed,weak"
    results = {}
    for participant, quantity, *cells in csv.reader(lines[1:]):
        results.setdefault(participant, {})[quantity] = cells
    return results


def number(cell):
    return float(cell) if cell else math.nan


def same(x, y):
    return x == y or (math.isnan(x) and math.isnan(y))


def assert_is_program_result(result, expected):
    for name, estimate in result.estimates.items():
        value, se, lower, upper, fixed, weak = expected[name]
        assert same(estimate, number(value)), name
        assert same(result.se[name], number(se)), name
        assert same(result.ci[name][0], number(lower)) and same(result.ci[name][1], number(upper)), name
        assert (name in result.fixed) == (fixed == "1") and (name in result.weak) == (weak == "1"), name
    assert list(result.estimates) == [n for n in expected if n not in ("J", "df", "p", "p_bootstrap",
                                                                        "evaluations", "converged")]
    assert same(result.j, number(expected["J"][0])) and result.df == int(expected["df"][0])
    assert same(result.p, number(expected["p"][0]))
    assert same(result.p_bootstrap, number(expected["p_bootstrap"][0]))
    assert result.evaluations == int(expected["evaluations"][0])
    assert result.converged == (expected["converged"][0] == "1")


@pytest.fixture(scope="module")
def participants_fit(fit_program, tmp_path_factory):
    data = two_participants()
    path = tmp_path_factory.mktemp("fit") / "two.csv"
    write_csv(path, data)
    seed = 2**64 - 1
    expected = program_results(fit_program, path, "--bootstrap", 0, "--seed", seed, "--threads", 2)
    return rtsim.fit(data, bootstrap=0, seed=seed, threads=1), expected, seed


def test_participants_are_fitted_as_rtsim_fit_fits_them(participants_fit):
    results, expected, seed = participants_fit
    assert isinstance(results, rtsim.FitResults)
    assert list(results) == list(expected) == ["z", "a"]
    assert results.seed == seed
    for name, result in results.items():
        assert result.participant == name and result.seed == seed and result.bootstrap == 0
        assert_is_program_result(result, expected[name])


def test_an_array_of_series_is_fitted_as_rtsim_fit_fits_its_csv(fit_program, tmp_path):
    # rtsim-batch's CSV of the same series; a0 and c1 fixed, a small bootstrap.
    times = rtsim.simulate(A=6, series=12, reactions=5, seed=9)
    rows, columns = times.shape
    path = tmp_path / "series.csv"
    write_csv(path, {"series": np.repeat(np.arange(1, rows + 1), columns).tolist(),
                     "reaction": np.tile(np.arange(1, columns + 1), rows).tolist(),
                     "rt": times.reshape(-1).tolist()})
    expected = program_results(fit_program, path, "--fix", "c1=0.5", "--bootstrap", 3, "--replicates", 5,
                               "--starts", 1, "--seed", 4, "--threads", 1)
    result = rtsim.fit(times, fix={"a0": 1, "c1": "0.5"}, bootstrap=3, replicates=5, starts=1, seed=4, threads=2)
    assert isinstance(result, rtsim.FitResult) and result.participant is None
    assert result.fixed == ("a0", "c1") and result.bootstrap == 3
    assert_is_program_result(result, expected[""])


def test_frames_hold_every_quantity(participants_fit):
    pandas = pytest.importorskip("pandas")
    results, _, seed = participants_fit
    frame = results["a"].to_frame()
    assert list(frame.columns) == ["estimate", "se", "lower", "upper", "fixed", "weak", "why"]
    assert list(frame.index) == list(results["a"].estimates) and frame.index.name == "quantity"
    assert frame.loc["a0", "fixed"] and not frame.loc["A", "fixed"]
    assert frame.attrs["j"] == results["a"].j and frame.attrs["seed"] == seed
    whole = results.to_frame()
    assert whole.index.names == ["participant", "quantity"]
    assert list(whole.index.get_level_values("participant").unique()) == ["z", "a"]
    pandas.testing.assert_frame_equal(whole.loc["z"], results["z"].to_frame(), check_names=False)
    assert whole.attrs == {"seed": seed}


def test_without_pandas_a_fit_runs_and_only_the_frame_fails(participants_fit, monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ValueError, match="row 0: participant 'p' has 1 reaction times"):
        rtsim.fit({"rt": [1.0], "participant": ["p"]})
    with pytest.raises(ImportError, match=r"rtsim.FitResult.to_frame needs pandas.*python3-pandas"):
        participants_fit[0]["a"].to_frame()


TIMES = [1.0 + i / 10 for i in range(60)]

# (columns, message): data rtsim-fit refuses, with its message and the row
# (from 0) in place of the file's line.
BAD_DATA = [
    ({"rt": TIMES[:3] + [-1.0] + TIMES[4:]}, "row 3: rt '-1.0' is not a finite number above 0"),
    ({"rt": [math.nan] + TIMES[1:]}, "row 0: rt 'nan' is not a finite number above 0"),
    ({"rt": TIMES[:5] + ["fast"] + TIMES[6:]}, "row 5: rt 'fast' is not a finite number above 0"),
    ({"rt": TIMES, "reaction": [1, 2, 2] + list(range(3, 60))}, "row 2: reaction 2 repeats in its series"),
    ({"rt": TIMES, "reaction": [1, 3] + list(range(3, 61))}, "row 1: reaction 3 skips reaction 2"),
    ({"rt": TIMES, "reaction": [1, 2, 5] + list(range(6, 63))}, "row 2: reaction 5 skips reactions 3 to 4"),
    ({"rt": TIMES, "reaction": [0] + list(range(1, 60))}, "row 0: reaction '0' is not a whole number from 1"),
    ({"rt": TIMES[:49]}, "row 0: 49 reaction times; a fit needs at least 50"),
    ({"rt": TIMES, "participant": ["p"] * 55 + ['x, "y"'] * 5},
     "row 55: participant 'x, \"y\"' has 5 reaction times; a fit needs at least 50"),
    ({"rt": TIMES, "set": [1] * 50 + [2] * 10}, "row 50: participant '2' has 10 reaction times; a fit needs at least 50"),
    ({"rt": []}, "no reaction times below the header"),
]


@pytest.mark.parametrize("columns, message", BAD_DATA)
def test_data_errors_are_rtsim_fits(fit_program, tmp_path, columns, message):
    path = tmp_path / "data.csv"
    write_csv(path, columns)
    status, _, err = fit_program(path, "--bootstrap", 0, "--seed", 1)
    row, _, text = message.removeprefix("row ").partition(": ") if message.startswith("row ") else ("", "", message)
    line = int(row) + 2 if row else 1
    assert status == 2
    assert err == f"rtsim-fit: {path}:{line}: {text}\n"
    with pytest.raises(ValueError) as raised:
        rtsim.fit(columns, bootstrap=0, seed=1)
    assert str(raised.value) == message


def test_every_form_of_data_is_read():
    pandas = pytest.importorskip("pandas")
    bad = TIMES[:7] + [0.0] + TIMES[8:]
    forms = [
        pandas.DataFrame({"other": range(60), "rt": bad}),
        np.array(list(zip(range(60), bad)), dtype=[("other", "i8"), ("rt", "f8")]),
        np.array(bad),
        np.array(bad).reshape(6, 10),
    ]
    for data in forms:
        with pytest.raises(ValueError, match=r"^row 7: rt '0.0' is not a finite number above 0$"):
            rtsim.fit(data, seed=1)


@pytest.mark.parametrize(
    "data, options, error, message",
    [
        ({}, {"fix": {"a0": 0}}, ValueError, "fix a0=0.0: A0 less then or equal to 0"),
        ({}, {"fix": {"a0": 1, "A": "x"}}, ValueError, "fix A=x: Ongeldige waarde: x"),
        ({}, {"fix": {"a1": "1e400"}}, FloatingPointError, "fix a1=1e400: Floating point overflow."),
        ({}, {"fix": dict.fromkeys(["A", "a1", "a0", "c1", "c0", "y0"], 1)}, ValueError,
         "fix holds every parameter: none is left to estimate"),
        ({}, {"fix": {"c1": 1}}, ValueError, "a1, a0, c0 and y0 scaled together give the same reaction times: "
                                             "fix one of a1, a0 and c0, or y0 above 0"),
        ({"participant": ["p"] * 60}, {"fix": None}, ValueError,
         "participant 'p': a1, a0, c0 and y0 scaled together give the same reaction times: "
         "fix one of a1, a0 and c0, or y0 above 0"),
        ({}, {"fix": {"b": 1}}, ValueError, "fix names parameters of A, a1, a0, c1, c0, y0, not 'b'"),
        ({}, {"bootstrap": -1}, ValueError, "bootstrap needs a whole number from 0 to 4294967295, not -1"),
        ({}, {"threads": 0}, ValueError, "threads needs a whole number from 1 to 1024, not 0"),
        ({}, {"replicates": 1001}, ValueError, "replicates needs a whole number from 1 to 1000, not 1001"),
        ({}, {"starts": 0}, ValueError, "starts needs a whole number from 1 to 100, not 0"),
        ({}, {"seed": 2**64}, ValueError,
         "seed needs a whole number from 0 to 18446744073709551615, not 18446744073709551616"),
        ({"rt": None, "times": TIMES}, {}, ValueError, "data has no column 'rt' (its columns: times)"),
        ({"series": [1] * 59}, {}, ValueError, "the columns have different lengths: rt 60, series 59"),
        ({"participant": ["p"] * 59 + ["a\nb"]}, {}, ValueError,
         "row 59: participant 'a\\nb' holds a line break, which rtsim-fit cannot read"),
    ],
)
def test_options_and_data_errors(data, options, error, message):
    columns = {"rt": TIMES, **data}
    columns = {k: v for k, v in columns.items() if v is not None}
    with pytest.raises(error) as raised:
        rtsim.fit(columns, **{"seed": 1, "bootstrap": 0, **options})
    assert str(raised.value) == message


def test_data_of_no_known_form_is_a_type_error():
    with pytest.raises(TypeError, match="data needs a pandas DataFrame"):
        rtsim.fit("times.csv")
    with pytest.raises(ValueError, match=r"one or two dimensions, not the shape \(2, 3, 10\)"):
        rtsim.fit(np.ones((2, 3, 10)))


def test_ctrl_c_stops_a_fit(ctrl_c):
    # Without the cancel flag this fit would run for hours.
    ctrl_c(0.3)
    with pytest.raises(KeyboardInterrupt):
        rtsim.fit(np.array(TIMES), bootstrap=10**6, seed=1, threads=1)
