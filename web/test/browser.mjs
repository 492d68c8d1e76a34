// The system's Chromium, headless, driven by puppeteer-core, and a static
// server for web/dist on 127.0.0.1 (a page from file:// cannot load its
// modules).
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { execFileSync } from 'node:child_process';
import puppeteer from 'puppeteer-core';

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
    '.css': 'text/css', '.png': 'image/png' };

export function serve(root) {
    const server = createServer((request, response) => {
        const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
        const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
        if (!file.startsWith(resolve(root) + sep)) {
            response.writeHead(403).end();
            return;
        }
        try {
            if (!statSync(file).isFile()) throw new Error('no file');
            response.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream' });
            response.end(readFileSync(file));
        } catch {
            response.writeHead(404).end();
        }
    });
    return new Promise((done) => server.listen(0, '127.0.0.1', () => done({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((closed) => server.close(closed)),
    })));
}

// CHROMIUM names the browser; else the first of these on PATH.
export function chromiumPath() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
        try {
            return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
        } catch { /* not there */ }
    }
    return null;
}

export async function launch() {
    const profile = mkdtempSync(join(tmpdir(), 'vrax-chromium-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
    // A container's /dev/shm is often too small for Chromium's shared memory.
    args.push('--disable-dev-shm-usage');
    // Chromium's sandbox refuses to run as root.
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    // Dates show in UTC, as the tests' native runs show them.
    const browser = await puppeteer.launch({ executablePath: chromiumPath(), ignoreDefaultArgs: true, pipe: true,
        args: [...args, 'about:blank'], env: { ...process.env, TZ: 'UTC' } });
    return {
        browser,
        close: async () => {
            await browser.close();
            rmSync(profile, { recursive: true, force: true });
        },
    };
}
