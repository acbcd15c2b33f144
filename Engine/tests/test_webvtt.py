"""WebVTT read as browsers read it: the transcript a subtitle file gives, and a segment's cues kept
whole when it is retimed."""
import unittest

from vamber_engine import timedtext
from vamber_engine.searchindex import parse_subtitles

HEAD = "WEBVTT\n\n"


def cues(text):
    return [(s.start_ms, s.end_ms, s.text) for s in parse_subtitles(text)]


class WebVttReading(unittest.TestCase):
    def test_cues_as_the_webvtt_parser_reads_them(self):
        cases = [
            # what, the document, its cues (start and end in ms, text as the transcript holds it)
            ("cues without a blank line between them: a line with an arrow starts the next",
             HEAD + "00:00.000 --> 00:01.000\nOne\n00:01.000 --> 00:02.000\nTwo\nthree\n"
                    "id\n00:02.000 --> 00:03.000\nFour",
             [(0, 1000, "One"), (1000, 2000, "Two three id"), (2000, 3000, "Four")]),
            ("an identifier, then the timing as the block's second line",
             HEAD + "intro\n00:00.000 --> 00:01.000\nOne\n\n2\n00:01.000 --> 00:02.000\nTwo",
             [(0, 1000, "One"), (1000, 2000, "Two")]),
            ("a cue right under the header", "WEBVTT - title\nKind: captions\n00:00.000 --> 00:01.000\nOne",
             [(0, 1000, "One")]),
            ("a NUL after the end time is a setting, one in the text is U+FFFD",
             HEAD + "00:00.000 --> 00:01.000\0\nOne\n\n00:01.000 --> 00:02.000 \0align:start\nTwo\n\n"
                    "00:02.000 --> 00:03.000\nTh\0ree",
             [(0, 1000, "One"), (1000, 2000, "Two"), (2000, 3000, "Th\ufffdree")]),
            ("timings of the wrong shape are no cue",
             HEAD + "00:0:00.000 --> 00:00:01.000\nA\n\n00:00:00.00 --> 00:00:01.000\nB\n\n"
                    "00:00:00 --> 00:00:01\nC\n\n00:00:00.000 --> 00:00:01.0000\nD\n\n00:60.000 --> 01:00.000\nE\n\n"
                    "00:00.000 --> 00:00.\nF\n\n00:00:00.000 --> 00:00:01.000\nG",
             [(0, 1000, "G")]),
            ("the arrow needs no spaces around it",
             HEAD + "00:00.000-->00:01.000\nOne\n\n00:01.000\t-->\t00:02.000\nTwo",
             [(0, 1000, "One"), (1000, 2000, "Two")]),
            ("hours of any length, or left out",
             HEAD + "100:00:00.000 --> 100:00:01.500\nLong\n\n01:02.003 --> 1:01:02.004\nShort",
             [(360000000, 360001500, "Long"), (62003, 3662004, "Short")]),
            ("lines end at CR, LF or CRLF",
             "WEBVTT\r\r00:00.000 --> 00:01.000\rOne\r\n\r\n00:01.000 --> 00:02.000\nTwo\r\n\n00:02.000 --> 00:03.000\r"
             "Three\r",
             [(0, 1000, "One"), (1000, 2000, "Two"), (2000, 3000, "Three")]),
            ("a line of a form feed, vertical tab, U+0085 or U+2028 is text, not a blank line",
             HEAD + "00:00.000 --> 00:01.000\n\f\nOne\n\n00:01.000 --> 00:02.000\n\v\nTwo\n\n"
                    "00:02.000 --> 00:03.000\n\x85\nThree\n\n00:03.000 --> 00:04.000\n\u2028\nFour",
             [(0, 1000, "One"), (1000, 2000, "Two"), (2000, 3000, "Three"), (3000, 4000, "Four")]),
            ("tags left out, an unclosed one too, and character references resolved",
             HEAD + "00:00.000 --> 00:01.000\n<v Bob>Fish</v> &amp; <i>chips &lt;3</i> &#233;t&eacute; <b",
             [(0, 1000, "Fish & chips <3 été")]),
            ("a repeated rolling caption is one cue, even without blank lines",
             HEAD + "00:00.000 --> 00:01.000\nRolling\n00:01.000 --> 00:02.000\nRolling\n00:02.000 --> 00:03.000\nOn",
             [(0, 2000, "Rolling"), (2000, 3000, "On")]),
            ("a note and a style are no cues, a block whose timing does not read neither",
             HEAD + "NOTE a --> b\n\nSTYLE\n::cue { color: red }\n\nx --> y\nLost\n\n00:00.000 --> 00:01.000\nOne",
             [(0, 1000, "One")]),
            ("a file that only starts like WebVTT has no cues", "WEBVTTX\n\n00:00.000 --> 00:01.000\nOne", []),
        ]
        for what, text, expected in cases:
            with self.subTest(what):
                self.assertEqual(cues(text), expected)


class RetimedSegments(unittest.TestCase):
    def test_cues_keep_their_lines_when_moved(self):
        # Lines that str.splitlines() would break: a form feed, a vertical tab, U+0085 and U+2028.
        body = "\n\n".join(f"00:0{n}.000 --> 00:0{n + 1}.000 line:0\n{mark}\nCue {n}{mark}end"
                           for n, mark in enumerate(["\f", "\v", "\x85", "\u2028"]))
        for ends in ("\n", "\r\n", "\r"):
            with self.subTest(ends=repr(ends)):
                data = f"WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:180000,LOCAL:00:00:00.000\n\n{body}\n".replace("\n", ends)
                moved = timedtext.retime_vtt([data.encode()], 0)[0].decode()
                self.assertEqual(cues(moved), [(2000 + n * 1000, 3000 + n * 1000, f"Cue {n} end") for n in range(4)])
                self.assertEqual(moved.count("line:0"), 4)
                self.assertNotIn("X-TIMESTAMP-MAP", moved)
                shifted = timedtext.shift_vtt(f"WEBVTT\n\n{body}\n".replace("\n", ends).encode(), 1.5).decode()
                self.assertEqual(cues(shifted),
                                 [(1500 + n * 1000, 2500 + n * 1000, f"Cue {n} end") for n in range(4)])


if __name__ == "__main__":
    unittest.main()
