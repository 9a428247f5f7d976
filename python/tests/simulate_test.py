"""rtsim.simulate and simulate_df against rtsim-batch --format csv, and the
errors of every function as the programs report them."""

import re
import sys

import numpy as np
import pytest

import rtsim
from conftest import parameter_options

# (parameters, series, reactions, seed, threads)
RUNS = [
    ({}, 2, 3, 20261214, 1),
    # More series than a chunk, on more threads than cores: run order must hold.
    ({}, 2000, 10, 7, 3),
    ({"A": 3, "a1": 2, "a0": 1.5, "c1": 1, "c0": 0.3, "y0": 0}, 50, 4, 2**64 - 1, 2),
    # Texts read as typed, and floats that are not exact in binary.
    ({"A": "4.5", "c0": 0.7, "y0": "1e-3"}, 5, 20, 0, 1),
]


def batch_times(batch, parameters, series, reactions, seed, threads):
    status, out, err = batch(
        *parameter_options(parameters),
        "--series", series, "--reactions", reactions, "--seed", seed, "--threads", threads, "--format", "csv",
    )
    assert status == 0, err
    lines = out.splitlines()
    assert lines[0] == "series,reaction,rt"
    rows = [line.split(",") for line in lines[1:]]
    expected_ids = [[str(s), str(r)] for s in range(1, series + 1) for r in range(1, reactions + 1)]
    assert [row[:2] for row in rows] == expected_ids
    return np.array([float(row[2]) for row in rows]).reshape(series, reactions)


@pytest.mark.parametrize("parameters, series, reactions, seed, threads", RUNS)
def test_times_are_rtsim_batch_csv_bit_for_bit(batch, parameters, series, reactions, seed, threads):
    expected = batch_times(batch, parameters, series, reactions, seed, threads)
    times = rtsim.simulate(**parameters, series=series, reactions=reactions, seed=seed, threads=threads)
    assert times.shape == (series, reactions)
    assert times.dtype == np.float64
    assert times.flags.c_contiguous
    assert times.seed == seed
    assert np.array_equal(times.view(np.uint64), expected.view(np.uint64))


def test_a_drawn_seed_is_the_results_and_repeats_the_run():
    first = rtsim.simulate(series=30, reactions=5)
    second = rtsim.simulate(series=30, reactions=5)
    assert isinstance(first.seed, int) and first.seed != second.seed
    again = rtsim.simulate(series=30, reactions=5, seed=first.seed, threads=2)
    assert np.array_equal(again, first)
    assert first[1:, :2].seed == first.seed


def test_data_frame_is_the_long_form_of_the_times():
    times = rtsim.simulate(series=4, reactions=3, seed=11)
    frame = rtsim.simulate_df(series=4, reactions=3, seed=11)
    assert list(frame.columns) == ["series", "reaction", "rt"]
    assert [str(t) for t in frame.dtypes] == ["int64", "int64", "float64"]
    assert frame["series"].tolist() == [1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4]
    assert frame["reaction"].tolist() == [1, 2, 3] * 4
    assert np.array_equal(frame["rt"].to_numpy(), times.reshape(-1))
    assert frame.attrs["seed"] == 11


def test_without_pandas_only_simulate_df_fails_and_says_what_to_do(monkeypatch):
    # None in sys.modules makes `import pandas` raise ImportError.
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError, match=r"rtsim.simulate_df needs pandas.*python3-pandas.*rtsim.simulate"):
        rtsim.simulate_df(series=2, reactions=2, seed=1)
    assert rtsim.simulate(series=2, reactions=2, seed=1).shape == (2, 2)


