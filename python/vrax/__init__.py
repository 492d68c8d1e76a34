"""Reads DMS archives, the track-by-track compressed images of Amiga floppy disks.

    import vrax
    image = vrax.unpack(open("game.dms", "rb").read())      # the .adf bytes
    vrax.test(data, password="secret")                      # raises vrax.Error
    info = vrax.info(data)                                  # header and track headers
    image, problems = vrax.unpack(data, recover=True)       # past damage, tracks by number

A Session carries the decoders' state from one archive to the next, as one
run of the vrax program over several archives does; the module-level calls
use a fresh session each time. This is a binding of libvrax through ctypes.
"""

import ctypes
import os
import threading
from dataclasses import dataclass, field
from typing import List, Optional, Union

__all__ = ["Error", "Session", "ArchiveHeader", "TrackHeader", "Info", "Problem", "RECOVERED",
           "unpack", "test", "info", "fileid", "banner", "__version__"]


def _load():
    here = os.path.dirname(os.path.abspath(__file__))
    candidates = [os.environ.get("VRAX_LIBRARY"), os.path.join(here, "libvrax.so.2")]
    try:
        from . import _location  # written by cmake --install
        candidates.append(_location.LIBRARY)
    except ImportError:
        pass
    for path in candidates:
        if path and os.path.exists(path):
            return ctypes.CDLL(path)
    return ctypes.CDLL("libvrax.so.2")  # through the loader's own search


_lib = _load()

_ACTION_HEADER, _ACTION_TEST, _ACTION_UNPACK, _ACTION_FILEID, _ACTION_BANNER = 1, 2, 3, 4, 5
_RECOVER = 0x0001
RECOVERED = 21  # the result of an archive that needed recovery
_PROBLEM_NAMES = ["", "HEADER_CRC", "SKIPPED_BYTES", "DATA_CRC", "OTHER_DATA_CRC", "CUT_SHORT", "UNPACK_ERROR",
                  "UNKNOWN_MODE", "CHECKSUM", "WRONG_LENGTH", "DUPLICATE", "MISSING", "OUT_OF_ORDER"]
_NO_TRACK = -32768


class _Options(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_size_t), ("password", ctypes.c_char_p), ("flags", ctypes.c_uint)]


class _ArchiveHeader(ctypes.Structure):
    _fields_ = [("info_flags", ctypes.c_uint16), ("creation_date", ctypes.c_uint32),
                ("lowest_track", ctypes.c_uint16), ("highest_track", ctypes.c_uint16),
                ("packed_size", ctypes.c_uint32), ("unpacked_size", ctypes.c_uint32),
                ("creator_version", ctypes.c_uint16), ("disk_type", ctypes.c_uint16),
                ("compression_mode", ctypes.c_uint16), ("header_crc", ctypes.c_uint16)]


class _TrackHeader(ctypes.Structure):
    _fields_ = [("track_number", ctypes.c_int16), ("Plength", ctypes.c_uint16),
                ("Rlength", ctypes.c_uint16), ("Ulength", ctypes.c_uint16),
                ("Cflag", ctypes.c_uint8), ("Cmode", ctypes.c_uint8), ("USUM", ctypes.c_uint16),
                ("DCRC", ctypes.c_uint16), ("HCRC", ctypes.c_uint16)]


_READ = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
_OPEN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
_WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
_HEADER = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_ArchiveHeader))
_BEGIN = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
_TRACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_TrackHeader))
_PROGRESS = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_TrackHeader), ctypes.c_uint64)
_TEXT = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_TrackHeader), ctypes.c_void_p,
                         ctypes.c_size_t)


class _Problem(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("track_number", ctypes.c_int), ("offset", ctypes.c_uint64),
                ("count", ctypes.c_uint64)]


class _Recovery(ctypes.Structure):
    _fields_ = [("lowest_track", ctypes.c_uint16), ("highest_track", ctypes.c_uint16),
                ("track_size", ctypes.c_uint16), ("damaged_count", ctypes.c_uint),
                ("damaged", ctypes.c_int16 * 80)]


_PROBLEM = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_Problem))
_RECOVERED = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_Recovery))


class _Stream(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_size_t), ("context", ctypes.c_void_p), ("read", _READ), ("open_image", _OPEN),
                ("write_image", _WRITE), ("header", _HEADER), ("tracks_begin", _BEGIN),
                ("track", _TRACK), ("progress", _PROGRESS), ("text", _TEXT), ("problem", _PROBLEM),
                ("recovered", _RECOVERED), ("read_error", _OPEN)]


_lib.vrax_session_new.restype = ctypes.c_void_p
_lib.vrax_session_new.argtypes = []
_lib.vrax_session_free.restype = None
_lib.vrax_session_free.argtypes = [ctypes.c_void_p]
_lib.vrax_unpack.restype = ctypes.c_int
_lib.vrax_unpack.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(_Options),
                             ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)]
_lib.vrax_test.restype = ctypes.c_int
_lib.vrax_test.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(_Options)]
_lib.vrax_process.restype = ctypes.c_int
_lib.vrax_process.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(_Stream),
                              ctypes.POINTER(_Options)]
