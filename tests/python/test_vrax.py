"""The Python binding over the sample corpus and on small archives."""
import copy
import hashlib
import io
import os
import pathlib
import pickle
import pydoc
import subprocess
import sys
import tempfile
import textwrap
import threading
import tracemalloc
import unittest
from unittest import mock

import vrax
from archives import header, simple_track, stored_track

CORPUS = os.environ.get("VRAX_CORPUS_DIR", "")


def manifest():
    with open(os.path.join(CORPUS, "manifest.tsv"), encoding="utf-8") as f:
        next(f)
        for line in f:
            if line.strip():
                archive, command, result, sha256 = line.rstrip("\n").split("\t")[:4]
                words = command.split()
                password = words[words.index("-p") + 1] if "-p" in words else None
                yield archive, words[-1], int(result), sha256, password


def printout(text):
    """What vrax d and b print of a text: each line that ends in a line feed, cut at
    a zero byte, then an empty line."""
    lines = (text or b"").split(b"\n")[:-1]
    return b"".join(line.split(b"\0")[0] + b"\n" for line in lines) + b"\n"


def read(name):
    with open(os.path.join(CORPUS, name), "rb") as f:
        return f.read()


@unittest.skipUnless(os.path.exists(os.path.join(CORPUS, "manifest.tsv")), "no sample corpus")
class Corpus(unittest.TestCase):
    def test_every_row_gives_its_result_and_output(self):
        for archive, command, result, sha256, password in manifest():
            with self.subTest(archive=archive, command=command):
                data = read(archive)
                call = {"u": vrax.unpack, "t": vrax.test, "d": lambda d, p: printout(vrax.fileid(d)),
                        "b": lambda d, p: printout(vrax.banner(d, p))}[command]
                try:
                    out = call(data, password)
                    code = 0
                except vrax.Error as e:
                    code, out = e.code, getattr(e, "image", b"")
                    self.assertEqual(e.name, vrax.Error(e.code).name)
                self.assertEqual(code, result)
                if command in "udb" and sha256 != "-":
                    self.assertEqual(hashlib.sha256(out).hexdigest(), sha256)

    def test_sessions_in_threads_give_the_same_images(self):
        rows = [r for r in manifest() if r[1] == "u" and r[2] == 0]
        expected = {r[0]: r[3] for r in rows}
        seen = [dict() for _ in range(4)]

        def work(k):
            session = vrax.Session()
            for archive, _, _, _, password in rows:
                seen[k][archive] = hashlib.sha256(session.unpack(read(archive), password)).hexdigest()

        threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for k in range(4):
            self.assertEqual(seen[k], expected)


