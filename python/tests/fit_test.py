"""rtsim.fit against rtsim-fit on the same data and seed, and its errors as
rtsim-fit reports them."""

import csv
import importlib.metadata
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
                                                                        "evaluations", "converged")
                                      and not n.startswith("misfit:")]
    misfit = {n[len("misfit:"):]: cells for n, cells in expected.items() if n.startswith("misfit:")}
    assert list(result.misfit) == list(misfit)
    for key, (observed, se, model, z, _, _) in misfit.items():
        row = result.misfit[key]
        assert [row["observed"], row["se"], row["model"], row["z"]] == list(map(number, (observed, se, model, z))), key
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


def test_noise_contaminants_and_t0_are_rtsim_fits(fit_program, tmp_path):
    times = rtsim.simulate(series=10, reactions=10, seed=3) + 0.3
    rows, columns = times.shape
    path = tmp_path / "series.csv"
    write_csv(path, {"series": np.repeat(np.arange(1, rows + 1), columns).tolist(),
                     "reaction": np.tile(np.arange(1, columns + 1), rows).tolist(),
                     "rt": times.reshape(-1).tolist()})
    expected = program_results(fit_program, path, "--free", "sigma,pc", "--t0", 0.3, "--bootstrap", 2,
                               "--replicates", 2, "--starts", 1, "--seed", 4)
    result = rtsim.fit(times, free=("sigma", "pc"), t0=0.3, bootstrap=2, replicates=2, starts=1, seed=4)
    assert list(result.estimates)[6:8] == ["sigma", "pc"]
    assert "q01" in result.misfit and "minimum" not in result.misfit
    assert_is_program_result(result, expected[""])


def test_a_likelihood_fit_with_noise_contaminants_and_t0_is_rtsim_fits(fit_program, tmp_path):
    times = rtsim.simulate(series=10, reactions=10, seed=3, sigma=0.2, pc=0.02, t0=0.3)
    rows, columns = times.shape
    path = tmp_path / "series.csv"
    write_csv(path, {"series": np.repeat(np.arange(1, rows + 1), columns).tolist(),
                     "reaction": np.tile(np.arange(1, columns + 1), rows).tolist(),
                     "rt": times.reshape(-1).tolist()})
    expected = program_results(fit_program, path, "--method", "likelihood", "--free", "sigma,pc", "--t0", 0.3,
                               "--starts", 1, "--seed", 4, "--threads", 2)
    result = rtsim.fit(times, method="likelihood", free=("sigma", "pc"), t0=0.3, starts=1, seed=4)
    assert list(result.estimates)[6:8] == ["sigma", "pc"]
    assert result.method == "likelihood" and math.isfinite(result.log_likelihood)
    assert result.ci["sigma"][0] < result.estimates["sigma"] < result.ci["sigma"][1]
    rows = expected[""]
    for quantity, estimate in result.estimates.items():
        value, se, lower, upper, fixed, weak = rows[quantity]
        assert same(estimate, number(value)) and same(result.se[quantity], number(se)), quantity
        assert same(result.ci[quantity][0], number(lower)) and same(result.ci[quantity][1], number(upper))
    assert result.log_likelihood == number(rows["loglik"][0])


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


def pooled(columns):
    """participant=None for a table without participants: one pooled fit."""
    return {} if "participant" in columns or "set" in columns else {"participant": None}


