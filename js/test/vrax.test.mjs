// The package's calls on archives the tests build, on the project's sample
// archive (against the native programs, when built) and, when present, on
// the sample corpus.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, lstatSync, readFileSync, readdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import vrax, { VraxError, Session } from '../dist/index.mjs';
import { archiveHeader, storedTrack, trackBytes, concat, text } from './archive_builder.mjs';
import { corpus, haveCorpus, haveNative, manifest, nativeReaddisk, nativeVrax, repo, run, sample, sha256 } from './support.mjs';

const BANNER = 'A banner\r\nof two lines\n';
const FILEID = 'FILEID line one\nline two\nno line feed';

// Tracks 0 to 2 of a disk, a banner first and a FILEID.DIZ text last.
function archive({ password = null, tracks = [0, 1, 2], banner = true } = {}) {
    const key = password === null ? null : { value: Number(password.key) };
    const parts = [archiveHeader({ info_flags: 0x0108 | (key ? 0x0002 : 0), highest_track: 2 })];
    if (banner) parts.push(storedTrack(-1, text(BANNER), key));
    for (const n of tracks) parts.push(storedTrack(n, trackBytes(n), key));
    parts.push(storedTrack(80, text(FILEID)));
    return concat(...parts);
}
const image = (tracks = [0, 1, 2]) => concat(...tracks.map((n) => trackBytes(n)));
// The key of the password "secret": crc16 of its text.
const SECRET = { text: 'secret', key: 0 };
SECRET.key = (await import('./archive_builder.mjs')).crc16(text(SECRET.text));

async function rejects(promise, name) {
    try {
        await promise;
    } catch (e) {
        assert.ok(e instanceof VraxError, `${e} is a VraxError`);
        assert.equal(e.name, name);
        return e;
    }
    assert.fail(`no ${name}`);
}

