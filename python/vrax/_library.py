"""libvrax through ctypes: finding it, the mirrors of its structs and the
prototypes of its calls. Nothing here is public; tests compare every mirror
with the header (tests/python/test_layout.py)."""

import ctypes
import ctypes.util
import os

SONAME = "libvrax.so.2"
# Where cmake's default prefix puts the library, the last place looked in.
_DEFAULT_LIBRARY = os.path.join("/usr/local/lib", SONAME)


def library_candidates():
    """The places the library is looked for, in order: VRAX_LIBRARY, beside
    the package, the loader's own search, the prefix the package was
    installed with, cmake's default prefix."""
    here = os.path.dirname(os.path.abspath(__file__))
    candidates = [os.environ.get("VRAX_LIBRARY"), os.path.join(here, SONAME), SONAME]
    try:
        from . import _location  # written by cmake --install
        candidates.append(_location.LIBRARY)
    except ImportError:
        pass
    candidates.append(_DEFAULT_LIBRARY)
    return [c for c in candidates if c]


def load():
    tried = []
    for path in library_candidates():
        if os.sep in path and not os.path.exists(path):
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            tried.append(f"{path}: {e}")
    raise ImportError("vrax: libvrax not found (set VRAX_LIBRARY to its path); tried "
                      + "; ".join(tried or library_candidates()))


lib = load()
# The same library, for calls so short that giving the interpreter lock up
# and taking it back would cost more than the call: with several threads
# each such hand-over waits for the lock's other users, so a ctypes call
# that releases the lock for microseconds makes threads queue. These keep it.
held = ctypes.PyDLL(lib._name, handle=lib._handle)

ACTION_HEADER, ACTION_TEST, ACTION_UNPACK, ACTION_FILEID, ACTION_BANNER = 1, 2, 3, 4, 5
RECOVER = 0x0001
USE_KEY = 0x0002
RESULT_KEY_AMBIGUOUS = 24
RESULT_OK = 0
RESULT_RECOVERED = 21
NO_TRACK = -32768
PROBLEM_TEXT_SIZE = 96
# enum vrax_problem_kind, by value.
PROBLEM_NAMES = ["", "HEADER_CRC", "SKIPPED_BYTES", "DATA_CRC", "OTHER_DATA_CRC", "CUT_SHORT", "UNPACK_ERROR",
                 "UNKNOWN_MODE", "CHECKSUM", "WRONG_LENGTH", "DUPLICATE", "MISSING", "OUT_OF_ORDER",
                 "SUSPECT", "HEADER_UNRELIABLE", "NO_HEADER", "ENCRYPTION_INFERRED"]


class Options(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_size_t), ("password", ctypes.c_char_p), ("flags", ctypes.c_uint),
                ("key", ctypes.c_ulong)]


class Key(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_size_t), ("key", ctypes.c_uint), ("password", ctypes.c_char * 5),
                ("remaining", ctypes.c_ulong), ("evidence", ctypes.c_int), ("same_image", ctypes.c_int)]


class ArchiveHeader(ctypes.Structure):
    _fields_ = [("info_flags", ctypes.c_uint16), ("creation_date", ctypes.c_uint32),
                ("lowest_track", ctypes.c_uint16), ("highest_track", ctypes.c_uint16),
                ("packed_size", ctypes.c_uint32), ("unpacked_size", ctypes.c_uint32),
                ("creator_version", ctypes.c_uint16), ("disk_type", ctypes.c_uint16),
                ("compression_mode", ctypes.c_uint16), ("header_crc", ctypes.c_uint16)]


class TrackHeader(ctypes.Structure):
    _fields_ = [("track_number", ctypes.c_int16), ("Plength", ctypes.c_uint16),
                ("Rlength", ctypes.c_uint16), ("Ulength", ctypes.c_uint16),
                ("Cflag", ctypes.c_uint8), ("Cmode", ctypes.c_uint8), ("USUM", ctypes.c_uint16),
                ("DCRC", ctypes.c_uint16), ("HCRC", ctypes.c_uint16)]


class Problem(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("track_number", ctypes.c_int), ("offset", ctypes.c_uint64),
                ("count", ctypes.c_uint64)]


class Recovery(ctypes.Structure):
    _fields_ = [("lowest_track", ctypes.c_uint16), ("highest_track", ctypes.c_uint16),
                ("track_size", ctypes.c_uint16), ("damaged_count", ctypes.c_uint),
                ("damaged", ctypes.c_int16 * 80)]


READ = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
OPEN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
HEADER = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(ArchiveHeader))
BEGIN = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
TRACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(TrackHeader))
PROGRESS = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(TrackHeader), ctypes.c_uint64)
TEXT = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(TrackHeader), ctypes.c_void_p, ctypes.c_size_t)
PROBLEM = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(Problem))
RECOVERED = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(Recovery))


class Stream(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_size_t), ("context", ctypes.c_void_p), ("read", READ), ("open_image", OPEN),
                ("write_image", WRITE), ("header", HEADER), ("tracks_begin", BEGIN),
                ("track", TRACK), ("progress", PROGRESS), ("text", TEXT), ("problem", PROBLEM),
                ("recovered", RECOVERED), ("read_error", OPEN)]


# Every struct the binding mirrors, by its C name (checked against the header).
STRUCTS = {"vrax_options": Options, "vrax_archive_header": ArchiveHeader,
           "vrax_track_header": TrackHeader, "vrax_problem": Problem, "vrax_recovery": Recovery,
           "vrax_stream": Stream, "vrax_key": Key}


def _prototype(name, restype, *argtypes):
    for library in (lib, held):
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = list(argtypes)


_prototype("vrax_session_new", ctypes.c_void_p)
_prototype("vrax_session_free", None, ctypes.c_void_p)
_prototype("vrax_unpack", ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
           ctypes.POINTER(Options), ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t))
_prototype("vrax_test", ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(Options))
_prototype("vrax_process", ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(Stream),
           ctypes.POINTER(Options))
_prototype("vrax_free", None, ctypes.c_void_p)
_prototype("vrax_result_name", ctypes.c_char_p, ctypes.c_int)
_prototype("vrax_result_text", ctypes.c_char_p, ctypes.c_int)
_prototype("vrax_version", ctypes.c_char_p)
_prototype("vrax_find_key", ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(Options),
           ctypes.POINTER(Key))
_prototype("vrax_problem_text", ctypes.c_int, ctypes.POINTER(Problem), ctypes.c_char_p, ctypes.c_size_t)
