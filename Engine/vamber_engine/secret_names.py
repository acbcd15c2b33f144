"""Which names speak of a secret, and which values after such a name can be one.

A name is secret by its words, in any script. A value after it is masked only where it can be a secret: a
name that is strongly secret (a password, a token, a private or API key) keeps nothing but a status word,
while a name that is secret only sometimes (key, code, session, pass, auth, policy, st) keeps a clue a
reader needs: a small number (a status code, a count), a time, a plain word, a file's name."""

from __future__ import annotations

import re
from functools import lru_cache

MASK = "***"

# A name is read as words, split at punctuation, digits and changes of case: X-Auth-Token, access_token,
# sessionId, XCSRFToken, user[password]. PHPSESSID and apikey stay one word each.
WORDS = re.compile(r"[A-Z]+(?=[A-Z][a-z])|[A-Z]?[a-z]+|[A-Z]+")

# A secret word, or a word that one begins or ends (sessionid, passwd, authtoken, cookies; accesstoken,
# phpsessid, ssid, oauth). Words that ordinary words begin or end count alone only (key, sig, pass: a
# keyframe, a keyword, a signal or a passenger is no secret), "key" also in the compounds that name one
# (apikey, secretkey).
_SECRET_WORD = re.compile(r"""(?x)
    (?:token|secret|sess|passw|passphrase|passcode|credential|csrf|xsrf|hmac|cookie|jwt|ticket|signature
       |auth(?!or(?!i[sz])))[a-z]*
  | [a-z]*(?:token|secret|sid|sessid|sessionid|passwd|password|pwd|auth|signature|hmac|cookie|credential
       |(?:api|access|secret|private|auth|session|pass|sign|signing|app|client|consumer|master|shared
          |license|subscription)key)s?
  | keys?|sig|pass|pw|otp|pin|creds?|bearer""")

# The same words in other scripts and languages, found anywhere in a name (a name in Chinese or Japanese
# has no spaces between its words). All of them name a password, a token or a secret key.
_OTHER_SCRIPTS = re.compile(
    r"парол|токен|секрет|密码|密碼|口令|令牌|密钥|密鑰|秘钥|秘密|パスワード|トークン|暗証|비밀번호|암호|토큰"
    r"|passwort|kennwort|wachtwoord|contraseña|senha|jeton|hasło|şifre|lösenord|salasana|heslo")

# Whole names that are secret though their words are common elsewhere (CDN and login parameters).
_SECRET_NAMES = frozenset({"st", "code", "hash", "policy", "hdnts", "hdnea", "sign"})

# Names that are secret only in a query or a form: what ties an OAuth answer to its question.
PARAMETER_NAMES = frozenset({"state", "nonce", "code_verifier"})

# A last word that says what kind of secret a name is about, or where it is kept, rather than naming its
# value: cookieSource, token_type, session_timeout, KeyError.
_ABOUT = frozenset({
    "source", "sources", "type", "types", "kind", "name", "names", "file", "files", "path", "dir", "folder",
    "browser", "from", "consent", "expires", "expiry", "expiration", "age", "ttl", "timeout", "lifetime",
    "length", "size", "count", "method", "mode", "format", "url", "uri", "endpoint", "domain", "header",
    "field", "param", "error", "exception", "warning", "missing", "invalid", "expired", "required", "enabled"})

# Secret words that as often name something else: a sort key, an error code, a download session, a pass
# of a job, a retry policy, a count of tokens, an OAuth state. A value after them must look like a secret.
_SOMETIMES = frozenset({
    "key", "keys", "code", "codes", "session", "sessions", "sess", "pass", "passes", "auth", "policy", "st",
    "hash", "sign", "sig", "ticket", "tickets", "tokens", "cookie", "cookies", "state", "nonce", "hdnts",
    "hdnea"})


