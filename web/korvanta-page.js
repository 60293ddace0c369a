// The page: loads korvanta.wasm once, renders files offline on this thread, and plays
// them live through the audio worklet (korvanta-processor.js). window.korvanta is the
// interface for scripts: render (fileBytes, options) gives the bytes korvanta-render
// writes into a .wav with the same settings and options.
import { Korvanta, kWavHeaderBytes, writeFloatWavHeader } from './korvanta-module.js';
import { buildPanel } from './korvanta-panel.js';

const element = (id) => document.getElementById (id);

const wasmBytes = fetch ('korvanta.wasm').then ((response) => {
    if (! response.ok)
        throw new Error (`korvanta.wasm: ${response.status} ${response.statusText}`);
    return response.arrayBuffer();
});
const korvanta = wasmBytes.then (async (bytes) => new Korvanta (await WebAssembly.compile (bytes)));
const processorUrl = new URL ('korvanta-processor.js', import.meta.url).href;
const nextTask = () => new Promise ((resolve) => setTimeout (resolve));

function toBytes (data)
{
    if (data instanceof Uint8Array)
        return data;
    if (data instanceof ArrayBuffer)
        return new Uint8Array (data);
    if (ArrayBuffer.isView (data))
        return new Uint8Array (data.buffer, data.byteOffset, data.byteLength);
    throw new TypeError ('fileBytes must be a Uint8Array or an ArrayBuffer');
}

/** The bytes korvanta-render writes into a .wav for this file with these options:
    { preset: name, set: { Name: "text" }, quality: 'vintage' or 'high', warmUp: seconds,
    block: frames, name, onProgress }. A preset is a factory preset or one kept in this browser. */
async function render (fileBytes, options = {})
{
    const module = await korvanta;
    const result = await module.render (toBytes (fileBytes), { yieldEvery: nextTask, userPresets: userPresets(), ...options });
    return result.wav;
}

/** The decoded file: its samples per channel and rate. Throws the renderer's refusal. */
async function decode (fileBytes, name)
{
    const module = await korvanta;
    const input = module.openInput (toBytes (fileBytes), name ?? 'input');
    try
    {
        return { channels: module.readAll (input), sampleRate: input.sampleRate, shortfall: input.shortfall };
    }
    finally
    {
        input.close();
    }
}

/** What the live path (the worklet, fed in quanta of 128 frames) plays for a file from its
    start, captured in an OfflineAudioContext, in render's WAV layout: it equals
    render (fileBytes, { ...options, block: 128 }). */
async function renderLive (fileBytes, options = {})
{
    const module = await korvanta;
    const settings = module.settingsOf ({ userPresets: userPresets(), ...options });
    const quality = module.qualityOf ({ userPresets: userPresets(), ...options });
    const solo = [0, 1, 2].map ((band) => module.soloBandsOf (options).includes (band));
    const { channels, sampleRate } = await decode (fileBytes, options.name);
    const frames = channels[0].length;
    const context = new OfflineAudioContext ({ numberOfChannels: channels.length, length: frames, sampleRate });
    await context.audioWorklet.addModule (processorUrl);
    const node = new AudioWorkletNode (context, 'korvanta', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [channels.length],
        processorOptions: { wasm: await wasmBytes, input: { channels }, settings, solo, quality, warmUp: options.warmUp, playing: true },
    });
    node.connect (context.destination);
    const failed = new Promise ((_, reject) => { node.onprocessorerror = () => reject (new Error ('the audio worklet failed')); });
    const rendered = await Promise.race ([context.startRendering(), failed]);

    const wav = new Uint8Array (kWavHeaderBytes + frames * channels.length * 4);
    writeFloatWavHeader (wav, sampleRate, channels.length, frames);
    const samples = new Float32Array (wav.buffer, kWavHeaderBytes);
    channels.forEach ((_, c) => rendered.getChannelData (c).forEach ((x, i) => { samples[i * channels.length + c] = x; }));
    return wav;
}

/** A preset file's bytes for the page's current values. */
async function exportPreset()
{
    return (await korvanta).writePreset (state.values, state.quality);
}

