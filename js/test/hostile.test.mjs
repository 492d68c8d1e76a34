// Damaged and hostile input through every call: each either succeeds or
// rejects with a VraxError, and the module goes on working afterwards (an
// abort inside the module would reject with a WebAssembly RuntimeError).
import { test } from 'node:test';
import assert from 'node:assert/strict';

import vrax, { VraxError } from '../dist/index.mjs';
import { sample, sha256 } from './support.mjs';

// A fixed sequence, so that a failure repeats.
function random(seed) {
    let x = seed >>> 0 || 1;
    return () => {
        x ^= x << 13; x >>>= 0;
        x ^= x >>> 17;
        x ^= x << 5; x >>>= 0;
        return x;
    };
}

function mutated(bytes, next, flips) {
    const out = Uint8Array.from(bytes);
    for (let i = 0; i < flips; ++i) out[next() % out.length] = next() & 0xff;
    return next() % 4 === 0 ? out.subarray(0, next() % out.length) : out;
}

async function settles(promise, what) {
    try {
        return await promise;
    } catch (e) {
        if (!(e instanceof VraxError)) assert.fail(`${what}: ${e}`);
        return null;
    }
}

test('mutated archives and images are unpacked, tested, read and listed or refused by name', async () => {
    const archive = sample();
    const { image } = await vrax.unpack(archive);
    const next = random(21);
    const session = new vrax.Session();
    for (let round = 0; round < 400; ++round) {
        const a = mutated(archive, next, 1 + (next() % 8));
        const what = `round ${round}`;
        await settles(session.unpack(a, { recover: round % 2 === 0, password: round % 5 === 0 ? 'x' : undefined }), what);
        await settles(session.test(a, { recover: round % 3 === 0 }), what);
        await settles(session.info(a), what);
        await settles(session.fileid(a), what);
        await settles(session.banner(a), what);
        const disk = mutated(image, next, 1 + (next() % 64));
        const listing = await settles(vrax.listDisk(disk), what);
        if (listing && listing.entries.length) await settles(vrax.extractFile(disk, listing.entries[next() % listing.entries.length].path), what);
    }
    await session.close();
    assert.equal(sha256((await vrax.unpack(archive)).image), sha256(image));
    assert.equal((await vrax.listDisk(image)).entries[0].path, 'README');
});
