// The package's calls over the WebAssembly module. This file is the body of
// both entry points (tools/bundle.mjs wraps it as an ES module and as a
// CommonJS one): makeVrax(VraxModule, DiskModule, NAMES) returns the API for
// the factories of the two modules, the library's and readdisk's, and the
// names of the problem kinds and of the key evidence by number (from the
// public header).
function makeVrax(VraxModule, DiskModule, NAMES) {
    const PROBLEM_NAMES = NAMES.problems, EVIDENCE_NAMES = NAMES.evidence;
    const ACTION_HEADER = 1, ACTION_TEST = 2, ACTION_UNPACK = 3, ACTION_FILEID = 4, ACTION_BANNER = 5;
    const FIND_KEY = -1;  // vrax_find_key rather than an action of vrax_process
    const RECOVER = 0x0001, USE_KEY = 0x0002;
    const WANT_IMAGE = 1, WANT_HEADERS = 2, WANT_PROGRESS = 4, WANT_TEXTS = 8, WANT_PROBLEMS = 16;
    const OK = 0, RECOVERED = 21, NO_MEMORY = 2, READDISK_FAILED = 20, KEY_AMBIGUOUS = 24;
    const NO_TRACK = -32768;
    // A track can be stored again and again, so an archive's image has no
    // bound of its own; past this one it is refused (VRAX_WRITE_ERROR), as
    // the vrax program refuses to hand more to its tools.
    const MAX_IMAGE_SIZE = 256 * 1024 * 1024;

    // Each module loads on first use, once.
    function loader(factory) {
        let loading = null;
        return () => {
            if (loading === null) {
                loading = Promise.resolve(factory()).then((m) => {
                    m.vraxCalls = {};
                    return m;
                });
                loading.catch(() => { loading = null; });
            }
            return loading;
        };
    }
    const module = loader(VraxModule);
    const diskModule = loader(DiskModule);

    function resultTexts(m, code) {
        return {
            name: m.UTF8ToString(m._vrax_result_name(code)),
            text: m.UTF8ToString(m._vrax_result_text(code)),
        };
    }

    /** A vrax result other than success: `code` (a number) and `name` ("VRAX_TRACK_DATA_CRC"). */
    class VraxError extends Error {
        constructor(code, name, text) {
            super(`${name}: ${text}`);
            this.code = code;
            this.name = name;
            this.text = text;
        }
    }

    function errorOf(m, code, extra) {
        const { name, text } = resultTexts(m, code);
        return Object.assign(new VraxError(code, name, text), extra);
    }

    // The bytes of a Uint8Array, an ArrayBuffer or any other view.
    function bytesOf(data, what = 'an archive') {
        if (data instanceof Uint8Array) return data;
        if (data instanceof ArrayBuffer || (typeof SharedArrayBuffer !== 'undefined' && data instanceof SharedArrayBuffer))
            return new Uint8Array(data);
        if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
        throw new TypeError(`${what} is a Uint8Array, an ArrayBuffer or another view of bytes`);
    }

    // A password as typed: a string (its UTF-8 bytes) or bytes; none with a zero byte.
    function passwordBytes(password) {
        if (password === undefined || password === null) return null;
        const bytes = typeof password === 'string' ? new TextEncoder().encode(password) : bytesOf(password, 'a password');
        if (bytes.includes(0)) throw new RangeError('a password holds no zero byte');
        return bytes;
    }

    // An image grown by doubling as the tracks come.
    class ImageBuilder {
        constructor() { this.bytes = new Uint8Array(0); this.size = 0; }
        // Room for the image the archive header announces, when that is a disk's size.
        expect(size) {
            if (this.size === 0 && size > 0 && size <= 80 * 32000) this.bytes = new Uint8Array(size);
        }
        add(chunk) {
            if (this.size + chunk.length > this.bytes.length) {
                let capacity = Math.max(this.bytes.length * 2, 1 << 20);
                while (capacity < this.size + chunk.length) capacity *= 2;
                const grown = new Uint8Array(capacity);
                grown.set(this.bytes.subarray(0, this.size));
                this.bytes = grown;
            }
            this.bytes.set(chunk, this.size);
            this.size += chunk.length;
        }
        take() { return this.size === this.bytes.length ? this.bytes : this.bytes.slice(0, this.size); }
    }

    function problemOf(p) {
        return {
            kind: PROBLEM_NAMES[p.kind] || String(p.kind),
            track_number: p.track_number === NO_TRACK ? null : p.track_number,
            offset: p.offset,
            count: p.count,
            text: p.text,
        };
    }

    let nextCall = 1;
    // Carries `data` through one vrax_process call on `session` (a session
    // handle of module `m`) and gathers what the callbacks hand out.
    // A starting key (from findKey): 0 to 65535.
    function keyOf(key) {
        if (key === undefined || key === null) return null;
        if (!Number.isInteger(key) || key < 0 || key > 0xffff) throw new RangeError('a key is an integer from 0 to 65535');
        return key;
    }

    function run(m, session, action, data, { password, key, recover = false, onProgress, maxImageSize = MAX_IMAGE_SIZE } = {}, wanted) {
        const bytes = bytesOf(data);
        const secret = passwordBytes(password);
        const startKey = keyOf(key);
        const call = nextCall++;
        const found = { header: null, tracks: [], texts: [], problems: [], recovery: null, image: null };
        const image = wanted & WANT_IMAGE ? new ImageBuilder() : null;
        let failure = null;
        m.vraxCalls[call] = {
            header(h) {
                found.header = h;
                if (image) image.expect(h.unpacked_size);
            },
            track(t) { found.tracks.push(t); },
            image(chunk) {
                if (image.size + chunk.length > maxImageSize) {
                    found.imageTooLarge = true;
                    return 1;
                }
                image.add(chunk);
                return 0;
            },
            progress(track, size) {
                if (!onProgress || failure) return;
                try { onProgress({ track, imageSize: size }); } catch (e) { failure = e; }
            },
            text(track, bytes) { found.texts.push({ track, bytes }); },
            problem(p) { found.problems.push(problemOf(p)); },
            recovered(r) { found.recovery = r; },
            key(k) { found.key = k; },
        };
        const input = m._malloc(Math.max(bytes.length, 1));
        const secretAt = secret === null ? 0 : m._malloc(secret.length + 1);
        try {
            if (input === 0 || (secret !== null && secretAt === 0)) throw errorOf(m, NO_MEMORY);
            m.HEAPU8.set(bytes, input);
            if (secret !== null) {
                m.HEAPU8.set(secret, secretAt);
                m.HEAPU8[secretAt + secret.length] = 0;
            }
            const flags = (recover ? RECOVER : 0) | (startKey !== null ? USE_KEY : 0);
            const code = action === FIND_KEY ? m._vrax_js_find_key(session, call, input, bytes.length, secretAt) : m._vrax_js_process(session, call, action, input, bytes.length, secretAt, flags, startKey ?? 0,
                wanted | (onProgress ? WANT_PROGRESS : 0) | (recover ? WANT_PROBLEMS : 0));
            if (failure) throw failure;
            if (image) found.image = image.take();
            found.code = code;
            return found;
        } finally {
            delete m.vraxCalls[call];
            if (secretAt !== 0) {
                m.HEAPU8.fill(0, secretAt, secretAt + secret.length);
                m._free(secretAt);
            }
            m._free(input);
        }
    }

    function check(m, found, extra) {
        if (found.code !== OK && found.code !== RECOVERED) throw errorOf(m, found.code, extra(found));
        return found;
    }

    // Text tracks as `vrax d` and `vrax b` print them: each line up to its line
    // feed, cut at a zero byte; what follows the last line feed is not shown.
    function printed(text) {
        const bytes = bytesOf(text, 'a text');
        const out = [];
        let start = 0;
        for (let i = 0; i < bytes.length; ++i) {
            if (bytes[i] !== 0x0a) continue;
            const line = bytes.subarray(start, i);
            const zero = line.indexOf(0);
            out.push(...(zero < 0 ? line : line.subarray(0, zero)), 0x0a);
            start = i + 1;
        }
        return Uint8Array.from(out);
    }

    /** The decoder state of a run over several archives, in order, as one vrax run carries it. */
    class Session {
        constructor() {
            this._handle = null;
            this._queue = Promise.resolve();
        }
        // One call at a time: each waits for the one before.
        _with(work, create = true) {
            const step = this._queue.then(async () => {
                const m = await module();
                if (this._handle === null && create) {
                    this._handle = m._vrax_session_new();
                    if (this._handle === 0) {
                        this._handle = null;
                        throw errorOf(m, NO_MEMORY);
                    }
                }
                return work(m, this._handle);
            });
            this._queue = step.catch(() => {});
            return step;
        }
        /** Frees the session's memory; a later call makes a new one. */
        close() {
            return this._with((m, handle) => {
                if (handle !== null) m._vrax_session_free(handle);
                this._handle = null;
            }, false);
        }
        /**
         * The disk image: {image, problems, damaged, code, name, header, tracks},
         * `header` and `tracks` the archive header and the track headers read.
         * Rejects with a VraxError whose `image` holds the tracks before the
         * failure, and `problems`, `header` and `tracks` what was met. With
         * `recover`, reads on past damage and lays the image out by track number.
         */
        unpack(data, options = {}) {
            return this._with((m, handle) => {
                const found = check(m, run(m, handle, ACTION_UNPACK, data, options, WANT_IMAGE | WANT_HEADERS),
                    (f) => ({ image: f.image, problems: f.problems, header: f.header, tracks: f.tracks,
                        imageTooLarge: Boolean(f.imageTooLarge) }));
                return {
                    image: found.image,
                    problems: found.problems,
                    damaged: found.recovery ? found.recovery.damaged : [],
                    code: found.code,
                    name: resultTexts(m, found.code).name,
                    header: found.header,
                    tracks: found.tracks,
                };
            });
        }
        /** Checks every CRC without decoding (with `recover`, decodes every disk track too): {problems, damaged, code, name}. */
        test(data, options = {}) {
            return this._with((m, handle) => {
                const found = check(m, run(m, handle, ACTION_TEST, data, options, 0), (f) => ({ problems: f.problems }));
                return {
                    problems: found.problems,
                    damaged: found.recovery ? found.recovery.damaged : [],
                    code: found.code,
                    name: resultTexts(m, found.code).name,
                };
            });
        }
        /** The archive header and every track header: {header, tracks}; the error's `info` holds what was read. */
        info(data, options = {}) {
            return this._with((m, handle) => {
                const found = run(m, handle, ACTION_TEST, data, { password: options.password }, WANT_HEADERS);
                const info = { header: found.header, tracks: found.tracks };
                if (found.code !== OK) throw errorOf(m, found.code, { info });
                return info;
            });
        }
        /** The archive header alone (as `vrax v` reads it), without reading any track. */
        header(data) {
            return this._with((m, handle) => {
                const found = run(m, handle, ACTION_HEADER, data, {}, WANT_HEADERS);
                if (found.code !== OK) throw errorOf(m, found.code, { header: found.header });
                return found.header;
            });
        }
        /**
         * The starting key of an encrypted archive whose password is lost
         * (what vrax -k finds; a password given is tried first): {key,
         * password, remaining, evidence, sameImage, certain}. `key` goes to
         * unpack as {key}; `password` is a printable one that opens the
         * archive alike; `certain` when one key remained. Rejects with a
         * VraxError (VRAX_KEY_NOT_FOUND when no key decodes it).
         */
        findKey(data, options = {}) {
            return this._with((m, handle) => {
                const found = run(m, handle, FIND_KEY, data, { password: options.password }, 0);
                if (found.code !== OK && found.code !== KEY_AMBIGUOUS) throw errorOf(m, found.code);
                const k = found.key;
                return {
                    key: k.key,
                    password: k.password,
                    remaining: k.remaining,
                    evidence: EVIDENCE_NAMES[k.evidence] || String(k.evidence),
                    sameImage: k.same_image !== 0,
                    certain: found.code === OK,
                };
            });
        }
        /** The FILEID.DIZ text (the first track 80) as stored, or null. */
        fileid(data) {
            return this._with((m, handle) => {
                const found = check(m, run(m, handle, ACTION_FILEID, data, {}, WANT_TEXTS), () => ({}));
                return found.texts.length ? found.texts[0].bytes : null;
            });
        }
        /** The banner text (a first track numbered -1) as stored, or null. */
        banner(data, options = {}) {
            return this._with((m, handle) => {
                const found = check(m, run(m, handle, ACTION_BANNER, data, { password: options.password, key: options.key }, WANT_TEXTS),
                    () => ({}));
                return found.texts.length ? found.texts[0].bytes : null;
            });
        }
    }

    // Each module-level call uses a session of its own and frees it.
    function once(method) {
        return async (...args) => {
            const session = new Session();
            try {
                return await session[method](...args);
            } finally {
                await session.close();
            }
        };
    }

    // ---- The disk's files (readdisk) ----

    // Paths and comments as the listing shows them have '\' and control
    // characters as \xNN; a link's target is shown so.
    const unescape = (text) => text.replace(/\\x([0-9A-F]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));

    function entryOf(e) {
        const link = e.kind === 'link' || e.kind === 'soft';
        return {
            path: e.path,
            kind: e.kind,
            size: e.kind === 'file' ? e.size : null,
            date: e.date,
            protection: e.protection,
            comment: e.comment,
            target: link ? unescape(e.target) : null,
            made: e.made,
            line: e.line,
        };
    }

    // A gzip-compressed image (.adz) is decompressed first.
    async function rawImage(data) {
        const bytes = bytesOf(data, 'an image');
        if (bytes.length < 2 || bytes[0] !== 0x1f || bytes[1] !== 0x8b) return bytes;
        if (typeof DecompressionStream === 'undefined') throw new TypeError('gzip images need DecompressionStream');
        const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
        return new Uint8Array(await new Response(stream).arrayBuffer());
    }

    async function diskError(text, extra) {
        const m = await module();
        return Object.assign(new VraxError(READDISK_FAILED, resultTexts(m, READDISK_FAILED).name, text), extra);
    }

    // One walk of readdisk's over the image: listing it, or, with `path`,
    // taking out the bytes of that file.
    async function walkDisk(data, path = null) {
        const bytes = await rawImage(data);
        const m = await diskModule();
        const call = nextCall++;
        const found = { entries: [], notices: [], error: null, file: null };
        m.vraxCalls[call] = {
            entry(e) { found.entries.push(entryOf(e)); },
            file(b) { found.file = b; },
            notice(text) { found.notices.push(text); },
            error(text) { found.error = text; },
        };
        const wanted = path === null ? null : new TextEncoder().encode(path);
        const at = m._malloc(Math.max(bytes.length, 1));
        const pathAt = wanted === null ? 0 : m._malloc(wanted.length + 1);
        try {
            if (at === 0 || (wanted !== null && pathAt === 0)) throw await diskError('out of memory');
            m.HEAPU8.set(bytes, at);
            if (wanted === null) {
                m._vrax_js_list_disk(call, at, bytes.length);
            } else {
                m.HEAPU8.set(wanted, pathAt);
                m.HEAPU8[pathAt + wanted.length] = 0;
                m._vrax_js_extract_file(call, at, bytes.length, pathAt);
            }
        } finally {
            delete m.vraxCalls[call];
            if (pathAt !== 0) m._free(pathAt);
            m._free(at);
        }
        if (found.error !== null) throw await diskError(found.error, { notices: found.notices });
        return found;
    }

    /**
     * The files, directories and links of an OFS or FFS disk image (raw or
     * gzip-compressed), as `readdisk -l` lists them: {entries, notices}, each
     * entry {path, kind, size, date, protection, comment, target, made,
     * line}. Rejects with a VraxError (VRAX_READDISK_FAILED) when the image
     * is no disk readdisk can read.
     */
    async function listDisk(image) {
        const { entries, notices } = await walkDisk(image);
        return { entries, notices };
    }

    /**
     * The bytes of the file `path` of the disk (a path of listDisk's
     * entries; a hard link gives its file's bytes), as readdisk writes it.
     * Rejects with a VraxError (VRAX_READDISK_FAILED) when the disk has no
     * such file, or it was skipped as damaged (the error's `notices` say why).
     */
    async function extractFile(image, path) {
        if (typeof path !== 'string') throw new TypeError('a path is a string');
        const bytes = await rawImage(image);
        let found = await walkDisk(bytes, path);
        if (found.file === null) {
            const link = (await walkDisk(bytes)).entries.find((e) => e.path === path && e.kind === 'link' && e.made);
            if (link) found = await walkDisk(bytes, link.target);
        }
        if (found.file === null) throw await diskError(`no file ${path} on the disk`, { notices: found.notices });
        return found.file;
    }

    async function version() {
        const m = await module();
        return m.UTF8ToString(m._vrax_version());
    }

    return {
        VraxError,
        Session,
        unpack: once('unpack'),
        test: once('test'),
        info: once('info'),
        header: once('header'),
        fileid: once('fileid'),
        banner: once('banner'),
        findKey: once('findKey'),
        listDisk,
        extractFile,
        printed,
        version,
        RECOVERED,
    };
}
