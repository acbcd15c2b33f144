"""AES-128 block decryption, enough to look inside an encrypted HLS segment: its first blocks and its
padding are decrypted to see whether the key fits and the body is what was promised. ffmpeg
decrypts the whole segments when it joins them.

The cipher is the `cryptography` package's (Debian's python3-cryptography). It is imported when a
key is first used, so an engine without it still starts and fails only such a download, saying
what is missing (`Unavailable`).
"""

from __future__ import annotations

from .media import MissingTool

PACKAGE = "python3-cryptography"


class Unavailable(MissingTool):
    """The cipher library is not installed; handled as any missing tool is."""

    def __init__(self):
        Exception.__init__(self, "Encrypted segments cannot be checked: the Python package \"cryptography\" is "
                                 f"not installed. Install {PACKAGE} and try again.")
        self.program = PACKAGE


def _algorithms():
    try:
        from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    except ImportError as err:
        raise Unavailable() from err
    return Cipher, algorithms, modes


class Aes128:
    """Decrypts 16-byte blocks with one 16-byte key."""

    def __init__(self, key: bytes):
        if len(key) != 16:
            raise ValueError("an AES-128 key is 16 bytes")
        cipher, algorithms, modes = _algorithms()
        # ECB on single blocks: the chaining is done here, so any block can be looked at alone.
        self._decryptor = cipher(algorithms.AES(bytes(key)), modes.ECB()).decryptor()

    def decrypt_block(self, block: bytes) -> bytes:
        if len(block) != 16:
            raise ValueError("an AES block is 16 bytes")
        return self._decryptor.update(bytes(block))

    def decrypt_cbc_block(self, block: bytes, previous: bytes) -> bytes:
        """One block of a CBC stream: `previous` is the block before it, or the IV for the first."""
        return bytes(a ^ b for a, b in zip(self.decrypt_block(block), previous))


def decrypt_cbc(key: bytes, iv: bytes, data: bytes) -> bytes:
    """A whole AES-128-CBC body (an HLS segment), its PKCS#7 padding removed. Raises ValueError when
    the body is not whole blocks or its padding is not there (the key does not fit)."""
    if len(key) != 16 or len(iv) < 16:
        raise ValueError("an AES-128 key and its IV are 16 bytes")
    if not data or len(data) % 16:
        raise ValueError("an AES-128-CBC body is whole 16-byte blocks")
    cipher, algorithms, modes = _algorithms()
    decryptor = cipher(algorithms.AES(bytes(key)), modes.CBC(bytes(iv[:16]))).decryptor()
    plain = decryptor.update(bytes(data)) + decryptor.finalize()
    pad = plain[-1]
    if not 1 <= pad <= 16 or plain[-pad:] != bytes([pad]) * pad:
        raise ValueError("the body's padding is not there once decrypted")
    return plain[:-pad]
