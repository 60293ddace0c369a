// What the page's tests and benchmark share: a static server on 127.0.0.1 for the built
// site (and a folder of files under /files/), and Debian's chromium, headless.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join } from 'node:path';
import puppeteer from 'puppeteer-core';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.png': 'image/png' };

/** Serves siteDir at / and filesDir at /files/; resolves to { origin, close }. */
export async function serve (siteDir, filesDir)
{
    const server = createServer ((request, response) => {
        const path = decodeURIComponent (new URL (request.url, 'http://localhost').pathname);
        const file = path.startsWith ('/files/') ? join (filesDir, path.slice (7)) : join (siteDir, path === '/' ? 'index.html' : path);
        try
        {
            const body = readFileSync (file);
            response.writeHead (200, { 'Content-Type': types[extname (file)] ?? 'application/octet-stream' });
            response.end (body);
        }
        catch
        {
            response.writeHead (404);
            response.end();
        }
    });
    await new Promise ((ready) => server.listen (0, '127.0.0.1', ready));
    return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

export function launchChromium()
{
    return puppeteer.launch ({
        executablePath: '/usr/bin/chromium',
        headless: 'new',
        args: ['--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required'],
        protocolTimeout: 170000,
    });
}
