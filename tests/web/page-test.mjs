// The web page in Debian's chromium (headless, driven by puppeteer-core): it loads with no
// console error, its render API gives the bytes korvanta-render writes for the same file
// and options, it refuses bad files with the renderer's message, and its live path (the
// audio worklet, captured in an OfflineAudioContext) plays what the offline render gives.
//
// node page-test.mjs SITE_DIR KORVANTA_RENDER REPOSITORY_ROOT
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { launchChromium, serve } from './browser.mjs';
import { makeFixtures } from './fixtures.mjs';

const [siteDir, renderer, root] = process.argv.slice (2).map ((p) => resolve (p));
if (! existsSync (join (siteDir, 'korvanta.wasm')))
{
    console.error (`no web page in ${siteDir}: build it with scripts/build-web.sh`);
    process.exit (1);
}
const work = mkdtempSync (join (tmpdir(), 'korvanta-web-test-'));
const failures = [];
const check = (ok, what) => { if (! ok) failures.push (what); console.log (`${ok ? 'ok  ' : 'FAIL'} ${what}`); };

// The files ------------------------------------------------------------------------

const { good, bad } = makeFixtures (work);

// Real files from the audio-reading fuzz target: the seeds (valid files of every kind we
// read) and the regression inputs (hostile files). WAV and AIFF only: the page does not
// read FLAC and Ogg Vorbis yet.
for (const folder of ['corpus', 'regressions'])
{
    const dir = join (root, 'tests/fuzz', folder, 'audio-input');
    for (const name of readdirSync (dir).filter ((n) => /\.(wav|aiff?|aifc)$/i.test (n)))
    {
        writeFileSync (join (work, name), readFileSync (join (dir, name)));
        good.push ({ file: name, options: {} });
    }
}

// The renderer's user presets live here, not in the user's own folder.
const rendererEnvironment = { ...process.env, XDG_CONFIG_HOME: join (work, 'config') };

/** korvanta-render's output for a file and options (into reference-N.wav), or its refusal. */
function renderNatively (file, options, output)
{
    const args = ['--quiet'];
    for (const [name, text] of Object.entries (options.set ?? {}))
        args.push ('--set', `${name}=${text}`);
    for (const band of options.solo ?? [])
        args.push ('--solo', band);
    if (options.preset !== undefined)
        args.push ('--preset', options.preset);
    if (options.quality !== undefined)
        args.push ('--quality', options.quality);
    if (options.block !== undefined)
        args.push ('--block', String (options.block));
    if (options.warmUp !== undefined)
        args.push ('--warm-up', String (options.warmUp));
    const run = spawnSync (renderer, [...args, file, output], { cwd: work, encoding: 'utf8', env: rendererEnvironment });
    const refusal = run.status === 0 ? null : run.stderr.trim().replace (/^korvanta-render: /, '');
    return { refusal };
}

const cases = [...good, ...bad].map ((c, i) => ({ ...c, reference: `reference-${i}.wav` }));
for (const c of cases)
    Object.assign (c, renderNatively (c.file, c.options, c.reference));
for (const c of bad)
    check (c.refusal !== null, `the renderer refuses ${c.file}`);

const liveCases = good.filter ((c) => c.live).map ((c, i) => ({ ...c, options: { ...c.options, block: 128 }, reference: `live-reference-${i}.wav` }));
for (const c of liveCases)
    Object.assign (c, renderNatively (c.file, c.options, c.reference));

const server = await serve (siteDir, work);
const { origin } = server;
const browser = await launchChromium();

