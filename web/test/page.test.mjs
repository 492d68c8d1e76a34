// The page in headless Chromium: archives uploaded as a user would, the
// shown and downloaded images against the expected ones, the track map of
// damaged archives, a disk's file list against readdisk -l, and the messages
// for a wrong password and for what is no DMS archive.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { spawnSync } from 'node:child_process';

import { chromiumPath, launch, serve } from './browser.mjs';
import { archiveHeader, concat, crc16, storedTrack, text, trackBytes } from '../../js/test/archive_builder.mjs';
import { corpus, haveCorpus, haveNative, manifest, nativeReaddisk, nativeVrax, repo, run, sha256 } from '../../js/test/support.mjs';

const dist = join(repo, 'web/dist');
const out = join(repo, 'build-wasm/web-test');
const realAdf = process.env.VRAX_REAL_ADF_DIR || join(repo, '../shared/real-adf');
const missing = !existsSync(join(dist, 'index.html')) ? 'web/dist is not built (web/build)'
    : chromiumPath() === null ? 'no Chromium on PATH (or CHROMIUM)' : false;

let server, chromium, page, files, downloads;
const requests = [];

// Archives of three NOCOMP tracks; `damage` flips a byte of track 1's data,
// `drop` leaves a track out, `password` enciphers.
function archive({ damage = false, drop = null, password = null } = {}) {
    const key = password === null ? null : { value: crc16(text(password)) };
    const parts = [archiveHeader({ info_flags: key ? 0x0002 : 0, highest_track: 2 })];
    for (const n of [0, 1, 2]) if (n !== drop) parts.push(storedTrack(n, trackBytes(n), key));
    const bytes = concat(...parts);
    if (damage) bytes[56 + 20 + 11264 + 20 + 50] ^= 0xff;
    return bytes;
}

// An .adf of 80 tracks packed as a NOCOMP archive.
function packed(adf) {
    const size = adf.length / 80;
    const parts = [archiveHeader({ info_flags: size > 11264 ? 0x0010 : 0, unpacked_size: adf.length })];
    for (let n = 0; n < 80; ++n) parts.push(storedTrack(n, adf.subarray(n * size, (n + 1) * size)));
    return concat(...parts);
}

function put(name, bytes) {
    const path = join(files, name);
    writeFileSync(path, bytes);
    return path;
}

// Sets the options, uploads the files and waits for the page to finish.
async function open(paths, { password = '', recover = false } = {}) {
    await page.$eval('#password', (e, v) => { e.value = v; }, password);
    await page.$eval('#recover', (e, v) => { e.checked = v; }, recover);
    const before = await page.evaluate(() => document.body.dataset.done || '');
    const input = await page.$('#files');
    await input.uploadFile(...paths);
    await page.waitForFunction((b) => (document.body.dataset.done || '') !== b, { timeout: 60000 }, before);
    return page.$$eval('article.archive', (articles) => articles.map((a) => ({
        file: a.dataset.file,
        result: a.dataset.result,
        words: a.querySelector('.result').textContent,
        sha256: a.querySelector('.sha256')?.textContent ?? null,
        cells: [...a.querySelectorAll('.map .cell')].map((c) => c.dataset.state),
        lines: [...a.querySelectorAll('table.files tbody tr')].map((r) => r.dataset.line),
        problems: [...a.querySelectorAll('ul.problems:not(.notices) li')].map((li) => li.textContent),
    })));
}

// Clicks a button and returns the bytes of the file it downloads.
async function download(selector, name) {
    const path = join(downloads, name);
    rmSync(path, { force: true });
    await page.click(selector);
    for (let i = 0; i < 200 && !existsSync(path); ++i) await new Promise((r) => setTimeout(r, 50));
    await new Promise((r) => setTimeout(r, 100));
    return readFileSync(path);
}