_lib.vrax_free.restype = None
_lib.vrax_free.argtypes = [ctypes.c_void_p]
for _name in ("vrax_result_name", "vrax_result_text", "vrax_version"):
    getattr(_lib, _name).restype = ctypes.c_char_p
_lib.vrax_result_name.argtypes = [ctypes.c_int]
_lib.vrax_result_text.argtypes = [ctypes.c_int]
_lib.vrax_version.argtypes = []
_lib.vrax_problem_text.restype = ctypes.c_int
_lib.vrax_problem_text.argtypes = [ctypes.POINTER(_Problem), ctypes.c_char_p, ctypes.c_size_t]

__version__ = _lib.vrax_version().decode()


class Error(Exception):
    """A vrax result other than success: `code` (int), `name` ("VRAX_TRACK_DATA_CRC")."""

    def __init__(self, code: int):
        self.code = code
        self.name = _lib.vrax_result_name(code).decode()
        self.text = _lib.vrax_result_text(code).decode()
        super().__init__(f"{self.name}: {self.text}")


@dataclass(frozen=True)
class ArchiveHeader:
    info_flags: int
    creation_date: int  # seconds since 1970-01-01 UTC
    lowest_track: int
    highest_track: int
    packed_size: int
    unpacked_size: int
    creator_version: int  # 203 for version 2.03
    disk_type: int
    compression_mode: int
    header_crc: int


@dataclass(frozen=True)
class TrackHeader:
    track_number: int  # -1 the banner, 80 the FILEID.DIZ
    Plength: int
    Rlength: int
    Ulength: int
    Cflag: int
    Cmode: int
    USUM: int
    DCRC: int
    HCRC: int


@dataclass(frozen=True)
class Problem:
    """One problem that recovery worked around: `kind` ("DATA_CRC", "MISSING", ...),
    `track_number` (None for the archive header and skipped bytes), `offset` in the
    archive, `count` (skipped or missing bytes, a track's length; else 0) and the
    line that vrax -r prints for it."""
    kind: str
    track_number: Optional[int]
    offset: int
    count: int
    text: str


def _problem(p) -> Problem:
    line = ctypes.create_string_buffer(96)
    _lib.vrax_problem_text(ctypes.byref(p), line, len(line))
    kind = _PROBLEM_NAMES[p.kind] if 0 < p.kind < len(_PROBLEM_NAMES) else str(p.kind)
    track = None if p.track_number == _NO_TRACK else p.track_number
    return Problem(kind, track, p.offset, p.count, line.value.decode())


@dataclass
class Info:
    """What an archive's headers say: the archive header, then one entry per track."""
    header: Optional[ArchiveHeader] = None
    tracks: List[TrackHeader] = field(default_factory=list)


def _fields(struct, cls):
    return cls(**{name: getattr(struct, name) for name, _ in struct._fields_})


def _bytes_of(data, what: str = "an archive") -> bytes:
    """The bytes of any bytes-like object. An int or a str is refused: bytes(n)
    would be n zero bytes, and a str has no one encoding."""
    if isinstance(data, (int, str)):
        raise TypeError(f"{what} is a bytes-like object, not {type(data).__name__}")
    return bytes(data)


def _options(password, flags: int = 0) -> _Options:
    if isinstance(password, str):
        password = password.encode()
    elif password is not None:
        password = _bytes_of(password, "a password")
    if password is not None and b"\0" in password:
        raise ValueError("a password holds no zero byte")
    return _Options(ctypes.sizeof(_Options), password, flags)


class _Guard:
    """Python functions as C callbacks. ctypes prints and drops an exception raised
    in a callback and returns 0 for it, which would read as the end of the input or
    a write that succeeded. Here the first exception ends the input, fails the writes
    and is raised again once the call has returned."""

    def __init__(self):
        self.error = None

    def __call__(self, function, failed=None):
        def guarded(*args):
            if self.error is not None:
                return failed
            try:
                return function(*args)
            except BaseException as e:  # raised again after the call
                self.error = e
                return failed
        return guarded

    def raise_caught(self):
        if self.error is not None:
            error, self.error = self.error, None
            raise error


def _reader(data: bytes):
    """The read callback that hands out `data` from its start."""
    position = [0]

    def read(_, buffer, size):
        chunk = data[position[0]:position[0] + size]
        ctypes.memmove(buffer, chunk, len(chunk))
        position[0] += len(chunk)
        return len(chunk)

    return read


