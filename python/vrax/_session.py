"""Sessions, results and the module-level calls."""

import ctypes
import os
import signal
import threading
from dataclasses import dataclass, field, fields
from typing import BinaryIO, List, Optional, Tuple, Union

from . import _library as _c
from ._library import held as _held, lib as _lib

#: An archive: any bytes-like object, a path (str of a path is not accepted:
#: pass a pathlib.Path) or a binary file object open for reading.
Archive = Union[bytes, bytearray, memoryview, os.PathLike, BinaryIO]
Password = Union[str, bytes, None]

RECOVERED = _c.RESULT_RECOVERED


class Error(Exception):
    """A library result other than success.

    `code` is the result number, `name` its name ("VRAX_TRACK_DATA_CRC"),
    `text` its description. Calls that fail part-way attach what they got:
    `image` (unpack), `info` (info), `problems` (recover=True).

    >>> try:
    ...     vrax.test(b"not an archive")
    ... except vrax.Error as e:
    ...     print(e.name)
    VRAX_SHORT_READ
    """

    def __init__(self, code: int):
        self.code = code
        self.name = _held.vrax_result_name(code).decode()
        self.text = _held.vrax_result_text(code).decode()
        super().__init__(f"{self.name}: {self.text}")


@dataclass(frozen=True)
class ArchiveHeader:
    """The archive header's fields as stored."""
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
    """One track header's fields as stored; track_number -1 is the banner, 80 the FILEID.DIZ."""
    track_number: int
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
    """One problem that recovery worked around.

    `kind` ("DATA_CRC", "MISSING", ...), `track_number` (None for the archive
    header and skipped bytes), `offset` in the archive, `count` (skipped or
    missing bytes, a track's length; else 0) and `text`, the line that
    vrax -r prints for it."""
    kind: str
    track_number: Optional[int]
    offset: int
    count: int
    text: str


# enum vrax_key_evidence, by value.
_EVIDENCE = ["NOT_ENCRYPTED", "PASSWORD", "ANY", "WHOLE_ARCHIVE", "BOOT_BLOCK", "FIRST_TRACKS"]


@dataclass(frozen=True)
class FoundKey:
    """The starting key of an encrypted archive (find_key): `key` (0 to
    65535; give it to unpack as key=), `password`, a printable one that
    opens the archive like it, `remaining`, how many keys the `evidence`
    ("BOOT_BLOCK", "WHOLE_ARCHIVE", ...) left, `same_image`, whether all of
    them give the same disk image, and `certain`: one key remained."""
    key: int
    password: str
    remaining: int
    evidence: str
    same_image: bool
    certain: bool


@dataclass
class Info:
    """What an archive's headers say: the archive header, then one entry per track."""
    header: Optional[ArchiveHeader] = None
    tracks: List[TrackHeader] = field(default_factory=list)


def _copy_struct(struct, cls):
    return cls(**{f.name: getattr(struct, f.name) for f in fields(cls)})


def _problem(p) -> Problem:
    line = ctypes.create_string_buffer(_c.PROBLEM_TEXT_SIZE)
    _lib.vrax_problem_text(ctypes.byref(p), line, len(line))
    names = _c.PROBLEM_NAMES
    kind = names[p.kind] if 0 < p.kind < len(names) else str(p.kind)
    track = None if p.track_number == _c.NO_TRACK else p.track_number
    return Problem(kind, track, p.offset, p.count, line.value.decode())


def _bytes_of(data, what: str = "an archive") -> bytes:
    """The bytes of an archive: a bytes-like object as it is, a path's file,
    a binary file object read from where it stands. An int or a str is
    refused: bytes(n) would be n zero bytes, and a str is neither bytes nor
    (ambiguously) a path."""
    if isinstance(data, bytes):
        return data
    if isinstance(data, (int, str)):
        raise TypeError(f"{what} is a bytes-like object, a path or a binary file, not {type(data).__name__}")
    if isinstance(data, os.PathLike):
        with open(data, "rb") as f:
            return f.read()
    read = getattr(data, "read", None)
    if read is not None:
        chunk = read()
        if not isinstance(chunk, (bytes, bytearray)):
            raise TypeError(f"{what}: the file object gave {type(chunk).__name__}, not bytes (open it with 'rb')")
        return bytes(chunk)
    return bytes(memoryview(data))


