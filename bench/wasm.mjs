// Throughput of the WebAssembly build (the npm package in js/dist, built by
// web/build) per archive: the best of several rounds of unpacking each one
// in a reused session, as MB of image per second, one line per archive:
//   node bench/wasm.mjs ARCHIVE...
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { Session } from '../js/dist/index.mjs';

const session = new Session();
for (const path of process.argv.slice(2)) {
    const data = readFileSync(path);
    const { image } = await session.unpack(data);  // loads the module; warms up
    let best = Infinity;
    for (let round = 0; round < 7; ++round) {
        const runs = 5;
        const start = process.hrtime.bigint();
        for (let i = 0; i < runs; ++i) await session.unpack(data);
        best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9 / runs);
    }
    console.log(`${basename(path)}\t${(image.length / best / 1e6).toFixed(1)}`);
}
await session.close();
