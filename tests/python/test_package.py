"""The package installed with pip, offline, into a temporary prefix, and used from another folder."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

PACKAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python")


def interpreters():
    """This interpreter and Debian's, each once, those that have pip."""
    found = []
    for python in (sys.executable, "/usr/bin/python3"):
        if not os.path.exists(python) or any(os.path.samefile(python, p) for p in found):
            continue
        if subprocess.run([python, "-m", "pip", "--version"], capture_output=True).returncode == 0:
            found.append(python)
    return found


def _soname(library):
    """libvrax.so.N of a path to libvrax.so.N or libvrax.so.N.M.P."""
    name = os.path.basename(library)
    return ".".join(name.split(".")[:3])


def purelib(prefix):
    """Where pip put the package below the prefix (Debian's pip adds local/)."""
    found, = glob.glob(os.path.join(prefix, "**", "vrax", "__init__.py"), recursive=True)
    return os.path.dirname(os.path.dirname(found))


@unittest.skipUnless(interpreters(), "no interpreter with pip")
class PipInstall(unittest.TestCase):
    def test_pip_installs_offline_and_the_package_imports_from_elsewhere(self):
        for python in interpreters():
            with self.subTest(python=python), tempfile.TemporaryDirectory() as prefix:
                install = subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-deps",
                                          "--disable-pip-version-check", "--prefix", prefix, PACKAGE],
                                         capture_output=True, text=True, timeout=300)
                self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
                site = purelib(prefix)
                env = dict(os.environ, PYTHONPATH=site)
                elsewhere = tempfile.mkdtemp()
                try:
                    imported = subprocess.run([python, "-c", "import vrax; print(vrax.__file__); "
                                               "print(sorted(vrax.__all__) == sorted(set(vrax.__all__)))"],
                                              capture_output=True, text=True, cwd=elsewhere, env=env)
                    self.assertEqual(imported.returncode, 0, imported.stderr)
                    self.assertEqual(imported.stdout.splitlines(),
                                     [os.path.join(site, "vrax", "__init__.py"), "True"])
                    script, = glob.glob(os.path.join(prefix, "**", "bin", "vrax-scan"), recursive=True)
                    helped = subprocess.run([script, "--help"], capture_output=True, text=True, cwd=elsewhere,
                                            env=env)
                    self.assertEqual(helped.returncode, 0, helped.stderr)
                    self.assertIn("scan", helped.stdout)
                    module = subprocess.run([python, "-m", "vrax", "scan", "-q", elsewhere], capture_output=True,
                                            text=True, cwd=elsewhere, env=env)
                    self.assertEqual((module.returncode, module.stdout, module.stderr), (0, "", ""))
                    # A library beside the package comes first.
                    library = os.environ.get("VRAX_LIBRARY")
                    if library:
                        beside = os.path.join(site, "vrax", os.path.basename(os.path.realpath(library)))
                        shutil.copy(library, os.path.join(site, "vrax", _soname(library)))
                        plain = {k: v for k, v in env.items() if k != "VRAX_LIBRARY"}
                        loaded = subprocess.run([python, "-c", "import vrax; print(vrax._library.lib._name)"],
                                                capture_output=True, text=True, cwd=elsewhere, env=plain)
                        self.assertEqual(loaded.stdout.strip(), os.path.join(os.path.dirname(beside), _soname(library)),
                                         loaded.stderr)
                finally:
                    shutil.rmtree(elsewhere)

    def test_the_wheel_holds_the_package_and_its_metadata_only(self):
        with tempfile.TemporaryDirectory() as folder:
            build = subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-index", "--no-deps",
                                    "--disable-pip-version-check", "-w", folder, PACKAGE],
                                   capture_output=True, text=True, timeout=300)
            if build.returncode != 0 and "No module named pip" in build.stderr:
                self.skipTest("no pip")
            self.assertEqual(build.returncode, 0, build.stderr)
            wheel, = [f for f in os.listdir(folder) if f.endswith(".whl")]
            with zipfile.ZipFile(os.path.join(folder, wheel)) as z:
                names = z.namelist()
                version = wheel.split("-")[1]
                metadata = z.read(f"vrax-{version}.dist-info/METADATA").decode()
                entry_points = z.read(f"vrax-{version}.dist-info/entry_points.txt").decode()
        self.assertIn("vrax/__init__.py", names)
        self.assertIn("vrax/__main__.py", names)
        self.assertFalse([n for n in names if not n.startswith(("vrax/", f"vrax-{version}.dist-info/"))])
        self.assertFalse([n for n in names if "_location" in n or "__pycache__" in n])
        self.assertIn(f"Version: {version}", metadata)
        self.assertIn("vrax-scan = vrax._cli:main", entry_points)


if __name__ == "__main__":
    unittest.main()
