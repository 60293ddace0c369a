// The loader of korvanta.wasm (a standalone module built by scripts/build-web.sh) and the
// offline render, shared by the page and the audio worklet: nothing here fetches, so it
// runs in an AudioWorkletGlobalScope as well, where the module's bytes arrive by message.

export const kDefaultBlockSize = 512;
export const kMaxBlockSize = 65536;
export const kDefaultWarmUpSeconds = 1;
export const kMaxWarmUpSeconds = 600;
const kFramesPerStep = 1 << 16; // frames rendered between progress reports

/** The module's instance with its C interface (web/KorvantaWeb.cpp) in JavaScript terms. */
export class Korvanta
{
    /** Instantiates a compiled WebAssembly.Module synchronously. */
    constructor (module)
    {
        const imports = {};
        const memory = () => this.exports.memory.buffer;

        // The few system calls the C library links: no environment, no files, no exit.
        const system = {
            proc_exit: (code) => { throw new Error (`korvanta.wasm stopped (exit ${code})`); },
            environ_sizes_get: (count, size) => { new Uint32Array (memory(), count, 1)[0] = 0; new Uint32Array (memory(), size, 1)[0] = 0; return 0; },
            environ_get: () => 0,
            fd_write: (fd, iovs, iovsLength, written) => {
                const words = new Uint32Array (memory(), iovs, iovsLength * 2);
                let total = 0;
                for (let i = 0; i < iovsLength; ++i)
                    total += words[2 * i + 1];
                new Uint32Array (memory(), written, 1)[0] = total;
                return 0;
            },
        };

        for (const { module: from, name, kind } of WebAssembly.Module.imports (module))
            if (kind === 'function')
                (imports[from] ??= {})[name] = system[name] ?? (() => 0);

        this.exports = new WebAssembly.Instance (module, imports).exports;
        this.exports._initialize();
    }

    get parameterNames()
    {
        return Array.from ({ length: this.exports.kv_parameter_count() }, (_, i) => this.string (this.exports.kv_parameter_name (i)));
    }

    /** A NUL-terminated UTF-8 string in the module's memory. (An audio worklet has no
        TextDecoder; there only the ASCII of the parameters' texts passes.) */
    string (pointer)
    {
        const bytes = new Uint8Array (this.exports.memory.buffer, pointer);
        const text = bytes.subarray (0, bytes.indexOf (0));
        return typeof TextDecoder === 'function' ? new TextDecoder().decode (text) : String.fromCharCode (...text);
    }

    /** Runs f with a copy of bytes in the module's memory, freed afterwards. */
    withBytes (bytes, f)
    {
        const pointer = this.exports.kv_alloc (Math.max (1, bytes.length));
        if (pointer === 0)
            throw new Error ('out of memory');
        try
        {
            new Uint8Array (this.exports.memory.buffer, pointer, bytes.length).set (bytes);
            return f (pointer);
        }
        finally
        {
            this.exports.kv_free (pointer);
        }
    }

    withString (text, f)
    {
        return this.withBytes (new TextEncoder().encode (text + '\0'), f);
    }

    parameterIndex (name)
    {
        return this.withString (name, (pointer) => this.exports.kv_parameter_index (pointer));
    }

    parameterText (index, normalised)
    {
        return this.string (this.exports.kv_parameter_text (index, normalised));
    }

    /** The normalised value a typed setting asks for; throws with the reason it is not one. */
    parseSetting (index, text)
    {
        const value = this.exports.kv_alloc (4);
        try
        {
            const error = this.withString (String (text), (pointer) => this.string (this.exports.kv_parameter_parse (index, pointer, value)));
            if (error !== '')
                throw new Error (error);
            return new Float32Array (this.exports.memory.buffer, value, 1)[0];
        }
        finally
        {
            this.exports.kv_free (value);
        }
    }

    /** The bytes of a preset file (.korvantapreset) holding 26 normalised values and a
        quality mode ('vintage' or 'high'). */
    writePreset (values, quality = 'vintage')
    {
        const { exports } = this;
        const scratch = exports.kv_alloc (4 * 27);
        try
        {
            new Float32Array (exports.memory.buffer, scratch, 26).set (values);
            const bytes = exports.kv_state_write (scratch, quality === 'high' ? 1 : 0, scratch + 4 * 26);
            const size = new Uint32Array (exports.memory.buffer, scratch + 4 * 26, 1)[0];
            return new Uint8Array (exports.memory.buffer, bytes, size).slice();
        }
        finally
        {
            exports.kv_free (scratch);
        }
    }