class Session:
    """The decoder state of a run over several archives, in order; one call at a time."""

    def __init__(self):
        self._handle = _lib.vrax_session_new()
        if not self._handle:
            raise MemoryError("no memory for a vrax session")
        self._lock = threading.Lock()

    def __del__(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            _lib.vrax_session_free(handle)

    def unpack(self, data: bytes, password: Union[str, bytes, None] = None, recover: bool = False):
        """The disk image; raises Error (whose `image` holds the tracks before the failure).

        With recover=True: (image, problems), the image laid out by track number
        past whatever damage can be worked around, and the list of Problem; raises
        Error (whose `problems` holds those met) when nothing could be recovered."""
        if recover:
            return self._recover(data, _ACTION_UNPACK, password)
        data = _bytes_of(data)
        image = ctypes.c_void_p()
        size = ctypes.c_size_t()
        options = _options(password)
        with self._lock:
            code = _lib.vrax_unpack(self._handle, data, len(data), ctypes.byref(options),
                                    ctypes.byref(image), ctypes.byref(size))
        try:
            result = ctypes.string_at(image.value, size.value) if image.value else b""
        finally:
            _lib.vrax_free(image)
        if code != 0:
            error = Error(code)
            error.image = result
            raise error
        return result

    def test(self, data: bytes, password: Union[str, bytes, None] = None, recover: bool = False):
        """Checks every CRC without decoding; raises Error. With recover=True it also
        decodes every disk track and returns the list of Problem (empty when clean)."""
        if recover:
            return self._recover(data, _ACTION_TEST, password)[1]
        data = _bytes_of(data)
        options = _options(password)
        with self._lock:
            code = _lib.vrax_test(self._handle, data, len(data), ctypes.byref(options))
        if code != 0:
            raise Error(code)

    def info(self, data: bytes, password: Union[str, bytes, None] = None) -> Info:
        """The archive header and every track header (what vrax f shows); raises Error
        (whose `info` holds what was read before the failure)."""
        result = Info()
        code = self._process(data, _ACTION_TEST, password, result, None)
        if code != 0:
            error = Error(code)
            error.info = result
            raise error
        return result

    def fileid(self, data: bytes) -> Optional[bytes]:
        """The FILEID.DIZ text (the first track 80), or None when there is none; raises Error."""
        texts = []
        code = self._process(data, _ACTION_FILEID, None, None, texts)
        if code != 0:
            raise Error(code)
        return texts[0] if texts else None

    def banner(self, data: bytes, password: Union[str, bytes, None] = None) -> Optional[bytes]:
        """The banner text (a first track numbered -1), or None; raises Error."""
        texts = []
        code = self._process(data, _ACTION_BANNER, password, None, texts)
        if code != 0:
            raise Error(code)
        return texts[0] if texts else None

    def _recover(self, data, action, password):
        read = _reader(_bytes_of(data))
        image = []
        problems = []

        def write(_, bytes_, size):
            image.append(ctypes.string_at(bytes_, size))
            return 0

        def problem(_, p):
            problems.append(_problem(p.contents))

        # The callbacks must stay referenced while the call runs.
        guard = _Guard()
        stream = _Stream(ctypes.sizeof(_Stream), None, read=_READ(guard(read, 0)), write_image=_WRITE(guard(write, 1)),
                         problem=_PROBLEM(guard(problem)))
        options = _options(password, _RECOVER)
        with self._lock:
            code = _lib.vrax_process(self._handle, action, ctypes.byref(stream), ctypes.byref(options))
        guard.raise_caught()
        if code not in (0, RECOVERED):
            error = Error(code)
            error.problems = problems
            raise error
        return b"".join(image), problems

    def _process(self, data, action, password, info, texts):
        read = _reader(_bytes_of(data))

        def header(_, h):
            info.header = _fields(h.contents, ArchiveHeader)

        def track(_, t):
            info.tracks.append(_fields(t.contents, TrackHeader))

        def text(_, t, bytes_, size):
            texts.append(ctypes.string_at(bytes_, size))

        # The callbacks must stay referenced while the call runs.
        guard = _Guard()
        callbacks = {"read": _READ(guard(read, 0))}
        if info is not None:
            callbacks.update(header=_HEADER(guard(header)), track=_TRACK(guard(track)))
        if texts is not None:
            callbacks["text"] = _TEXT(guard(text))
        stream = _Stream(ctypes.sizeof(_Stream), None, **callbacks)
        options = _options(password)
        with self._lock:
            code = _lib.vrax_process(self._handle, action, ctypes.byref(stream), ctypes.byref(options))
        guard.raise_caught()
        return code


def unpack(data: bytes, password: Union[str, bytes, None] = None, recover: bool = False):
    """The disk image of one archive (as vrax u writes it); raises Error. With
    recover=True, (image, problems) as vrax -r u gives them."""
    return Session().unpack(data, password, recover)


def test(data: bytes, password: Union[str, bytes, None] = None, recover: bool = False):
    """Checks one archive as vrax t does; raises Error. With recover=True, the list
    of problems that vrax -r t reports."""
    return Session().test(data, password, recover)


def info(data: bytes, password: Union[str, bytes, None] = None) -> Info:
    """The headers of one archive (what vrax f shows); raises Error."""
    return Session().info(data, password)


def fileid(data: bytes) -> Optional[bytes]:
    """The FILEID.DIZ text of one archive, or None; raises Error."""
    return Session().fileid(data)


def banner(data: bytes, password: Union[str, bytes, None] = None) -> Optional[bytes]:
    """The banner text of one archive, or None; raises Error."""
    return Session().banner(data, password)
