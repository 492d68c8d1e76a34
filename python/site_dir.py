"""Prints, on three lines, where this interpreter imports packages from for
an install prefix: that folder relative to the prefix, 1 or 0 for whether
this interpreter searches it, and the interpreter's own folder for packages
(where the build installs the vrax package for an interpreter that does not
search the prefix, such as a pyenv one)."""
import os
import sys
import sysconfig

prefix = os.path.abspath(sys.argv[1])
scheme = sysconfig.get_default_scheme() if hasattr(sysconfig, "get_default_scheme") else None
if scheme == "posix_local":
    # Debian's python3: packages of prefix /usr/local live under
    # {base}/local with base /usr; other prefixes follow the plain scheme.
    if os.path.basename(prefix) == "local":
        path = sysconfig.get_path("purelib", "posix_local", {"base": os.path.dirname(prefix)})
    else:
        path = sysconfig.get_path("purelib", "posix_prefix", {"base": prefix})
else:
    path = sysconfig.get_path("purelib", vars={"base": prefix, "platbase": prefix})
searched = os.path.normpath(path) in map(os.path.normpath, sys.path)
print(os.path.relpath(path, prefix))
print(1 if searched else 0)
print(sysconfig.get_path("purelib"))