    /** The 26 values and the quality mode of a preset file's bytes, { values, quality };
        throws, as the plug-in refuses it, naming it. */
    readPreset (fileBytes, name)
    {
        const { exports } = this;
        const scratch = exports.kv_alloc (4 * 27);
        try
        {
            const missing = this.withBytes (fileBytes, (bytes) => exports.kv_state_read (bytes, fileBytes.length, scratch, scratch + 4 * 26));
            const values = Array.from (new Float32Array (exports.memory.buffer, scratch, 26));
            const quality = new Int32Array (exports.memory.buffer, scratch + 4 * 26, 1)[0] === 1 ? 'high' : 'vintage';
            if (missing < 0)
                throw new Error (`The preset file ${name} is damaged or not a Korvanta preset.`);
            if (missing > 0)
                throw new Error (`The preset file ${name} has no valid value for ${this.parameterNames.filter ((_, i) => Number.isNaN (values[i])).join (', ')}.`);
            return { values, quality };
        }
        finally
        {
            exports.kv_free (scratch);
        }
    }

    /** Opens a WAV or AIFF file's bytes; the result must be closed. Throws the renderer's refusal. */
    openInput (fileBytes, name)
    {
        const bytes = this.exports.kv_alloc (Math.max (1, fileBytes.length));
        if (bytes === 0)
            throw new Error (`${name}: too large to hold in this page's memory`);
        new Uint8Array (this.exports.memory.buffer, bytes, fileBytes.length).set (fileBytes);
        const handle = this.withString (name, (pointer) => this.exports.kv_input_open (bytes, fileBytes.length, pointer));
        const error = handle === 0 ? 'out of memory' : this.string (this.exports.kv_input_error (handle));
        const input = {
            handle, bytes,
            channels: handle && this.exports.kv_input_channels (handle),
            sampleRate: handle && this.exports.kv_input_rate (handle),
            frames: handle && this.exports.kv_input_frames (handle),
            shortfall: handle ? this.string (this.exports.kv_input_shortfall (handle)) : '',
            close: () => { if (handle) this.exports.kv_input_close (handle); this.exports.kv_free (bytes); },
        };
        if (error !== '')
        {
            input.close();
            throw new Error (error);
        }
        return input;
    }

    /** The whole input as one Float32Array per channel. */
    readAll (input)
    {
        const { frames, channels } = input;
        const pointers = Array.from ({ length: 2 }, (_, c) => c < channels ? this.exports.kv_alloc (Math.max (4, frames * 4)) : 0);
        try
        {
            if (pointers.slice (0, channels).includes (0))
                throw new Error ('out of memory');
            this.exports.kv_input_read (input.handle, 0, frames, pointers[0], pointers[1]);
            return pointers.slice (0, channels).map ((p) => new Float32Array (this.exports.memory.buffer, p, frames).slice());
        }
        finally
        {
            pointers.forEach ((p) => p && this.exports.kv_free (p));
        }
    }

    /** The bands (0 bass, 1 mid, 2 treble) that the solo option names, as --solo takes them. */
    soloBandsOf (options = {})
    {
        const names = ['bass', 'mid', 'treble'];
        return (options.solo ?? []).map ((name) => {
            const band = names.indexOf (String (name).trim().toLowerCase());
            if (band < 0)
                throw new Error (`--solo takes bass, mid or treble, got "${name}"`);
            return band;
        });
    }

    /** The normalised values that render options ask for, in the order they are applied
        (as korvanta-render's flags: a preset's values, then each set); throws the
        renderer's message for a bad one. A preset is a factory preset's name in any case,
        or one that options.userPresets ({ name: { values, quality } }) holds. */
    settingsOf (options = {})
    {
        const settings = this.presetOf (options)?.values.map ((value, index) => [index, value]) ?? [];

        return settings.concat (Object.entries (options.set ?? {}).map (([name, text]) => {
            const index = this.parameterIndex (name.trim());
            if (index < 0)
                throw new Error (`unknown parameter "${name.trim()}" (--list-params shows the names)`);
            return [index, this.parseSetting (index, text)];
        }));
    }

    /** The preset options name: { values, quality }, or undefined for none. */
    presetOf (options = {})
    {
        if (options.preset === undefined)
            return undefined;

        const name = String (options.preset);
        const { exports } = this;
        const found = this.withString (name, (text) => exports.kv_preset_find (text));
        if (found >= 0)
            return { values: this.parameterNames.map ((_, index) => exports.kv_preset_value (found, index)), quality: 'vintage' };

        for (const [userName, preset] of Object.entries (options.userPresets ?? {}))
            if (userName.toLowerCase() === name.trim().toLowerCase())
                return preset;

        throw new Error (`unknown preset "${name}" (--list-presets shows them)`);
    }