window.korvanta = { ready: korvanta.then (() => true), render, renderLive, decode, exportPreset };
korvanta.then ((module) => { window.korvanta.parameterNames = module.parameterNames; });

// The page's controls ---------------------------------------------------------------

const state = {
    values: [], // normalised, by parameter index: a new processor's at first
    changed: new Set(), // the parameters turned here: what a render sets
    solo: [false, false, false], // bass, mid, treble
    quality: 'vintage', // or 'high'; not one of the 26, as in the plug-in
    engaged: true, // false: the A/B plays the input untouched
    meters: null,
    file: null, // { bytes, name }
    context: null, node: null, playing: false,
};

function say (text, isError = false)
{
    element ('status').textContent = text;
    element ('status').classList.toggle ('error', isError);
}

/** What the panel reads and changes, on this thread's instance of the module. */
function panelModel (module)
{
    const { exports } = module;
    const processor = exports.kv_processor_create(); // holds the values the curves are drawn from
    const curve = exports.kv_alloc (4 * 64);
    const curveValues = () => Array.from (new Float32Array (exports.memory.buffer, curve, 30));
    module.parameterNames.forEach ((_, i) => { state.values[i] = exports.kv_processor_get (processor, i); });
    const names = module.parameterNames;

    return {
        names,
        value: (index) => state.values[index],
        text: (index) => module.parameterText (index, state.values[index]),
        set: (index, value) => {
            state.values[index] = value;
            state.changed.add (index);
            exports.kv_processor_set (processor, index, value);
            state.node?.port.postMessage ({ settings: [[index, value]] });
            panel.showReadout (index);
            element ('readout').textContent = `${names[index]}: ${module.parameterText (index, value)}`;
        },
        solo: (band) => state.solo[band],
        toggleSolo: (band) => {
            state.solo[band] = ! state.solo[band];
            state.node?.port.postMessage ({ solo: state.solo });
        },
        engaged: () => state.engaged,
        toggleEngaged: () => setEngaged (! state.engaged),
        compressionCurve: (band) => { exports.kv_curve_compression (processor, band, curve, 30); return curveValues(); },
        driveCurve: (band) => { exports.kv_curve_drive (band, state.values[20], state.values[21], curve, 30); return curveValues(); },
        meters: () => state.meters,
    };
}

let panel = null;

function setEngaged (engaged)
{
    state.engaged = engaged;
    state.node?.port.postMessage ({ bypass: ! engaged });
    element ('ab').textContent = engaged ? 'A/B: processed' : 'A/B: untouched';
    element ('ab').setAttribute ('aria-pressed', String (! engaged));
}

async function ensurePlayer (sampleRate)
{
    if (state.context?.sampleRate === sampleRate)
        return;
    await state.context?.close();
    // The context runs at the file's rate: the browser resamples only on the way out.
    state.context = new AudioContext ({ sampleRate, latencyHint: 'playback' });
    await state.context.audioWorklet.addModule (processorUrl);
}

async function loadFile (file)
{
    say (`Reading ${file.name}…`);
    const bytes = new Uint8Array (await file.arrayBuffer());
    try
    {
        const decoded = await decode (bytes, file.name);
        state.file = { bytes, name: file.name };
        await ensurePlayer (decoded.sampleRate);
        state.node?.disconnect();
        state.node = new AudioWorkletNode (state.context, 'korvanta', {
            numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [decoded.channels.length],
            processorOptions: { wasm: await wasmBytes, input: { channels: decoded.channels }, settings: [...state.changed].map ((i) => [i, state.values[i]]),
                                solo: state.solo, quality: state.quality, loop: element ('loop').checked, bypass: ! state.engaged },
        });
        state.node.port.onmessage = (event) => showMeters (event.data);
        state.node.onprocessorerror = () => say ('The audio worklet failed: reload the page to play again.', true);
        state.node.connect (state.context.destination);
        state.playing = false;
        element ('play').textContent = 'Play';
        ['play', 'render'].forEach ((id) => { element (id).disabled = false; });
        const seconds = (decoded.channels[0].length / decoded.sampleRate).toFixed (2);
        say (`${file.name}: ${decoded.channels.length === 1 ? 'mono' : 'stereo'}, ${decoded.sampleRate} Hz, ${seconds} s${decoded.shortfall ? ` (${decoded.shortfall})` : ''}`);
    }
    catch (error)
    {
        say (error.message, true);
    }
}

