"""The binding's copies of the library's structs and constants against the
header: a C program made from the binding's own mirrors is compiled against
include/vrax/vrax.h and prints what the compiler makes of them, so that a
change on the C side fails here instead of corrupting memory."""
import ctypes
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import vrax
from vrax import _library

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
HEADER = os.path.join(SOURCE, "include", "vrax", "vrax.h")
COMPILER = os.environ.get("VRAX_C_COMPILER") or shutil.which("cc") or shutil.which("gcc")
# The header's folders: the source's, and the build's for the generated vrax_version.h.
INCLUDES = [os.path.join(SOURCE, "include")] + [d for d in os.environ.get("VRAX_INCLUDE_DIRS", "").split(os.pathsep) if d]


def enumerators(enum_name):
    """The names and values of one enum of the header, in order."""
    with open(HEADER, encoding="utf-8") as f:
        text = f.read()
    body = re.search(r"enum\s+%s\s*\{(.*?)\};" % enum_name, text, re.S).group(1)
    body = re.sub(r"/\*.*?\*/", "", body, flags=re.S)
    result, value = [], -1
    for item in filter(None, (i.strip() for i in body.split(","))):
        name, _, given = item.partition("=")
        value = int(given.strip(), 0) if given.strip() else value + 1
        result.append((name.strip(), value))
    return result


def program():
    """C that prints, as JSON, the size and field offsets of every struct the
    binding mirrors and the value of every constant it copies."""
    lines = ["#include <stddef.h>", "#include <stdio.h>", "#include <vrax/vrax.h>", "int main(void) {",
             'printf("{\\"structs\\": {");']
    for i, (c_name, mirror) in enumerate(_library.STRUCTS.items()):
        offsets = ", ".join('\\"%s\\": %%zu' % f[0] for f in mirror._fields_)
        values = ", ".join("offsetof(%s, %s)" % (c_name, f[0]) for f in mirror._fields_)
        lines.append('printf("%s\\"%s\\": {\\"size\\": %%zu, \\"fields\\": {%s}}", sizeof(%s), %s);'
                     % (", " if i else "", c_name, offsets, c_name, values))
    lines.append('printf("}, \\"constants\\": {");')
    constants = ["VRAX_RECOVER", "VRAX_NO_TRACK", "VRAX_ACTION_HEADER", "VRAX_ACTION_TEST", "VRAX_ACTION_UNPACK",
                 "VRAX_ACTION_FILEID", "VRAX_ACTION_BANNER", "VRAX_OK", "VRAX_RECOVERED"]
    for i, name in enumerate(constants):
        lines.append('printf("%s\\"%s\\": %%lld", (long long)(%s));' % (", " if i else "", name, name))
    lines += ["#ifdef VRAX_PROBLEM_TEXT_SIZE",
              'printf(", \\"VRAX_PROBLEM_TEXT_SIZE\\": %lld", (long long)VRAX_PROBLEM_TEXT_SIZE);',
              "#endif", 'printf("}}\\n");', "return 0;", "}"]
    return "\n".join(lines) + "\n"


@unittest.skipUnless(COMPILER and any(os.path.exists(os.path.join(d, "vrax", "vrax_version.h")) for d in INCLUDES),
                     "no C compiler, or no built vrax_version.h (VRAX_INCLUDE_DIRS)")
class Layout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "layout.c")
            with open(source, "w", encoding="utf-8") as f:
                f.write(program())
            binary = os.path.join(folder, "layout")
            flags = [f"-I{d}" for d in INCLUDES]
            subprocess.run([COMPILER, "-std=c99", *flags, source, "-o", binary], check=True)
            cls.c = json.loads(subprocess.run([binary], check=True, capture_output=True, text=True).stdout)

    def test_every_mirrored_struct_has_the_size_and_offsets_of_the_header(self):
        for c_name, mirror in _library.STRUCTS.items():
            with self.subTest(struct=c_name):
                c = self.c["structs"][c_name]
                self.assertEqual(ctypes.sizeof(mirror), c["size"])
                self.assertEqual({f[0]: getattr(mirror, f[0]).offset for f in mirror._fields_}, c["fields"])

    def test_constants_are_the_headers(self):
        c = self.c["constants"]
        self.assertEqual((_library.RECOVER, _library.NO_TRACK, _library.RESULT_OK, _library.RESULT_RECOVERED),
                         (c["VRAX_RECOVER"], c["VRAX_NO_TRACK"], c["VRAX_OK"], c["VRAX_RECOVERED"]))
        self.assertEqual(vrax.RECOVERED, c["VRAX_RECOVERED"])
        self.assertEqual([_library.ACTION_HEADER, _library.ACTION_TEST, _library.ACTION_UNPACK,
                          _library.ACTION_FILEID, _library.ACTION_BANNER],
                         [c["VRAX_ACTION_" + a] for a in ("HEADER", "TEST", "UNPACK", "FILEID", "BANNER")])
        self.assertEqual(_library.PROBLEM_TEXT_SIZE, c.get("VRAX_PROBLEM_TEXT_SIZE", 96))

    def test_problem_names_are_the_headers_every_one(self):
        kinds = enumerators("vrax_problem_kind")
        self.assertEqual(len(_library.PROBLEM_NAMES), max(v for _, v in kinds) + 1)
        for name, value in kinds:
            self.assertEqual("VRAX_PROBLEM_" + _library.PROBLEM_NAMES[value], name)

    def test_result_names_of_the_library_are_the_headers(self):
        results = enumerators("vrax_result")
        for name, value in results:
            self.assertEqual(vrax.Error(value).name, name)
        self.assertEqual(vrax.Error(max(v for _, v in results) + 1).name, "VRAX_UNKNOWN_RESULT")


if __name__ == "__main__":
    unittest.main()
