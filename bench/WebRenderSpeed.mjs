// How fast the web page renders, against korvanta-render, in the same run on the same
// file: a minute of 24-bit stereo music-like material at 48 kHz, default settings,
// warm-up and blocks. Prints the load time of the page's module, each render's time as
// a multiple of real time, the audio worklet's share of a quantum, and the .wasm's size.
//
// node bench/WebRenderSpeed.mjs [SITE_DIR] [KORVANTA_RENDER]   (from the repository root,
// after scripts/build.sh, scripts/build-web.sh and npm ci in tests/web)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { launchChromium, serve } from '../tests/web/browser.mjs';

const [siteDir, renderer] = [process.argv[2] ?? 'build-web/site', process.argv[3] ?? 'build/renderer/korvanta-render'].map ((p) => resolve (p));
const seconds = 60, rate = 48000, frames = seconds * rate;
const work = mkdtempSync (join (tmpdir(), 'korvanta-web-bench-'));

// A 24-bit stereo WAV of swelling tones and noise.
const data = Buffer.alloc (frames * 6);
let seed = 1;
for (let i = 0; i < frames; ++i)
    for (let c = 0; c < 2; ++c)
    {
        seed = (seed * 1103515245 + 12345) >>> 0;
        const t = i / rate;
        const x = 0.6 * Math.abs (Math.sin (Math.PI * t / 0.7)) * Math.sin (2 * Math.PI * (110 + 220 * c) * t) + 0.1 * (seed / 2 ** 31 - 1);
        data.writeIntLE (Math.round (x * 8388607), (i * 2 + c) * 3, 3);
    }
const header = Buffer.alloc (44);
header.write ('RIFF', 0); header.writeUInt32LE (36 + data.length, 4); header.write ('WAVEfmt ', 8);
header.writeUInt32LE (16, 16); header.writeUInt16LE (1, 20); header.writeUInt16LE (2, 22); header.writeUInt32LE (rate, 24);
header.writeUInt32LE (rate * 6, 28); header.writeUInt16LE (6, 32); header.writeUInt16LE (24, 34); header.write ('data', 36); header.writeUInt32LE (data.length, 40);
writeFileSync (join (work, 'minute.wav'), Buffer.concat ([header, data]));

const started = process.hrtime.bigint();
const native = spawnSync (renderer, ['--quiet', 'minute.wav', 'native.wav'], { cwd: work });
const nativeSeconds = Number (process.hrtime.bigint() - started) / 1e9;
if (native.status !== 0)
    throw new Error (`korvanta-render failed: ${native.error ?? native.stderr}`);

const server = await serve (siteDir, work);
const browser = await launchChromium();
try
{
    const page = await browser.newPage();
    const loadStart = Date.now();
    await page.goto (`${server.origin}/index.html`);
    await page.evaluate (() => window.korvanta.ready);
    const loadMs = Date.now() - loadStart;
    const [webSeconds, liveSeconds] = await page.evaluate (async () => {
        const bytes = new Uint8Array (await (await fetch ('/files/minute.wav')).arrayBuffer());
        await window.korvanta.render (bytes, { yieldEvery: null }); // once to warm up the compiler's tiers
        const t0 = performance.now();
        await window.korvanta.render (bytes, { yieldEvery: null });
        const t1 = performance.now();
        await window.korvanta.renderLive (bytes); // decoding, the worklet's quanta, the capture
        return [(t1 - t0) / 1000, (performance.now() - t1) / 1000];
    });
    console.log (`korvanta.wasm: ${statSync (join (siteDir, 'korvanta.wasm')).size} bytes; page and module loaded in ${loadMs} ms`);
    console.log (`native korvanta-render: ${nativeSeconds.toFixed (2)} s for ${seconds} s, ${(seconds / nativeSeconds).toFixed (1)} x real time (process start and file writing included)`);
    console.log (`headless chromium:      ${webSeconds.toFixed (2)} s for ${seconds} s, ${(seconds / webSeconds).toFixed (1)} x real time`);
    // An upper bound on the worklet's share of each 128-frame quantum: the whole offline
    // capture (decoding and copying included) over the time the quanta play.
    console.log (`audio worklet, offline: ${liveSeconds.toFixed (2)} s for ${seconds} s, at most ${(100 * liveSeconds / seconds).toFixed (1)} % of each quantum's time`);
}
finally
{
    await browser.close();
    server.close();
    rmSync (work, { recursive: true, force: true });
}