# Parameters that fail, with the exception they raise and whether they fail
# by the end of the first reaction (then steps() of one reaction fails
# alike); the message must be rtsim-batch's own for the same parameters,
# line for line.
FAILURES = [
    ({"A": 0}, ValueError, True),
    ({"a1": -1}, ValueError, True),
    ({"a0": 0}, ValueError, True),
    ({"c1": 0}, ValueError, True),
    ({"c0": -0.5}, ValueError, True),
    ({"y0": -1}, ValueError, True),
    ({"A": "abc"}, ValueError, True),
    ({"A": 0, "y0": -1}, ValueError, True),
    ({"A": float("nan")}, ValueError, True),
    ({"A": "1e400"}, FloatingPointError, True),
    ({"a1": 1e300, "a0": 1e-300}, FloatingPointError, True),
    # ExpectedRT(1) overflows after the first reaction.
    ({"A": 40, "a1": 1, "a0": 0.25, "c1": 10, "c0": 50, "y0": 1e308}, FloatingPointError, False),
    # A reaction of one of the series overflows.
    ({"A": 5e307, "a1": 1e-300, "a0": 1, "c1": 3e-308, "c0": 1}, FloatingPointError, False),
    # Work of 1e300 takes about 1e300 steps: only the bound ends it.
    ({"A": 1e300}, rtsim.StepBoundError, True),
]


@pytest.mark.parametrize("parameters, error, first_reaction_fails", FAILURES)
def test_errors_are_the_programs_own(batch, parameters, error, first_reaction_fails):
    status, out, err = batch(*parameter_options(parameters), "--series", 20, "--reactions", 3, "--seed", 1,
                             "--format", "csv")
    assert status != 0 and out == ""
    # rtsim-batch names the option and its value ("--A 'nan': "), Python the
    # argument and its value ("A = nan: "); a prediction's error names none.
    messages = "\n".join(re.sub(r"^--(\w+) '([^']*)': ", r"\1 = \2: ", line.removeprefix("rtsim-batch: "))
                          .removeprefix("the parameters: ") for line in err.splitlines())
    with pytest.raises(error) as raised:
        rtsim.simulate(**parameters, series=20, reactions=3, seed=1)
    assert str(raised.value) == messages
    if first_reaction_fails:
        with pytest.raises(error) as raised:
            rtsim.steps(**parameters, seed=1)
        assert str(raised.value) == messages


def test_the_step_bound_names_the_series_and_reaction():
    with pytest.raises(rtsim.StepBoundError, match=r"^series 1, reaction 1: more than 100 steps\.$"):
        rtsim.simulate(A=1e300, series=3, reactions=2, seed=1, max_steps=100)
    with pytest.raises(rtsim.StepBoundError, match=r"^series 1, reaction 1: more than 100 steps\.$"):
        rtsim.steps(A=1e300, seed=1, max_steps=100)
    assert issubclass(rtsim.StepBoundError, RuntimeError)


@pytest.mark.parametrize(
    "options, message",
    [
        ({"series": 0}, "series needs a whole number from 1 to 18446744073709551615, not 0"),
        ({"reactions": 2**31}, "reactions needs a whole number from 1 to 2147483647, not 2147483648"),
        ({"reactions": 2.5}, "reactions needs a whole number from 1 to 2147483647, not 2.5"),
        ({"threads": 0}, "threads needs a whole number from 1 to 1024, not 0"),
        ({"threads": 1025}, "threads needs a whole number from 1 to 1024, not 1025"),
        ({"seed": -1}, "seed needs a whole number from 0 to 18446744073709551615, not -1"),
        ({"seed": 2**64}, "seed needs a whole number from 0 to 18446744073709551615, not 18446744073709551616"),
        ({"max_steps": -1}, "max_steps needs a whole number from 0 to 18446744073709551615, not -1"),
    ],
)
def test_run_options_out_of_range_are_value_errors(options, message):
    for function in (rtsim.simulate, rtsim.steps):
        with pytest.raises(ValueError) as raised:
            function(**{"seed": 1, **options})
        assert str(raised.value) == message


def test_numpy_integers_are_whole_numbers():
    times = rtsim.simulate(series=np.int64(3), reactions=np.uint8(2), seed=np.uint64(2**64 - 1))
    assert times.shape == (3, 2) and times.seed == 2**64 - 1


def test_seeded_arrays_keep_the_seed_through_pickle_and_reductions_are_plain():
    import json
    import pickle

    times = rtsim.simulate(series=5, reactions=4, seed=2**64 - 1)
    for kept in (pickle.loads(pickle.dumps(times)), times.copy(), times[1:, ::2], times.reshape(-1)):
        assert isinstance(kept, rtsim.SeededArray) and kept.seed == 2**64 - 1
    assert np.array_equal(pickle.loads(pickle.dumps(times)), times)
    for computed in (times.mean(), times.std(ddof=1), times.max(), np.median(times), times.sum()):
        assert type(computed) is np.float64
    json.dumps({"mean": times.mean()})
    for computed in (times.mean(axis=0), times * 2, np.log(times), times - times.mean()):
        assert type(computed) is np.ndarray
    records = rtsim.steps(seed=3)
    assert pickle.loads(pickle.dumps(records)).seed == 3 and type(records["N"].max()) is np.int32


