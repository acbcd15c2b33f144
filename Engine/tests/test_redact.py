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

# Masked by rule: any header, parameter or key whose name speaks of a secret, in every form a report
# holds it, also under one or two layers of percent or JSON escaping.
BY_RULE = [
    # Headers and YAML or INI values, the name kept and the value masked.
    ("X-Api-Key: K1\nX-Request-Id: 7", "X-Api-Key: ***\nX-Request-Id: 7"),
    ("> x-auth-token:T1", "> x-auth-token: ***"),
    ("X-CSRF-Token: C1\r\nAccept: */*", "X-CSRF-Token: ***\r\nAccept: */*"),
    ("< Private-Token: P1", "< Private-Token: ***"),
    ("Api-Key: A1", "Api-Key: ***"),
    ("X-Amz-Security-Token: FwoG1", "X-Amz-Security-Token: ***"),
    ("password: hun ter2\nuser: ann", "password: ***\nuser: ann"),
    ("  token = T0K\n  retries = 3", "  token = ***\n  retries = 3"),
    ("[auth]\nclient_secret = S3 S4\nname = Ann", "[auth]\nclient_secret = ***\nname = Ann"),
    # JSON lists and objects under a secret key: their values, not their keys.
    ('{"api_key": ["K1", "K2"], "sizes": [1, 2]}', '{"api_key": ["***", "***"], "sizes": [1, 2]}'),
    ('{"credentials": {"user": "ann", "pin": 1234}}', '{"credentials": {"user": "***", "pin": ***}}'),
    ('{\\"sessionIds\\": [\\"S1\\"]}', '{\\"sessionIds\\": [\\"***\\"]}'),
    # User info of an address percent-encoded, JSON-escaped or without its scheme.
    ("next=https%3A%2F%2Fann%3APW%40x.org%2Fa", "next=https%3A%2F%2Fann%3A***%40x.org%2Fa"),
    ('{"u": "https:\\/\\/ann:PW@x.org\\/a"}', '{"u": "https:\\/\\/ann:***@x.org\\/a"}'),
    ("open //ann:PW@x.org/a", "open //ann:***@x.org/a"),
    # Parameters named by a secret word or a compound of one, a token's fields among them.
    ("https://x.org/v?hmac=H1&n=2", "https://x.org/v?hmac=***&n=2"),
    ("https://x.org/v?n=2&hdnea=exp=1~acl=/*~hmac=H2", "https://x.org/v?n=2&hdnea=***"),
    ("x?exp=1~acl=%2f*~hmac=H3&n=2", "x?exp=1~acl=%2f*~hmac=***&n=2"),
    ("x?PHPSESSID=P3&sessid=S4&_sess=S5&ssid=S6", "x?PHPSESSID=***&sessid=***&_sess=***&ssid=***"),
    ("a.test/?next=https%253A%252F%252Fb.test%252F%253Ftoken%253DT0K%2526n%253D2",
     "a.test/?next=https%253A%252F%252Fb.test%252F%253Ftoken%253D***%2526n%253D2"),
    # What follows a path segment that names a secret, or Bearer and Basic.
    ("https://cdn.test/token/S3CRET/v.m3u8", "https://cdn.test/token/***/v.m3u8"),
    ("https://cdn.test/exp=1~hmac=S3CRET/v.m3u8", "https://cdn.test/exp=1~hmac=***/v.m3u8"),
    ("got Bearer eyJ0.eyJ1.c2ln from the page", "got Bearer *** from the page"),
    ("retry with Basic YW5uOnB3", "retry with Basic ***"),
    # The home folder in any spelling.
    ('{"path": "\\/home\\/ann b\\/Videos"}', '{"path": "~\\/Videos"}'),
    ("?p=%252Fhome%252Fann%2520b%252Fa.mp4", "?p=~%252Fa.mp4"),
    ("cd /home/./ann b/Videos and /home//ann b", "cd ~/Videos and ~"),
    # Names that only hold a secret word's letters, or tell about a secret, stay as written.
    ("x?monkey=1&keyboard=2&keyframe=3&keyword=cats&passenger=4&signal=5&author=Ann&sidebar=1",) * 2,
    ("token_type=bearer cookieSource=Firefox session_timeout=30",) * 2,
    ("KeyError: 'token' in Session::start",) * 2,
    ("Basic usage, and a bearer token",) * 2,
    ("https://x.org/a-token-of-thanks/v.mp4",) * 2,
]