function showMeters (message)
{
    if (message.ended)
    {
        state.playing = false;
        element ('play').textContent = 'Play';
    }
    if (message.meters)
        state.meters = message.meters;
}

/** The render options that give what the panel plays: the turned parameters, the solos, the quality mode. */
function renderOptions (module)
{
    const set = {};
    for (const i of state.changed)
        set[module.parameterNames[i]] = String (state.values[i]);
    return { set, solo: ['bass', 'mid', 'treble'].filter ((_, b) => state.solo[b]), quality: state.quality };
}

async function renderAndDownload (module)
{
    const progress = element ('progress');
    progress.hidden = false;
    element ('render').disabled = true;
    try
    {
        const wav = await render (state.file.bytes, { ...renderOptions (module), name: state.file.name, onProgress: (f) => { progress.value = f; } });
        const link = document.createElement ('a');
        link.href = URL.createObjectURL (new Blob ([wav], { type: 'audio/wav' }));
        link.download = state.file.name.replace (/\.[^.]*$/, '') + '-korvanta.wav';
        link.click();
        setTimeout (() => URL.revokeObjectURL (link.href), 60000);
        say (`Rendered ${link.download} (32-bit float WAV).`);
    }
    catch (error)
    {
        say (error.message, true);
    }
    finally
    {
        progress.hidden = true;
        element ('render').disabled = false;
    }
}

// The user's presets: kept in this browser's storage by name, exported and imported as
// the plug-in's own preset files (the saved-state block, "<name>.korvantapreset").

const kPresetStorageKey = 'korvanta.userPresets';
const kQualityStorageKey = 'korvanta.userPresetQualities'; // name: 'high', for those in the high mode
const kPresetSuffix = '.korvantapreset';

function storedObject (key)
{
    try
    {
        return JSON.parse (localStorage.getItem (key) ?? '{}');
    }
    catch
    {
        return {};
    }
}

function storedPresets()
{
    return storedObject (kPresetStorageKey);
}

/** The presets kept in this browser, { name: { values, quality } }. */
function userPresets()
{
    const qualities = storedObject (kQualityStorageKey);
    return Object.fromEntries (Object.entries (storedPresets()).map (([name, values]) => [name, { values, quality: qualities[name] ?? 'vintage' }]));
}

function setQuality (quality)
{
    state.quality = quality;
    element ('quality').checked = quality === 'high';
    state.node?.port.postMessage ({ quality });
}