try
{
    const page = await browser.newPage();
    const consoleErrors = [];
    const otherHosts = [];
    page.on ('console', (message) => message.type() === 'error' && consoleErrors.push (message.text()));
    page.on ('pageerror', (error) => consoleErrors.push (error.message));
    page.on ('request', (request) => ! request.url().startsWith (origin) && ! request.url().startsWith ('data:') && otherHosts.push (request.url()));

    await page.goto (`${origin}/index.html`, { waitUntil: 'load' });
    check (await page.evaluate (() => window.korvanta.ready), 'the page loads the signal path');

    // Each render compared in the page, byte for byte, with the renderer's file.
    const results = await page.evaluate (async (cases) => {
        const bytesOf = async (name) => new Uint8Array (await (await fetch (`/files/${name}`)).arrayBuffer());
        const firstDifference = (a, b) => {
            if (a.length !== b.length)
                return `length ${a.length}, the renderer's ${b.length}`;
            const i = a.findIndex ((x, k) => x !== b[k]);
            return i < 0 ? null : `byte ${i} (sample ${Math.floor ((i - 104) / 4)})`;
        };
        const out = [];
        for (const c of cases)
        {
            const file = await bytesOf (c.file);
            const render = c.live ? window.korvanta.renderLive : window.korvanta.render;
            try
            {
                const wav = await render (file, { ...c.options, name: c.file });
                out.push ({ difference: c.refusal === null ? firstDifference (wav, await bytesOf (c.reference)) : 'rendered what the renderer refuses' });
            }
            catch (error)
            {
                out.push ({ refusal: error.message });
            }
        }
        return out;
    }, [...cases.map ((c) => ({ ...c, live: false })), ...liveCases]);

    [...cases, ...liveCases].forEach ((c, i) => {
        const r = results[i];
        const what = `${i >= cases.length ? 'live ' : ''}${c.file} ${JSON.stringify (c.options)}`;
        if (c.refusal !== null && /\.(flac|ogg)$/i.test (c.file))
            check (r.refusal !== undefined, `${what}: refused`);
        else if (c.refusal !== null)
            check (r.refusal === c.refusal, `${what}: refused as the renderer does ("${c.refusal}"${r.refusal === c.refusal ? '' : `, got "${r.refusal ?? 'a render'}"`})`);
        else
            check (r.refusal === undefined && r.difference === null, `${what}: equals the renderer's output${r.refusal ? ` (refused: ${r.refusal})` : r.difference ? ` (differs at ${r.difference})` : ''}`);
    });

    // The options are checked as the renderer checks its flags.
    const optionErrors = await page.evaluate (async () => {
        const file = new Uint8Array (await (await fetch ('/files/pcm16-stereo-44k.wav')).arrayBuffer());
        const attempts = [{ block: 0 }, { block: 1.5 }, { warmUp: -1 }, { set: { Nonsense: '1' } }, { solo: ['low'] }, { quality: 'best' },
                          { set: { Drive: '140%' } }, { set: { BassRatio: '2' } }, { set: { MidAttack: 'fast' } }, { set: { Tape: 'maybe' } },
                          { preset: 'Nope' }];
        const messages = [];
        for (const options of attempts)
            messages.push (await window.korvanta.render (file, options).then (() => 'rendered', (error) => error.message));
        return messages;
    });
    const wanted = [
        'block size must lie between 1 and 65536, got 0',
        'block size must be a whole number, got "1.5"',
        'warm-up must lie between 0 and 600 seconds, got -1',
        'unknown parameter "Nonsense" (--list-params shows the names)',
        '--solo takes bass, mid or treble, got "low"',
        '--quality takes vintage or high, got "best"',
    ];
    wanted.forEach ((message, i) => check (optionErrors[i] === message, `option refused: "${message}"${optionErrors[i] === message ? '' : `, got "${optionErrors[i]}"`}`));
    check (optionErrors[10] === 'unknown preset "Nope" (--list-presets shows them)', `an unknown preset is refused as the renderer refuses it, got "${optionErrors[10]}"`);
    for (const [i, set] of [[6, 'Drive=140%'], [7, 'BassRatio=2'], [8, 'MidAttack=fast'], [9, 'Tape=maybe']])
    {
        const run = spawnSync (renderer, ['--set', set, 'pcm16-stereo-44k.wav', 'unused.wav'], { cwd: work, encoding: 'utf8' });
        const message = run.stderr.trim().replace (/^korvanta-render: /, '');
        check (optionErrors[i] === message, `--set ${set} refused with the renderer's message ("${message}"${optionErrors[i] === message ? '' : `, got "${optionErrors[i]}"`})`);
    }

    // The panel at 100 %, before anything is turned, against the editor's own picture
    // (docs/editor.png, drawn by korvanta-editor-pictures): every knob, switch and button
    // where the editor draws it, turned as the editor turns it. Pictures scaled by the
    // browser and by the framework differ by a few levels at edges; a pointer turned by
    // one step of its knob's scale, or a switch the other way, moves whole white strokes.
    writeFileSync (join (work, 'editor.png'), readFileSync (join (root, 'docs/editor.png')));
    await page.setViewport ({ width: 1400, height: 900, deviceScaleFactor: 1 });
    await page.reload ({ waitUntil: 'load' });
    await page.evaluate (() => window.korvanta.ready);
    await page.evaluate (() => new Promise ((resolve) => requestAnimationFrame (() => requestAnimationFrame (resolve))));
    const shot = await (await page.$ ('#panel')).screenshot ({ encoding: 'base64' });
    const differences = await page.evaluate (async (shot) => {
        const pixels = async (src) => {
            const image = new Image();
            image.src = src;
            await image.decode();
            const canvas = new OffscreenCanvas (1214, 334);
            const g = canvas.getContext ('2d');
            g.drawImage (image, 0, 0);
            return g.getImageData (0, 0, 1214, 334).data;
        };
        const [page, editor] = [await pixels (`data:image/png;base64,${shot}`), await pixels ('/files/editor.png')];
        const regions = [...document.querySelectorAll ('#panel .knob, #panel .switch, #panel .glow, #panel #engaged')].map ((e) => ({
            name: e.dataset.parameter || e.id || e.className, x: e.offsetLeft, y: e.offsetTop, w: e.offsetWidth, h: e.offsetHeight,
        }));
        // The share of pixels that differ by more than a quarter of the scale in some colour.
        return regions.map (({ name, x, y, w, h }) => {
            let far = 0;
            for (let j = y; j < y + h; ++j)
                for (let i = x; i < x + w; ++i)
                    far += [0, 1, 2].some ((c) => Math.abs (page[(j * 1214 + i) * 4 + c] - editor[(j * 1214 + i) * 4 + c]) > 64) ? 1 : 0;
            return { name, share: far / (w * h) };
        });
    }, shot);
    for (const { name, share } of differences)
        check (share < 0.005, `the panel's ${name} looks as in the editor's picture (${(100 * share).toFixed (2)} % of its pixels differ)`);

    // A knob dragged as in the editor: up by 50 pixels is a fifth of its range.
    const knob = await (await page.$ ('.knob[data-parameter="Drive"]')).boundingBox();
    await page.mouse.move (knob.x + knob.width / 2, knob.y + knob.height / 2);
    await page.mouse.down();
    await page.mouse.move (knob.x + knob.width / 2, knob.y + knob.height / 2 - 50, { steps: 5 });
    await page.mouse.up();
    const dragged = await page.evaluate (() => ({ drive: window.korvanta.values()[20], readout: window.korvanta.readout() }));
    check (Math.abs (dragged.drive - 0.7) < 1e-9 && dragged.readout === 'Drive: 70 %', `dragging Drive up 50 pixels sets 70 % and shows it (${dragged.drive}, "${dragged.readout}")`);
    await page.click ('.switch[data-parameter="Tape"]');
    const tape = await page.evaluate (() => ({ tape: window.korvanta.values()[23], readout: window.korvanta.readout() }));
    check (tape.tape === 0 && tape.readout === 'Tape: OFF', `clicking the Tape switch turns Tape off and shows it ("${tape.readout}")`);

    // A preset saved by korvanta-render, imported into the page: the page takes its values,
    // renders with them what korvanta-render --preset renders, and exports the same file.
    const presetSettings = { Drive: '80%', BassThreshold: '-30dB', TrebleRatio: '6:1', Tape: 'off', MidRelease: '250ms' };
    const saving = spawnSync (renderer, [...Object.entries (presetSettings).flatMap (([n, v]) => ['--set', `${n}=${v}`]), '--save-preset', 'Punchy'],
                              { cwd: work, encoding: 'utf8', env: rendererEnvironment });
    check (saving.status === 0, `korvanta-render saves a preset (${saving.stderr.trim()})`);
    const presetFile = join (work, 'config/Korvanta/Presets/Punchy.korvantapreset');
    await (await page.$ ('#preset-import')).uploadFile (presetFile);
    await page.waitForFunction (() => document.getElementById ('status').textContent.startsWith ('Imported'));
    renderNatively ('pcm24-stereo-48k.wav', { preset: 'Punchy' }, 'preset-reference.wav');
    const preset = await page.evaluate (async () => {
        const bytesOf = async (name) => new Uint8Array (await (await fetch (`/files/${name}`)).arrayBuffer());
        const values = window.korvanta.values();
        const names = window.korvanta.parameterNames;
        const wav = await window.korvanta.render (await bytesOf ('pcm24-stereo-48k.wav'), { set: Object.fromEntries (values.map ((v, i) => [names[i], String (v)])) });
        const reference = await bytesOf ('preset-reference.wav');
        return {
            rendersAsThePreset: wav.length === reference.length && wav.every ((x, i) => x === reference[i]),
            exported: Array.from (await window.korvanta.exportPreset()),
            listed: [...document.querySelectorAll ('#preset-list option')].map ((o) => o.value),
        };
    });
    check (preset.listed.includes ('Punchy'), 'the imported preset is listed among the user\'s presets');
    check (preset.rendersAsThePreset, 'the page renders with the imported preset what korvanta-render --preset renders');
    check (Buffer.from (preset.exported).equals (readFileSync (presetFile)), 'the page exports the very preset file korvanta-render saved');
    writeFileSync (join (work, 'damaged.korvantapreset'), readFileSync (presetFile).subarray (0, 40));
    await (await page.$ ('#preset-import')).uploadFile (join (work, 'damaged.korvantapreset'));
    await page.waitForFunction (() => document.getElementById ('status').classList.contains ('error'));
    const damaged = await page.$eval ('#status', (e) => e.textContent);
    check (damaged === 'The preset file damaged.korvantapreset is damaged or not a Korvanta preset.', `a damaged preset file is refused ("${damaged}")`);

    check (consoleErrors.length === 0, `no console error${consoleErrors.length ? `: ${consoleErrors.join (' | ')}` : ''}`);
    check (otherHosts.length === 0, `no request to another host${otherHosts.length ? `: ${otherHosts.join (' ')}` : ''}`);
}
finally
{
    await browser.close();
    server.close();
    rmSync (work, { recursive: true, force: true });
}

console.log (failures.length === 0 ? 'all passed' : `${failures.length} failed`);
process.exit (failures.length === 0 ? 0 : 1);