describe('built archives', () => {
    test('unpack gives the disk tracks; test, info, banner and fileid read the rest', async () => {
        const a = archive();
        const { image: adf, problems, code, name } = await vrax.unpack(a);
        assert.equal(sha256(adf), sha256(image()));
        assert.deepEqual([problems, code, name], [[], 0, 'VRAX_OK']);
        assert.equal((await vrax.test(a)).code, 0);
        const info = await vrax.info(a);
        assert.equal(info.header.info_flags, 0x0108);
        assert.equal(info.header.creation_date, 1700000000);
        assert.deepEqual(info.tracks.map((t) => t.track_number), [-1, 0, 1, 2, 80]);
        assert.deepEqual(info.tracks.map((t) => t.Ulength), [BANNER.length, 11264, 11264, 11264, FILEID.length]);
        assert.equal(new TextDecoder().decode(await vrax.banner(a)), BANNER);
        assert.equal(new TextDecoder().decode(await vrax.fileid(a)), FILEID);
        // As vrax d prints it: lines up to their line feed, not the unfinished last one.
        assert.equal(new TextDecoder().decode(vrax.printed(await vrax.fileid(a))), 'FILEID line one\nline two\n');
        assert.equal((await vrax.header(a)).highest_track, 2);
    });

    test('an encrypted archive needs its password', async () => {
        const a = archive({ password: SECRET });
        assert.equal(sha256((await vrax.unpack(a, { password: SECRET.text })).image), sha256(image()));
        await rejects(vrax.unpack(a), 'VRAX_ENCRYPTED');
        // The running key follows the stored bytes, so a wrong one comes right
        // within the banner's bytes: the disk tracks come out all the same.
        assert.equal(sha256((await vrax.unpack(a, { password: 'wrong' })).image), sha256(image()));
        const noBanner = archive({ password: SECRET, banner: false });
        const wrong = await rejects(vrax.unpack(noBanner, { password: 'wrong' }), 'VRAX_BAD_PASSWORD');
        assert.equal(wrong.code, 17);
        assert.equal((await vrax.test(a)).code, 0);  // the CRCs need no password
        assert.equal(new TextDecoder().decode(await vrax.fileid(a)), FILEID);  // never enciphered
        assert.equal(new TextDecoder().decode(await vrax.banner(a, { password: new TextEncoder().encode('secret') })), BANNER);
    });

    test('findKey finds the starting key of an archive whose password is lost', async () => {
        // Track 0 begins as an AmigaDOS boot block, which tells the right key from the others.
        const boot = concat(text('DOS\0'), trackBytes(0).subarray(4));
        const key = { value: SECRET.key };
        const a = concat(archiveHeader({ info_flags: 0x0002, highest_track: 1 }), storedTrack(0, boot, key),
            storedTrack(1, trackBytes(1), key));
        const found = await vrax.findKey(a);
        assert.equal(found.evidence, 'BOOT_BLOCK');
        assert.equal(found.sameImage, true);
        const { image } = await vrax.unpack(a, { key: found.key });
        assert.equal(sha256(image), sha256(concat(boot, trackBytes(1))));
        assert.equal(sha256((await vrax.unpack(a, { password: found.password })).image), sha256(image));
        const given = await vrax.findKey(a, { password: SECRET.text });
        assert.deepEqual([given.key, given.evidence, given.certain], [SECRET.key, 'PASSWORD', true]);
        assert.equal((await vrax.findKey(archive())).evidence, 'NOT_ENCRYPTED');
        await assert.rejects(vrax.unpack(a, { key: 65536 }), RangeError);
    });

    test('damage stops unpack at the bad track; recover reads past it and names the problems', async () => {
        const a = archive();
        const track1 = 56 + 20 + BANNER.length + 20 + 11264;
        a[track1 + 20 + 100] ^= 0xff;
        const e = await rejects(vrax.unpack(a), 'VRAX_TRACK_DATA_CRC');
        assert.equal(sha256(e.image), sha256(trackBytes(0)));
        await rejects(vrax.test(a), 'VRAX_TRACK_DATA_CRC');

        const r = await vrax.unpack(a, { recover: true });
        assert.equal([r.code, r.name].join(), `${vrax.RECOVERED},VRAX_RECOVERED`);
        assert.equal(r.image.length, 3 * 11264);
        assert.deepEqual(r.damaged, [1]);
        assert.deepEqual(r.problems.map((p) => [p.kind, p.track_number]), [['DATA_CRC', 1], ['CHECKSUM', 1]]);
        assert.equal(r.problems[0].text, 'Track 1 : data CRC error, decoded anyway');
        const t = await vrax.test(a, { recover: true });
        assert.deepEqual(t.problems, r.problems);
    });

    test('a missing track is zeros where it belongs', async () => {
        const r = await vrax.unpack(archive({ tracks: [0, 2] }), { recover: true });
        const zeros = new Uint8Array(11264);
        assert.equal(sha256(r.image), sha256(concat(trackBytes(0), zeros, trackBytes(2))));
        assert.deepEqual(r.problems.map((p) => [p.kind, p.track_number]), [['MISSING', 1]]);
        assert.deepEqual(r.damaged, [1]);
    });

    test('what is no archive is refused by name', async () => {
        const cases = [[text('PK\x03\x04 and a zip file after it, long enough for a header...........'), 'VRAX_NOT_DMS'],
            [archive().subarray(0, 40), 'VRAX_SHORT_READ'],
            [concat(archiveHeader({ disk_type: 7 })), 'VRAX_FMS_ARCHIVE']];
        for (const [bytes, name] of cases) await rejects(vrax.unpack(bytes), name);
        const e = await rejects(vrax.info(archive().subarray(0, 56 + 30)), 'VRAX_SHORT_READ');
        assert.equal(e.info.header.highest_track, 2);
        assert.throws(() => vrax.printed('text'), TypeError);
        await assert.rejects(vrax.unpack('GAME.dms'), TypeError);
        await assert.rejects(vrax.unpack(archive(), { password: 'a\0b' }), RangeError);
    });

    test('a session carries on from archive to archive; the bytes may be any view', async () => {
        const session = new Session();
        const a = archive();
        const [one, two] = await Promise.all([session.unpack(a.buffer), session.unpack(new DataView(a.buffer))]);
        assert.equal(sha256(one.image), sha256(two.image));
        await session.close();
        assert.equal((await session.test(Buffer.from(a))).code, 0);
        await session.close();
    });

    test('an image past its bound is refused', async () => {
        // One track stored four times makes an image of four tracks.
        const a = concat(archiveHeader(), ...[0, 0, 0, 0].map((n) => storedTrack(n, trackBytes(n))));
        assert.equal((await vrax.unpack(a)).image.length, 4 * 11264);
        const e = await rejects(vrax.unpack(a, { maxImageSize: 3 * 11264 }), 'VRAX_WRITE_ERROR');
        assert.equal(e.imageTooLarge, true);
        assert.equal(e.image.length, 3 * 11264);
    });

    test('progress tells of each track', async () => {
        const seen = [];
        await vrax.unpack(archive(), { onProgress: (p) => seen.push([p.track, p.imageSize]) });
        assert.deepEqual(seen, [[0, 11264], [1, 22528], [2, 33792]]);
    });
});

describe('the sample archive and its disk', () => {
    test('lists and extracts the disk as readdisk does', async (t) => {
        const { image: adf } = await vrax.unpack(sample());
        const listing = await vrax.listDisk(adf);
        assert.ok(listing.entries.some((e) => e.path === 'README' && e.kind === 'file'));
        const readme = await vrax.extractFile(adf, 'README');
        assert.match(new TextDecoder().decode(readme), /^This disk was packed/);
        // The same through gzip, as an .adz.
        const gz = new Uint8Array(await new Response(new Blob([adf]).stream().pipeThrough(new CompressionStream('gzip'))).arrayBuffer());
        assert.deepEqual((await vrax.listDisk(gz)).entries, listing.entries);
        await rejects(vrax.extractFile(adf, 'docs'), 'VRAX_READDISK_FAILED');
        await rejects(vrax.extractFile(adf, '../README'), 'VRAX_READDISK_FAILED');
        const e = await rejects(vrax.listDisk(new Uint8Array(1000)), 'VRAX_READDISK_FAILED');
        assert.equal(e.message, 'VRAX_READDISK_FAILED: image size 1000 is not a multiple of 512');

        if (!haveNative) return t.skip('the release build (build/vrax, readdisk) is not there');
        const native = run(nativeVrax, ['u', 'stdin', '+stdout'], sample());
        assert.equal(sha256(adf), sha256(native.stdout));
        const dir = mkdtempSync(join(tmpdir(), 'vrax-js-'));
        try {
            const adfPath = join(dir, 'disk.adf');
            (await import('node:fs')).writeFileSync(adfPath, adf);
            const listed = run(nativeReaddisk, ['-l', adfPath]);
            assert.equal(listing.entries.map((e) => `${e.line}\n`).join(''), listed.stdout.toString());
            run(nativeReaddisk, [adfPath, join(dir, 'files')]);
            for (const entry of listing.entries.filter((e) => e.kind === 'file'))
                assert.equal(sha256(await vrax.extractFile(adf, entry.path)), sha256(readFileSync(join(dir, 'files', entry.path))), entry.path);
        } finally {
            rmSync(dir, { recursive: true, force: true });
        }
    });
});