# (columns, message): data rtsim-fit refuses, with its message and the row
# (from 0) in place of the file's line.
BAD_DATA = [
    ({"rt": TIMES[:3] + [-1.0] + TIMES[4:]}, "row 3: rt '-1.0' is not a finite number above 0"),
    ({"rt": [math.inf] + TIMES[1:]}, "row 0: rt 'inf' is not a finite number above 0"),
    ({"rt": TIMES[:5] + ["fast"] + TIMES[6:]}, "row 5: rt 'fast' is not a finite number above 0"),
    ({"rt": TIMES, "reaction": [1, 2, 2] + list(range(3, 60))}, "row 2: reaction 2 repeats in its series"),
    ({"rt": TIMES, "reaction": [1, 3, 2] + list(range(4, 61))},
     "row 2: reaction 2 comes after reaction 3 in its series: the reactions of a series must increase"),
    ({"rt": TIMES, "reaction": [1, 2, 1500] + list(range(1501, 1558))},
     "row 2: reaction 1500 skips reactions 3 to 1499; at most 1000 can be missing at a time "
     "(does reaction count within each series?)"),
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
        rtsim.fit(columns, bootstrap=0, seed=1, **pooled(columns))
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
            rtsim.fit(data, seed=1, **({} if isinstance(data, np.ndarray) and data.dtype.names is None
                                       else {"participant": None}))


@pytest.mark.parametrize(
    "data, options, error, message",
    [
        ({}, {"fix": {"a0": 0}}, ValueError, "fix a0=0: A0 less then or equal to 0 (a0 must be above 0)"),
        ({}, {"fix": {"a0": 1, "y0": -0.5}}, ValueError, "fix y0=-0.5: Y0 between 0 and M (y0 must be 0 or more)"),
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
        ({}, {"free": ("sigma", "t0")}, ValueError,
         "free t0: t0 cannot be estimated beside A: A includes any non-decision time not given with t0="),
        ({}, {"free": ("tau",)}, ValueError, "free needs 'sigma', 'pc' or both, not 'tau'"),
        ({}, {"t0": -1}, ValueError, "t0 = -1: the non-decision time must be a finite number 0 or more"),
        ({}, {"t0": "0.3"}, TypeError, "t0 must be a number, not str"),
        ({}, {"bootstrap": -1}, ValueError, "bootstrap needs a whole number from 0 to 4294967295, not -1"),
        ({}, {"threads": 0}, ValueError, "threads needs a whole number from 1 to 1024, not 0"),
        ({}, {"replicates": 1001}, ValueError, "replicates needs a whole number from 1 to 1000, not 1001"),
        ({}, {"starts": 0}, ValueError, "starts needs a whole number from 1 to 100, not 0"),
        ({}, {"seed": 2**64}, ValueError,
         "seed needs a whole number from 0 to 18446744073709551615, not 18446744073709551616"),
        ({"rt": None, "times": TIMES}, {}, ValueError,
         "data has no column 'rt' (its columns: times); name the reaction times with rt="),
        ({"series": [1] * 59}, {}, ValueError, "the columns have different lengths: rt 60, series 59"),
        ({"participant": ["p"] * 59 + ["a\nb"]}, {}, ValueError,
         "row 59: participant 'a\\nb' holds a line break, which rtsim-fit cannot read"),
    ],
)
def test_options_and_data_errors(data, options, error, message):
    columns = {"rt": TIMES, **data}
    columns = {k: v for k, v in columns.items() if v is not None}
    with pytest.raises(error) as raised:
        rtsim.fit(columns, **{"seed": 1, "bootstrap": 0, **pooled(columns), **options})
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


# (data as a dict of columns, fit's options, the message): tables whose
# participants would be pooled into one fit, refused with what to do.
def study(participant_column="participant", values=("a", "b")):
    times = TIMES * len(values)
    return {participant_column: [v for v in values for _ in TIMES], "rt": times}


POOLING = [
    (study("participant_id"), {},
     "data has no column 'participant' but the column 'participant_id', which looks like one: pass "
     "participant='participant_id' to fit each participant, or participant=None for one pooled fit of all rows"),
    (study("subj_idx"), {}, "data has no column 'participant' but the column 'subj_idx'"),
    (study("Subject"), {}, "data has no column 'participant' but the column 'Subject'"),
    (study("id"), {}, "data has no column 'participant' but the column 'id'"),
    ({"rt": TIMES}, {},
     "data has no column 'participant' (its columns: rt): name the participant column with participant=, "
     "or pass participant=None for one pooled fit of all rows"),
    (study("who"), {"participant": "person"}, "data has no column 'person' (its columns: who, rt)"),
    (study(values=(1, "1")), {},
     "row 60: participant '1' (str) prints as 1 (int) does, so the two would be fitted as one participant; "
     "give the column one type (as text: data['participant'].astype(str))"),
    (study(values=(True, "True")), {}, "row 60: participant 'True' (str) prints as True (bool) does"),
    (study(values=(1, True)), {}, "row 60: participant True (bool) equals 1 (int) as a key of the results"),
    (study(values=(1, 1.0)), {}, "row 60: participant 1.0 (float) equals 1 (int) as a key of the results"),
]


@pytest.mark.parametrize("data, options, message", POOLING)
def test_participants_are_never_pooled_by_accident(data, options, message):
    with pytest.raises(ValueError) as raised:
        rtsim.fit(data, bootstrap=0, seed=1, **options)
    assert str(raised.value).startswith(message)


def test_participants_in_the_index_are_found_and_named():
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(study("subj_idx")).set_index("subj_idx")
    with pytest.raises(ValueError, match="but the index level 'subj_idx'.*participant='subj_idx'"):
        rtsim.fit(frame, bootstrap=0, seed=1)
    results = rtsim.fit(frame, participant="subj_idx", bootstrap=0, seed=1, starts=1)
    assert list(results) == ["a", "b"]
    pooled_fit = rtsim.fit(frame, participant=None, bootstrap=0, seed=1, starts=1)
    assert isinstance(pooled_fit, rtsim.FitResult) and pooled_fit.participant is None


def test_named_columns_give_rtsim_fits_numbers(participants_fit):
    pandas = pytest.importorskip("pandas")
    results, expected, seed = participants_fit
    frame = pandas.DataFrame(two_participants()).rename(
        columns={"participant": "subject", "series": "block", "reaction": "trial", "rt": "RT"})
    renamed = rtsim.fit(frame, participant="subject", series="block", reaction="trial", rt="RT",
                        bootstrap=0, seed=seed, threads=2)
    for name, result in renamed.items():
        assert_is_program_result(result, expected[name])


def test_a_list_or_series_of_times_is_one_series():
    pandas = pytest.importorskip("pandas")
    times = rtsim.simulate(series=1, reactions=60, seed=3)[0]
    expected = rtsim.fit(times, bootstrap=0, seed=5, starts=1)
    for data in (times.tolist(), tuple(times.tolist()), pandas.Series(times)):
        assert rtsim.fit(data, bootstrap=0, seed=5, starts=1).estimates == expected.estimates
    with pytest.raises(ValueError, match="^column 'rt' needs one value per row, not rows of different lengths$"):
        rtsim.fit({"rt": [[1.0, 2.0], [3.0]]}, participant=None)


def test_times_whose_fit_overflows_say_so():
    times = rtsim.simulate(series=10, reactions=10, seed=1) * 1e300
    with pytest.raises(FloatingPointError, match=r"^the fit of reaction times from 5e\+300 to .* overflows the "
                                                 r"model's arithmetic \(Invalid floating point operation.\); give "
                                                 r"the times in a unit"):
        rtsim.fit(times, bootstrap=0, seed=1)


def four_participants():
    rows = {"participant": [], "rt": []}
    for k, name in enumerate("wxyz"):
        times = rtsim.simulate(A=4 + k, series=1, reactions=60, seed=k)[0].tolist()
        rows["participant"] += [name] * 60
        rows["rt"] += times
    return rows


def test_progress_tells_each_result_as_it_is_done_and_slices_fit_as_the_whole():
    data = four_participants()
    whole = rtsim.fit(data, bootstrap=0, seed=8, starts=1)
    told = []
    part = rtsim.fit(data, bootstrap=0, seed=8, starts=1, participants=slice(1, 3), progress=told.append)
    assert list(part) == ["x", "y"]
    assert [p.participant for p in told if p.stage == "done"] == ["x", "y"]
    assert all(p.participants == 2 and 0 <= p.done <= max(p.total, 1) for p in told)
    assert any(p.stage == "estimating" for p in told)
    for name in part:
        assert part[name].estimates == whole[name].estimates
        assert [p.result for p in told if p.stage == "done" and p.participant == name][0] is part[name]
    assert list(rtsim.fit(data, bootstrap=0, seed=8, starts=1, participants=["z"])) == ["z"]


def test_ctrl_c_keeps_the_participants_already_fitted(ctrl_c):
    data = four_participants()

    # Ctrl+C as soon as the second participant's fit tells its progress,
    # a tenth of a second into a fit of seconds.
    def interrupt_in_the_second(progress):
        if progress.index == 1 and progress.stage != "done":
            ctrl_c(0)

    with pytest.raises(KeyboardInterrupt) as raised:
        rtsim.fit(data, bootstrap=0, seed=1, threads=1, participants=["w", "x"], progress=interrupt_in_the_second)
    assert isinstance(raised.value, rtsim.FitInterrupted)
    assert list(raised.value.results) == ["w"]
    assert raised.value.results["w"].participant == "w"


def test_an_exception_of_progress_ends_the_fit():
    def refuse(progress):
        raise RuntimeError("stop here")

    with pytest.raises(RuntimeError, match="stop here"):
        rtsim.fit(np.array(TIMES), bootstrap=10**6, seed=1, threads=1, progress=refuse)


def test_recovery_is_rtsim_fit_recover(fit_program, tmp_path):
    path = tmp_path / "sweep.csv"
    path.write_text("A,c1\n4,0.8\n6,0.5\n")
    status, out, err = fit_program("recover", "--parameters", path, "--y0", 2, "--series", 10, "--reactions", 6,
                                   "--datasets", 2, "--bootstrap", 2, "--replicates", 5, "--starts", 1,
                                   "--seed", 5, "--threads", 2, "--format", "csv")
    assert status == 0, err
    lines = out.splitlines()
    assert lines[0] == "set,parameter,truth,bias,rmse,coverage,fits"
    rows = rtsim.recover(y0=2, parameters={"A": [4, 6], "c1": ["0.8", 0.5]}, series=10, reactions=6, datasets=2,
                         bootstrap=2, replicates=5, starts=1, seed=5, threads=1)
    assert rows.seed == 5 and len(rows) == len(lines) - 1
    for row, line in zip(rows, lines[1:]):
        cells = line.split(",")
        assert [str(row.set), row.parameter, str(row.fits)] == [cells[0], cells[1], cells[6]]
        for value, cell in zip((row.truth, row.bias, row.rmse, row.coverage), cells[2:6]):
            assert same(value, number(cell))


@pytest.mark.parametrize(
    "options, message",
    [
        ({"series": 5, "reactions": 9},
         "series 5 and reactions 9 make 45 reaction times a data set; a fit needs at least 50"),
        ({"c1": 0}, "c1 = 0: C1 less then or equal to 0 (c1 must be above 0)"),
        ({"parameters": {"A": [1, -1]}}, "row 1: A = -1: A less then or equal to 0 (A must be above 0)"),
        ({"datasets": 0}, "datasets needs a whole number from 1 to 4294967295, not 0"),
    ],
)
def test_recovery_errors(options, message):
    with pytest.raises(ValueError) as raised:
        rtsim.recover(**{"datasets": 1, "bootstrap": 0, "seed": 1, **options})
    assert str(raised.value) == message


def test_the_version_is_the_programs(fit_program):
    status, out, _ = fit_program("--version")
    assert status == 0 and out == f"rtsim-fit {rtsim.__version__}\n"
    # The package's metadata says the same, as pip show and importlib find it.
    assert importlib.metadata.version("rtsim") == rtsim.__version__


def test_plot_fit_draws_the_observed_means_against_the_fitted_model(participants_fit, monkeypatch):
    results, _, _ = participants_fit
    data = two_participants()
    means, sds, counts = rtsim._observed_means(data, "a", "participant", "series", "reaction", "rt")
    a = np.array(rtsim.simulate(series=10, reactions=6, seed=2))
    assert np.allclose(means, a.mean(axis=0)) and np.allclose(sds, a.std(axis=0, ddof=1))
    assert counts.tolist() == [10] * 6
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    ax = rtsim.plot_fit(results["z"], data)
    lines = {line.get_label(): line for line in ax.get_lines()}
    assert np.allclose(lines["observed mean"].get_ydata(), np.array(rtsim.simulate(A=4, c1=0.8, series=6,
                                                                                  reactions=10, seed=1)).mean(axis=0))
    expected = rtsim.predictions(**{k: results["z"].estimates[k] for k in ("A", "a1", "a0", "c1", "c0", "y0")},
                                 n=np.arange(1, 11))
    assert np.array_equal(lines["ExpectedRT(N)"].get_ydata(), expected.ExpectedRT)


def test_plot_fit_without_matplotlib_says_what_to_install(participants_fit, monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib.pyplot", None)
    with pytest.raises(ImportError, match=r"rtsim.plot_fit needs matplotlib.*python3-matplotlib"):
        rtsim.plot_fit(participants_fit[0]["a"], two_participants())


def test_by_fits_each_combination_with_the_participant():
    data = four_participants()
    data["condition"] = (["easy"] * 60 + ["hard"] * 60) * 2
    data["participant"] = ["p"] * 120 + ["q"] * 120
    results = rtsim.fit(data, by="condition", bootstrap=0, seed=8, starts=1)
    assert list(results) == [("p", "easy"), ("p", "hard"), ("q", "easy"), ("q", "hard")]
    # Each combination is the participant of its place in the data.
    whole = rtsim.fit(four_participants(), bootstrap=0, seed=8, starts=1)
    assert [r.estimates for r in results.values()] == [r.estimates for r in whole.values()]


def test_progress_true_draws_on_standard_error(capsys):
    rtsim.fit({"participant": ["p"] * 60, "rt": TIMES}, bootstrap=0, seed=1, starts=1, progress=True)
    assert capsys.readouterr().err.endswith("fit: 1/1 participants done (p)\n")


def test_a_likelihood_fit_is_rtsim_fits_and_loglik_its_log_likelihood(fit_program, tmp_path):
    data = two_participants()
    path = tmp_path / "two.csv"
    write_csv(path, data)
    status, out, err = fit_program(path, "--method", "likelihood", "--format", "csv", "--seed", 5, "--threads", 2)
    assert status == 0, err
    expected = {}
    for participant, quantity, *cells in csv.reader(out.splitlines()[1:]):
        expected.setdefault(participant, {})[quantity] = cells
    results = rtsim.fit(data, method="likelihood", seed=5, threads=1)
    for name, result in results.items():
        rows = expected[name]
        assert result.method == "likelihood" and math.isnan(result.j) and result.bootstrap == 0
        for quantity, estimate in result.estimates.items():
            value, se, lower, upper, fixed, weak = rows[quantity]
            assert same(estimate, number(value)) and same(result.se[quantity], number(se)), quantity
            assert same(result.ci[quantity][0], number(lower)) and same(result.ci[quantity][1], number(upper))
        for field, row in (("log_likelihood", "loglik"), ("aic", "aic"), ("bic", "bic")):
            assert getattr(result, field) == number(rows[row][0]), field
    # The log-likelihood at the estimate, by participant, is the fit's own.
    at = {name: results[name].estimates for name in results}
    for name, estimates in at.items():
        values = rtsim.loglik(data, **{p: estimates[p] for p in ("A", "a1", "a0", "c1", "c0", "y0")})
        assert isinstance(values, dict) and list(values) == ["z", "a"]
        assert values[name] == results[name].log_likelihood
    status, out, err = fit_program("loglik", path, "--format", "csv", "--A", 4, "--a1", 1, "--a0", 1, "--c1", 0.8,
                                   "--c0", 0.5, "--y0", 5)
    assert status == 0, err
    program = {row[0]: float(row[1]) for row in csv.reader(out.splitlines()[1:])}
    assert rtsim.loglik(data, A=4, a1=1, a0=1, c1=0.8, c0=0.5, y0=5) == program


def test_bootstrap_intervals_of_a_likelihood_fit_are_rtsim_fits(fit_program, tmp_path):
    times = rtsim.simulate(series=4, reactions=20, seed=6)
    path = tmp_path / "series.csv"
    write_csv(path, {"rt": times.reshape(-1).tolist()})
    expected = program_results(fit_program, path, "--method", "likelihood", "--intervals", "bootstrap",
                               "--bootstrap", 5, "--seed", 3, "--threads", 2)[""]
    result = rtsim.fit(times.reshape(-1), method="likelihood", intervals="bootstrap", bootstrap=5, seed=3)
    assert result.bootstrap == 5 and int(expected["bootstrap"][0]) == 5
    assert result.ci["MeanRT"][0] < result.estimates["MeanRT"] < result.ci["MeanRT"][1]
    for quantity, estimate in result.estimates.items():
        value, se, lower, upper, fixed, weak = expected[quantity]
        assert same(estimate, number(value)) and same(result.se[quantity], number(se)), quantity
        assert same(result.ci[quantity][0], number(lower)) and same(result.ci[quantity][1], number(upper))
    for options, message in (
        (dict(method="likelihood", intervals="wald"), "intervals needs 'profile' or 'bootstrap', not 'wald'"),
        (dict(intervals="bootstrap"), "intervals='bootstrap' needs method='likelihood'"),
    ):
        with pytest.raises(ValueError, match=message):
            rtsim.fit(times, bootstrap=0, **options)


def test_loglik_of_one_series_is_a_float_and_its_errors_name_the_value():
    times = rtsim.simulate(series=3, reactions=20, seed=2)
    parameters = dict(A=5, a1=1, a0=1, c1=0.5, c0=0.5, y0=5)
    value = rtsim.loglik(times, **parameters)
    assert isinstance(value, float) and math.isfinite(value)
    assert rtsim.loglik(times, **parameters, steps=40, threads=2) == rtsim.loglik(times, **parameters, steps=40)
    assert rtsim.loglik(times, **{**parameters, "A": 6}) == -math.inf
    noisy = rtsim.loglik(times, **parameters, sigma=0.2, pc=0.02)
    assert math.isfinite(noisy) and noisy != value
    for options, message in (
        (dict(sigma=-1), "sigma = -1: the noise's SD must be a finite number 0 or more"),
        (dict(steps=0), "steps"),
        (dict(A=0), "A less then or equal to 0"),
    ):
        with pytest.raises(ValueError, match=message):
            rtsim.loglik(times, **{**parameters, **options})
    with pytest.raises(ValueError, match="method needs 'moments' or 'likelihood', not 'ml'"):
        rtsim.fit(times, method="ml")


def test_recovery_through_the_observation_is_rtsim_fit_recover(fit_program):
    # Noise, contaminants and missing trials with sigma and pc estimated:
    # the rows and numbers of rtsim-fit recover with the same options.
    status, out, err = fit_program("recover", "--series", 10, "--reactions", 6, "--datasets", 2, "--bootstrap", 0,
                                   "--replicates", 5, "--starts", 1, "--seed", 5, "--threads", 2, "--sigma", 0.3,
                                   "--pc", 0.05, "--missing", 0.1, "--free", "sigma,pc", "--format", "csv")
    assert status == 0, err
    lines = out.splitlines()[1:]
    rows = rtsim.recover(series=10, reactions=6, datasets=2, bootstrap=0, replicates=5, starts=1, seed=5, threads=1,
                         sigma=0.3, pc=0.05, missing=0.1, free=("sigma", "pc"))
    assert [row.parameter for row in rows] == [line.split(",")[1] for line in lines]
    assert rows[-2].parameter == "sigma" and rows[-1].parameter == "pc"
    for row, line in zip(rows, lines):
        for value, cell in zip((row.truth, row.bias, row.rmse), line.split(",")[2:5]):
            assert same(value, number(cell))
    with pytest.raises(ValueError, match="pc = 0.5: the share of contaminants must be at least 0 and below 0.5"):
        rtsim.recover(datasets=1, bootstrap=0, seed=1, pc=0.5)
    with pytest.raises(ValueError, match="missing needs a share of trials from 0 to below 1, not 1"):
        rtsim.recover(datasets=1, bootstrap=0, seed=1, missing=1)