@lru_cache(maxsize=4096)  # a log names the same few things over and over
def is_secret_name(name: str) -> bool:
    """Whether a name holds a secret word and does not end in a word that only tells about one."""
    if name.lower() in _SECRET_NAMES:
        return True
    if not name.isascii() and _OTHER_SCRIPTS.search(name.lower()):
        return True
    words = [w.lower() for w in WORDS.findall(name)]
    if not any(_SECRET_WORD.fullmatch(w) for w in words):
        return False
    return len(words) < 2 or words[-1] not in _ABOUT or bool(_SECRET_WORD.fullmatch(words[-1]))


@lru_cache(maxsize=4096)
def _strongly_secret(name: str) -> bool:
    """Whether a secret name can hold nothing else: a password, a token, a private or API key."""
    if not name.isascii():
        return bool(_OTHER_SCRIPTS.search(name.lower()))
    words = [w.lower() for w in WORDS.findall(name)]
    if any(_SECRET_WORD.fullmatch(w) and w not in _SOMETIMES for w in words):
        return True
    joined = "".join(words)  # api-key, Session-Id
    return joined not in _SOMETIMES and bool(_SECRET_WORD.fullmatch(joined))


# ---------------------------------------------------------------- values that are clues, not secrets

# Words a program writes where a secret would stand, to say that it is not there or not good.
_STATUS = frozenset({
    "required", "missing", "invalid", "expired", "revoked", "none", "null", "nil", "undefined", "true",
    "false", "yes", "no", "not", "on", "off", "set", "unset", "empty", "present", "absent", "hidden",
    "masked", "redacted", "unknown", "denied", "refused", "rejected", "ok", "failed", "needed", "given",
    "supplied", "provided", MASK})

# A status code, a count, a share: a number of at most four digits (a one-time code has six).
_SMALL_NUMBER = re.compile(r"[-+]?\d{1,4}(?:[.,]\d{1,3})?%?")

# A duration (30s, 1h30m, 2.5ms), a clock time (01:02:03.5) or a date with its time.
_TIME = re.compile(r"""(?x)
    (?:\d+(?:\.\d+)?(?:ms|us|s|sec|m|min|h|d)){1,4}
  | \d{1,2}(?::\d{2}){1,2}(?:\.\d+)?
  | \d{4}-\d{2}-\d{2}(?:[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})?)?""")

# A word, or a few joined by - or _, of letters alone and with a vowel each: height, retry, dark-mode,
# ENOENT, NOT_FOUND. Not hex digits alone (abcdef), a part of a digest.
_PLAIN_WORDS = re.compile(r"[A-Za-z][a-z]+(?:[-_][a-z]{2,})*|[A-Z]{2,}(?:_[A-Z]{2,})*")
_VOWEL = re.compile(r"[aeiouy]")
_HEX_LETTERS = re.compile(r"[a-f]{6,}")

# A file's name or path: cookies.txt, ./a.json, /tmp/x, ~/c.txt.
_FILE = re.compile(r"(?:~|\.{1,2})?/[\w./ -]*|[a-z][a-z_-]*\.[a-z]{2,4}")


def _plain_words(value: str) -> bool:
    if len(value) > 32 or not _PLAIN_WORDS.fullmatch(value) or _HEX_LETTERS.fullmatch(value.lower()):
        return False
    return all(len(w) <= 14 and _VOWEL.search(w.lower()) for w in re.split(r"[-_]", value))


def _first_word(value: str) -> str:
    """What a value opens with, which tells what kind of value it is (3 downloads, required (401))."""
    words = value.strip().strip("\"'").split()
    return words[0].rstrip(",;.") if words else ""


def is_clue(value: str) -> bool:
    """Whether a value reads as the program's own: a number, a time, a plain word, a file's name."""
    first = _first_word(value)
    return bool(_SMALL_NUMBER.fullmatch(first) or _TIME.fullmatch(first) or _plain_words(first)
                or _FILE.fullmatch(first))


def can_be_secret(name: str, value: str) -> bool:
    """Whether the value that follows a secret name may be the secret itself."""
    first = _first_word(value)
    if not first or first.lower() in _STATUS:
        return first == MASK
    return _strongly_secret(name) or not is_clue(value)