class Small(unittest.TestCase):
    def test_image_info_and_texts(self):
        disk = bytes(range(256)) * 12
        data = header(0x0108) + stored_track(-1, b"hi\n") + stored_track(0, disk) + stored_track(80, b"diz\n")
        self.assertEqual(vrax.unpack(data), disk)
        vrax.test(data)
        info = vrax.info(data)
        self.assertEqual(info.header.creator_version, 203)
        self.assertEqual(info.header.info_flags, 0x0108)
        self.assertEqual([t.track_number for t in info.tracks], [-1, 0, 80])
        self.assertEqual(info.tracks[1].Ulength, len(disk))
        self.assertEqual(vrax.banner(data), b"hi\n")
        self.assertEqual(vrax.fileid(data), b"diz\n")
        self.assertIsNone(vrax.fileid(header()))

    def test_errors_carry_code_and_name(self):
        for data, code, name in [(b"", 6, "VRAX_SHORT_READ"), (b"x" * 56, 5, "VRAX_NOT_DMS"),
                                 (header(disk_type=7), 18, "VRAX_FMS_ARCHIVE"),
                                 (header(0x0002) + stored_track(0, b"a" * 3000), 16, "VRAX_ENCRYPTED")]:
            with self.subTest(name=name):
                with self.assertRaises(vrax.Error) as caught:
                    vrax.unpack(data)
                self.assertIsInstance(caught.exception, Exception)
                self.assertEqual((caught.exception.code, caught.exception.name), (code, name))
        damaged = bytearray(header() + stored_track(0, b"a" * 3000) + stored_track(1, b"b" * 3000))
        damaged[-1] ^= 1
        with self.assertRaises(vrax.Error) as caught:
            vrax.unpack(bytes(damaged))
        self.assertEqual(caught.exception.name, "VRAX_TRACK_DATA_CRC")
        self.assertEqual(caught.exception.image, b"a" * 3000)

    def test_recover_returns_image_and_problems(self):
        disk = [bytes([n]) * 3000 for n in range(1, 4)]
        clean = header() + b"".join(stored_track(n, disk[n]) for n in range(3))
        self.assertEqual(vrax.unpack(clean, recover=True), (b"".join(disk), []))
        self.assertEqual(vrax.test(clean, recover=True), [])
        # Junk after track 0, track 1 missing: its place is zeros.
        damaged = header() + stored_track(0, disk[0]) + b"\xee" * 7 + stored_track(2, disk[2])
        image, problems = vrax.unpack(damaged, recover=True)
        self.assertEqual(image, disk[0] + bytes(3000) + disk[2])
        self.assertEqual(problems, [
            vrax.Problem("SKIPPED_BYTES", None, 56 + 3020, 7, "Skipped 7 bytes at offset 3076"),
            vrax.Problem("MISSING", 1, 0, 0, "Track 1 : missing, filled with zeros")])
        self.assertEqual([p.kind for p in vrax.test(damaged, recover=True)], ["SKIPPED_BYTES", "MISSING"])
        with self.assertRaises(vrax.Error) as caught:
            vrax.unpack(header(), recover=True)
        self.assertEqual(caught.exception.name, "VRAX_NO_TRACK_HEADER")

    def test_any_bytes_like_input_and_nothing_else(self):
        disk = bytes(range(256)) * 12
        data = header() + stored_track(0, disk)
        for kind in (bytearray, memoryview, lambda d: memoryview(bytearray(d))[0:len(d)]):
            with self.subTest(kind=kind):
                self.assertEqual(vrax.unpack(kind(data)), disk)
                self.assertEqual(vrax.unpack(kind(data), recover=True), (disk, []))
                vrax.test(kind(data))
                self.assertEqual(vrax.Session().info(kind(data)).tracks[0].Ulength, len(disk))
        # bytes(n) would be n zero bytes, and a str has no one encoding.
        for wrong in (len(data), 10 ** 12, data.decode("latin-1")):
            for call in (vrax.unpack, vrax.test, vrax.info, vrax.fileid, vrax.banner,
                         lambda d: vrax.unpack(d, recover=True)):
                with self.subTest(wrong=type(wrong).__name__, call=call):
                    with self.assertRaises(TypeError):
                        call(wrong)
        for password in (b"pw", bytearray(b"pw"), memoryview(b"pw"), "pw"):
            with self.subTest(password=password):
                self.assertEqual(vrax.unpack(data, password), disk)
        with self.assertRaises(TypeError):
            vrax.unpack(data, 5)

    def test_an_exception_in_a_callback_is_raised_not_ignored(self):
        # ctypes would print it and read the callback's result as 0: the end of
        # the input, a write that succeeded.
        disk = [bytes([n]) * 3000 for n in range(1, 4)]
        damaged = header() + stored_track(0, disk[0]) + b"\xee" * 7 + stored_track(2, disk[2])

        class Stop(Exception):
            pass

        cases = [("_problem", lambda: vrax.unpack(damaged, recover=True)),
                 ("_problem", lambda: vrax.test(damaged, recover=True)),
                 ("_copy_struct", lambda: vrax.info(damaged))]
        for name, call in cases:
            with self.subTest(name=name):
                with mock.patch.object(vrax._session, name, side_effect=Stop):
                    with self.assertRaises(Stop):
                        call()
        self.assertEqual(vrax.unpack(damaged, recover=True)[0], disk[0] + bytes(3000) + disk[2])

    def test_ctrl_c_during_a_call_stops_it_and_raises_keyboard_interrupt(self):
        # The signal arrives while the library works; Python would run its
        # handler at the entry of the next callback, where ctypes printed
        # and dropped the KeyboardInterrupt and the call ran on to its end.
        child = textwrap.dedent("""
            import os, signal, sys, threading, time, vrax
            from archives import header, simple_track
            data = header() + simple_track(0, 7, 32000) * 160000
            call = {"unpack": lambda: vrax.unpack(data, recover=True),
                    "test": lambda: vrax.test(data, recover=True),
                    "info": lambda: vrax.info(data)}[sys.argv[1]]
            sent = []
            def interrupt():
                time.sleep(0.2)
                sent.append(time.monotonic())
                os.kill(os.getpid(), signal.SIGINT)
            threading.Thread(target=interrupt).start()
            start = time.monotonic()
            try:
                call()
                print("finished", time.monotonic() - start)
            except KeyboardInterrupt:
                print("interrupted", time.monotonic() - sent[0])
        """)
        for name in ("unpack", "test", "info"):
            with self.subTest(call=name):
                run = subprocess.run([sys.executable, "-c", child, name], capture_output=True, text=True,
                                     cwd=os.path.dirname(os.path.abspath(__file__)), timeout=120)
                self.assertEqual(run.stderr, "")
                outcome, seconds = run.stdout.split()
                self.assertEqual(outcome, "interrupted")
                self.assertLess(float(seconds), 0.5)

    def test_a_session_cannot_be_copied_or_pickled(self):
        # A copy shared the C handle: freed twice when both went.
        session = vrax.Session()
        for copier in (copy.copy, copy.deepcopy, pickle.dumps):
            with self.subTest(copier=copier.__name__):
                with self.assertRaises(TypeError):
                    copier(session)
        data = header() + stored_track(0, b"a" * 3000)
        self.assertEqual(session.unpack(data), b"a" * 3000)

    def test_session_as_context_manager_closes_it(self):
        data = header() + stored_track(0, b"a" * 3000)
        with vrax.Session() as session:
            self.assertEqual(session.unpack(data), b"a" * 3000)
        with self.assertRaises(ValueError):
            session.unpack(data)
        session.close()  # twice is fine

    def test_fileid_keeps_only_the_first_text(self):
        # Thousands of track 80 texts of 32000 bytes each from 25 bytes each:
        # every text was kept until the call ended.
        data = header() + stored_track(80, b"first\n") + simple_track(80, 65, 32000) * 4000
        tracemalloc.start()
        try:
            self.assertEqual(vrax.fileid(data), b"first\n")
            peak = tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
        self.assertLess(peak, len(data) * 3 + 1_000_000)

    def test_paths_and_binary_files_are_read(self):
        disk = bytes(range(256)) * 12
        data = header() + stored_track(0, disk)
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder, "game.dms")
            path.write_bytes(data)
            self.assertEqual(vrax.unpack(path), disk)
            with open(path, "rb") as f:
                self.assertEqual(vrax.unpack(f), disk)
            self.assertEqual(vrax.unpack(io.BytesIO(data), recover=True), (disk, []))
            self.assertEqual(vrax.info(path).tracks[0].Ulength, len(disk))
            with open(path, "r", encoding="latin-1") as f, self.assertRaises(TypeError):
                vrax.unpack(f)
            with self.assertRaises(TypeError):
                vrax.unpack(str(path))  # a str is neither bytes nor taken for a path
            with self.assertRaises(FileNotFoundError):
                vrax.unpack(pathlib.Path(folder, "missing.dms"))

    def test_help_shows_the_public_surface_only(self):
        text = pydoc.render_doc(vrax, renderer=pydoc.plaintext)
        self.assertNotIn("_copy_struct", text)
        self.assertNotIn("ctypes", text.split("FILE")[0].split("DESCRIPTION")[-1].split("PACKAGE CONTENTS")[-1])
        for name in vrax.__all__:
            self.assertIn(name, text)
        self.assertLess(len(text.splitlines()), 700)
        self.assertEqual(sorted(n for n in dir(vrax) if not n.startswith("_")),
                         sorted(n for n in vrax.__all__ if not n.startswith("_")))

    def test_version(self):
        self.assertRegex(vrax.__version__, r"^\d+\.\d+\.\d+$")


if __name__ == "__main__":
    unittest.main()