def _options(password, flags: int = 0, key: Optional[int] = None) -> _c.Options:
    if isinstance(password, str):
        password = password.encode()
    elif password is not None:
        if isinstance(password, (int, os.PathLike)) or hasattr(password, "read"):
            raise TypeError(f"a password is a str or bytes-like, not {type(password).__name__}")
        password = bytes(memoryview(password))
    if password is not None and b"\0" in password:
        raise ValueError("a password holds no zero byte")
    if key is not None:
        if isinstance(key, bool) or not isinstance(key, int) or not 0 <= key <= 0xFFFF:
            raise ValueError("a key is an int from 0 to 65535")
        return _c.Options(ctypes.sizeof(_c.Options), None, flags | _c.USE_KEY, key)
    return _c.Options(ctypes.sizeof(_c.Options), password, flags, 0)


class _Call:
    """The Python side of one library call with callbacks.

    ctypes prints and drops an exception raised in a callback and returns 0
    for it, which would read as the end of the input or a write that
    succeeded. Here the first exception makes every later callback fail
    (no more input, a failed write), so the call ends soon, and it is raised
    once the call has returned.

    A Ctrl-C during the call would be lost the same way: Python runs its
    handler at the first instruction of the next callback, before any try
    can catch what it raises. So on the main thread the call runs under a
    handler that only notes the signal; the callbacks then fail as for an
    exception, and the handler that was in place gets the signal afterwards
    (the default one raises KeyboardInterrupt). `stop`, when given, is an
    event that ends the call the same way from another thread."""

    def __init__(self, stop: Optional[threading.Event] = None):
        self.error = None
        self.signalled = None
        self.stop = stop
        self.previous = None

    def ended(self) -> bool:
        return self.error is not None or self.signalled is not None or (self.stop is not None and self.stop.is_set())

    def __call__(self, function, failed=None):
        def guarded(*args):
            if self.ended():
                return failed
            try:
                return function(*args)
            except BaseException as e:  # raised again after the call
                self.error = e
                return failed
        return guarded

    def _note(self, signum, frame):
        self.signalled = (signum, frame)

    def __enter__(self):
        if threading.current_thread() is threading.main_thread():
            handler = signal.getsignal(signal.SIGINT)
            if callable(handler):
                self.previous = signal.signal(signal.SIGINT, self._note)
        return self

    def __exit__(self, *exc):
        if self.previous is not None:
            signal.signal(signal.SIGINT, self.previous)
        if exc[0] is not None:
            return False
        if self.signalled is not None:
            self.previous(*self.signalled)  # the default handler raises KeyboardInterrupt
        if self.error is not None:
            error, self.error = self.error, None
            raise error
        return False


def _reader(data: bytes):
    """The read callback that hands out `data` from its start."""
    position = 0
    view = memoryview(data)

    def read(_, buffer, size):
        nonlocal position
        chunk = view[position:position + size]
        ctypes.memmove(buffer, bytes(chunk), len(chunk))
        position += len(chunk)
        return len(chunk)

    return read


