"""A build backend for the vrax package made of the standard library only.

The package is pure Python (it loads libvrax through ctypes), so a wheel is
its .py files and a .dist-info folder. The version is the library's, taken
from the project's CMakeLists.txt beside this folder, or from PKG-INFO in an
unpacked source archive."""

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "vrax"


def _project():
    with open(os.path.join(HERE, "pyproject.toml"), encoding="utf-8") as f:
        text = f.read()
    try:
        import tomllib
        return tomllib.loads(text)["project"]
    except ImportError:  # before Python 3.11: the few keys this file has
        project, table = {}, None
        for line in text.splitlines():
            line = line.strip()
            if line.startswith("["):
                table = line.strip("[]")
                continue
            match = re.match(r'([\w-]+)\s*=\s*"(.*)"$', line)
            if match and table == "project":
                project[match.group(1)] = match.group(2)
            elif match and table == "project.scripts":
                project.setdefault("scripts", {})[match.group(1)] = match.group(2)
        return project


def _version():
    cmake = os.path.join(HERE, "..", "CMakeLists.txt")
    if os.path.exists(cmake):
        with open(cmake, encoding="utf-8") as f:
            match = re.search(r"project\(\s*vrax\s+VERSION\s+([\d.]+)", f.read())
        if match:
            return match.group(1)
    with open(os.path.join(HERE, "PKG-INFO"), encoding="utf-8") as f:
        return re.search(r"^Version: (\S+)", f.read(), re.M).group(1)


def _metadata():
    project = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {_version()}",
             f"Summary: {project['description']}", f"Requires-Python: {project['requires-python']}",
             "License: MIT"]
    readme = os.path.join(HERE, "README.md")
    body = ""
    if os.path.exists(readme):
        lines.append("Description-Content-Type: text/markdown")
        with open(readme, encoding="utf-8") as f:
            body = "\n" + f.read()
    return "\n".join(lines) + "\n" + body


def _entry_points():
    scripts = _project().get("scripts", {})
    return "[console_scripts]\n" + "".join(f"{k} = {v}\n" for k, v in scripts.items())


def _sources():
    """The package's files, relative to HERE."""
    for folder, dirs, files in os.walk(os.path.join(HERE, PACKAGE)):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for name in sorted(files):
            if name.endswith(".py") and name != "_location.py":
                yield os.path.relpath(os.path.join(folder, name), HERE)


def _dist_info():
    return f"{PACKAGE}-{_version()}.dist-info"


def _dist_info_files():
    wheel = "Wheel-Version: 1.0\nGenerator: vrax_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    return {"METADATA": _metadata(), "WHEEL": wheel, "entry_points.txt": _entry_points()}


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    folder = os.path.join(metadata_directory, _dist_info())
    os.makedirs(folder, exist_ok=True)
    for name, text in _dist_info_files().items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)
    return _dist_info()


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    name = f"{PACKAGE}-{_version()}-py3-none-any.whl"
    record = []
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        def add(arcname, data):
            wheel.writestr(zipfile.ZipInfo(arcname, (2020, 1, 1, 0, 0, 0)), data)
            record.append(_record_line(arcname, data))

        for path in _sources():
            with open(os.path.join(HERE, path), "rb") as f:
                add(path.replace(os.sep, "/"), f.read())
        for file_name, text in _dist_info_files().items():
            add(f"{_dist_info()}/{file_name}", text.encode())
        record_name = f"{_dist_info()}/RECORD"
        wheel.writestr(zipfile.ZipInfo(record_name, (2020, 1, 1, 0, 0, 0)), "".join(record) + f"{record_name},,\n")
    return name


def build_sdist(sdist_directory, config_settings=None):
    base = f"{PACKAGE}-{_version()}"
    name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as sdist:
        def add(arcname, data):
            info = tarfile.TarInfo(f"{base}/{arcname}")
            info.size = len(data)
            info.mtime = 1577836800
            sdist.addfile(info, io.BytesIO(data))

        for path in [*_sources(), "pyproject.toml", "_build/vrax_build.py", "README.md"]:
            if os.path.exists(os.path.join(HERE, path)):
                with open(os.path.join(HERE, path), "rb") as f:
                    add(path, f.read())
        add("PKG-INFO", _metadata().encode())
    return name
