"""Finding the archives of a collection and making one record of each."""

import ctypes
import datetime
import errno
import functools
import hashlib
import os
import stat
import struct
import zipfile
import zlib
from dataclasses import dataclass
from typing import Iterator, List, Optional

from . import _library as _c
from ._library import held as _held, lib as _lib
from ._session import Session, _options, _problem

MAGIC = b"DMS!"
ARCHIVE_HEADER_SIZE = 56
TRACK_HEADER_SIZE = 20
ZIP_MAGIC = b"PK\x03\x04"
MODE_NAMES = ["NOCOMP", "SIMPLE", "QUICK", "MEDIUM", "DEEP", "HEAVY1", "HEAVY2"]
# Larger inputs are no archive this tool reads whole into memory.
MAX_ARCHIVE_SIZE = 64 * 1024 * 1024
# An image is never larger than this (readdisk's limit too); a crafted
# archive that repeats tracks would make one without bound.
MAX_IMAGE_SIZE = 256 * 1024 * 1024
# What makes a record damaged rather than failed, and the client's own results.
ENCRYPTED, BAD_PASSWORD = 16, 17
# Results that say an archive is damaged, rather than unusable as it is.
DAMAGE = {"VRAX_RECOVERED", "VRAX_SHORT_READ", "VRAX_HEADER_CRC", "VRAX_TRACK_TOO_BIG", "VRAX_TRACK_HEADER_CRC",
          "VRAX_TRACK_DATA_CRC", "VRAX_CHECKSUM", "VRAX_UNPACK_ERROR", "VRAX_UNKNOWN_MODE"}
UNREADABLE = "UNREADABLE"
BAD_ZIP = "BAD_ZIP"
TOO_LARGE = "TOO_LARGE"

FIELDS = ["path", "member", "size", "result", "result_text", "status", "creator_version", "creation_date",
          "info_flags", "disk_type", "header_mode", "lowest_track", "highest_track", "tracks", "modes",
          "track_map", "encrypted", "banner", "fileid", "image_size", "image_crc32", "image_md5", "image_sha1",
          "damaged_tracks", "problems"]


@dataclass
class Source:
    """One archive to read: a file, or a member of a zip file. `relative` is
    its path below the folder it was found in, for output names and shards."""
    path: str
    relative: str
    member: Optional[str] = None
    named: bool = False  # given by name on the command line: a record even when it is no archive

    def read(self) -> bytes:
        if self.member is None:
            data = _read_file(self.path)
        else:
            with _open_regular(self.path) as raw, zipfile.ZipFile(raw) as z:
                if z.getinfo(self.member).file_size > MAX_ARCHIVE_SIZE:
                    raise _TooLarge()
                with z.open(self.member) as f:
                    data = f.read(MAX_ARCHIVE_SIZE + 1)
        if len(data) > MAX_ARCHIVE_SIZE:
            raise _TooLarge()
        return data


class _TooLarge(Exception):
    pass


