"""python3 -m vrax (vrax-scan): scan, verify and convert whole collections of DMS archives."""

import argparse
import collections
import concurrent.futures
import csv
import gzip
import io
import itertools
import json
import os
import signal
import sys
import tempfile
import threading
import time
from collections import Counter, defaultdict
from typing import List, Optional

from . import _dat, _html, _scan

PROGRAM = "vrax-scan"
EPILOG = """exit status: 0 when every archive was clean (and matched), 2 when any was damaged
(or unknown or conflicting in verify) and none failed, 1 when any failed or the run did.

examples:
  python3 -m vrax scan disks/ > disks.jsonl
  python3 -m vrax scan --recover --csv -o disks.csv --html disks.html disks/ more.zip
  python3 -m vrax verify --dat "Commodore Amiga.dat" disks/
  python3 -m vrax convert disks/ --to images/ --recover --passwords words.txt
  python3 -m vrax report disks.jsonl -o disks.html
  parallel --sshlogin 4/host1,4/host2 python3 -m vrax scan --shard {}/8 /shared/disks ::: 1 2 3 4 5 6 7 8
"""

def _shard(text: str):
    try:
        k, n = (int(x) for x in text.split("/"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is no K/N") from None
    if not 1 <= k <= n:
        raise argparse.ArgumentTypeError(f"{text!r}: K runs from 1 to N")
    return k, n


def _jobs(text: str) -> int:
    try:
        n = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is no number") from None
    if n < 1:
        raise argparse.ArgumentTypeError("at least 1 job")
    return n


def _cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


class _Parser(argparse.ArgumentParser):
    """Usage faults end with status 1, as the vrax program's do: 2 says damage."""

    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(1, f"{self.prog}: error: {message}\n")


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(prog=PROGRAM, description=__doc__, epilog=EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)

    def common(p, outputs=True):
        p.add_argument("paths", nargs="+", metavar="PATH", help="archives, folders (searched recursively) or .zip files")
        p.add_argument("--jobs", "-j", type=_jobs, default=_cores(), metavar="N",
                       help="threads (default: the machine's cores, %(default)s)")
        p.add_argument("--shard", type=_shard, metavar="K/N", help="take only the K-th of N parts of the archives")
        p.add_argument("--recover", "-r", action="store_true", help="read past damage, as vrax -r does")
        p.add_argument("--password", "-p", action="append", default=[], help="a password to try (repeatable)")
        p.add_argument("--passwords", metavar="FILE", help="a file of passwords, one a line, tried in turn")
        p.add_argument("--quiet", "-q", action="store_true", help="no progress bar and no summary")
        if outputs:
            p.add_argument("--csv", action="store_true", help="CSV instead of JSON Lines")
            p.add_argument("--output", "-o", metavar="FILE", help="write the records here (default: standard output)")

    scan = commands.add_parser("scan", help="one record per archive: result, header, modes, image hashes")
    common(scan)
    scan.add_argument("--html", metavar="FILE", help="also write an HTML page of the scan")
    verify = commands.add_parser("verify", help="match each image against a Logiqx XML DAT")
    common(verify)
    verify.add_argument("--dat", required=True, metavar="FILE", help="the catalogue (Logiqx XML DAT)")
    convert = commands.add_parser("convert", help="unpack every archive into a folder")
    common(convert)
    convert.add_argument("--to", required=True, metavar="DIR", help="where the images go, by relative path")
    convert.add_argument("--adz", action="store_true", help="gzip-compressed images (.adz)")
    convert.add_argument("--force", action="store_true", help="replace images that already exist")
    report = commands.add_parser("report", help="an HTML page of a scan's JSON Lines")
    report.add_argument("scans", nargs="+", metavar="SCAN.jsonl", help="JSON Lines of scan (- for standard input)")
    report.add_argument("--output", "-o", metavar="FILE", help="the page (default: standard output)")
    return parser


class _Sink:
    """Text written whole to a file descriptor. Python's buffered streams can
    drop part of a large write that a signal interrupts; here each piece is
    written to its end with os.write, which goes on after a signal."""

    def __init__(self, path: Optional[str]):
        if path is None or path == "-":
            sys.stdout.flush()
            self.fd, self.owned = sys.stdout.fileno(), False
        else:
            self.fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
            self.owned = True

    def write(self, text: str):
        data = memoryview(text.encode("utf-8", "backslashreplace"))
        while data:
            data = data[os.write(self.fd, data):]

    def close(self):
        if self.owned:
            os.close(self.fd)


class _Writer:
    """Records as JSON Lines or CSV, as they come: kept until flush, which
    the scan calls whenever the next record is not ready yet (a write per
    record would make every thread wait for the interpreter lock once more)."""

    def __init__(self, sink: _Sink, fields: List[str], as_csv: bool):
        self.sink = sink
        self.fields = fields
        self.buffer = io.StringIO()
        self.csv = csv.DictWriter(self.buffer, fields, extrasaction="ignore", lineterminator="\n") if as_csv else None
        if self.csv:
            self.csv.writeheader()
            self.flush()

    def flush(self):
        if self.buffer.tell():
            self.sink.write(self.buffer.getvalue())
            self.buffer.seek(0)
            self.buffer.truncate()

    def write(self, record: dict):
        if self.csv:
            self.csv.writerow({k: _csv_value(record.get(k)) for k in self.fields})
        else:
            self.buffer.write(json.dumps({k: record.get(k) for k in self.fields}) + "\n")
        if self.buffer.tell() >= 1 << 16:
            self.flush()


def _csv_value(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, list):
        return " | ".join(map(str, value)) if value and isinstance(value[0], str) and " " in value[0] \
            else " ".join(map(str, value))
    return value


class _Progress:
    """A one-line bar on the standard error: count, rate, time left."""

    def __init__(self, total: int, enabled: bool):
        self.total, self.done, self.enabled = total, 0, enabled and total > 0
        self.start = self.shown = time.monotonic()

    def step(self):
        self.done += 1
        now = time.monotonic()
        if self.enabled and (now - self.shown >= 0.1 or self.done == self.total):
            self.shown = now
            rate = self.done / max(now - self.start, 1e-9)
            left = (self.total - self.done) / rate if rate else 0
            width = 30
            filled = width * self.done // self.total
            sys.stderr.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total} "
                             f"{rate:.1f}/s {int(left) // 60}:{int(left) % 60:02d} left ")
            sys.stderr.flush()

    def close(self):
        if self.enabled:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()


