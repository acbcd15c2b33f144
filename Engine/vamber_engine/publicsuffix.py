"""Public suffixes (com, co.uk, github.io, ...): names under which anyone may register a site, so no
site may set a cookie for one. Read from the list the system ships (Debian's publicsuffix package).

Without that file only the rule every list starts from is known: a name of one label (a top-level
domain) is a public suffix; the engine says once on standard error that the list is missing.
"""

from __future__ import annotations

import ipaddress
import threading
from typing import Optional

from . import logs

LIST_FILE = "/usr/share/publicsuffix/public_suffix_list.dat"

logger = logs.get(__name__)
_lock = threading.Lock()
_rules: Optional[tuple[set[str], set[str], set[str]]] = None  # plain, wildcard parents, exceptions


def _idna(name: str) -> str:
    try:
        return name.encode("idna").decode("ascii")
    except UnicodeError:
        return name


def _load() -> tuple[set[str], set[str], set[str]]:
    plain: set[str] = set()
    wild: set[str] = set()
    exceptions: set[str] = set()
    try:
        with open(LIST_FILE, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as err:
        logger.warning(f"the public suffix list {LIST_FILE} cannot be read ({err.strerror or err}): "
                       "only cookies for a top-level domain are refused")
        return plain, wild, exceptions
    for line in lines:
        rule = line.strip().split(" ", 1)[0].lower()
        if not rule or rule.startswith("//"):
            continue
        if rule.startswith("!"):
            target, name = exceptions, rule[1:]
        elif rule.startswith("*."):
            target, name = wild, rule[2:]
        else:
            target, name = plain, rule
        target.add(name)
        target.add(_idna(name))
    return plain, wild, exceptions


def rules() -> tuple[set[str], set[str], set[str]]:
    global _rules
    with _lock:
        if _rules is None:
            _rules = _load()
        return _rules


def is_public_suffix(domain: str) -> bool:
    """Whether domain (lower case, no leading or trailing dot) is a public suffix."""
    domain = domain.strip(".").lower()
    if not domain:
        return True
    plain, wild, exceptions = rules()
    if domain in exceptions or _idna(domain) in exceptions:
        return False
    for name in (domain, _idna(domain)):
        if name in plain:
            return True
        parent = name.partition(".")[2]
        if parent and parent in wild:
            return True
    return "." not in domain


def registrable_domain(host: str) -> str:
    """The name a site registered (example.co.uk for a.b.example.co.uk): its public suffix and one label
    more. A public suffix itself, a one-label name (localhost) and an IP address stand for themselves."""
    host = host.strip(".").lower()
    if not host or _is_ip(host):
        return host
    labels = host.split(".")
    for i in range(1, len(labels)):
        if is_public_suffix(".".join(labels[i:])):
            return ".".join(labels[i - 1:])
    return host


def _is_ip(host: str) -> bool:
    try:
        ipaddress.ip_address(host.strip("[]"))
    except ValueError:
        return False
    return True
