// What the tests share: the repository's places, the native programs of the
// release build (when built), sha256.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const corpus = process.env.VRAX_CORPUS_DIR || join(repo, '../shared/corpus');
export const haveCorpus = existsSync(join(corpus, 'manifest.tsv'));
const build = process.env.VRAX_BUILD_DIR || join(repo, 'build');
export const nativeVrax = join(build, 'vrax');
export const nativeReaddisk = join(build, 'src/readdisk/readdisk');
export const haveNative = existsSync(nativeVrax) && existsSync(nativeReaddisk);

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
export const sample = () => readFileSync(join(repo, 'examples/sample.dms'));

/** The rows of the corpus manifest: {archive, command, result, sha256, description}. */
export function manifest() {
    const [, ...rows] = readFileSync(join(corpus, 'manifest.tsv'), 'utf8').trim().split('\n');
    return rows.map((row) => {
        const [archive, command, result, sha, description] = row.split('\t');
        return { archive, command, result: Number(result), sha256: sha, description };
    });
}

/** Runs a native program: {status, stdout (bytes), stderr (text)}. */
export function run(program, args, input) {
    const r = spawnSync(program, args, { input, maxBuffer: 1 << 26 });
    return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString() };
}