describe('real disks', () => {
    const disks = process.env.VRAX_REAL_ADF_DIR || join(repo, '../shared/real-adf');
    const skip = (!existsSync(disks) && `no disks at ${disks}`) || (!haveNative && 'no release build');
    test('list as readdisk -l lists them; files and hard links come out as readdisk writes them', { skip }, async () => {
        for (const name of readdirSync(disks).filter((f) => f.endsWith('.adf'))) {
            const path = join(disks, name);
            const { entries } = await vrax.listDisk(readFileSync(path));
            assert.equal(entries.map((e) => `${e.line}\n`).join(''), run(nativeReaddisk, ['-l', path]).stdout.toString(), name);
            const dir = mkdtempSync(join(tmpdir(), 'vrax-js-'));
            try {
                run(nativeReaddisk, [path, dir]);
                for (const e of entries.filter((e) => e.kind === 'file' || e.kind === 'link')) {
                    const written = join(dir, e.path);
                    if (!existsSync(written) || !lstatSync(written).isFile()) continue;  // skipped as damaged, or not made
                    assert.equal(sha256(await vrax.extractFile(readFileSync(path), e.path)), sha256(readFileSync(written)), `${name}: ${e.path}`);
                }
            } finally {
                rmSync(dir, { recursive: true, force: true });
            }
        }
    });
});

describe('the sample corpus', () => {
    test('every row of the manifest', { skip: !haveCorpus && `no corpus at ${corpus}` }, async () => {
        for (const row of manifest()) {
            const words = row.command.split(' ');
            const command = words.pop();
            const password = words[0] === '-p' ? words[1] : undefined;
            const data = readFileSync(join(corpus, row.archive));
            const what = `${row.command} ${row.archive}`;
            let got, code = 0;
            try {
                if (command === 'u') got = sha256((await vrax.unpack(data, { password })).image);
                else if (command === 't') await vrax.test(data, { password });
                else if (command === 'd' || command === 'b') {
                    const text = command === 'd' ? await vrax.fileid(data) : await vrax.banner(data, { password });
                    got = sha256(concat(text ? vrax.printed(text) : new Uint8Array(0), new Uint8Array([0x0a])));
                } else assert.fail(`unknown command in ${what}`);
            } catch (e) {
                if (!(e instanceof VraxError)) throw e;
                code = e.code;
            }
            assert.equal(code, row.result, what);
            if (code === 0 && row.sha256 !== '-') assert.equal(got, row.sha256, what);
            // The image of an encrypted archive comes out of the key found as well.
            if (command === 'u' && password && row.result === 0) {
                const found = await vrax.findKey(data);
                if (found.certain || found.sameImage)
                    assert.equal(sha256((await vrax.unpack(data, { key: found.key })).image), row.sha256, `${what}, key found`);
            }
        }
    });

    test('recovery finds the problems that vrax -r reports', { skip: (!haveCorpus && `no corpus at ${corpus}`) || (!haveNative && 'no release build') }, async () => {
        const damaged = [...new Set(manifest().filter((r) => r.archive.startsWith('bad_')).map((r) => r.archive))];
        for (const name of damaged) {
            const data = readFileSync(join(corpus, name));
            const native = run(nativeVrax, ['-r', 't', join(corpus, name)]);
            // The program gathers a run of missing tracks on one line.
            // Every line but the closing one, or the failure's, names a problem.
            const lines = native.stderr.split('\n').filter((l) => l !== '' && !/^(File|Error) /.test(l)).flatMap((l) => {
                const run = /^Tracks (\d+) to (\d+) : (.*)$/.exec(l);
                if (!run) return [l];
                const out = [];
                for (let n = Number(run[1]); n <= Number(run[2]); ++n) out.push(`Track ${n} : ${run[3]}`);
                return out;
            });
            let problems;
            try {
                problems = (await vrax.test(data, { recover: true })).problems;
            } catch (e) {
                if (!(e instanceof VraxError)) throw e;
                problems = e.problems;
                assert.notEqual(native.status, 0, name);
            }
            assert.deepEqual(problems.map((p) => p.text), lines, name);
        }
    });
});