def test_generator_and_seed_sequence_seeds_are_the_64_bit_seeds_they_draw(batch):
    drawn = int(np.random.default_rng(42).integers(0, 2**64, dtype=np.uint64))
    from_generator = rtsim.simulate(series=3, reactions=4, seed=np.random.default_rng(42))
    assert from_generator.seed == drawn
    assert np.array_equal(from_generator.view(np.uint64), batch_times(batch, {}, 3, 4, drawn, 1).view(np.uint64))
    sequence = np.random.SeedSequence(7)
    word = int(sequence.generate_state(1, dtype=np.uint64)[0])
    assert rtsim.simulate(series=2, reactions=2, seed=sequence).seed == word
    generator = np.random.default_rng(1)
    assert rtsim.simulate(series=1, reactions=1, seed=generator).seed != rtsim.simulate(
        series=1, reactions=1, seed=generator).seed


def test_parameter_sets_are_rtsim_batch_sweeps_bit_for_bit(batch, tmp_path):
    pandas = pytest.importorskip("pandas")
    sets = pandas.DataFrame({"A": [4, 6.5, 3], "c1": ["0.8", 0.5, 1]})
    path = tmp_path / "sweep.csv"
    path.write_text("A,c1\n4,0.8\n6.5,0.5\n3,1\n")
    status, out, err = batch("--parameters", path, "--y0", "2", "--series", 3, "--reactions", 4, "--seed", 9,
                             "--threads", 2, "--format", "csv")
    assert status == 0, err
    expected = np.array([float(line.split(",")[3]) for line in out.splitlines()[1:]]).reshape(3, 3, 4)
    times = rtsim.simulate(y0=2, parameters=sets, series=3, reactions=4, seed=9, threads=1)
    assert times.shape == (3, 3, 4) and times.seed == 9
    assert np.array_equal(times.view(np.uint64), expected.view(np.uint64))
    frame = rtsim.simulate_df(y0=2, parameters=sets, series=3, reactions=4, seed=9)
    assert list(frame.columns) == ["set", "series", "reaction", "rt"]
    assert np.array_equal(frame["rt"].to_numpy(), times.reshape(-1)) and frame["set"].iloc[-1] == 3


@pytest.mark.parametrize(
    "sets, error, message",
    [
        ({"A": [4, -1]}, ValueError, "row 1: A = -1: A less then or equal to 0 (A must be above 0)"),
        ({"c0": ["x"]}, ValueError, "row 0: c0 = x: Ongeldige waarde: x"),
        ({"a1": ["1e400"]}, FloatingPointError, "row 0: a1 = 1e400: Floating point overflow."),
        ({"b": [1]}, ValueError, "parameters has columns 'b'; its columns are among A, a1, a0, c1, c0, y0"),
        ({"A": [1, 2], "y0": [1]}, ValueError, "the columns of parameters have different lengths: A 2, y0 1"),
        ({"A": []}, ValueError, "parameters holds no parameter sets"),
    ],
)
def test_parameter_set_errors_name_the_row(sets, error, message):
    with pytest.raises(error) as raised:
        rtsim.simulate(parameters=sets, series=2, reactions=2, seed=1)
    assert str(raised.value) == message


# Runs under an address space limit of their own (ulimit -v) in a child.
MEMORY_CASES = [
    ("rtsim.simulate(series=10**9, reactions=1, seed=1)",
     r"^simulate\(series=1000000000, reactions=1\) needs 7.45 GiB for its result, more than the address space "
     r"left under the process's limit \(ulimit -v\) \(\d+\.\d\d [MG]iB\)$"),
    ("rtsim.steps(series=10**8, reactions=10, seed=1)",
     r"^steps\(series=100000000, reactions=10\) needs at least 126.66 GiB for its records \(two a reaction\), "
     r"more than"),
    ("rtsim.steps(series=10**5, reactions=10, seed=1, threads=1)",
     r"^steps\(series=100000, reactions=10\) needs more than \d+\.\d\d MiB for its records, more than the memory "
     r"available; ask for fewer series or reactions$"),
]


