"""Catalogue files in the Logiqx XML DAT format and matching images against them."""

import os
import xml.parsers.expat
from dataclasses import dataclass
from typing import Dict, List, Optional, Tuple


class DatError(Exception):
    """A DAT that cannot be used; the message names the file and line."""


@dataclass(frozen=True)
class Rom:
    game: str
    name: str
    size: int
    crc32: Optional[str]
    sha1: Optional[str]
    md5: Optional[str]


def _stem(name: str) -> str:
    base = os.path.basename(name.replace("\\", "/"))
    stem, extension = os.path.splitext(base)
    return (stem if extension.lower() in (".adf", ".dms", ".adz", ".img") else base).lower()


class Dat:
    """The roms of one DAT, indexed by (size, SHA-1), (size, CRC-32) and name."""

    def __init__(self, roms: List[Rom]):
        self.roms = roms
        self.by_sha1: Dict[Tuple[int, str], Rom] = {}
        self.by_crc: Dict[Tuple[int, str], Rom] = {}
        self.by_name: Dict[str, Rom] = {}
        for rom in roms:
            if rom.sha1:
                self.by_sha1.setdefault((rom.size, rom.sha1), rom)
            if rom.crc32:
                self.by_crc.setdefault((rom.size, rom.crc32), rom)
            self.by_name.setdefault(_stem(rom.name), rom)
            self.by_name.setdefault(_stem(rom.game), rom)

    def match(self, name: str, size: Optional[int], sha1: Optional[str], crc32: Optional[str]):
        """("matched", rom), ("conflicting", rom of the same name) or ("unknown", None).
        A rom is matched by size and SHA-1, by size and CRC-32 when it has no SHA-1."""
        if size is not None:
            rom = self.by_sha1.get((size, sha1)) if sha1 else None
            if rom is None and crc32:
                candidate = self.by_crc.get((size, crc32))
                if candidate is not None and not candidate.sha1:
                    rom = candidate
            if rom is not None:
                return "matched", rom
        rom = self.by_name.get(_stem(name))
        if rom is not None:
            return "conflicting", rom
        return "unknown", None


def load(path: str) -> Dat:
    """Reads a Logiqx XML DAT: every <rom> of every <game> (or <machine>)
    with its name and size, and a CRC-32 or SHA-1; raises DatError naming the
    line of what is wrong."""
    roms: List[Rom] = []
    games: List[Optional[str]] = []
    parser = xml.parsers.expat.ParserCreate()

    def where():
        return f"{path}:{parser.CurrentLineNumber}"

    def start(tag, attributes):
        if tag in ("game", "machine"):
            if "name" not in attributes:
                raise DatError(f"{where()}: <{tag}> has no name")
            games.append(attributes["name"])
        elif tag == "rom":
            game = games[-1] if games else None
            if game is None:
                raise DatError(f"{where()}: <rom> outside a <game>")
            for needed in ("name", "size"):
                if needed not in attributes:
                    raise DatError(f"{where()}: <rom> lacks {needed}")
            crc, sha1 = attributes.get("crc"), attributes.get("sha1")
            if not crc and not sha1:
                raise DatError(f"{where()}: <rom> has neither crc nor sha1")
            try:
                size = int(attributes["size"], 0)
            except ValueError:
                raise DatError(f"{where()}: <rom> size {attributes['size']!r} is no number") from None
            roms.append(Rom(game, attributes["name"], size, crc.lower() if crc else None,
                            sha1.lower() if sha1 else None, (attributes.get("md5") or "").lower() or None))

    def end(tag):
        if tag in ("game", "machine"):
            games.pop()

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    try:
        with open(path, "rb") as f:
            parser.ParseFile(f)
    except xml.parsers.expat.ExpatError as e:
        raise DatError(f"{path}:{e.lineno}: not XML: {xml.parsers.expat.ErrorString(e.code)}") from None
    except OSError as e:
        raise DatError(f"{path}: {e.strerror or e}") from None
    if not roms:
        raise DatError(f"{path}: no <rom> in any <game>: no Logiqx DAT")
    return Dat(roms)
