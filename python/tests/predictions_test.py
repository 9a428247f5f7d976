"""rtsim.predictions against the model lines of rtsim-batch's summary."""

import math

import numpy as np
import pytest

import rtsim
from conftest import parameter_options


def plain(x):
    """A number as the summary writes it: nine significant digits."""
    if x == 0:
        return "0"
    if abs(x) < 1e-4 or abs(x) >= 1e15:
        return "%.9g" % x
    text = "%.*f" % (max(0, 8 - math.floor(math.log10(abs(x)))), x)
    return text.rstrip("0").rstrip(".") if "." in text else text


@pytest.mark.parametrize(
    "parameters",
    [{}, {"A": 3, "a1": 2, "a0": 1.5, "c1": 1, "c0": 0.3, "y0": 0}, {"A": "0.1", "y0": 40, "c1": 0.01}],
)
def test_predictions_are_those_of_the_summary(batch, parameters):
    status, out, err = batch(*parameter_options(parameters), "--series", 1, "--reactions", 12, "--seed", 1)
    assert status == 0, err
    # The table and the model line, after the comment lines that lead the summary.
    lines = [line for line in out.splitlines() if not line.startswith("#")]
    table = [line.split() for line in lines[1:13]]
    p = rtsim.predictions(**parameters, n=np.arange(1, 13))
    assert [row[4] for row in table] == [plain(x) for x in p.ExpectedRT]
    assert {row[5] for row in table} == {plain(p.SD)}
    assert lines[13] == f"MeanRT={plain(p.MeanRT)}  AxisSpan={plain(p.AxisSpan)}  q={plain(p.q)}"
    assert p.SD == p.MeanPlusSD - p.MeanRT


def test_expected_rt_takes_the_shape_of_n():
    every = rtsim.predictions(n=np.arange(1, 7)).ExpectedRT
    assert rtsim.predictions(n=np.arange(1, 7).reshape(2, 3)).ExpectedRT.tolist() == every.reshape(2, 3).tolist()
    one = rtsim.predictions(n=4).ExpectedRT
    assert one.shape == () and one.dtype == np.float64 and one == every[3]
    assert rtsim.predictions(n=[]).ExpectedRT.shape == (0,)
    assert rtsim.predictions().ExpectedRT.shape == (10,)


def test_the_defaults_give_the_windows_axes():
    p = rtsim.predictions()
    assert (p.MeanRT, p.AxisSpan) == (10.0, 20.0)


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ({"A": 0, "c1": -1}, ValueError,
         "A = 0: A less then or equal to 0 (A must be above 0)\n"
         "c1 = -1: C1 less then or equal to 0 (c1 must be above 0)"),
        ({"A": "1e400"}, FloatingPointError, "A = 1e400: Floating point overflow."),
        ({"a1": 1e300, "a0": 1e-300}, FloatingPointError, "Floating point overflow."),
        ({"A": 40, "a1": 1, "a0": 0.25, "c1": 10, "c0": 50, "y0": 1e308, "n": [2, 1]}, FloatingPointError,
         "Floating point overflow."),
        ({"n": 0}, ValueError, "n needs whole numbers from 1 to 2147483647, not 0"),
        ({"n": [1, 2**31]}, ValueError, "n needs whole numbers from 1 to 2147483647, not [1, 2147483648]"),
        ({"n": 1.5}, ValueError, "n needs whole numbers from 1 to 2147483647, not 1.5"),
    ],
)
def test_errors(arguments, error, message):
    with pytest.raises(error) as raised:
        rtsim.predictions(**arguments)
    assert str(raised.value) == message
