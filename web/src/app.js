// The page: opens the chosen or dropped archives one after the other and
// shows for each what vrax finds in it. Everything runs here, in the
// browser; nothing is sent anywhere.
import vrax from './vrax/index.mjs';
import { MODE_NAMES, TABLE_HEAD, headerView, textOf, trackRow } from './views.js';
import { sha256 } from './sha256.js';

const $ = (id) => document.getElementById(id);
let chosen = [];  // the files of the last batch, opened again on demand

function el(tag, props = {}, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(props)) {
        if (key === 'class') node.className = value;
        else if (key === 'text') node.textContent = value;
        else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
        else if (key in node && !key.includes('-')) node[key] = value;
        else node.setAttribute(key, value);
    }
    node.append(...children.filter((c) => c !== null && c !== undefined));
    return node;
}

// GAME.dms gives GAME.adf, as vrax names its images.
const outputName = (name, extension) => name.replace(/\.dms$/i, '') + extension;

function save(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const link = el('a', { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
}

async function gzip(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('gzip'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
}

const RECOVER_HINT = ' Switch on “Recover damaged archives” to read what is still readable.';
// The problems that leave zeros in a track's place.
const ZEROED = new Set(['MISSING', 'UNPACK_ERROR', 'UNKNOWN_MODE']);
const TRACK_FAULTS = new Set(['VRAX_TRACK_TOO_BIG', 'VRAX_TRACK_DATA_CRC', 'VRAX_CHECKSUM', 'VRAX_UNPACK_ERROR', 'VRAX_UNKNOWN_MODE']);

// The outcome in plain words.
function resultWords(outcome, recover) {
    const { error, result } = outcome;
    if (result) {
        if (result.name === 'VRAX_OK') return 'Unpacked: every track is intact.';
        const n = result.damaged.length;
        const zeroed = new Set(result.problems.filter((p) => ZEROED.has(p.kind)).map((p) => p.track_number));
        const z = result.damaged.filter((t) => zeroed.has(t)).length;
        const how = z === 0 ? 'decoded anyway, their bytes kept'
            : z === n ? 'zeros in their place' : `zeros in place of ${z} of them, the others decoded anyway`;
        return `Recovered: ${n} damaged track${n === 1 ? '' : 's'} (${result.damaged.join(', ')}), ${how}; everything else is intact.`;
    }
    const hint = recover ? '' : RECOVER_HINT;
    const last = error.tracks && error.tracks.length ? error.tracks[error.tracks.length - 1] : null;
    switch (error.name) {
    case 'VRAX_NOT_DMS': return 'This is not a DMS archive.';
    case 'VRAX_ENCRYPTED': return 'This archive is encrypted: type its password and choose Open again.';
    case 'VRAX_BAD_PASSWORD': return 'Wrong password: the tracks do not come out right with it.';
    case 'VRAX_FMS_ARCHIVE': return 'This is a DMS file archive (FMS), not a disk image: there is no disk in it.';
    case 'VRAX_SHORT_READ': return `The archive is cut short.${hint}`;
    case 'VRAX_HEADER_CRC': return `The archive's header is damaged.${hint}`;
    case 'VRAX_TRACK_HEADER_CRC': return `A track header is damaged.${hint}`;
    case 'VRAX_NO_TRACK_HEADER': return 'No disk track could be found in it.';
    case 'VRAX_NO_MEMORY': return 'There is not enough memory for it.';
    case 'VRAX_WRITE_ERROR':
        if (error.imageTooLarge) return 'Its image would pass 256 MiB (tracks stored again and again): it is refused.';
        return `It cannot be unpacked: ${error.text}.`;
    default:
        if (TRACK_FAULTS.has(error.name) && last)
            return `Track ${last.track_number} is damaged (${error.text}).${hint}`;
        return `It cannot be unpacked: ${error.text}.${hint}`;
    }
}

const STATE_WORDS = {
    intact: 'intact', recovered: 'damaged, decoded anyway', damaged: 'damaged, zeros in its place',
    missing: 'missing, zeros in its place', unread: 'not read (after the failure)', absent: 'not in the archive',
};

// What the map shows of each of the tracks 0 to 79.
function trackStates(outcome, info, headers) {
    const states = new Array(80).fill('absent');
    const { error, result } = outcome;
    const written = new Set((result ? result.tracks : error.tracks || []).map((t) => t.track_number));
    if (result) {
        const kinds = new Map();
        for (const p of result.problems)
            if (p.track_number !== null) kinds.set(p.track_number, [...(kinds.get(p.track_number) || []), p.kind]);
        for (let n = 0; n < 80; ++n) {
            if (result.damaged.includes(n)) {
                const k = kinds.get(n) || [];
                states[n] = k.includes('MISSING') ? 'missing'
                    : k.includes('UNPACK_ERROR') || k.includes('UNKNOWN_MODE') ? 'damaged' : 'recovered';
            } else if (written.has(n)) {
                states[n] = 'intact';
            }
        }
        return states;
    }
    const seen = error.tracks || [];
    const failing = TRACK_FAULTS.has(error.name) || error.name === 'VRAX_BAD_PASSWORD' ? seen[seen.length - 1] : null;
    for (const t of seen.slice(0, failing ? -1 : undefined))
        if (t.track_number >= 0 && t.track_number < 80) states[t.track_number] = 'intact';
    if (failing && failing.track_number >= 0 && failing.track_number < 80) states[failing.track_number] = 'damaged';
    for (const t of headers)
        if (t.track_number >= 0 && t.track_number < 80 && states[t.track_number] === 'absent') states[t.track_number] = 'unread';
    // The tracks the header promises that were never reached.
    const h = error.header || info.header;
    if (h) for (let n = h.lowest_track; n <= Math.min(h.highest_track, 79); ++n) if (states[n] === 'absent') states[n] = 'unread';
    return states;
}

function trackMap(states, headers) {
    const byNumber = new Map();
    for (const t of headers) if (!byNumber.has(t.track_number)) byNumber.set(t.track_number, t);
    const detail = el('pre', { class: 'track-detail', 'aria-live': 'polite', text: 'Point at a track, or tap it, for its header.' });
    const show = (cell, n) => {
        const t = byNumber.get(n);
        detail.textContent = `Track ${n}: ${STATE_WORDS[states[n]]}\n` + (t ? `${TABLE_HEAD}\n${trackRow(t)}` : 'no track header');
        for (const c of map.children) c.setAttribute('aria-pressed', String(c === cell));
    };
    const map = el('div', { class: 'map', role: 'group', 'aria-label': 'Track map, tracks 0 to 79' });
    for (let n = 0; n < 80; ++n) {
        const t = byNumber.get(n);
        const mode = t ? (t.Cmode <= 6 ? MODE_NAMES[t.Cmode].trim() : `mode ${t.Cmode}`) : '';
        const cell = el('button', {
            type: 'button', class: `cell ${t ? `mode-${Math.min(t.Cmode, 7)}` : ''} ${states[n]}`, text: String(n),
            title: `Track ${n}${mode ? `, ${mode}` : ''}: ${STATE_WORDS[states[n]]}` + (t ? `\n${TABLE_HEAD}\n${trackRow(t)}` : ''),
            'aria-label': `Track ${n}${mode ? `, ${mode}` : ''}, ${STATE_WORDS[states[n]]}`,
            'data-track': String(n), 'data-state': states[n], 'aria-pressed': 'false',
        });
        cell.addEventListener('click', () => show(cell, n));
        cell.addEventListener('mouseenter', () => show(cell, n));
        cell.addEventListener('focus', () => show(cell, n));
        map.append(cell);
    }
    const legend = el('ul', { class: 'legend', 'aria-label': 'Legend' },
        ...MODE_NAMES.map((name, m) => el('li', {}, el('span', { class: `cell mode-${m}`, 'aria-hidden': 'true' }), name.trim())),
        ...['recovered', 'damaged', 'missing', 'unread'].map((s) =>
            el('li', {}, el('span', { class: `cell mode-0 ${s}`, 'aria-hidden': 'true' }), STATE_WORDS[s])));
    return [map, detail, legend];
}

function fileTable(image, listing, name) {
    const rows = listing.entries.map((e) => el('tr', { 'data-line': e.line, 'data-kind': e.kind },
        el('td', { class: 'path', text: e.path + (e.kind === 'dir' ? '/' : '') + (e.target ? ` → ${e.target}` : '') }),
        el('td', { class: 'size', text: e.kind === 'file' ? String(e.size) : e.kind }),
        el('td', { class: 'date', text: e.date || '' }),
        el('td', { class: 'flags', text: e.protection || '' }),
        el('td', { class: 'comment', text: e.comment }),
        el('td', {}, e.kind === 'file' ? el('button', {
            type: 'button', class: 'plain', text: 'Save', 'aria-label': `Save ${e.path}`,
            onclick: async () => save(await vrax.extractFile(image, e.path), e.path.split('/').pop()),
        }) : null)));
    return el('table', { class: 'files' },
        el('caption', { class: 'visually-hidden', text: `Files on the disk of ${name}` }),
        el('thead', {}, el('tr', {}, ...['Name', 'Size', 'Date', 'Flags', 'Comment', ''].map((h, i) =>
            el('th', { text: h, class: ['path', 'size', 'date', 'flags', 'comment', ''][i] })))),
        el('tbody', {}, ...rows));
}

const settle = (promise) => promise.then((value) => value, (e) => {
    if (e instanceof vrax.VraxError) return null;
    throw e;
});

// A lost password: the key search, then the archive opened again with the key found.
async function findKey(file, settings, article) {
    const button = article.querySelector('.find-key');
    button.disabled = true;
    $('status').textContent = `Looking for the key of ${file.name}…`;
    await nextFrame();
    let found;
    try {
        found = await vrax.findKey(new Uint8Array(await file.arrayBuffer()));
    } catch (e) {
        if (!(e instanceof vrax.VraxError)) throw e;
        button.replaceWith(el('p', { class: 'key-note', text: e.name === 'VRAX_KEY_NOT_FOUND'
            ? 'No key decodes it: the archive is damaged where the key matters.' : `The key cannot be looked for: ${e.text}.` }));
        $('status').textContent = '';
        return;
    }
    const note = `Key found: ${found.key} (the password “${found.password}” opens it alike)` + (found.certain ? '.'
        : found.sameImage ? `; ${found.remaining} keys fit, and they all give this image.`
            : `; ${found.remaining} keys fit, and they give different first bytes: this image may differ in them.`);
    const again = await openArchive(file, { ...settings, password: undefined, key: found.key });
    again.querySelector('h2').after(el('p', { class: 'key-note', text: note }));
    article.replaceWith(again);
    $('status').textContent = `Opened ${file.name} with the key found.`;
}

async function openArchive(file, settings) {
    const { password, recover, key } = settings;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const outcome = {};
    try {
        outcome.result = await vrax.unpack(bytes, { password, recover, key });
    } catch (e) {
        if (!(e instanceof vrax.VraxError)) throw e;
        outcome.error = e;
    }
    // Every track header, read without decoding (so also past a wrong password).
    let info;
    try {
        info = await vrax.info(bytes);
    } catch (e) {
        if (!(e instanceof vrax.VraxError)) throw e;
        info = e.info;
    }
    const found = outcome.result || outcome.error;
    const header = found.header || info.header;
    const headers = [...info.tracks, ...(found.tracks || [])];
    const banner = await settle(vrax.banner(bytes, { password, key }));
    const fileid = await settle(vrax.fileid(bytes));

    const code = found.code;
    const kind = outcome.result ? (code === 0 ? 'ok' : 'recovered') : 'failed';
    const article = el('article', { class: 'archive', 'data-file': file.name, 'data-result': found.name },
        el('h2', { text: file.name }),
        el('p', { class: `result ${kind}`, 'data-code': String(code), text: resultWords(outcome, recover) }));
    if (outcome.error && ['VRAX_ENCRYPTED', 'VRAX_BAD_PASSWORD'].includes(outcome.error.name)) {
        const button = el('button', { type: 'button', class: 'find-key', text: 'Lost the password? Find the key' });
        button.addEventListener('click', () => findKey(file, settings, article));
        article.append(button);
    }
    if (outcome.result && outcome.result.problems.length)
        article.append(el('ul', { class: 'problems', 'aria-label': 'Problems' },
            ...outcome.result.problems.map((p) => el('li', { text: p.text }))));

    const image = outcome.result ? outcome.result.image : null;
    if (image) {
        const digest = await sha256(image);
        article.append(
            el('dl', { class: 'facts' },
                el('dt', { text: 'Image' }), el('dd', { class: 'size', text: `${image.length.toLocaleString('en')} bytes` }),
                el('dt', { text: 'SHA-256' }), el('dd', { class: 'sha256', text: digest })),
            el('div', { class: 'downloads' },
                el('button', { type: 'button', class: 'save-adf', text: `Save ${outputName(file.name, '.adf')}`,
                    onclick: () => save(image, outputName(file.name, '.adf')) }),
                el('button', { type: 'button', class: 'save-adz', text: `Save ${outputName(file.name, '.adz')}`,
                    disabled: typeof CompressionStream === 'undefined',
                    onclick: async () => save(await gzip(image), outputName(file.name, '.adz')) })));
    }
    if (header || headers.length) article.append(...trackMap(trackStates(outcome, info, headers), headers));
    if (header) article.append(el('details', { class: 'header', open: true }, el('summary', { text: 'Header' }),
        el('pre', { class: 'header-view', text: headerView(header, file.name) })));
    if (banner) article.append(el('h3', { text: 'Banner' }), el('pre', { class: 'banner', text: textOf(vrax.printed(banner)) }));
    if (fileid) article.append(el('h3', { text: 'FILEID.DIZ' }), el('pre', { class: 'fileid', text: textOf(vrax.printed(fileid)) }));
    if (image) {
        article.append(el('h3', { text: 'Files on the disk' }));
        try {
            const listing = await vrax.listDisk(image);
            if (listing.notices.length)
                article.append(el('ul', { class: 'problems notices' }, ...listing.notices.map((n) => el('li', { text: n }))));
            article.append(listing.entries.length ? fileTable(image, listing, file.name) : el('p', { text: 'The disk holds no files.' }));
        } catch (e) {
            if (!(e instanceof vrax.VraxError)) throw e;
            article.append(el('p', { class: 'no-files', text: `Its files cannot be listed: ${e.text} (it is no AmigaDOS disk, or a damaged one).` }));
        }
    }
    return article;
}

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

async function openAll(files) {
    chosen = files;
    $('again').disabled = files.length === 0;
    const results = $('results');
    results.replaceChildren();
    const progress = $('progress');
    progress.hidden = files.length < 2;
    progress.max = files.length;
    const settings = { password: $('password').value === '' ? undefined : $('password').value, recover: $('recover').checked };
    for (const [i, file] of files.entries()) {
        progress.value = i;
        $('status').textContent = `Opening ${file.name} (${i + 1} of ${files.length})…`;
        await nextFrame();
        try {
            results.append(await openArchive(file, settings));
        } catch (e) {
            results.append(el('article', { class: 'archive', 'data-file': file.name },
                el('h2', { text: file.name }), el('p', { class: 'result failed', text: `It cannot be read: ${e.message}` })));
        }
    }
    progress.value = files.length;
    progress.hidden = true;
    $('status').textContent = files.length === 1 ? 'Done: 1 archive.' : `Done: ${files.length} archives.`;
    document.body.dataset.done = String(Date.now());
}

$('files').addEventListener('change', (event) => {
    const files = [...event.target.files];
    event.target.value = '';  // so that choosing the same files again opens them again
    openAll(files);
});
$('again').addEventListener('click', () => openAll(chosen));
$('password').addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && chosen.length) openAll(chosen);
});
const drop = $('drop');
for (const type of ['dragenter', 'dragover'])
    drop.addEventListener(type, (event) => {
        event.preventDefault();
        drop.classList.add('over');
    });
for (const type of ['dragleave', 'drop']) drop.addEventListener(type, () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
    event.preventDefault();
    openAll([...event.dataTransfer.files]);
});
// Dropping a file anywhere else would leave the page for it.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => event.preventDefault());
vrax.version().then((v) => { document.body.dataset.ready = v; });