class Session:
    """The decoder state of a run over several archives, in order.

    Each archive starts from the state the previous one left, as in one run
    of the vrax program; the module-level calls use a fresh session each.
    One call at a time (calls from several threads wait for each other);
    sessions in different threads work in parallel, the library running
    without the interpreter lock. A session cannot be copied or pickled.

    >>> with vrax.Session() as session:
    ...     images = [session.unpack(pathlib.Path(name)) for name in ("disk1.dms", "disk2.dms")]

    An archive is a bytes-like object, an os.PathLike (the file is read) or a
    binary file object (read from where it stands to its end).
    """

    def __init__(self):
        self._handle = _held.vrax_session_new()
        if not self._handle:
            raise MemoryError("no memory for a vrax session")
        self._lock = threading.Lock()
        self._stop = None  # a threading.Event that ends calls early (used by the scanner)

    def close(self) -> None:
        """Frees the session's memory now; later calls raise ValueError."""
        with self._lock:
            handle, self._handle = self._handle, None
            if handle:
                _held.vrax_session_free(handle)

    def __del__(self):
        # No call can be running: nothing refers to the session any more.
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            _held.vrax_session_free(handle)

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __copy__(self):
        raise TypeError("a vrax.Session cannot be copied: make a new one")

    def __deepcopy__(self, memo):
        raise TypeError("a vrax.Session cannot be copied: make a new one")

    def __reduce_ex__(self, protocol):
        raise TypeError("a vrax.Session cannot be pickled")

    def _session(self):
        if not self._handle:
            raise ValueError("the vrax.Session is closed")
        return self._handle

    def unpack(self, data: Archive, password: Password = None, recover: bool = False, key: Optional[int] = None
               ) -> Union[bytes, Tuple[bytes, List[Problem]]]:
        """The disk image (what vrax u writes); raises Error, whose `image`
        holds the tracks unpacked before the failure.

        With recover=True: (image, problems), the image laid out by track
        number past whatever damage can be worked around, and the list of
        Problem; raises Error (whose `problems` holds those met) when nothing
        could be recovered.

        >>> image = session.unpack(pathlib.Path("game.dms"), password="secret")
        >>> image, problems = session.unpack(data, recover=True)

        key= (from find_key) decrypts with that starting key instead of a password.
        """
        if recover:
            return self._recover(data, _c.ACTION_UNPACK, password, key)
        data = _bytes_of(data)
        image = ctypes.c_void_p()
        size = ctypes.c_size_t()
        options = _options(password, 0, key)
        with self._lock:
            code = _lib.vrax_unpack(self._session(), data, len(data), ctypes.byref(options),
                                    ctypes.byref(image), ctypes.byref(size))
        try:
            result = ctypes.string_at(image.value, size.value) if image.value else b""
        finally:
            _held.vrax_free(image)
        if code != _c.RESULT_OK:
            error = Error(code)
            error.image = result
            raise error
        return result

    def test(self, data: Archive, password: Password = None, recover: bool = False) -> Optional[List[Problem]]:
        """Checks every CRC without decoding (vrax t); raises Error.

        With recover=True it also decodes every disk track and returns the
        list of Problem (empty when clean), as vrax -r t reports them.

        >>> session.test(data)
        >>> [p.text for p in session.test(data, recover=True)]
        ['Track 37 : data CRC error, decoded anyway']
        """
        if recover:
            return self._recover(data, _c.ACTION_TEST, password)[1]
        data = _bytes_of(data)
        options = _options(password)
        with self._lock:
            code = _lib.vrax_test(self._session(), data, len(data), ctypes.byref(options))
        if code != _c.RESULT_OK:
            raise Error(code)
        return None

    def info(self, data: Archive, password: Password = None) -> Info:
        """The archive header and every track header (what vrax f shows);
        raises Error, whose `info` holds what was read before the failure.

        >>> info = session.info(data)
        >>> info.header.creator_version, [t.Cmode for t in info.tracks][:3]
        (203, [4, 4, 4])
        """
        result = Info()

        def header(_, h):
            result.header = _copy_struct(h.contents, ArchiveHeader)

        def track(_, t):
            result.tracks.append(_copy_struct(t.contents, TrackHeader))

        code = self._process(data, _c.ACTION_TEST, password, header=(_c.HEADER, header), track=(_c.TRACK, track))
        if code != _c.RESULT_OK:
            error = Error(code)
            error.info = result
            raise error
        return result

    def fileid(self, data: Archive) -> Optional[bytes]:
        """The FILEID.DIZ text (the first track 80), or None when there is none; raises Error.

        >>> print(session.fileid(data).decode("latin-1"))
        """
        return self._text(data, _c.ACTION_FILEID, None)

    def banner(self, data: Archive, password: Password = None) -> Optional[bytes]:
        """The banner text (a first track numbered -1), or None; raises Error."""
        return self._text(data, _c.ACTION_BANNER, password)

    def _text(self, data, action, password):
        # Only the first text is kept: an archive may hold thousands.
        first = []

        def text(_, t, bytes_, size):
            if not first:
                first.append(ctypes.string_at(bytes_, size))

        code = self._process(data, action, password, text=(_c.TEXT, text))
        if code != _c.RESULT_OK:
            raise Error(code)
        return first[0] if first else None

    def find_key(self, data: Archive, password: Password = None) -> FoundKey:
        """The starting key of an encrypted archive whose password is lost
        (what vrax -k finds); a password given is tried first. Raises Error
        when no key decodes it (VRAX_KEY_NOT_FOUND) or it cannot be read.

        >>> found = session.find_key(data)
        >>> image = session.unpack(data, key=found.key) if found.certain else None
        """
        data = _bytes_of(data)
        options = _options(password)
        result = _c.Key(ctypes.sizeof(_c.Key))
        with self._lock:
            code = _lib.vrax_find_key(self._session(), data, len(data), ctypes.byref(options), ctypes.byref(result))
        if code not in (_c.RESULT_OK, _c.RESULT_KEY_AMBIGUOUS):
            raise Error(code)
        evidence = _EVIDENCE[result.evidence] if 0 <= result.evidence < len(_EVIDENCE) else str(result.evidence)
        return FoundKey(result.key, result.password.decode("ascii"), result.remaining, evidence,
                        bool(result.same_image), code == _c.RESULT_OK)

    def _recover(self, data, action, password, key=None):
        image = []
        problems = []

        def write(_, bytes_, size):
            image.append(ctypes.string_at(bytes_, size))
            return 0

        def problem(_, p):
            problems.append(_problem(p.contents))

        code = self._process(data, action, password, _c.RECOVER, key, write_image=(_c.WRITE, write, 1),
                             problem=(_c.PROBLEM, problem))
        if code not in (_c.RESULT_OK, _c.RESULT_RECOVERED):
            error = Error(code)
            error.problems = problems
            raise error
        return b"".join(image), problems

    def _process(self, data, action, password, flags=0, key=None, **callbacks):
        """vrax_process over `data` with the given callbacks, each (type,
        function[, result on failure]); returns the result code."""
        read = _reader(_bytes_of(data))
        options = _options(password, flags, key)
        with _Call(self._stop) as call:
            # The callbacks must stay referenced while the call runs.
            # A read that ends because the call ended is a failed read, not
            # the end of the archive.
            made = {"read": _c.READ(call(read, 0)), "read_error": _c.OPEN(lambda _: int(call.ended()))}
            for name, (kind, function, *failed) in callbacks.items():
                made[name] = kind(call(function, *failed))
            stream = _c.Stream(ctypes.sizeof(_c.Stream), None, **made)
            with self._lock:
                code = _lib.vrax_process(self._session(), action, ctypes.byref(stream), ctypes.byref(options))
        return code