describe('the page', { skip: missing }, () => {
    before(async () => {
        files = mkdtempSync(join(tmpdir(), 'vrax-page-'));
        downloads = join(files, 'downloads');
        mkdirSync(downloads);
        server = await serve(dist);
        chromium = await launch();
        page = await chromium.browser.newPage();
        page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
        page.on('request', (r) => requests.push(r.url()));
        page.on('console', (m) => { if (m.type() === 'error') console.error(`page console: ${m.text()}`); });
        const cdp = await page.createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
        await page.setViewport({ width: 1100, height: 900 });
        await page.goto(server.url);
        await page.waitForFunction(() => document.body.dataset.ready, { timeout: 30000 });
        // Once loaded, the page needs no network (readdisk's module is preloaded).
        await page.setOfflineMode(true);
    });
    after(async () => {
        await chromium?.close();
        await server?.close();
        rmSync(files, { recursive: true, force: true });
    });

    test('shows and downloads the image of a built archive; damage shows on the map', async () => {
        const good = put('good.dms', archive());
        const [shown] = await open([good]);
        assert.equal(shown.words, 'Unpacked: every track is intact.');
        const expected = sha256(concat(...[0, 1, 2].map((n) => trackBytes(n))));
        assert.equal(shown.sha256, expected);
        assert.deepEqual(shown.cells.slice(0, 4), ['intact', 'intact', 'intact', 'absent']);
        assert.equal(sha256(await download('.save-adf', 'good.adf')), expected);
        assert.equal(sha256(gunzipSync(await download('.save-adz', 'good.adz'))), expected);

        const damaged = put('damaged.dms', archive({ damage: true }));
        const gap = put('gap.dms', archive({ drop: 1 }));
        const [plain] = await open([damaged]);
        assert.equal(plain.result, 'VRAX_TRACK_DATA_CRC');
        assert.match(plain.words, /^Track 1 is damaged \(track data CRC error\)\. Switch on/);
        assert.deepEqual(plain.cells.slice(0, 3), ['intact', 'damaged', 'unread']);
        const [recovered, missingTrack] = await open([damaged, gap], { recover: true });
        assert.deepEqual(recovered.cells.slice(0, 3), ['intact', 'recovered', 'intact']);
        assert.deepEqual(recovered.problems, ['Track 1 : data CRC error, decoded anyway',
            'Track 1 : checksum error after unpacking, decoded bytes kept']);
        assert.deepEqual(missingTrack.cells.slice(0, 3), ['intact', 'missing', 'intact']);
        assert.equal(missingTrack.words, 'Recovered: 1 damaged track (1), zeros in their place; everything else is intact.');
        assert.equal(recovered.words, 'Recovered: 1 damaged track (1), decoded anyway, their bytes kept; everything else is intact.');
    });

    test('says so for a wrong password and for what is no DMS archive', async () => {
        const locked = put('locked.dms', archive({ password: 'secret' }));
        const notDms = put('notes.dms', text('These are notes, not an archive. '.repeat(4)));
        const [wrong, none] = await open([locked, notDms], { password: 'wrong' });
        assert.equal(wrong.words, 'Wrong password: the tracks do not come out right with it.');
        assert.deepEqual(wrong.cells.slice(0, 3), ['damaged', 'unread', 'unread']);
        assert.equal(none.words, 'This is not a DMS archive.');
        const [right] = await open([locked], { password: 'secret' });
        assert.equal(right.sha256, sha256(concat(...[0, 1, 2].map((n) => trackBytes(n)))));
        const [noPassword] = await open([locked]);
        assert.equal(noPassword.words, 'This archive is encrypted: type its password and choose Open again.');

        // Without the password: the key search, for a disk whose track 0 is a boot block.
        const boot = concat(text('DOS\0'), trackBytes(0).subarray(4));
        const key = { value: crc16(text('lost')) };
        const lost = put('lost.dms', concat(archiveHeader({ info_flags: 0x0002, highest_track: 1 }), storedTrack(0, boot, key),
            storedTrack(1, trackBytes(1), key)));
        await open([lost]);
        await page.click('.find-key');
        await page.waitForSelector('.key-note', { timeout: 30000 });
        const found = await page.$eval('article.archive', (a) => ({
            note: a.querySelector('.key-note').textContent, words: a.querySelector('.result').textContent,
            sha256: a.querySelector('.sha256')?.textContent }));
        assert.match(found.note, new RegExp(`^Key found: ${crc16(text('lost'))} \\(the password “.{1,4}” opens it alike\\)\\.$`));
        assert.equal(found.words, 'Unpacked: every track is intact.');
        assert.equal(found.sha256, sha256(concat(boot, trackBytes(1))));
    });

    test('lists the files of the sample disk as readdisk -l does, and saves them', async (t) => {
        const [shown] = await open([join(repo, 'examples/sample.dms')]);
        assert.ok(shown.lines.length > 0);
        // A track's header, for a cell reached by the keyboard and for one pointed at.
        await page.focus('.map .cell[data-track="5"]');
        assert.match(await page.$eval('.track-detail', (e) => e.textContent), /^Track 5: intact\n Track   Plength.*\n.*\n    5     /);
        await page.hover('.map .cell[data-track="7"]');
        assert.match(await page.$eval('.track-detail', (e) => e.textContent), /^Track 7: intact\n/);
        assert.match(await page.$eval('.header-view', (e) => e.textContent), /^\n File : sample\.dms\n Created with DMS version 2\.03 Evaluation\n/);
        mkdirSync(out, { recursive: true });
        await page.screenshot({ path: join(out, 'page.png'), fullPage: true });
        // At phone width nothing runs off the side.
        await page.setViewport({ width: 390, height: 844 });
        assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 390));
        await page.screenshot({ path: join(out, 'page-phone.png'), fullPage: true });
        await page.setViewport({ width: 1100, height: 900 });
        if (!haveNative) return t.skip('no release build (build/vrax, readdisk)');
        // The header as vrax v shows it (both in UTC).
        const view = spawnSync(nativeVrax, ['v', 'sample.dms'], { cwd: join(repo, 'examples'), env: { ...process.env, TZ: 'UTC' } });
        assert.equal(await page.$eval('.header-view', (e) => e.textContent), view.stdout.toString());
        const adf = run(nativeVrax, ['u', 'stdin', '+stdout'], readFileSync(join(repo, 'examples/sample.dms'))).stdout;
        assert.equal(shown.sha256, sha256(adf));
        const adfPath = put('sample.adf', adf);
        assert.deepEqual(shown.lines.map((l) => `${l}\n`).join(''), run(nativeReaddisk, ['-l', adfPath]).stdout.toString());
        run(nativeReaddisk, [adfPath, join(files, 'sample')]);
        const saved = await download('button[aria-label="Save docs/numbers.txt"]', 'numbers.txt');
        assert.equal(sha256(saved), sha256(readFileSync(join(files, 'sample/docs/numbers.txt'))));
    });

    test('lists real disks as readdisk -l does', { skip: (!existsSync(realAdf) && `no disks at ${realAdf}`) || (!haveNative && 'no release build') }, async () => {
        const disks = readdirSync(realAdf).filter((f) => f.endsWith('.adf') && [901120, 1802240].includes(readFileSync(join(realAdf, f)).length));
        const paths = disks.map((f) => put(f.replace(/\.adf$/, '.dms'), packed(readFileSync(join(realAdf, f)))));
        const shown = await open(paths);
        for (const [i, f] of disks.entries()) {
            const native = run(nativeReaddisk, ['-l', join(realAdf, f)]).stdout.toString();
            assert.equal(shown[i].lines.map((l) => `${l}\n`).join(''), native, f);
        }
        // The first file of each disk, saved, is the file readdisk writes.
        for (const [i, f] of disks.entries()) {
            const first = await page.$eval(`article.archive:nth-of-type(${i + 1}) table.files tbody tr[data-kind=file] button`,
                (b) => b.getAttribute('aria-label').replace(/^Save /, ''));
            run(nativeReaddisk, [join(realAdf, f), join(files, f)]);
            const saved = await download(`article.archive:nth-of-type(${i + 1}) button[aria-label="Save ${first}"]`, first.split('/').pop());
            assert.equal(sha256(saved), sha256(readFileSync(join(files, f, first))), `${f}: ${first}`);
        }
    });

    test('unpacks every corpus archive to the manifest', { skip: !haveCorpus && `no corpus at ${corpus}` }, async () => {
        const rows = manifest().filter((r) => /^(-p \S+ )?u$/.test(r.command));
        for (const password of [...new Set(rows.map((r) => r.command.split(' ')[1] === undefined ? '' : r.command.split(' ')[1]))]) {
            const batch = rows.filter((r) => (r.command.split(' ')[1] ?? '') === password);
            const shown = await open(batch.map((r) => join(corpus, r.archive)), { password });
            for (const [i, row] of batch.entries()) {
                const what = `${row.command} ${row.archive}`;
                assert.equal(shown[i].result, row.result === 0 ? 'VRAX_OK' : shown[i].result, what);
                if (row.result === 0) assert.equal(shown[i].sha256, row.sha256, what);
                else assert.notEqual(shown[i].result, 'VRAX_OK', what);
            }
        }
        const [deep] = await open([join(corpus, 'disk_deep.dms')]);
        const expected = rows.find((r) => r.archive === 'disk_deep.dms').sha256;
        assert.equal(sha256(await download('.save-adf', 'disk_deep.adf')), expected);
        assert.equal(sha256(gunzipSync(await download('.save-adz', 'disk_deep.adz'))), expected);
        assert.equal(deep.sha256, expected);
    });

    after(() => {
        // Nothing went anywhere but the page's own server.
        const elsewhere = requests.filter((u) => !u.startsWith(server.url) && !/^(data|blob):/.test(u));
        assert.deepEqual(elsewhere, []);
    });

    test('marks the tracks that vrax -r names damaged', { skip: (!haveCorpus && `no corpus at ${corpus}`) || (!haveNative && 'no release build') }, async () => {
        const names = [...new Set(manifest().filter((r) => r.archive.startsWith('bad_')).map((r) => r.archive))];
        const shown = await open(names.map((n) => join(corpus, n)), { recover: true });
        for (const [i, name] of names.entries()) {
            const closing = run(nativeVrax, ['-r', 't', join(corpus, name)]).stderr.split('\n').find((l) => / damaged tracks?: /.test(l));
            const damaged = closing ? closing.split(': ').pop().trim().split(' ').map(Number) : [];
            const marked = shown[i].cells.flatMap((s, n) => (['recovered', 'damaged', 'missing'].includes(s) ? [n] : []));
            assert.deepEqual(marked, damaged, name);
        }
    });
});