    /** The quality mode that render options ask for: options.quality, else the preset's, else vintage. */
    qualityOf (options = {})
    {
        if (options.quality !== undefined && options.quality !== 'vintage' && options.quality !== 'high')
            throw new Error (`--quality takes vintage or high, got "${options.quality}"`);

        return options.quality ?? this.presetOf (options)?.quality ?? 'vintage';
    }

    /** Renders a WAV or AIFF file's bytes as korvanta-render does into a .wav: returns the
        bytes of a 32-bit float WAV file laid out as the renderer writes it. Options:
        preset (a name), set { Name: text }, quality ('vintage' or 'high'), solo ['bass', ...],
        warmUp (seconds), block (frames), name (for messages),
        onProgress (fraction), and between steps await yieldEvery() if given. */
    async render (fileBytes, options = {})
    {
        const block = options.block ?? kDefaultBlockSize;
        const warmUp = options.warmUp ?? kDefaultWarmUpSeconds;

        if (typeof block !== 'number' || block !== Math.floor (block))
            throw new Error (`block size must be a whole number, got "${block}"`);
        if (block < 1 || block > kMaxBlockSize)
            throw new Error (`block size must lie between 1 and ${kMaxBlockSize}, got ${block}`);
        if (typeof warmUp !== 'number' || ! (warmUp >= 0 && warmUp <= kMaxWarmUpSeconds))
            throw new Error (`warm-up must lie between 0 and ${kMaxWarmUpSeconds} seconds, got ${warmUp}`);

        const settings = this.settingsOf (options);
        const quality = this.qualityOf (options);
        const soloBands = this.soloBandsOf (options);
        const input = this.openInput (fileBytes, options.name ?? 'input');
        const { exports } = this;
        const processor = exports.kv_processor_create();
        let render = 0, out = 0;

        try
        {
            for (const [index, value] of settings)
                exports.kv_processor_set (processor, index, value);
            for (const band of soloBands)
                exports.kv_processor_solo (processor, band, 1);
            exports.kv_processor_quality (processor, quality === 'high' ? 1 : 0);

            render = exports.kv_render_start (input.handle, processor, block, warmUp);
            const stepFrames = Math.max (block, kFramesPerStep);
            out = exports.kv_alloc (stepFrames * input.channels * 4);
            if (render === 0 || out === 0)
                throw new Error ('out of memory');

            const file = new Uint8Array (kWavHeaderBytes + input.frames * input.channels * 4);
            writeFloatWavHeader (file, input.sampleRate, input.channels, input.frames);
            let offset = kWavHeaderBytes;

            for (;;)
            {
                const frames = exports.kv_render_step (render, out, stepFrames);
                if (frames === 0)
                    break;
                const bytes = frames * input.channels * 4;
                file.set (new Uint8Array (exports.memory.buffer, out, bytes), offset);
                offset += bytes;
                options.onProgress?.((offset - kWavHeaderBytes) / (file.length - kWavHeaderBytes));
                if (options.yieldEvery)
                    await options.yieldEvery();
            }

            return { wav: file, shortfall: input.shortfall, sampleRate: input.sampleRate, channels: input.channels, frames: input.frames };
        }
        finally
        {
            if (out) exports.kv_free (out);
            if (render) exports.kv_render_free (render);
            exports.kv_processor_free (processor);
            input.close();
        }
    }
}

// The 32-bit float WAV layout korvanta-render writes: RIFF, WAVE, a JUNK chunk that keeps
// room for an RF64 header, a 16-byte fmt chunk of IEEE float, then data.
export const kWavHeaderBytes = 104;

export function writeFloatWavHeader (file, sampleRate, channels, frames)
{
    const view = new DataView (file.buffer, file.byteOffset, kWavHeaderBytes);
    const dataBytes = frames * channels * 4;
    const text = (offset, s) => [...s].forEach ((c, i) => view.setUint8 (offset + i, c.charCodeAt (0)));

    if (dataBytes >= 2 ** 32 - kWavHeaderBytes)
        throw new Error ('the output would exceed 4 GB, beyond a WAV file in this page');

    text (0, 'RIFF');
    view.setUint32 (4, dataBytes + 96, true);
    text (8, 'WAVE');
    text (12, 'JUNK');
    view.setUint32 (16, 52, true);
    text (72, 'fmt ');
    view.setUint32 (76, 16, true);
    view.setUint16 (80, 3, true);
    view.setUint16 (82, channels, true);
    view.setUint32 (84, sampleRate, true);
    view.setUint32 (88, channels * 4 * sampleRate, true);
    view.setUint16 (92, channels * 4, true);
    view.setUint16 (94, 32, true);
    text (96, 'data');
    view.setUint32 (100, dataBytes, true);
}
