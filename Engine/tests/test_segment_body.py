"""The check of a fetched segment's body: what kinds of bodies pass for what was promised, and
encrypted bodies seen through a key that fits or does not."""
import importlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from vamber_engine import aes128, media, segmentbody  # noqa: E402
from vamber_engine.aes128 import Aes128  # noqa: E402
from vamber_engine.segmentbody import BadBody, Undecryptable  # noqa: E402

TS = (b"\x47\x40\x00\x10" + bytes(184)) * 3
BOX = b"\x00\x00\x00\x18styp" + bytes(16) + b"\x00\x00\x00\x08moof"
PAGE = b"<!DOCTYPE html><html><body>Not found</body></html>"


class SegmentBodyTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="vamber-body-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def file(self, data: bytes) -> Path:
        path = self.tmp / "segment"
        path.write_bytes(data)
        return path

    def test_kinds_of_bodies(self):
        table = [
            (TS, "ts"),
            (b"G" + bytes(100), None),  # shorter than one MPEG-TS packet: not MPEG-TS
            (b"\x47" + bytes(300), None),  # no second sync byte
            (BOX, "box"),
            (b"\x00\x00\x10\x00moof" + bytes(8), None),  # a box longer than the body
            (b"\x1a\x45\xdf\xa3" + bytes(20), "webm"),
            (b"ID3\x04\x00" + bytes(20), "audio"),
            (b"\xff\xf1\x50\x80" + bytes(20), "audio"),
            (b"\xef\xbb\xbfWEBVTT\n\n", "vtt"),
            (b'<?xml version="1.0"?><tt/>', "xml"),
            (PAGE, None),
            (b"Gone", None),
        ]
        for data, kind in table:
            with self.subTest(data=data[:12]):
                self.assertEqual(segmentbody.kind_of(data[:segmentbody.HEAD], len(data)), kind)

    def test_plain_bodies_against_what_was_promised(self):
        table = [(TS, {"ts"}, "video/mp2t", None), (BOX, {"box"}, "", None),
                 (TS, {"box"}, "video/mp4", "sent MPEG-TS (video/mp4) where MP4"),
                 (PAGE, {"ts"}, "text/html", "web page (text/html) where MPEG-TS"),
                 (PAGE, {"ts"}, "video/mp2t", "web page (video/mp2t) where MPEG-TS"),
                 (b"", {"ts"}, "", "sent nothing"),
                 (b"plain words", {"vtt"}, "text/plain", "sent text (text/plain) where WebVTT")]
        for data, kinds, ctype, words in table:
            with self.subTest(data=data[:12], kinds=kinds):
                path = self.file(data)
                if words is None:
                    segmentbody.check(path, frozenset(kinds), ctype)
                else:
                    with self.assertRaises(BadBody) as caught:
                        segmentbody.check(path, frozenset(kinds), ctype)
                    self.assertIn(words, str(caught.exception))
                    self.assertNotIsInstance(caught.exception, Undecryptable)

    @unittest.skipUnless(shutil.which("openssl"), "openssl encrypts the fixture")
    def test_encrypted_bodies_through_a_key_that_fits_or_not(self):
        key, iv = os.urandom(16), os.urandom(16)

        def encrypt(data: bytes) -> bytes:
            return subprocess.run(["openssl", "enc", "-aes-128-cbc", "-K", key.hex(), "-iv", iv.hex()], input=data,
                                  capture_output=True, check=True).stdout
        def brace_iv() -> bytes:
            # An IV that makes the first encrypted block start with "{", as a JSON error body does: the
            # key turns some block X into one starting with "{", and TS's first block XOR the IV is X.
            blocks = b"".join(n.to_bytes(16, "big") for n in range(4096))
            out = subprocess.run(["openssl", "enc", "-aes-128-ecb", "-nopad", "-K", key.hex()], input=blocks,
                                 capture_output=True, check=True).stdout
            n = next(i for i in range(4096) if out[i * 16:i * 16 + 1] == b"{")
            return bytes(a ^ b for a, b in zip(blocks[n * 16:n * 16 + 16], TS[:16]))

        def encrypt_with(data: bytes, with_iv: bytes) -> bytes:
            return subprocess.run(["openssl", "enc", "-aes-128-cbc", "-K", key.hex(), "-iv", with_iv.hex()],
                                  input=data, capture_output=True, check=True).stdout
        braced = brace_iv()
        self.assertEqual(encrypt_with(TS, braced)[:1], b"{")
        accented = "<html><body>Désolé, réessayez plus tard.</body></html>".encode().ljust(64)
        table = [(encrypt(TS), key, iv, None), (encrypt(TS[:188]), key, iv, None),
                 (encrypt_with(TS, braced), key, braced, None), (accented, key, iv, BadBody),
                 (encrypt(TS), os.urandom(16), iv, Undecryptable), (encrypt(TS), key, bytes(16), Undecryptable),
                 (encrypt(PAGE), key, iv, Undecryptable),  # a page encrypted is still not MPEG-TS
                 (PAGE.ljust(64), key, iv, BadBody), (encrypt(TS)[:-1], key, iv, BadBody)]
        for n, (data, with_key, with_iv, failure) in enumerate(table):
            with self.subTest(case=n):
                path = self.file(data)
                if failure is None:
                    segmentbody.check(path, frozenset({"ts"}), "", with_key, with_iv)
                    continue
                with self.assertRaises(failure) as caught:
                    segmentbody.check(path, frozenset({"ts"}), "", with_key, with_iv)
                self.assertEqual(type(caught.exception), failure)

    def test_aes_128_block_of_the_standard(self):
        aes = Aes128(bytes.fromhex("000102030405060708090a0b0c0d0e0f"))
        self.assertEqual(aes.decrypt_block(bytes.fromhex("69c4e0d86a7b0430d8cdb78070b4c55a")).hex(),
                         "00112233445566778899aabbccddeeff")
        # Chained onto the block before it (the IV for the first), as CBC is.
        previous = bytes(range(16, 32))
        self.assertEqual(aes.decrypt_cbc_block(bytes.fromhex("69c4e0d86a7b0430d8cdb78070b4c55a"), previous).hex(),
                         bytes(a ^ b for a, b in zip(bytes.fromhex("00112233445566778899aabbccddeeff"),
                                                     previous)).hex())
        for size in (0, 15, 17, 32):
            with self.subTest(key_bytes=size), self.assertRaises(ValueError):
                Aes128(bytes(size))

    @unittest.skipUnless(shutil.which("openssl"), "openssl encrypts the fixture")
    def test_a_whole_cbc_body_decrypts_with_its_padding_removed(self):
        key, iv = os.urandom(16), os.urandom(16)
        for size in (0, 5, 16, 188 * 3):
            data = os.urandom(size)
            with self.subTest(size=size):
                body = subprocess.run(["openssl", "enc", "-aes-128-cbc", "-K", key.hex(), "-iv", iv.hex()],
                                      input=data, capture_output=True, check=True).stdout
                self.assertEqual(aes128.decrypt_cbc(key, iv, body), data)
                for bad in ((key, iv, body[:-1]), (key, iv, b""), (bytes(15), iv, body)):
                    with self.assertRaises(ValueError):
                        aes128.decrypt_cbc(*bad)
                try:
                    wrong = aes128.decrypt_cbc(os.urandom(16), iv, body)
                except ValueError:
                    wrong = None  # no padding once decrypted, as nearly always with a wrong key
                self.assertNotEqual(wrong, data)

    def test_without_the_cipher_library_an_encrypted_body_fails_naming_the_package(self):
        hidden = {name: None for name in ("cryptography", "cryptography.hazmat", "cryptography.hazmat.primitives",
                                          "cryptography.hazmat.primitives.ciphers")}
        path = self.file(bytes(64))
        with mock.patch.dict(sys.modules, hidden):
            module = importlib.reload(aes128)  # the engine still starts without it
            self.addCleanup(importlib.reload, aes128)
            with self.assertRaises(media.MissingTool) as caught:
                module.Aes128(bytes(16))
            self.assertEqual(caught.exception.program, "python3-cryptography")
            self.assertIn("python3-cryptography", str(caught.exception))
            with self.assertRaises(media.MissingTool):
                segmentbody.check(path, frozenset({"ts"}), "", bytes(16), bytes(16))
            with self.assertRaises(media.MissingTool):
                module.decrypt_cbc(bytes(16), bytes(16), bytes(32))
        plain = self.file(TS)
        segmentbody.check(plain, frozenset({"ts"}))  # plain bodies never need it


if __name__ == "__main__":
    unittest.main()
