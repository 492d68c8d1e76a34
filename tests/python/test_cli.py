"""python3 -m vrax end to end: records, formats, verify, convert, shards, zips, the page, exit statuses."""
import csv
import gzip
import hashlib
import html.parser
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

from archives import disk, header, simple_track, stored_track

CORPUS = os.environ.get("VRAX_CORPUS_DIR", "")
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


def run(*args, cwd=None):
    """(exit status, stdout, stderr) of python3 -m vrax ARGS."""
    done = subprocess.run([sys.executable, "-m", "vrax", *args], capture_output=True, text=True, cwd=cwd,
                          timeout=300)
    return done.returncode, done.stdout, done.stderr


def records(text):
    return [json.loads(line) for line in text.splitlines()]


def small(seed, tracks=2):
    """A small clean archive and its image."""
    return disk(tracks=tracks, seed=seed, size=3000)


class Folder(unittest.TestCase):
    """A folder of archives: clean ones, a damaged one, junk, a zip."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.tmp.name, "disks")
        self.images = {}
        for name, seed in [("a.dms", 1), ("sub/b.dms", 2), ("sub/deeper/c", 3), ("dup.dms", 1)]:
            data, image = small(seed)
            self.write(name, data)
            self.images[name] = image
        damaged = bytearray(small(4)[0])
        damaged[-1] ^= 1
        self.write("sub/damaged.dms", bytes(damaged))
        self.write("notes.txt", b"not an archive, though long enough for an archive header " * 2)

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path


class Scan(Folder):
    def test_one_record_per_archive_recognised_by_its_magic(self):
        code, out, err = run("scan", "-q", "--jobs", "3", self.root)
        got = {os.path.relpath(r["path"], self.root): r for r in records(out)}
        self.assertEqual(sorted(got), ["a.dms", "dup.dms", "sub/b.dms", "sub/damaged.dms", "sub/deeper/c"])
        self.assertEqual(err, "")
        self.assertEqual(code, 2)  # one damaged, none failed
        for name, image in self.images.items():
            r = got[name]
            self.assertEqual((r["result"], r["status"]), ("VRAX_OK", "clean"))
            self.assertEqual(r["image_size"], len(image))
            self.assertEqual(r["image_sha1"], hashlib.sha1(image).hexdigest())
            self.assertEqual(r["image_md5"], hashlib.md5(image).hexdigest())
            self.assertEqual(r["image_crc32"], "%08x" % zlib.crc32(image))
            self.assertEqual((r["modes"], r["tracks"], r["track_map"]), (["NOCOMP"], 2, "00" + "-" * 78))
            self.assertEqual((r["creator_version"], r["encrypted"], r["banner"], r["fileid"]), (203, False, False, False))
        self.assertEqual((got["sub/damaged.dms"]["result"], got["sub/damaged.dms"]["status"]),
                         ("VRAX_TRACK_DATA_CRC", "damaged"))

    def test_track_fields_come_from_the_stored_headers(self):
        odd = bytearray(stored_track(2, b"x" * 10))
        odd[13] = 12  # a mode no decoder knows
        cases = [  # tracks stored, then (tracks, modes, start of track_map, banner, fileid)
            (stored_track(-1, b"hi") + stored_track(0, b"a" * 10) + stored_track(80, b"id"),
             (1, ["NOCOMP"], "0---", True, True)),
            (simple_track(1, 5, 100) + stored_track(1, b"b" * 10), (1, ["NOCOMP", "SIMPLE"], "-1--", False, False)),
            (stored_track(0, b"c" * 10) + bytes(odd), (2, ["MODE12", "NOCOMP"], "0-?-", False, False)),
            (stored_track(3, b"d" * 10) + b"XX" + stored_track(4, b"e" * 10), (1, ["NOCOMP"], "---0", False, False)),
        ]
        for i, (tracks, expected) in enumerate(cases):
            with self.subTest(case=i):
                code, out, _ = run("scan", "-q", self.write(f"tracks{i}.dms", header() + tracks))
                r = records(out)[0]
                self.assertEqual((r["tracks"], r["modes"], r["track_map"][:4], r["banner"], r["fileid"]), expected)
                self.assertEqual(r["track_map"][4:], "-" * 76)

    def test_summary_counts_results_modes_and_duplicates(self):
        code, out, err = run("scan", self.root)
        self.assertEqual(err.splitlines()[0], "vrax-scan: 5 archives: 4 clean, 1 damaged, 0 failed")
        self.assertIn("  by result: VRAX_OK 4, VRAX_TRACK_DATA_CRC 1", err)
        self.assertIn("  by mode: NOCOMP 5", err)
        self.assertIn("  duplicates: 1 images held by 2 archives", err)

    def test_recover_names_damaged_tracks_and_problems(self):
        first, last = b"\x01" * 3000, b"\x03" * 3000
        path = self.write("cut.dms", header() + stored_track(0, first) + b"\xee" * 9 + stored_track(2, last))
        code, out, _ = run("scan", "-q", "--recover", path)
        r = records(out)[0]
        self.assertEqual((r["result"], r["status"], r["damaged_tracks"]), ("VRAX_RECOVERED", "damaged", [1]))
        self.assertEqual(r["problems"], ["Skipped 9 bytes at offset 3076", "Track 1 : missing, filled with zeros"])
        self.assertEqual(r["track_map"], "0-0" + "-" * 77)
        self.assertEqual(r["image_sha1"], hashlib.sha1(first + bytes(3000) + last).hexdigest())
        self.assertEqual(code, 2)

    def test_csv_and_json_lines_parse_back_alike(self):
        _, out, _ = run("scan", "-q", self.root)
        with tempfile.NamedTemporaryFile("r", suffix=".csv") as f:
            _, none, _ = run("scan", "-q", "--csv", "-o", f.name, self.root)
            self.assertEqual(none, "")
            rows = list(csv.DictReader(io.StringIO(f.read())))
        jsonl = records(out)
        self.assertEqual(len(rows), len(jsonl))
        for row, r in zip(rows, jsonl):
            self.assertEqual(list(row), list(r))
            self.assertEqual(row["path"], r["path"])
            self.assertEqual(row["image_sha1"], r["image_sha1"] or "")
            self.assertEqual(row["modes"], " ".join(r["modes"]))
            self.assertEqual(int(row["size"]), r["size"])

    def test_usage_faults_end_with_status_1(self):
        for args in ([], ["scan"], ["scan", "--jobs", "0", "x"], ["scan", "--shard", "3/2", "x"], ["verify", "x"]):
            with self.subTest(args=args):
                code, out, err = run(*args)
                self.assertEqual((code, out), (1, ""))
                self.assertIn("vrax-scan", err)

    def test_bad_input_gets_a_record(self):
        empty = self.write("empty.dms", b"")
        junk = self.write("junk.dms", b"DMS!" + b"\0" * 10)
        truncated = self.write("broken.zip", zipfile_bytes({"x.dms": small(6)[0]})[:60])
        missing = os.path.join(self.root, "missing.dms")
        fifo = os.path.join(self.root, "pipe.dms")
        os.mkfifo(fifo)  # opening it to read would wait for a writer for ever
        code, out, _ = run("scan", "-q", empty, junk, truncated, missing, os.path.join(self.root, "notes.txt"), fifo)
        got = [(os.path.basename(r["path"]), r["result"], r["status"]) for r in records(out)]
        self.assertEqual(got, [("empty.dms", "VRAX_SHORT_READ", "damaged"), ("junk.dms", "VRAX_SHORT_READ", "damaged"),
                               ("broken.zip", "BAD_ZIP", "failed"), ("missing.dms", "UNREADABLE", "failed"),
                               ("notes.txt", "VRAX_NOT_DMS", "failed"), ("pipe.dms", "UNREADABLE", "failed")])
        self.assertEqual(records(out)[3]["result_text"], "No such file or directory")
        self.assertEqual(records(out)[5]["result_text"], "not a regular file")
        self.assertEqual(code, 1)
        # In a folder, what is no regular file is passed over.
        code, out, _ = run("scan", "-q", self.root)
        self.assertNotIn(fifo, [r["path"] for r in records(out)])

    def test_members_of_zip_files(self):
        first, image = small(7)
        self.write("pack.zip", zipfile_bytes({"disks/one.dms": first, "readme.txt": b"hello",
                                              "two.bin": small(8)[0]}))
        code, out, _ = run("scan", "-q", os.path.join(self.root, "pack.zip"))
        got = records(out)
        self.assertEqual([r["member"] for r in got], ["disks/one.dms", "two.bin"])
        self.assertEqual(got[0]["image_sha1"], hashlib.sha1(image).hexdigest())
        self.assertEqual(code, 0)

    def test_shards_cover_the_folder_exactly_once(self):
        for n in range(20):
            self.write(f"many/{n:02}.dms", small(10 + n, tracks=1)[0])
        _, out, _ = run("scan", "-q", self.root)
        every = sorted(r["path"] for r in records(out))
        parts = []
        for k in (1, 2, 3):
            _, out, _ = run("scan", "-q", "--shard", f"{k}/3", self.root)
            parts.append([r["path"] for r in records(out)])
        self.assertEqual(sorted(p for part in parts for p in part), every)
        self.assertTrue(all(parts))
        # The same parts wherever the collection is mounted.
        moved = os.path.join(self.tmp.name, "elsewhere")
        os.rename(self.root, moved)
        _, out, _ = run("scan", "-q", "--shard", "2/3", moved)
        self.assertEqual([os.path.relpath(r["path"], moved) for r in records(out)],
                         [os.path.relpath(p, self.root) for p in parts[1]])

    def test_html_page_parses_with_a_row_and_a_track_map_each(self):
        page = os.path.join(self.tmp.name, "scan.html")
        _, out, _ = run("scan", "-q", "--recover", "--html", page, self.root)
        with open(page, encoding="utf-8") as f:
            text = f.read()
        parser = PageParser()
        parser.feed(text)
        parser.close()
        self.assertEqual(parser.rows, 5)
        self.assertEqual(parser.cells, 5 * 80)
        self.assertEqual(parser.damaged, 1)
        self.assertFalse(parser.external)
        # report makes the same page from the JSON Lines.
        with tempfile.NamedTemporaryFile("w", suffix=".jsonl") as f:
            f.write(out)
            f.flush()
            code, again, _ = run("report", f.name)
        self.assertEqual((code, again), (0, text))

    @unittest.skipUnless(CHROMIUM, "no chromium")
    def test_html_page_sorts_in_a_browser(self):
        self.write("big.dms", small(20, tracks=5)[0])
        page = os.path.join(self.tmp.name, "scan.html")
        run("scan", "-q", "--html", page, self.root)
        for sort, expected in [("size", [6096] * 5 + [15156]), ("-size", [15156] + [6096] * 5)]:
            with self.subTest(sort=sort):
                dom = subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--dump-dom",
                                      "--virtual-time-budget=2000", f"file://{page}#sort={sort}"],
                                     capture_output=True, text=True, timeout=120).stdout
                parser = PageParser()
                parser.feed(dom)
                self.assertEqual(parser.sizes, expected)
                self.assertIn('aria-sort="%s"' % ("ascending" if sort == "size" else "descending"), dom)

    def test_ctrl_c_writes_what_was_done(self):
        slow = header() + simple_track(0, 7, 32000) * 40000
        for n in range(40):
            self.write(f"slow/{n:02}.dms", slow)
        process = subprocess.Popen([sys.executable, "-m", "vrax", "scan", "--recover", "--jobs", "2",
                                    os.path.join(self.root, "slow")], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        first = process.stdout.readline()  # one archive done: the run is under way
        process.send_signal(signal.SIGINT)
        start = time.monotonic()
        out, err = process.communicate(timeout=60)
        self.assertLess(time.monotonic() - start, 5)
        self.assertEqual(process.returncode, 1)
        done = records(first + out)
        self.assertLess(len(done), 40)
        self.assertTrue(all(r["result"] == "VRAX_RECOVERED" for r in done))
        self.assertRegex(err, r"vrax-scan: \d+ archives: 0 clean, \d+ damaged, 0 failed \(interrupted: \d+ not read\)")
        self.assertNotIn("Traceback", err)


class PageParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows = self.cells = self.damaged = 0
        self.sizes = []
        self.in_body = False
        self.external = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "tbody":
            self.in_body = True
        elif tag == "tr" and self.in_body:
            self.rows += 1
        elif tag == "td" and self.in_body and attrs.get("class") == "num" and len(self.sizes) < self.rows:
            self.sizes.append(int(attrs["data-key"]))
        elif tag == "i" and self.in_body:
            self.cells += 1
            self.damaged += attrs.get("class") == "bad"
        if attrs.get("src") or (tag == "link" and attrs.get("href")):
            self.external = True


def zipfile_bytes(members):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members.items():
            z.writestr(name, data)
    return buffer.getvalue()


class Verify(Folder):
    def dat(self, text):
        path = os.path.join(self.tmp.name, "catalogue.dat")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def test_matched_unknown_and_conflicting(self):
        a, b = self.images["a.dms"], self.images["sub/b.dms"]
        dat = self.dat(f"""<?xml version="1.0"?>