def _open_regular(path: str):
    """A regular file opened for reading; anything else (a FIFO, a device,
    which could block or never end) is refused with OSError."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise OSError(errno.EINVAL, "not a regular file", path)
        return os.fdopen(fd, "rb")
    except BaseException:
        os.close(fd)
        raise


class _Statx(ctypes.Structure):
    """struct statx as far as the type and the size (the same on every architecture)."""
    _fields_ = [("mask", ctypes.c_uint32), ("blksize", ctypes.c_uint32), ("attributes", ctypes.c_uint64),
                ("nlink", ctypes.c_uint32), ("uid", ctypes.c_uint32), ("gid", ctypes.c_uint32),
                ("mode", ctypes.c_uint16), ("spare", ctypes.c_uint16), ("ino", ctypes.c_uint64),
                ("size", ctypes.c_uint64), ("rest", ctypes.c_uint8 * 208)]


def _held_libc():
    """statx and close of the C library, called without giving the
    interpreter lock up (they take microseconds on an open file); None where
    there is no statx (os.fstat and os.close are used then)."""
    try:
        libc = ctypes.PyDLL(None, use_errno=True)
        statx, close = libc.statx, libc.close
    except (OSError, AttributeError):
        return None
    statx.restype = ctypes.c_int
    statx.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_uint, ctypes.POINTER(_Statx)]
    close.restype = ctypes.c_int
    close.argtypes = [ctypes.c_int]
    return statx, close


_LIBC = _held_libc()
_AT_EMPTY_PATH, _STATX_TYPE, _STATX_SIZE = 0x1000, 0x0001, 0x0200


def _fstat(fd: int):
    """(st_mode, st_size) of an open file."""
    if _LIBC is not None:
        result = _Statx()
        wanted = _STATX_TYPE | _STATX_SIZE
        if _LIBC[0](fd, b"", _AT_EMPTY_PATH, wanted, ctypes.byref(result)) == 0 and result.mask & wanted == wanted:
            return result.mode, result.size
    status = os.fstat(fd)  # no statx (an old kernel, a sandbox that refuses it): its error, if any
    return status.st_mode, status.st_size


def _close(fd: int) -> None:
    if _LIBC is not None:
        _LIBC[1](fd)
    else:
        os.close(fd)


def _read_file(path: str) -> bytes:
    """A regular file's bytes, in as few system calls as it takes: each call
    gives the interpreter lock up and takes it back, and with several threads
    taking it back means waiting for the others (a buffered file object makes
    some ten such calls for one file, os.read of the size it has one; the
    status and the close keep the lock)."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    try:
        mode, size = _fstat(fd)
        if not stat.S_ISREG(mode):
            raise OSError(errno.EINVAL, "not a regular file", path)
        if size > MAX_ARCHIVE_SIZE:
            raise _TooLarge()
        # One byte more than the size it has: all of it and the end in one
        # read; a file that changed size meanwhile is read on to its end.
        data = os.read(fd, size + 1)
        if len(data) != size:
            pieces = [data]
            while data and sum(map(len, pieces)) <= MAX_ARCHIVE_SIZE:
                data = os.read(fd, 1 << 20)
                pieces.append(data)
            data = b"".join(pieces)
        return data
    finally:
        _close(fd)


def _looks_like(path: str) -> bytes:
    """The first bytes of a regular file; b"" for anything else."""
    try:
        with _open_regular(path) as f:
            return f.read(4)
    except OSError:
        return b""


def _zip_members(source: Source) -> List[Source]:
    with _open_regular(source.path) as raw, zipfile.ZipFile(raw) as z:
        members = []
        for info in z.infolist():
            if info.is_dir():
                continue
            if info.filename.lower().endswith(".dms"):
                members.append(info.filename)
                continue
            try:
                with z.open(info) as f:
                    if f.read(4) == MAGIC:
                        members.append(info.filename)
            except Exception:
                members.append(info.filename)  # an unreadable member gets its record
        return [Source(source.path, source.relative, m) for m in members]


def find(paths: List[str]) -> Iterator[Source]:
    """Every archive under the paths, in a stable order: DMS files by their
    magic (or named .dms), zip files' members, and every path given by name.
    An entry that cannot be read yields a Source whose read fails."""
    for given in paths:
        if os.path.isdir(given):
            errors = []
            for folder, dirs, files in os.walk(given, onerror=errors.append):
                dirs.sort()
                for name in sorted(files):
                    path = os.path.join(folder, name)
                    relative = os.path.relpath(path, given)
                    try:
                        if not stat.S_ISREG(os.stat(path).st_mode):
                            continue  # FIFOs, devices, sockets, dangling links are no archives
                    except OSError:
                        continue
                    head = _looks_like(path)
                    if head == MAGIC or name.lower().endswith(".dms"):
                        yield Source(path, relative)
                    elif head == ZIP_MAGIC or name.lower().endswith(".zip"):
                        yield from _zip_sources(Source(path, relative))
                    elif not head and not os.access(path, os.R_OK):
                        yield Source(path, relative)
                for error in errors:
                    yield Source(error.filename or folder, os.path.relpath(error.filename or folder, given))
                errors.clear()
        else:
            source = Source(given, os.path.basename(given), named=True)
            if _looks_like(given) == ZIP_MAGIC or given.lower().endswith(".zip"):
                yield from _zip_sources(source)
            else:
                yield source


