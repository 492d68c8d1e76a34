// What npm pack puts in the package works on its own, through both entry
// points and the exports map.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { repo, sample, sha256 } from './support.mjs';

test('the packed package holds the entry points, the modules and the declarations, and nothing else', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'vrax-pack-'));
    try {
        const [packed] = JSON.parse(execFileSync('npm', ['pack', '--json', '--pack-destination', dir],
            { cwd: join(repo, 'js'), stdio: ['ignore', 'pipe', 'ignore'] }));
        assert.deepEqual(packed.files.map((f) => f.path).sort(), ['README.md', 'dist/disk_module.cjs', 'dist/disk_module.mjs',
            'dist/index.cjs', 'dist/index.d.cts', 'dist/index.d.mts', 'dist/index.d.ts', 'dist/index.mjs', 'dist/vrax_module.cjs',
            'dist/vrax_module.mjs', 'package.json']);
        // Installed as a project's dependency would be.
        const modules = join(dir, 'project/node_modules');
        mkdirSync(join(modules, 'vrax'), { recursive: true });
        execFileSync('tar', ['-xzf', join(dir, packed.filename), '-C', join(modules, 'vrax'), '--strip-components=1']);
        writeFileSync(join(dir, 'project/package.json'), '{"type": "module"}');
        const require = createRequire(join(dir, 'project/index.js'));
        const fromRequire = require('vrax');
        const fromImport = await import(pathToFileURL(require.resolve('vrax').replace(/index\.cjs$/, 'index.mjs')));
        const adf = (await fromRequire.unpack(sample())).image;
        assert.equal(sha256((await fromImport.unpack(sample())).image), sha256(adf));
        assert.equal((await fromImport.default.listDisk(adf)).entries[0].path, 'README');
        const manifest = JSON.parse(readFileSync(join(modules, 'vrax/package.json')));
        assert.equal(manifest.exports['.'].import.default, './dist/index.mjs');
        // The package's version is the library's that it holds.
        assert.equal(manifest.version, await fromImport.version());
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
});
