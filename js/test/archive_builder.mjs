// Builds small DMS archives for the tests, so that they test something real
// without the sample corpus: the header, NOCOMP tracks, the CRCs and the
// cipher, as the archiver writes them.

const CRC_TABLE = (() => {
    const table = new Uint16Array(256);
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k) c = c & 1 ? (c >>> 1) ^ 0xa001 : c >>> 1;
        table[n] = c;
    }
    return table;
})();

export function crc16(bytes) {
    let crc = 0;
    for (const b of bytes) crc = (crc >>> 8) ^ CRC_TABLE[(crc ^ b) & 0xff];
    return crc;
}

export function sum16(bytes) {
    let sum = 0;
    for (const b of bytes) sum = (sum + b) & 0xffff;
    return sum;
}

function put16(bytes, at, value) {
    bytes[at] = (value >>> 8) & 0xff;
    bytes[at + 1] = value & 0xff;
}

export function concat(...parts) {
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
        out.set(p, at);
        at += p.length;
    }
    return out;
}

/** The 56-byte archive header with its CRC. */
export function archiveHeader({ info_flags = 0, creation_date = 1700000000, lowest_track = 0, highest_track = 79,
    packed_size = 0, unpacked_size = 0, creator_version = 203, disk_type = 0, compression_mode = 0 } = {}) {
    const h = new Uint8Array(56);
    h.set([0x44, 0x4d, 0x53, 0x21]);
    put16(h, 10, info_flags);
    put16(h, 12, creation_date >>> 16);
    put16(h, 14, creation_date & 0xffff);
    put16(h, 16, lowest_track);
    put16(h, 18, highest_track);
    put16(h, 21, packed_size >>> 8);
    h[23] = packed_size & 0xff;
    put16(h, 25, unpacked_size >>> 8);
    h[27] = unpacked_size & 0xff;
    put16(h, 46, creator_version);
    put16(h, 50, disk_type);
    put16(h, 52, compression_mode);
    put16(h, 54, crc16(h.subarray(4, 54)));
    return h;
}

/** A NOCOMP track holding `plain`; with `key` (an object {value}) its bytes enciphered, the key running on. */
export function storedTrack(number, plain, key = null) {
    const packed = Uint8Array.from(plain);
    if (key !== null) {
        for (let i = 0; i < packed.length; ++i) {
            const c = (packed[i] ^ key.value) & 0xff;
            packed[i] = c;
            key.value = ((key.value >>> 1) + c) & 0xffff;
        }
    }
    const t = new Uint8Array(20);
    t[0] = 0x54;
    t[1] = 0x52;
    put16(t, 2, number & 0xffff);
    put16(t, 6, packed.length);
    put16(t, 8, plain.length);
    put16(t, 10, plain.length);
    t[12] = 0x01;
    t[13] = 0;
    put16(t, 14, sum16(plain));
    put16(t, 16, crc16(packed));
    put16(t, 18, crc16(t.subarray(0, 18)));
    return concat(t, packed);
}

/** Deterministic bytes: track n of a test disk. */
export function trackBytes(n, size = 11264) {
    const out = new Uint8Array(size);
    let x = (n + 1) * 2654435761 >>> 0;
    for (let i = 0; i < size; ++i) {
        x ^= x << 13; x >>>= 0;
        x ^= x >>> 17;
        x ^= x << 5; x >>>= 0;
        out[i] = x & 0xff;
    }
    return out;
}

export const text = (s) => new TextEncoder().encode(s);