def _zip_sources(source: Source) -> Iterator[Source]:
    try:
        members = _zip_members(source)
    except (OSError, zipfile.BadZipFile, EOFError, ValueError, NotImplementedError):
        yield Source(source.path, source.relative, member="", named=True)  # its read fails: a record
        return
    yield from members


def shard_of(source: Source, count: int) -> int:
    """Which of `count` shards (0-based) a source belongs to: from its
    relative path only, so machines that mount a collection elsewhere agree;
    a zip's members go together."""
    digest = hashlib.sha1(source.relative.replace(os.sep, "/").encode("utf-8", "surrogateescape")).digest()
    return int.from_bytes(digest[:8], "big") % count


def _iso_date(seconds: int) -> str:
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


# "TR", track_number, Plength, Ulength, Cmode of a stored track header.
_TRACK_FIELDS = struct.Struct(">2sh2xH2xHxB")


def _stored_tracks(data: bytes):
    """(number, Cmode, Ulength) of each track header as stored, from the
    first on until a block that does not begin "TR" or the end of the data
    (the CRCs are the library's business). The headers are read here rather
    than through the library's callbacks: a callback takes the interpreter
    lock, and making one takes libffi's, so threads would queue for them."""
    tracks = []
    at = ARCHIVE_HEADER_SIZE
    end = len(data) - TRACK_HEADER_SIZE
    unpack = _TRACK_FIELDS.unpack_from
    while at <= end:
        tag, number, plength, ulength, mode = unpack(data, at)
        if tag != b"TR":
            break
        tracks.append((number, mode, ulength))
        at += TRACK_HEADER_SIZE + plength
    return tracks


def _track_fields(tracks) -> dict:
    """The record's fields that come from the track headers, in one pass:
    the first copy of a disk track (0 to 79) is the one mapped."""
    cells = ["-"] * 80
    seen = [False] * 80
    count = 0
    modes = set()
    fileid = False
    for number, mode, _ in tracks:
        if 0 <= number <= 79:
            modes.add(mode)
            if not seen[number]:
                seen[number] = True
                count += 1
                cells[number] = str(mode) if mode <= 9 else "?"
        elif number == 80:
            fileid = True
    return {"tracks": count, "modes": sorted(_mode_name(m) for m in modes), "track_map": "".join(cells),
            "banner": bool(tracks) and tracks[0][0] == -1, "fileid": fileid}


def _unpack(session: Session, data: bytes, password, flags: int, use):
    """vrax_unpack, all in the library: the result code and what `use` makes
    of the image (a memoryview of the library's memory, valid during `use`)."""
    image = ctypes.c_void_p()
    size = ctypes.c_size_t()
    options = _options(password, flags)
    with session._lock:
        code = _lib.vrax_unpack(session._session(), data, len(data), ctypes.byref(options), ctypes.byref(image),
                                ctypes.byref(size))
    try:
        if not image.value:
            return code, use(memoryview(b""))
        with memoryview((ctypes.c_ubyte * size.value).from_address(image.value)) as view:
            return code, use(view)
    finally:
        _held.vrax_free(image)


@dataclass
class _Header:
    info_flags: int
    creation_date: int
    lowest_track: int
    highest_track: int
    creator_version: int
    disk_type: int
    compression_mode: int


def _header(data: bytes) -> Optional[_Header]:
    """The archive header's fields as stored, when the data begins with one
    (whether its CRC holds is the library's business)."""
    if len(data) < ARCHIVE_HEADER_SIZE or data[:4] != MAGIC:
        return None
    flags, date, lowest, highest = struct.unpack_from(">HIHH", data, 10)
    version, = struct.unpack_from(">H", data, 46)
    disk_type, mode = struct.unpack_from(">HH", data, 50)
    return _Header(flags, date, lowest, highest, version, disk_type, mode)


