"""Prints where this interpreter imports packages from for an install prefix,
relative to that prefix (the build installs the vrax package there)."""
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
if os.path.normpath(path) not in map(os.path.normpath, sys.path):
    sys.stderr.write(f"Note: {sys.executable} does not import from {path}; set PYTHONPATH to use vrax there.\n")
print(os.path.relpath(path, prefix))
