"""Reads DMS archives, the track-by-track compressed images of Amiga floppy disks.

    import pathlib, vrax
    image = vrax.unpack(pathlib.Path("game.dms"))            # the .adf bytes
    vrax.test(data, password="secret")                       # raises vrax.Error
    info = vrax.info(data)                                   # header and track headers
    image, problems = vrax.unpack(data, recover=True)        # past damage, tracks by number
    image = vrax.unpack(data, key=vrax.find_key(data).key)   # a lost password
    with vrax.Session() as session:                          # state carries from archive to archive
        images = [session.unpack(open(name, "rb")) for name in names]

An archive is any bytes-like object, an os.PathLike (the file is read) or a
binary file object. A Session carries the decoders' state from one archive
to the next, as one run of the vrax program over several archives does; the
module-level calls use a fresh session each time. This is a binding of
libvrax through ctypes; the library runs without the interpreter lock, so
sessions in threads work in parallel.

`python3 -m vrax` (or `vrax-scan`) scans, verifies and converts whole
collections: `python3 -m vrax --help`.
"""

from ._library import lib as _lib
from ._session import (RECOVERED, ArchiveHeader, Error, FoundKey, Info, Problem, Session, TrackHeader, banner,
                       fileid, find_key, info, test, unpack)

__all__ = ["Error", "Session", "ArchiveHeader", "TrackHeader", "Info", "Problem", "RECOVERED",
           "unpack", "test", "info", "fileid", "banner", "find_key", "FoundKey", "__version__"]

__version__: str = _lib.vrax_version().decode()

# Shown, and pickled, as vrax.Error rather than where they are defined.
for _name in __all__:
    if hasattr(globals()[_name], "__module__") and not isinstance(globals()[_name], (int, str)):
        globals()[_name].__module__ = __name__
del _name