<!DOCTYPE datafile PUBLIC "-//Logiqx//DTD ROM Management Datafile//EN" "http://www.logiqx.com/Dats/datafile.dtd">
<datafile>
  <header><name>Test</name></header>
  <game name="Game A (Disk 1)"><rom name="Game A (Disk 1).adf" size="{len(a)}" crc="{zlib.crc32(a):08x}"
    sha1="{hashlib.sha1(a).hexdigest()}"/></game>
  <game name="B"><rom name="b.adf" size="{len(b)}" crc="{zlib.crc32(b):08X}"/></game>
  <game name="C"><rom name="c.adf" size="{len(b)}" crc="00000000" sha1="{'0' * 40}"/></game>
</datafile>
""")
        code, out, err = run("verify", "-q", "--dat", dat, self.root)
        got = {os.path.relpath(r["path"], self.root): (r["match"], r["dat_game"], r["dat_rom"]) for r in records(out)}
        self.assertEqual(got, {"a.dms": ("matched", "Game A (Disk 1)", "Game A (Disk 1).adf"),
                               "dup.dms": ("matched", "Game A (Disk 1)", "Game A (Disk 1).adf"),
                               "sub/b.dms": ("matched", "B", "b.adf"),  # by CRC-32: no SHA-1 in the DAT
                               "sub/deeper/c": ("conflicting", "C", "c.adf"),
                               "sub/damaged.dms": ("unknown", None, None)})
        self.assertEqual(code, 2)
        code, _, err = run("verify", "--dat", dat, os.path.join(self.root, "a.dms"))
        self.assertEqual(code, 0)
        self.assertIn("  catalogue: 1 matched, 0 unknown, 0 conflicting", err)

    def test_a_dat_that_cannot_be_used_is_named_with_its_line(self):
        for text, message in [("<datafile>\n<game name='x'>\n</datafile>\n", "catalogue.dat:3: not XML: mismatched tag"),
                              ("<datafile>\n<game name='x'>\n<rom name='x.adf' crc='1'/></game></datafile>",
                               "catalogue.dat:3: <rom> lacks size"),
                              ("<datafile><game name='x'>\n\n<rom name='x.adf' size='5'/></game></datafile>",
                               "catalogue.dat:3: <rom> has neither crc nor sha1"),
                              ("plain text", "catalogue.dat:1: not XML: syntax error")]:
            with self.subTest(message=message):
                dat = self.dat(text)
                code, out, err = run("verify", "--dat", dat, self.root)
                self.assertEqual((code, out, err), (1, "", f"vrax-scan: {dat.rsplit('catalogue.dat')[0]}{message}\n"))


class Convert(Folder):
    def test_images_by_relative_path_and_nothing_overwritten(self):
        target = os.path.join(self.tmp.name, "images")
        os.makedirs(os.path.join(target, "sub"))
        standing = os.path.join(target, "sub", "b.adf")
        with open(standing, "wb") as f:
            f.write(b"mine")
        code, out, err = run("convert", "-q", self.root, "--to", target)
        got = {os.path.relpath(r["output"], target): r["output_status"] for r in records(out)}
        self.assertEqual(got, {"a.adf": "written", "dup.adf": "written", "sub/b.adf": "exists",
                               "sub/deeper/c.adf": "written", "sub/damaged.adf": "not written: VRAX_TRACK_DATA_CRC"})
        with open(standing, "rb") as f:
            self.assertEqual(f.read(), b"mine")
        with open(os.path.join(target, "sub", "deeper", "c.adf"), "rb") as f:
            self.assertEqual(f.read(), self.images["sub/deeper/c"])
        self.assertEqual(code, 1)
        code, out, _ = run("convert", "-q", "--force", "--recover", "--adz", self.root, "--to", target)
        self.assertEqual({r["output_status"] for r in records(out)}, {"written"})
        with gzip.open(os.path.join(target, "sub", "b.adz")) as f:
            self.assertEqual(f.read(), self.images["sub/b.dms"])
        self.assertEqual(code, 2)  # the damaged one was recovered

    def test_passwords_tried_in_turn_and_zip_members_kept_inside_the_target(self):
        target = os.path.join(self.tmp.name, "images")
        words = os.path.join(self.tmp.name, "words.txt")
        with open(words, "w") as f:
            f.write("one\ntwo\n")
        self.write("pack.zip", zipfile_bytes({"../../escape.dms": small(9)[0], "in/side.dms": small(9)[0]}))
        code, out, _ = run("convert", "-q", "--passwords", words, os.path.join(self.root, "pack.zip"), "--to", target)
        got = [(r["member"], r["output_status"]) for r in records(out)]
        self.assertEqual(got, [("../../escape.dms", "refused: the name leaves the target folder"),
                               ("in/side.dms", "written")])
        self.assertTrue(os.path.exists(os.path.join(target, "pack", "in", "side.adf")))
        self.assertEqual(code, 1)


@unittest.skipUnless(os.path.exists(os.path.join(CORPUS, "manifest.tsv")), "no sample corpus")
class Corpus(unittest.TestCase):
    def test_every_unpack_row_gives_its_result_and_image(self):
        rows = {}
        with open(os.path.join(CORPUS, "manifest.tsv"), encoding="utf-8") as f:
            next(f)
            for line in f:
                archive, command, result, sha256 = line.rstrip("\n").split("\t")[:4]
                words = command.split()
                if words[-1] == "u":
                    password = words[words.index("-p") + 1] if "-p" in words else None
                    rows.setdefault(password, []).append((archive, int(result), sha256))
        for password, group in rows.items():
            with self.subTest(password=password), tempfile.TemporaryDirectory() as target:
                names = [os.path.join(CORPUS, a) for a, _, _ in group]
                options = ["--password", password] if password else []
                _, out, _ = run("convert", "-q", *options, *names, "--to", target)
                for (archive, result, sha256), r in zip(group, records(out)):
                    self.assertEqual(r["path"], os.path.join(CORPUS, archive))
                    import vrax
                    self.assertEqual(r["result"], vrax.Error(result).name, archive)
                    if result == 0:
                        with open(r["output"], "rb") as f:
                            image = f.read()
                        self.assertEqual(hashlib.sha256(image).hexdigest(), sha256, archive)
                        self.assertEqual(r["image_sha1"], hashlib.sha1(image).hexdigest(), archive)
        # Passwords are tried in turn until one fits.
        encrypted = sorted({os.path.join(CORPUS, a) for a, result, _ in rows.get("secret", []) if result == 0})
        _, out, _ = run("scan", "-q", "--password", "wrong", "--password", "secret", *encrypted)
        self.assertEqual([(r["result"], r["encrypted"]) for r in records(out)], [("VRAX_OK", True)] * len(encrypted))


if __name__ == "__main__":
    unittest.main()
