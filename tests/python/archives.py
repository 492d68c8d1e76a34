"""Archives for the tests, built from their parts: the archive header and
tracks stored plain (NOCOMP) or run-length coded (SIMPLE)."""


def be16(v):
    return bytes([(v >> 8) & 0xFF, v & 0xFF])


def _crc16_table():
    table = []
    for n in range(256):
        crc = n
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
        table.append(crc)
    return table


_CRC16 = _crc16_table()


def crc16(data):
    """CRC-16/ARC, as the archive format uses it."""
    crc = 0
    for b in data:
        crc = (crc >> 8) ^ _CRC16[(crc ^ b) & 0xFF]
    return crc


def header(info_flags=0, disk_type=0):
    body = bytearray(52)
    body[6:8] = be16(info_flags)
    body[42:44] = be16(203)
    body[46:48] = be16(disk_type)
    block = b"DMS!" + bytes(body[:50])
    return block + be16(crc16(block[4:54]))


def stored_track(number, plain):
    head = b"TR" + be16(number & 0xFFFF) + b"\0\0" + be16(len(plain)) * 3 + b"\x01\x00"
    head += be16(sum(plain) & 0xFFFF) + be16(crc16(plain))
    return head + be16(crc16(head)) + plain


def simple_track(number, value, length):
    """A SIMPLE track of `length` copies of the byte `value`, in 5 packed bytes."""
    packed = b"\x90\xff" + bytes([value]) + be16(length)
    head = b"TR" + be16(number & 0xFFFF) + b"\0\0" + be16(len(packed)) + be16(length) * 2 + b"\x00\x01"
    head += be16((value * length) & 0xFFFF) + be16(crc16(packed))
    return head + be16(crc16(head)) + packed


def disk(tracks=80, seed=1, size=11264):
    """A whole DD disk archive of NOCOMP tracks whose bytes follow from `seed`,
    and its image."""
    image = bytes((seed * 131 + i * 7 + (i >> 9)) & 0xFF for i in range(size * tracks))
    data = header() + b"".join(stored_track(n, image[n * size:(n + 1) * size]) for n in range(tracks))
    return data, image
