"""redact(): what a problem report masks, what it leaves readable, and that a second pass changes nothing."""
import os
import unittest
from unittest import mock

from vamber_engine.redact import redact

HOME = "/home/ann b"

# (written, as kept); {h} is the home folder, {e} the home folder percent-encoded whole.
CASES = [
    # Credential headers, whatever the case, to the end of their line and no further.
    ("Authorization: Bearer eyJ0.eyJ1.c2ln", "Authorization: ***"),
    ("> AUTHORIZATION:Basic YW5uOnB3", "> AUTHORIZATION: ***"),
    ("proxy-authorization: Basic YW5u\nnext line", "proxy-authorization: ***\nnext line"),
    ("Cookie: sessionid=S3SS; theme=dark\r\nAccept: */*", "Cookie: ***\r\nAccept: */*"),
    ("< Set-Cookie: sid=A1; Path=/; HttpOnly", "< Set-Cookie: ***"),
    ("send: b'GET / HTTP/1.1\\r\\nAuthorization: Bearer T0K\\r\\nHost: x\\r\\n'",
     "send: b'GET / HTTP/1.1\\r\\nAuthorization: ***\\r\\nHost: x\\r\\n'"),
    # A value folded over the end of its line goes on over the indented lines below it.
    ("Cookie: a=1;\n b=2\n\tc=3\nHost: x", "Cookie: ***\nHost: x"),
    ("Authorization:\n  Bearer T0K", "Authorization: ***"),
    # User info in an address: a password, or a user name standing alone (a token).
    ("http://ann:PASSWORD@host.test/v.mp4", "http://ann:***@host.test/v.mp4"),
    ("https://TOKEN@example.org/a", "https://***@example.org/a"),
    ("HTTPS://ann:p@ss@host.test/", "HTTPS://ann:***@host.test/"),
    # Secret parameters, by a telling part of the name or the whole of it, wherever they stand.
    ("https://cdn.test/a.m3u8?token=T0K&n=2&sig=S1G#auth=F",
     "https://cdn.test/a.m3u8?token=***&n=2&sig=***#auth=***"),
    ("https://cdn.test/v?e=9&st=ST0&hash=H1&ticket=T1&otp=123456",
     "https://cdn.test/v?e=9&st=***&hash=***&ticket=***&otp=***"),
    ("x?a=1;Token=T0K;b=2", "x?a=1;Token=***;b=2"),
    ("token=T0K at the start of a line", "token=*** at the start of a line"),
    ("first\nPASSWORD=P5\nlast", "first\nPASSWORD=***\nlast"),
    ("run --api-key=K2 now", "run --api-key=*** now"),
    ("run --password=\"p w\" --key='K2' -v", "run --password=\"***\" --key='***' -v"),
    ("x?to%6Ben=T0K&%73t=ST0", "x?to%6Ben=***&%73t=***"),
    ("a.test/?next=https%3A%2F%2Fb.test%2F%3Ftoken%3DT0K%26n%3D2",
     "a.test/?next=https%3A%2F%2Fb.test%2F%3Ftoken%3D***%26n%3D2"),
    ("x?code=C0&sid=S1&n=2\r\n", "x?code=***&sid=***&n=2\r\n"),
    # JSON and Python mappings: the value of a secret key, a string or a number.
    ('{"password": "hun\\"ter2", "user": "ann"}', '{"password": "***", "user": "ann"}'),
    ("{'Authorization': 'Bearer T0K', 'Accept': '*/*', 'Cookie': 'a=1'}",
     "{'Authorization': '***', 'Accept': '*/*', 'Cookie': '***'}"),
    ('{"otp":123456,"access_token" :\n "T0K"}', '{"otp":***,"access_token" :\n "***"}'),
    ('{"body": "{\\"client_secret\\": \\"S3\\"}"}', '{"body": "{\\"client_secret\\": \\"***\\"}"}'),
    # The home folder whatever follows it, percent-encoded too.
    ("saved {h}/Videos/a.mp4 and {h}", "saved ~/Videos/a.mp4 and ~"),
    ("PATH={h}:/usr/bin; cd {h}, ({h}); {h}.", "PATH=~:/usr/bin; cd ~, (~); ~."),
    ("{h}\r\nnext", "~\r\nnext"),
    ("file:///home/ann%20b/a.mp4 and ?path={e}%2Fb.mp4", "file://~/a.mp4 and ?path=~%2Fb.mp4"),
    # What a reader of the report needs stays as written.
    ("The token expired; ask for a new token and a new key.",) * 2,
    ("Authorization failed, cookie consent shown",) * 2,
    ("engine 2.3.4 (version=2.3.4) speed=1.5x time=00:01:02 page=8",) * 2,
    ("/tmp/video.mp4 /home/other/b.mp4 {h}2/other {h}.old/c",) * 2,
    ("https://cdn.test/watch?v=abc&list=PL1&index=3",) * 2,
    ("mailto:ann@example.org and ann@example.org",) * 2,
    ('{"title": "A token of thanks", "author": "Ann", "cookieSource": "Firefox", "duration": 12}',) * 2,
    ("Cookie:",) * 2,
    ("x?token=&n=2",) * 2,
]


def fill(text):
    return text.replace("{h}", HOME).replace("{e}", "%2Fhome%2Fann%20b")


class RedactTest(unittest.TestCase):
    def setUp(self):
        patcher = mock.patch.dict(os.environ, {"HOME": HOME})
        patcher.start()
        self.addCleanup(patcher.stop)

    def test_secrets_are_masked_and_the_rest_kept_in_one_pass(self):
        for written, kept in CASES:
            with self.subTest(written=written):
                self.assertEqual(redact(fill(written)), fill(kept))
                # Masking what is already masked changes nothing.
                self.assertEqual(redact(fill(kept)), fill(kept))


if __name__ == "__main__":
    unittest.main()
