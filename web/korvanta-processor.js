// The live signal path: an AudioWorkletProcessor that plays the decoded file through its
// own instance of korvanta.wasm, one 128-frame quantum per block. A worklet cannot fetch:
// the module's bytes, and the file's samples, arrive in the processor options or by message.
import { Korvanta, kDefaultWarmUpSeconds } from './korvanta-module.js';

// A/B between the processed and the untouched signal fades over this long, so it never clicks.
const kFadeSeconds = 0.01;
// The meters go to the page this often (in quanta): about 30 times a second at 48 kHz.
const kQuantaPerMeterReport = 12;

class KorvantaProcessor extends AudioWorkletProcessor
{
    constructor (options)
    {
        super();
        const setup = options.processorOptions;
        this.korvanta = new Korvanta (new WebAssembly.Module (setup.wasm));
        this.processor = this.korvanta.exports.kv_processor_create();
        this.playing = false;
        this.loop = false;
        this.position = 0;
        this.mix = 1; // 1 processed, 0 the input untouched
        this.mixTarget = 1;
        this.quanta = 0;
        this.port.onmessage = (event) => this.receive (event.data);
        this.receive (setup);
        this.mix = this.mixTarget; // a fade only on a change
    }

    receive (message)
    {
        for (const [index, value] of message.settings ?? [])
            this.korvanta.exports.kv_processor_set (this.processor, index, value);
        (message.solo ?? []).forEach ((on, band) => this.korvanta.exports.kv_processor_solo (this.processor, band, on ? 1 : 0));
        if (message.quality !== undefined)
            this.korvanta.exports.kv_processor_quality (this.processor, message.quality === 'high' ? 1 : 0);
        if (message.input)
            this.load (message.input, message.warmUp ?? kDefaultWarmUpSeconds);
        if (message.loop !== undefined)
            this.loop = message.loop;
        if (message.seek !== undefined)
            this.position = Math.max (0, Math.min (message.seek, this.frames ?? 0));
        if (message.bypass !== undefined)
            this.mixTarget = message.bypass ? 0 : 1;
        if (message.playing !== undefined)
            this.playing = message.playing;
    }

    /** The file's samples, with the processor prepared for them and warmed up on silence
        in quanta, as korvanta-render --block 128 does. */
    load (input, warmUpSeconds)
    {
        const { exports } = this.korvanta;
        this.input = input.channels;
        this.frames = this.input[0].length;
        this.position = 0;
        exports.kv_processor_prepare (this.processor, sampleRate, this.input.length, 128);
        this.buffers = this.input.map ((_, c) => exports.kv_processor_channel (this.processor, c));
        // Made once: the audio thread allocates nothing while it plays (the module's memory
        // grows only when it allocates, which processing never does).
        this.wet = this.buffers.map ((buffer) => new Float32Array (exports.memory.buffer, buffer, 128));
        this.dry = this.input.map (() => new Float32Array (128));

        const warmUpFrames = Math.round (warmUpSeconds * sampleRate);
        for (let done = 0; done < warmUpFrames; done += 128)
        {
            const n = Math.min (128, warmUpFrames - done);
            for (const buffer of this.buffers)
                new Float32Array (exports.memory.buffer, buffer, n).fill (0);
            exports.kv_processor_process (this.processor, n);
        }
    }

    process (_, outputs)
    {
        const out = outputs[0];
        const n = out[0].length;

        if (! this.input || ! this.playing)
            return true;

        const { exports } = this.korvanta;
        const { dry, wet } = this;
        const channels = this.input.length;

        for (let i = 0; i < n; ++i)
        {
            if (this.position >= this.frames && this.loop)
                this.position = 0;
            const inside = this.position < this.frames;
            for (let c = 0; c < channels; ++c)
                dry[c][i] = inside ? this.input[c][this.position] : 0;
            this.position += inside ? 1 : 0;
        }

        for (let c = 0; c < channels; ++c)
            wet[c].set (dry[c]);

        exports.kv_processor_process (this.processor, n);

        if (this.mix === this.mixTarget)
        {
            for (let c = 0; c < out.length; ++c)
                out[c].set (this.mix === 1 ? wet[Math.min (c, channels - 1)] : dry[Math.min (c, channels - 1)]);
        }
        else
        {
            const step = 1 / (kFadeSeconds * sampleRate);
            for (let i = 0; i < n; ++i)
            {
                this.mix = this.mixTarget > this.mix ? Math.min (this.mixTarget, this.mix + step) : Math.max (this.mixTarget, this.mix - step);
                for (let c = 0; c < out.length; ++c)
                {
                    const source = Math.min (c, channels - 1);
                    out[c][i] = wet[source][i] * this.mix + dry[source][i] * (1 - this.mix);
                }
            }
        }

        if (++this.quanta % kQuantaPerMeterReport === 0)
            this.port.postMessage ({
                position: this.position,
                meters: {
                    gain: [0, 1, 2].map ((band) => exports.kv_processor_meter (this.processor, band)),
                    in: [0, 1, 2].map ((band) => exports.kv_processor_meter_in (this.processor, band)),
                    out: [0, 1, 2].map ((band) => exports.kv_processor_meter_out (this.processor, band)),
                },
            });

        if (! this.loop && this.position >= this.frames)
        {
            this.playing = false;
            this.port.postMessage ({ ended: true });
        }

        return true;
    }
}

registerProcessor ('korvanta', KorvantaProcessor);
