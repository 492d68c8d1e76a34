// The CommonJS entry point is the same package.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { readFileSync } = require('node:fs');
const { join } = require('node:path');
const vrax = require('..');

test('require() gives the same calls', async () => {
    const data = readFileSync(join(__dirname, '../../examples/sample.dms'));
    const { image } = await vrax.unpack(data);
    assert.equal(image.length, 901120);
    assert.equal(vrax.default, vrax);
    await assert.rejects(vrax.unpack(data.subarray(0, 10)), (e) => e instanceof vrax.VraxError && e.name === 'VRAX_SHORT_READ');
    assert.equal((await vrax.listDisk(image)).entries[0].path, 'README');
});
