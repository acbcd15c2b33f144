"""Where the join puts each run of MPEG-TS: its first picture on the programme's frame grid at its
playlist place, or after the run before when that one's pictures last past it."""
import sys
import unittest
from fractions import Fraction
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from vamber_engine.runtiming import CLOCK, Times, lengths  # noqa: E402

FRAME = Fraction(1, 25)
TICK = 3600  # a picture at 25 a second, in 90 kHz ticks


def times(start: int, shown: int, pictures: int) -> Times:
    """A run's times: its earliest timestamp, its first picture's, `pictures` of them."""
    return Times(start, shown, shown + pictures * TICK)


def first_pictures(runs: list[Times], listed: list[float]) -> list[int]:
    """Where each run's first picture lands in the joined file (ticks), given the lengths listed."""
    at, out = 0, []
    for run, length in zip(runs, listed):
        out.append(round(at * CLOCK) + run.shown - run.start)
        at += Fraction(str(length))
    return out


class RunTimingTest(unittest.TestCase):
    def test_each_run_s_first_picture_is_placed_on_the_grid(self):
        programme = times(126000, 133200, 100)  # the sound 80 ms before the picture
        cases = [
            # what, the runs, their playlist places (s), where their first pictures land (ticks)
            ("runs whose sound starts earlier by different amounts",
             [programme, times(300000, 310000, 100), times(5000, 6000, 100)], [0.0, 4.0, 8.0],
             [7200, 7200 + 100 * TICK, 7200 + 200 * TICK]),
            ("a place off the grid is rounded to it", [programme, times(0, 3600, 100)], [0.0, 4.01],
             [7200, 7200 + 100 * TICK]),
            ("a run that lasts past the next one's place: the next after it",
             [times(126000, 133200, 101), times(300000, 310000, 100)], [0.0, 4.0],
             [7200, 7200 + 101 * TICK]),
            ("a run that ends early keeps its place", [times(126000, 133200, 90), programme], [0.0, 4.0],
             [7200, 7200 + 100 * TICK]),
        ]
        for what, runs, places, want in cases:
            with self.subTest(what):
                listed = lengths(runs, places, 4.0, FRAME)
                self.assertEqual(listed[-1], 4.0)
                got = first_pictures(runs, listed)
                # Within the microsecond the list is written in: under a tick.
                for g, w in zip(got, want):
                    self.assertLessEqual(abs(g - w), 1, (got, want))
        self.assertIsNone(lengths([programme, None], [0.0, 4.0], 4.0, FRAME))


if __name__ == "__main__":
    unittest.main()
