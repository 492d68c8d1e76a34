// The package's TypeScript declarations, as a TypeScript project that
// depends on the package sees them: strict, Node's module resolution, both
// the ES module and the CommonJS entry point.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const js = join(here, '../../js');

test('a strict TypeScript project compiles against the declarations', { skip: !existsSync(join(js, 'dist/index.d.mts')) && 'js/dist is not built (web/build)' }, () => {
    const project = mkdtempSync(join(tmpdir(), 'vrax-types-'));
    try {
        mkdirSync(join(project, 'node_modules'));
        symlinkSync(js, join(project, 'node_modules/vrax'));
        for (const f of ['usage.mts', 'usage.cts']) copyFileSync(join(here, 'types', f), join(project, f));
        writeFileSync(join(project, 'package.json'), '{"type": "module"}');
        writeFileSync(join(project, 'tsconfig.json'), JSON.stringify({
            compilerOptions: { strict: true, noEmit: true, module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022',
                lib: ['es2022', 'dom'], types: [], skipLibCheck: false },
            files: ['usage.mts', 'usage.cts'],
        }));
        const tsc = join(here, 'node_modules/typescript/bin/tsc');
        try {
            execFileSync(process.execPath, [tsc, '-p', project], { stdio: 'pipe' });
        } catch (e) {
            assert.fail(e.stdout.toString() + e.stderr.toString());
        }
    } finally {
        rmSync(project, { recursive: true, force: true });
    }
});