# Secrets known by their shape wherever they stand, names read in any script and width, and the clues a
# reader of the report needs, kept: a value is masked only where it can be a secret. (written, as kept)
JWT = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJlXzEyMzQ1Ng"
KEY_SECRET = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"
SHAPES_AND_CLUES = [
    # Private keys, the whole block between its lines, as written or escaped in JSON, or cut short.
    ("key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA7\nq+/Zx9==\n-----END RSA PRIVATE KEY-----\nnext",
     "key:\n-----BEGIN RSA PRIVATE KEY-----\n***\n-----END RSA PRIVATE KEY-----\nnext"),
    ('{"pem": "-----BEGIN PRIVATE KEY-----\\nMIIBVQ\\nAbC9\\n-----END PRIVATE KEY-----\\n"}',
     '{"pem": "-----BEGIN PRIVATE KEY-----\\n***\\n-----END PRIVATE KEY-----\\n"}'),
    ("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAA\nAAAEbm9uZQ\n\nrest",
     "-----BEGIN OPENSSH PRIVATE KEY-----\n***\n\nrest"),
    # Signed tokens with no name before them, in a sentence or as a path segment.
    (f"got {JWT} from the page", "got *** from the page"),
    (f"https://cdn.test/hls/{JWT}/index.m3u8", "https://cdn.test/hls/***/index.m3u8"),
    # Keys known by their prefix, the prefix kept to tell which kind; an access key id with its secret.
    ("maps AIzaSyA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q loaded", "maps AIza*** loaded"),
    ("chat sk-proj-A1b2C3d4E5f6G7h8I9j0K1l2 and sk-ant-api03-Zz9Yy8Xx7Ww6Vv5Uu4",
     "chat sk-*** and sk-***"),
    ("clone https://x-access-token:ghs_A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8@git.test/a.git",
     "clone https://x-access-token:***@git.test/a.git"),
    ("tokens ghp_A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8, gho_A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8 "
     "glpat-A1b2C3d4E5f6G7h8I9j0K1l2",
     "tokens ghp_***, gho_*** glpat-***"),
    ("hook xoxb-1234567890-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx xoxp-12345-67890-abcdef",
     "hook xoxb-*** xoxp-***"),
    (f"cloud AKIAIOSFODNN7EXAMPLE {KEY_SECRET} region eu-west-1", "cloud AKIA*** *** region eu-west-1"),
    (f"id AKIAIOSFODNN7EXAMPLE\nsecret {KEY_SECRET}\nregion eu-west-1", "id AKIA***\nsecret ***\nregion eu-west-1"),
    # A .netrc entry on one line or several.
    ("machine cdn.test login ann password hunter2", "machine cdn.test login ann password ***"),
    ("machine cdn.test\n  login ann\n  password hun@ter2\ndefault login anonymous password ann@x.test",
     "machine cdn.test\n  login ann\n  password ***\ndefault login anonymous password ***"),
    # A credential on the line after its header.
    ("Authorization: Bearer\nT0k3nAbCdEf.ghi\nAccept: */*", "Authorization: ***\n***\nAccept: */*"),
    ("> Authorization: Bearer\n> T0k3n_9\n> Accept: */*", "> Authorization: ***\n> ***\n> Accept: */*"),
    # A cookie file's lines, every value.
    (".cdn.test\tTRUE\t/\tFALSE\t1900000000\tsid\tS3SS10N\n#HttpOnly_cdn.test\tFALSE\t/v\tTRUE\t0\ttheme\tdark",
     ".cdn.test\tTRUE\t/\tFALSE\t1900000000\tsid\t***\n#HttpOnly_cdn.test\tFALSE\t/v\tTRUE\t0\ttheme\t***"),
    # Options that carry a secret, a value after a space or joined to -p.
    ("run --password hunter2 --token 'a b' -v", "run --password *** --token '***' -v"),
    ("mysql -u ann -phunter2 db", "mysql -u ann -p*** db"),
    # The value that ties an OAuth answer to its question.
    ("https://app.test/cb?code=4%2F0AfJohXk&state=Xy7kQ2pL9mN", "https://app.test/cb?code=***&state=***"),
    ("<login><user>ann</user><password>hun ter2</password><ns:Token a='1'>T0K</ns:Token></login>",
     "<login><user>ann</user><password>***</password><ns:Token a='1'>***</ns:Token></login>"),
    # Secret names in other scripts and in full width, masked as written.
    ("пароль: hunter2\nТокен=abc123\nимя: Аня", "пароль: ***\nТокен=***\nимя: Аня"),
    ("密码:hunter2\n登录密码：s3cret\n用户：ann", "密码: ***\n登录密码： ***\n用户：ann"),
    ("ｐａｓｓｗｏｒｄ=hunter2 and password：hunter2", "ｐａｓｓｗｏｒｄ=*** and password： ***"),
    ("x?%D1%82%D0%BE%D0%BA%D0%B5%D0%BD=abc123&n=2", "x?%D1%82%D0%BE%D0%BA%D0%B5%D0%BD=***&n=2"),
    # Clues a secret's name stands before, kept: a status code, a count, a word of the program's own, a time.
    ("error code: 403", "error code: 403"),
    ("x?code=1&n=2 and code=1", "x?code=1&n=2 and code=1"),
    ("sort key=height", "sort key=height"),
    ("session: 3 downloads", "session: 3 downloads"),
    ("pass: 2 of 3", "pass: 2 of 3"),
    ("policy: retry", "policy: retry"),
    ("whisper tokens=128 speed=2.1x", "whisper tokens=128 speed=2.1x"),
    ("auth: required (401)", "auth: required (401)"),
    ("https://cdn.test/v?st=30&e=9", "https://cdn.test/v?st=30&e=9"),
    ('{"code": 403, "key": "height", "session": "3 downloads", "timeout": "30s"}',) * 2,
    ("https://docs.test/code/403/help and https://cdn.test/key/height/v.mp4 and /key/2026-12-13T04:00:00Z",) * 2,
    ("x?state=paused&key=01:02:03&session=1h30m", "x?state=paused&key=01:02:03&session=1h30m"),
    ("ffmpeg -preset fast -pix_fmt yuv420p -probesize 32 ; ssh -p22 host",) * 2,
    ("ask for a bearer\ntoken later",) * 2,
    ("code: ENOENT; hash=abcdef", "code: ENOENT; hash=***"),
    # ... while a name that is strongly secret keeps nothing but an empty or a status value.
    ("password: required; token=expired", "password: required; token=expired"),
    ("password: secret\ntoken=abcdef\ncode: A1b2C3\nkey=hunter2x", "password: ***\ntoken=***\ncode: ***\nkey=***"),
    ('{"password": "1234", "otp": 99}', '{"password": "***", "otp": ***}'),
    # Report lines as a user's log holds them.
    ("04:50:01 WARNING HTTP error code: 403 (Forbidden) for https://cdn.test/v.m3u8?token=T0K3N&st=30&n=2",
     "04:50:01 WARNING HTTP error code: 403 (Forbidden) for https://cdn.test/v.m3u8?token=***&st=30&n=2"),
    ("retry 2: policy: retry; pass: 2 of 3", "retry 2: policy: retry; pass: 2 of 3"),
    ("send: b'GET /v HTTP/1.1\\r\\nAuthorization: Bearer\\r\\n T0k3N9\\r\\nHost: x\\r\\n'",
     "send: b'GET /v HTTP/1.1\\r\\nAuthorization: ***\\r\\nHost: x\\r\\n'"),
    (f'{{"headers": {{"X-Trace": "{JWT}"}}, "status": 401, "reason": "auth: required (401)"}}',
     '{"headers": {"X-Trace": "***"}, "status": 401, "reason": "auth: required (401)"}'),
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

    def test_names_that_speak_of_a_secret_are_masked_in_every_form(self):
        for written, kept in BY_RULE:
            with self.subTest(written=written):
                self.assertEqual(redact(fill(written)), fill(kept))
                self.assertEqual(redact(fill(kept)), fill(kept))

    def test_secrets_by_their_shape_and_clues_by_their_value(self):
        for written, kept in SHAPES_AND_CLUES:
            with self.subTest(written=written):
                self.assertEqual(redact(written), kept)
                self.assertEqual(redact(kept), kept)


if __name__ == "__main__":
    unittest.main()
