"""vrax.find_key and vrax.unpack(key=...): the key of an archive whose
password is lost, and unpacking with it."""
import unittest

import vrax

from archives import be16, crc16, header, stored_track

SIZE = 5632


def encrypted_disk(key, tracks=3):
    """An encrypted archive of stored tracks whose track 0 is an AmigaDOS
    boot block, enciphered under `key`, and its image."""
    image = bytearray((i * 7 + (i >> 9)) & 0xFF for i in range(SIZE * tracks))
    image[0:8] = b"DOS\0\0\0\0\0"
    image = bytes(image)
    data = bytearray(header(info_flags=0x0002))
    for n in range(tracks):
        plain = image[n * SIZE:(n + 1) * SIZE]
        packed = bytearray()
        for b in plain:
            c = b ^ (key & 0xFF)
            packed.append(c)
            key = ((key >> 1) + c) & 0xFFFF
        track = bytearray(stored_track(n, plain))
        track[16:18] = be16(crc16(packed))
        track[18:20] = be16(crc16(bytes(track[:18])))
        data += track[:20] + packed
    return bytes(data), image


class FindKey(unittest.TestCase):
    def test_finds_the_key_and_a_password_that_opens_the_archive(self):
        data, image = encrypted_disk(0x23D2)
        found = vrax.find_key(data)
        self.assertEqual((found.key, found.password, found.remaining, found.certain), (0x23D2, "6G,", 1, True))
        self.assertEqual(found.evidence, "BOOT_BLOCK")
        self.assertEqual(vrax.unpack(data, key=found.key), image)
        self.assertEqual(vrax.unpack(data, password=found.password), image)
        with self.assertRaises(vrax.Error) as e:
            vrax.unpack(data)
        self.assertEqual(e.exception.name, "VRAX_ENCRYPTED")

    def test_a_password_that_works_needs_no_search(self):
        data, _ = encrypted_disk(0x23D2)
        self.assertEqual(vrax.find_key(data, password="secret").evidence, "PASSWORD")

    def test_keys_are_sixteen_bits(self):
        data, _ = encrypted_disk(1)
        for key in (-1, 0x10000, "1", True):
            with self.assertRaises(ValueError):
                vrax.unpack(data, key=key)

    def test_an_archive_that_is_no_dms_archive_raises(self):
        with self.assertRaises(vrax.Error) as e:
            vrax.find_key(b"not a DMS archive " * 4)
        self.assertEqual(e.exception.name, "VRAX_NOT_DMS")


if __name__ == "__main__":
    unittest.main()