def _passwords(args) -> List[bytes]:
    words = [p.encode() for p in args.password]
    if args.passwords:
        with open(args.passwords, "rb") as f:
            words += [line.rstrip(b"\r\n") for line in f if line.rstrip(b"\r\n")]
    return words


def _output_name(source: _scan.Source, adz: bool) -> Optional[str]:
    """The image's path below the target folder, or None when a name would leave it."""
    relative = source.relative
    if source.member is not None:
        stem = relative[:-4] if relative.lower().endswith(".zip") else relative + ".d"
        relative = os.path.join(stem, *source.member.replace("\\", "/").split("/"))
    parts = [p for p in relative.replace(os.sep, "/").split("/") if p not in ("", ".")]
    if not parts or ".." in parts:
        return None
    name = parts[-1]
    base = name[:-4] if name.lower().endswith(".dms") else name
    parts[-1] = base + (".adz" if adz else ".adf")
    return os.path.join(*parts)


def _write_image(path: str, image: bytes, force: bool) -> str:
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    if not force:
        try:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0), 0o666)
        except FileExistsError:
            return "exists"
        with os.fdopen(fd, "wb") as f:
            f.write(image)
        return "written"
    # Replaced in one step; a link standing there is replaced, not followed.
    fd, temporary = tempfile.mkstemp(dir=os.path.dirname(path) or ".", prefix=".vrax-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(image)
        os.chmod(temporary, 0o666 & ~_umask())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
    return "written"


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def _work(args, passwords, dat, stop):
    """What one archive becomes: its record, with the command's own fields."""
    def one(source):
        if stop.is_set():
            return None
        rec = _scan.record(source, passwords, args.recover, keep_image=args.command == "convert", stop=stop)
        if stop.is_set():
            return None  # the call may have been cut short
        if dat is not None:
            name = source.member or os.path.basename(source.path)
            match, rom = dat.match(name, rec["image_size"], rec["image_sha1"], rec["image_crc32"])
            rec.update(match=match, dat_game=rom.game if rom else None, dat_rom=rom.name if rom else None)
        if args.command == "convert":
            image = rec.pop("_image", None)
            relative = _output_name(source, args.adz)
            if relative is None:
                rec.update(output=None, output_status="refused: the name leaves the target folder")
            else:
                path = os.path.join(args.to, relative)
                rec["output"] = path
                if image is None:
                    rec["output_status"] = "not written: " + rec["result"]
                else:
                    try:
                        data = gzip.compress(image, mtime=0) if args.adz else image
                        rec["output_status"] = _write_image(path, data, args.force)
                    except OSError as e:
                        rec["output_status"] = f"error: {e.strerror or e}"
        return rec
    return one


def _summary(records: List[dict], command: str, total: int, interrupted: bool) -> str:
    lines = []
    status = Counter(r["status"] for r in records)
    head = f"{PROGRAM}: {len(records)} archives: " + ", ".join(f"{status[s]} {s}" for s in ("clean", "damaged", "failed"))
    if interrupted:
        head += f" (interrupted: {total - len(records)} not read)"
    lines.append(head)
    lines.append("  by result: " + ", ".join(f"{k} {v}" for k, v in sorted(Counter(r["result"] for r in records).items())))
    modes = Counter(m for r in records for m in (r.get("modes") or []))
    if modes:
        lines.append("  by mode: " + ", ".join(f"{k} {v}" for k, v in sorted(modes.items())))
    by_image = defaultdict(list)
    for r in records:
        if r.get("image_sha1"):
            by_image[r["image_sha1"]].append(r["path"] + (f" : {r['member']}" if r.get("member") else ""))
    duplicates = {k: v for k, v in by_image.items() if len(v) > 1}
    lines.append(f"  duplicates: {len(duplicates)} images held by {sum(map(len, duplicates.values()))} archives")
    for sha1, names in sorted(duplicates.items())[:20]:
        lines.append(f"    {sha1}: " + ", ".join(names))
    if command == "verify":
        matches = Counter(r.get("match") for r in records)
        lines.append("  catalogue: " + ", ".join(f"{matches[m]} {m}" for m in ("matched", "unknown", "conflicting")))
    if command == "convert":
        outputs = Counter((r.get("output_status") or "").split(":")[0] for r in records)
        lines.append("  images: " + ", ".join(f"{v} {k}" for k, v in sorted(outputs.items())))
    return "\n".join(lines) + "\n"


def _exit_status(records: List[dict], command: str) -> int:
    if any(r["status"] == "failed" for r in records):
        return 1
    if command == "convert" and any(r.get("output_status") != "written" for r in records):
        return 1
    if any(r["status"] == "damaged" for r in records):
        return 2
    if command == "verify" and any(r.get("match") != "matched" for r in records):
        return 2
    return 0


def _run(args) -> int:
    dat = None
    if args.command == "verify":
        dat = _dat.load(args.dat)
    passwords = _passwords(args)
    sources = list(_scan.find(args.paths))
    if args.shard:
        k, n = args.shard
        sources = [s for s in sources if _scan.shard_of(s, n) == k - 1]
    fields = list(_scan.FIELDS)
    if args.command == "verify":
        fields += ["match", "dat_game", "dat_rom"]
    if args.command == "convert":
        fields += ["output", "output_status"]
    sink = _Sink(args.output)
    writer = _Writer(sink, fields, args.csv)
    progress = _Progress(len(sources), not args.quiet and sys.stderr.isatty())
    stop = threading.Event()
    records: List[dict] = []
    one = _work(args, passwords, dat, stop)
    executor = concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs, thread_name_prefix="vrax")
    # Ctrl-C sets `stop`: the calls in flight end at their next callback, no
    # new archive is started, and what was done is written out whole.
    previous = None
    if threading.current_thread() is threading.main_thread():
        previous = signal.signal(signal.SIGINT, lambda *_: stop.set())
    try:
        # In order, with a bounded number in flight.
        queue = iter(sources)
        pending = collections.deque(executor.submit(one, s) for s in itertools.islice(queue, args.jobs * 4))
        while pending and not stop.is_set():
            rec = pending.popleft().result()
            if rec is None:  # cut short by Ctrl-C
                break
            pending.extend(executor.submit(one, s) for s in itertools.islice(queue, 1))
            records.append(rec)
            writer.write(rec)
            if not (pending and pending[0].done()):
                writer.flush()
            progress.step()
        for future in pending:
            future.cancel()
        for future in pending:  # done before Ctrl-C
            rec = None if future.cancelled() else future.result()
            if rec is not None:
                records.append(rec)
                writer.write(rec)
    finally:
        executor.shutdown(wait=True, cancel_futures=True)
        writer.flush()
        if previous is not None:
            signal.signal(signal.SIGINT, previous)
        progress.close()
        sink.close()
    interrupted = stop.is_set()
    if getattr(args, "html", None):
        with open(args.html, "w", encoding="utf-8", errors="backslashreplace") as f:
            f.write(_html.page(records))
    if not args.quiet:
        sys.stderr.write(_summary(records, args.command, len(sources), interrupted))
    if interrupted:
        return 1
    return _exit_status(records, args.command)


def _report(args) -> int:
    records = []
    for name in args.scans:
        if name == "-":
            records += list(_html.records_of(sys.stdin))
        else:
            with open(name, encoding="utf-8") as f:
                records += list(_html.records_of(f))
    sink = _Sink(args.output)
    sink.write(_html.page(records))
    sink.close()
    return 0


def main(argv: Optional[List[str]] = None) -> int:
    """The command line of python3 -m vrax and vrax-scan; returns the exit status."""
    args = _parser().parse_args(argv)
    try:
        if args.command == "report":
            return _report(args)
        return _run(args)
    except _dat.DatError as e:
        sys.stderr.write(f"{PROGRAM}: {e}\n")
        return 1
    except OSError as e:
        sys.stderr.write(f"{PROGRAM}: {e.filename or ''}: {e.strerror or e}\n")
        return 1
    except (json.JSONDecodeError, UnicodeDecodeError) as e:
        sys.stderr.write(f"{PROGRAM}: not a scan's JSON Lines: {e}\n")
        return 1
    except KeyboardInterrupt:
        sys.stderr.write(f"{PROGRAM}: interrupted\n")
        return 1
