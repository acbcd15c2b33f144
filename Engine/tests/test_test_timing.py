"""The test-timing switches (VAMBER_TEST_*): a positive, finite number of seconds is heeded in test mode;
anything else is ignored and the usual time holds, so no switch makes a wait endless, instant or negative."""
import os
import unittest
from types import SimpleNamespace
from unittest import mock

from vamber_engine.netservices import test_timing as timing_of

SWITCHES = {"VAMBER_TEST_RETRY_BASE": "retry_base", "VAMBER_TEST_STALL_SECONDS": "stall_seconds",
            "VAMBER_TEST_LOOK_SECONDS": "look_seconds", "VAMBER_TEST_FLOOR_SECONDS": "floor_seconds"}

# (as set, as heeded; None: ignored)
VALUES = [
    ("1", 1.0),
    ("0.25", 0.25),
    (" 2.5 ", 2.5),
    ("1e-3", 0.001),
    ("nan", None),
    ("NaN", None),
    ("inf", None),
    ("-inf", None),
    ("1e999", None),
    ("-5", None),
    ("0", None),
    ("-0", None),
    ("", None),
    ("soon", None),
]


class TestTimingTest(unittest.TestCase):
    def test_only_a_positive_finite_number_of_seconds_is_heeded_and_in_test_mode_only(self):
        for name, key in SWITCHES.items():
            for written, heeded in VALUES:
                with self.subTest(name=name, written=written), mock.patch.dict(os.environ, {name: written}):
                    self.assertEqual(timing_of(SimpleNamespace(test_mode=True)).get(key), heeded)
                    self.assertEqual(timing_of(SimpleNamespace(test_mode=False)), {})


if __name__ == "__main__":
    unittest.main()