def _damage(session: Session, data: bytes, password):
    """The recovery walk's problems and damaged tracks."""
    found = {"problems": [], "damaged": [], "tracks": []}

    def track(_, t):
        c = t.contents
        found["tracks"].append((c.track_number, c.Cmode, c.Ulength))

    def problem(_, p):
        found["problems"].append(_problem(p.contents).text)

    def recovered(_, r):
        c = r.contents
        found["damaged"] = [c.damaged[i] for i in range(c.damaged_count)]

    # ACTION_UNPACK without write_image: the image is made and dropped, and
    # the walk reports its outcome through `recovered`.
    session._process(data, _c.ACTION_UNPACK, password, _c.RECOVER, problem=(_c.PROBLEM, problem),
                     recovered=(_c.RECOVERED, recovered), track=(_c.TRACK, track))
    return found


@functools.lru_cache(maxsize=None)
def _name(code: int) -> str:
    return _held.vrax_result_name(code).decode()


@functools.lru_cache(maxsize=None)
def _text(code: int) -> str:
    return _held.vrax_result_text(code).decode()


def record(source: Source, passwords=(), recover: bool = False, keep_image: bool = False, stop=None) -> dict:
    """The record of one archive (see FIELDS); with keep_image, the image
    under the key "_image" too."""
    rec = {k: None for k in FIELDS}
    rec["path"] = source.path
    rec["member"] = source.member
    try:
        data = source.read()
    except _TooLarge:
        return _failed(rec, TOO_LARGE, f"larger than {MAX_ARCHIVE_SIZE} bytes, no archive")
    except (OSError, zipfile.BadZipFile, EOFError, ValueError, NotImplementedError, KeyError) as e:
        kind = BAD_ZIP if source.member is not None else UNREADABLE
        return _failed(rec, kind, getattr(e, "strerror", None) or str(e) or type(e).__name__)
    rec["size"] = len(data)
    tracks = _stored_tracks(data)
    image_bound = sum(u for n, _, u in tracks if 0 <= n <= 79 and u > 2048)
    if not recover and image_bound > MAX_IMAGE_SIZE:
        return _failed(rec, TOO_LARGE, f"its image would pass {MAX_IMAGE_SIZE} bytes")
    flags = _c.RECOVER if recover else 0
    # Each password in turn while the archive says it is encrypted and the
    # password does not fit; a fresh session for each archive, so that a
    # record never depends on the archives read before it.
    header = _header(data)
    for password in list(passwords) or [None]:
        with Session() as session:
            session._stop = stop
            code, image = _unpack(session, data, password, flags, lambda view: _digest(view, keep_image))
            if recover and code != _c.RESULT_OK:
                found = _damage(session, data, password)
                tracks = found["tracks"]  # every valid track header the walk found
        if code not in (ENCRYPTED, BAD_PASSWORD):
            break
    rec["result"] = _name(code)
    rec["result_text"] = _text(code)
    rec["status"] = "clean" if code == _c.RESULT_OK else "damaged" if rec["result"] in DAMAGE else "failed"
    if header is not None:
        rec.update(creator_version=header.creator_version, creation_date=_iso_date(header.creation_date),
                   info_flags=header.info_flags, disk_type=header.disk_type,
                   header_mode=_mode_name(header.compression_mode), lowest_track=header.lowest_track,
                   highest_track=header.highest_track, encrypted=bool(header.info_flags & 0x0002))
    rec.update(_track_fields(tracks))
    if code in (_c.RESULT_OK, _c.RESULT_RECOVERED):
        rec.update(image)
    if recover:
        rec["damaged_tracks"] = found["damaged"] if code != _c.RESULT_OK else []
        rec["problems"] = found["problems"] if code != _c.RESULT_OK else []
    return rec


def _digest(view: memoryview, keep: bool) -> dict:
    """The image's size and hashes (the hashes run without the interpreter lock)."""
    digest = {"image_size": len(view), "image_crc32": "%08x" % zlib.crc32(view),
              "image_md5": hashlib.md5(view).hexdigest(), "image_sha1": hashlib.sha1(view).hexdigest()}
    if keep:
        digest["_image"] = bytes(view)
    return digest


def _mode_name(mode: int) -> str:
    return MODE_NAMES[mode] if 0 <= mode < len(MODE_NAMES) else f"MODE{mode}"


def _failed(rec: dict, result: str, text: str) -> dict:
    rec.update(result=result, result_text=text, status="failed")
    return rec
