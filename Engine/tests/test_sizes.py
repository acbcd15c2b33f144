"""Sizes in the engine's own words read as the application writes them: 1000 bytes to a KB, kilobytes
below a megabyte and megabytes above, the unit held to its number by a no-break space."""

import unittest

from vamber_engine.downloadjob import human_size
from vamber_engine.floor import FLOOR_RATE, floor_message


class SizeTextTest(unittest.TestCase):
    def test_sizes_count_a_thousand_bytes_to_a_kilobyte(self):
        for size, text in ((0, "0\u00a0KB"), (400, "0\u00a0KB"), (10_000, "10\u00a0KB"),
                           (423_103, "423\u00a0KB"), (999_499, "999\u00a0KB"), (999_999, "1.0\u00a0MB"),
                           (1_530_000, "1.5\u00a0MB"), (99_960_000, "100\u00a0MB"),
                           (3_000_000_000, "3,000\u00a0MB")):
            with self.subTest(size=size):
                self.assertEqual(human_size(size), text)

    def test_the_floor_is_one_kilobyte_a_second_by_the_same_count(self):
        self.assertEqual(FLOOR_RATE, 1000)
        self.assertIn("1\u00a0KB/s", floor_message(60))
        self.assertNotIn(" KB", floor_message(60))


if __name__ == "__main__":
    unittest.main()