/** Why a name cannot be a preset's (as the plug-in checks a name), or ''. */
function problemWithName (name)
{
    const quoted = `"${name}"`;
    if (name.trim() === '')
        return 'A preset needs a name.';
    if (name !== name.trim() || name.endsWith ('.'))
        return `The preset name ${quoted} cannot begin or end with a space or end with a dot.`;
    if (/[/\\:*?"<>|]/.test (name))
        return `The preset name ${quoted} cannot contain any of / \\ : * ? " < > |.`;
    if (/[\u0000-\u001f\u007f]/.test (name))
        return 'The preset name cannot contain control characters.';
    if (/^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$/i.test (name.split ('.')[0].trim()))
        return `The preset name ${quoted} is reserved for a device on Windows.`;
    return '';
}

function showPresets (selected = '')
{
    const list = element ('preset-list');
    const names = Object.keys (storedPresets()).sort ((a, b) => a.localeCompare (b));
    list.replaceChildren (new Option ('—', ''), ...names.map ((name) => new Option (name, name, false, name === selected)));
}

function applyValues (model, values)
{
    values.forEach ((value, index) => model.set (index, value));
}

function setUpPresets (module, model)
{
    const save = (name, values, quality) => {
        const presets = storedPresets(), qualities = storedObject (kQualityStorageKey);
        // One preset per name in any case, as the plug-in keeps them.
        for (const existing of Object.keys (presets))
            if (existing.toLowerCase() === name.toLowerCase())
                delete presets[existing], delete qualities[existing];
        presets[name] = values;
        if (quality === 'high')
            qualities[name] = quality;
        localStorage.setItem (kPresetStorageKey, JSON.stringify (presets));
        localStorage.setItem (kQualityStorageKey, JSON.stringify (qualities));
        showPresets (name);
    };

    element ('preset-list').addEventListener ('change', (event) => {
        const preset = userPresets()[event.target.value];
        if (preset)
        {
            applyValues (model, preset.values);
            setQuality (preset.quality);
            element ('preset-name').value = event.target.value;
        }
    });
    element ('preset-save').addEventListener ('click', () => {
        const name = element ('preset-name').value;
        const problem = problemWithName (name);
        if (problem)
            return say (problem, true);
        save (name, [...state.values], state.quality);
        say (`Saved the preset "${name}" in this browser.`);
    });
    element ('preset-delete').addEventListener ('click', () => {
        const presets = storedPresets();
        const name = element ('preset-list').value;
        if (name && delete presets[name])
        {
            localStorage.setItem (kPresetStorageKey, JSON.stringify (presets));
            showPresets();
        }
    });
    element ('preset-export').addEventListener ('click', () => {
        const name = element ('preset-name').value || element ('preset-list').value || 'Korvanta';
        const problem = problemWithName (name);
        if (problem)
            return say (problem, true);
        const link = document.createElement ('a');
        link.href = URL.createObjectURL (new Blob ([module.writePreset (state.values, state.quality)], { type: 'application/octet-stream' }));
        link.download = name + kPresetSuffix;
        link.click();
        setTimeout (() => URL.revokeObjectURL (link.href), 60000);
    });
    element ('preset-import').addEventListener ('change', async (event) => {
        const file = event.target.files[0];
        event.target.value = '';
        if (! file)
            return;
        try
        {
            const { values, quality } = module.readPreset (new Uint8Array (await file.arrayBuffer()), file.name);
            const name = file.name.endsWith (kPresetSuffix) ? file.name.slice (0, -kPresetSuffix.length) : file.name;
            save (name, values, quality);
            applyValues (model, values);
            setQuality (quality);
            element ('preset-name').value = name;
            say (`Imported the preset "${name}".`);
        }
        catch (error)
        {
            say (error.message, true);
        }
    });
    showPresets();
}

korvanta.then ((module) => {
    const model = panelModel (module);
    panel = buildPanel (element ('panel'), model, document.documentElement.dataset.version);
    setUpPresets (module, model);
    const frame = () => { panel.refresh(); requestAnimationFrame (frame); };
    frame();
    window.korvanta.readout = () => panel.readoutText();
    window.korvanta.values = () => [...state.values];
    say ('Ready: drop a WAV or AIFF file.');
    const drop = element ('drop');
    element ('file').addEventListener ('change', (event) => event.target.files[0] && loadFile (event.target.files[0]));
    drop.addEventListener ('dragover', (event) => { event.preventDefault(); drop.classList.add ('over'); });
    drop.addEventListener ('dragleave', () => drop.classList.remove ('over'));
    drop.addEventListener ('drop', (event) => {
        event.preventDefault();
        drop.classList.remove ('over');
        if (event.dataTransfer.files[0])
            loadFile (event.dataTransfer.files[0]);
    });
    element ('play').addEventListener ('click', async () => {
        await state.context.resume();
        state.playing = ! state.playing;
        state.node.port.postMessage ({ playing: state.playing });
        element ('play').textContent = state.playing ? 'Stop' : 'Play';
    });
    element ('loop').addEventListener ('change', (event) => state.node?.port.postMessage ({ loop: event.target.checked }));
    element ('quality').addEventListener ('change', (event) => setQuality (event.target.checked ? 'high' : 'vintage'));
    element ('ab').addEventListener ('click', () => setEngaged (! state.engaged));
    element ('render').addEventListener ('click', () => renderAndDownload (module));
}).catch ((error) => say (error.message, true));
