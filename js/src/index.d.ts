// The package vrax: DMS archives (track-by-track compressed Amiga floppy
// images) in Node 18+ and browsers. Every call returns a promise; the
// WebAssembly module loads on first use.

/** Bytes: a Uint8Array (a Node Buffer too), an ArrayBuffer or any other view. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;

/** A vrax result other than success. */
export declare class VraxError extends Error {
    /** The result code (VRAX_TRACK_DATA_CRC is 11). */
    code: number;
    /** The result's name, "VRAX_TRACK_DATA_CRC". */
    name: string;
    /** Its short English description. */
    text: string;
    /** unpack: the tracks unpacked before the failure. */
    image?: Uint8Array;
    /** unpack and test with recover: the problems met. */
    problems?: Problem[];
    /** unpack: true when the image would have grown past maxImageSize. */
    imageTooLarge?: boolean;
    /** unpack: the headers read before the failure. */
    header?: ArchiveHeader | null;
    tracks?: TrackHeader[];
    /** info: what was read before the failure. */
    info?: Info;
    /** listDisk and extractFile: what readdisk reported. */
    notices?: string[];
}

export interface ArchiveHeader {
    info_flags: number;
    /** Seconds since 1970-01-01 00:00:00 UTC. */
    creation_date: number;
    lowest_track: number;
    highest_track: number;
    packed_size: number;
    unpacked_size: number;
    /** 203 for version 2.03. */
    creator_version: number;
    disk_type: number;
    compression_mode: number;
    header_crc: number;
}

export interface TrackHeader {
    /** 0 to 79 disk tracks, -1 the banner, 80 the FILEID.DIZ text. */
    track_number: number;
    Plength: number;
    Rlength: number;
    Ulength: number;
    Cflag: number;
    Cmode: number;
    USUM: number;
    DCRC: number;
    HCRC: number;
}

export interface Info {
    header: ArchiveHeader | null;
    tracks: TrackHeader[];
}

/** One problem that recovery worked around. */
export interface Problem {
    /** "DATA_CRC", "MISSING", ... */
    kind: string;
    /** null for the archive header and skipped bytes. */
    track_number: number | null;
    offset: number;
    count: number;
    /** The line that vrax -r prints, "Track 37 : data CRC error, decoded anyway". */
    text: string;
}

export interface Options {
    /** The password of an encrypted archive (a string is taken as UTF-8). */
    password?: string | Bytes | null;
    /** The starting key to decrypt with instead of a password's, 0 to 65535 (from findKey). */
    key?: number | null;
    /** Read on past damage, laying the image out by track number. */
    recover?: boolean;
    /** unpack: the largest image taken (default 256 MiB); past it, VRAX_WRITE_ERROR with `imageTooLarge`. */
    maxImageSize?: number;
    /** Called after each track is written to the image. */
    onProgress?: (progress: { track: number; imageSize: number }) => void;
}

export interface Outcome {
    problems: Problem[];
    /** With recover: the tracks missing or not intact. */
    damaged: number[];
    /** 0, or RECOVERED (21) when recovery worked around problems. */
    code: number;
    name: string;
}

export interface Unpacked extends Outcome {
    /** The disk image (.adf). */
    image: Uint8Array;
    /** The archive header and every track header read (with recover, each valid one found). */
    header: ArchiveHeader | null;
    tracks: TrackHeader[];
}

/** The starting key of an encrypted archive, as findKey finds it. */
export interface FoundKey {
    /** 0 to 65535; unpack takes it as {key}. */
    key: number;
    /** A printable password of 1 to 4 characters that opens the archive alike. */
    password: string;
    /** How many keys the evidence left. */
    remaining: number;
    /** What decided it: "NOT_ENCRYPTED", "PASSWORD", "ANY", "WHOLE_ARCHIVE", "BOOT_BLOCK", "FIRST_TRACKS". */
    evidence: string;
    /** Every key that remained gives the same disk image. */
    sameImage: boolean;
    /** One key remained. */
    certain: boolean;
}

export interface DiskEntry {
    /** The path on the host, UTF-8, '/' between names. */
    path: string;
    kind: 'file' | 'dir' | 'link' | 'soft';
    /** Bytes of a file; null for the others. */
    size: number | null;
    /** As stored, no time zone: "YYYY-MM-DD HH:MM:SS.CC". */
    date: string | null;
    /** "hsparwed". */
    protection: string | null;
    comment: string;
    /** What a link points at. */
    target: string | null;
    /** Links: false when readdisk would skip it (a link to a directory, or to nothing on the disk). */
    made: boolean;
    /** The line `readdisk -l` prints for it. */
    line: string;
}

export interface DiskListing {
    entries: DiskEntry[];
    /** What was skipped, renamed or linked in another way, in disk order. */
    notices: string[];
}

/** The decoder state of a run over several archives, in order. */
export declare class Session {
    constructor();
    unpack(data: Bytes, options?: Options): Promise<Unpacked>;
    test(data: Bytes, options?: Options): Promise<Outcome>;
    info(data: Bytes, options?: { password?: string | Bytes | null }): Promise<Info>;
    header(data: Bytes): Promise<ArchiveHeader>;
    fileid(data: Bytes): Promise<Uint8Array | null>;
    banner(data: Bytes, options?: { password?: string | Bytes | null; key?: number | null }): Promise<Uint8Array | null>;
    findKey(data: Bytes, options?: { password?: string | Bytes | null }): Promise<FoundKey>;
    close(): Promise<void>;
}

export declare function unpack(data: Bytes, options?: Options): Promise<Unpacked>;
export declare function test(data: Bytes, options?: Options): Promise<Outcome>;
export declare function info(data: Bytes, options?: { password?: string | Bytes | null }): Promise<Info>;
export declare function header(data: Bytes): Promise<ArchiveHeader>;
export declare function fileid(data: Bytes): Promise<Uint8Array | null>;
export declare function banner(data: Bytes, options?: { password?: string | Bytes | null; key?: number | null }): Promise<Uint8Array | null>;
export declare function findKey(data: Bytes, options?: { password?: string | Bytes | null }): Promise<FoundKey>;
export declare function listDisk(image: Bytes): Promise<DiskListing>;
export declare function extractFile(image: Bytes, path: string): Promise<Uint8Array>;
/** A text track's bytes as `vrax d` and `vrax b` print them. */
export declare function printed(text: Bytes): Uint8Array;
export declare function version(): Promise<string>;
export declare const RECOVERED: 21;

declare const vrax: {
    VraxError: typeof VraxError;
    Session: typeof Session;
    unpack: typeof unpack;
    test: typeof test;
    info: typeof info;
    header: typeof header;
    fileid: typeof fileid;
    banner: typeof banner;
    findKey: typeof findKey;
    listDisk: typeof listDisk;
    extractFile: typeof extractFile;
    printed: typeof printed;
    version: typeof version;
    RECOVERED: typeof RECOVERED;
};
export default vrax;