def unpack(data: Archive, password: Password = None, recover: bool = False, key: Optional[int] = None
           ) -> Union[bytes, Tuple[bytes, List[Problem]]]:
    """The disk image of one archive (as vrax u writes it); raises Error. With
    recover=True, (image, problems) as vrax -r u gives them.

    >>> image = vrax.unpack(pathlib.Path("game.dms"))
    >>> image, problems = vrax.unpack(open("damaged.dms", "rb"), recover=True)
    """
    with Session() as session:
        return session.unpack(data, password, recover, key)


def test(data: Archive, password: Password = None, recover: bool = False) -> Optional[List[Problem]]:
    """Checks one archive as vrax t does; raises Error. With recover=True,
    the list of problems that vrax -r t reports.

    >>> vrax.test(pathlib.Path("game.dms"))
    """
    with Session() as session:
        return session.test(data, password, recover)


def info(data: Archive, password: Password = None) -> Info:
    """The headers of one archive (what vrax f shows); raises Error.

    >>> vrax.info(data).header.lowest_track
    0
    """
    with Session() as session:
        return session.info(data, password)


def fileid(data: Archive) -> Optional[bytes]:
    """The FILEID.DIZ text of one archive, or None; raises Error."""
    with Session() as session:
        return session.fileid(data)


def banner(data: Archive, password: Password = None) -> Optional[bytes]:
    """The banner text of one archive, or None; raises Error."""
    with Session() as session:
        return session.banner(data, password)


def find_key(data: Archive, password: Password = None) -> FoundKey:
    """The starting key of an encrypted archive whose password is lost, as
    vrax -k finds it; raises Error.

    >>> found = vrax.find_key(pathlib.Path("game.dms"))
    >>> found.password, found.certain
    ('6G,', True)
    >>> image = vrax.unpack(pathlib.Path("game.dms"), key=found.key)
    """
    with Session() as session:
        return session.find_key(data, password)