@pytest.mark.parametrize("call, message", MEMORY_CASES)
def test_results_larger_than_the_memory_are_refused_with_the_size(call, message):
    import subprocess
    import textwrap

    program = textwrap.dedent(f"""
        import resource, rtsim
        size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + 400 * 2**20, resource.RLIM_INFINITY))
        try:
            {call}
        except MemoryError as error:
            print(error)
        """)
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=120, check=False)
    assert done.returncode == 0, done.stderr
    assert re.match(message, done.stdout.strip()), done.stdout


OBSERVED = {"sigma": 0.3, "pc": 0.1, "t0": 0.25}


def observation_options(observation):
    return [word for name, value in observation.items() for word in (f"--{name}", repr(float(value)))]


def test_observed_times_are_rtsim_batch_csv_bit_for_bit(batch, tmp_path):
    # One set, and a sweep whose sets have their own contaminant ranges.
    status, out, err = batch(
        "--A", 3, "--series", 40, "--reactions", 6, "--seed", 17, "--format", "csv", *observation_options(OBSERVED)
    )
    assert status == 0, err
    expected = np.array([float(line.split(",")[2]) for line in out.splitlines()[1:]]).reshape(40, 6)
    times = rtsim.simulate(A=3, series=40, reactions=6, seed=17, **OBSERVED)
    assert np.array_equal(times.view(np.uint64), expected.view(np.uint64))
    assert not np.array_equal(times, rtsim.simulate(A=3, series=40, reactions=6, seed=17))

    path = tmp_path / "sweep.csv"
    path.write_text("A,c1\n5,0.5\n2,2\n")
    status, out, err = batch(
        "--parameters", path, "--series", 30, "--reactions", 4, "--seed", 5, "--format", "csv",
        *observation_options(OBSERVED),
    )
    assert status == 0, err
    expected = np.array([float(line.split(",")[3]) for line in out.splitlines()[1:]]).reshape(2, 30, 4)
    sets = {"A": [5, 2], "c1": [0.5, 2]}
    times = rtsim.simulate(parameters=sets, series=30, reactions=4, seed=5, threads=3, **OBSERVED)
    assert np.array_equal(times.view(np.uint64), expected.view(np.uint64))
    frame = rtsim.simulate_df(parameters=sets, series=30, reactions=4, seed=5, **OBSERVED)
    assert np.array_equal(frame["rt"].to_numpy(), expected.reshape(-1))


def test_an_observation_of_zeros_is_the_models_times_and_t0_shifts_them():
    plain = rtsim.simulate(series=20, reactions=5, seed=3)
    assert np.array_equal(rtsim.simulate(series=20, reactions=5, seed=3, sigma=0, pc=0.0, t0=np.float64(0)), plain)
    shifted = rtsim.simulate(series=20, reactions=5, seed=3, t0=0.5)
    assert np.array_equal(shifted, plain + 0.5)


@pytest.mark.parametrize(
    "observation, message",
    [
        ({"sigma": -1}, "sigma = -1: the noise's SD must be a finite number 0 or more"),
        ({"sigma": float("inf")}, "sigma = inf: the noise's SD must be a finite number 0 or more"),
        ({"pc": 0.5}, "pc = 0.5: the share of contaminants must be at least 0 and below 0.5"),
        ({"pc": float("nan")}, "pc = nan: the share of contaminants must be at least 0 and below 0.5"),
        ({"t0": -0.2}, "t0 = -0.2: the non-decision time must be a finite number 0 or more"),
        ({"t0": "0.3"}, "t0 needs a number, not '0.3'"),
        ({"sigma": None}, "sigma needs a number, not None"),
        ({"pc": True}, "pc needs a number, not True"),
    ],
)
def test_observations_out_of_range_are_value_errors_naming_the_value(observation, message):
    for function in (rtsim.simulate, rtsim.simulate_df):
        with pytest.raises(ValueError) as raised:
            function(series=2, reactions=2, seed=1, **observation)
        assert str(raised.value) == message
