// The audio files the page test renders, written as a recording program would: WAV
// (8, 16, 24-bit integers, 32-bit floats, extensible), AIFF and AIFC (big- and
// little-endian), mono and stereo, at 44.1, 48 and 96 kHz; and files the renderer refuses.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** Music-like material that makes the compressors work: a bass note, a mid chord and
    bright noise bursts, each swelling and dying at its own pace, frames × channels. */
function material (frames, channels, rate)
{
    let seed = 12345;
    const noise = () => { seed = (seed * 1103515245 + 12345) >>> 0; return seed / 2 ** 31 - 1; };
    const out = [];
    for (let i = 0; i < frames; ++i)
    {
        const t = i / rate;
        const swell = (period) => Math.abs (Math.sin (Math.PI * t / period)) ** 3;
        const frame = [];
        for (let c = 0; c < channels; ++c)
        {
            const bass = 0.7 * swell (0.37) * Math.sin (2 * Math.PI * 55 * t + c);
            const mid = 0.25 * swell (0.23) * (Math.sin (2 * Math.PI * 440 * t) + Math.sin (2 * Math.PI * 554 * t + c));
            const air = 0.2 * swell (0.11) * noise();
            frame.push (Math.max (-1, Math.min (1, bass + mid + air)));
        }
        out.push (frame);
    }
    return out;
}

function integerBytes (x, bits, bigEndian, unsigned)
{
    const max = 2 ** (bits - 1);
    let v = Math.max (-max, Math.min (max - 1, Math.round (x * max)));
    if (unsigned)
        v += max;
    const bytes = [];
    for (let b = 0; b < bits / 8; ++b)
        bytes.push ((v >> (8 * b)) & 0xff);
    return bigEndian ? bytes.reverse() : bytes;
}

function sampleBytes (frames, bits, { float = false, bigEndian = false, unsigned = false } = {})
{
    const out = [];
    const view = new DataView (new ArrayBuffer (4));
    for (const frame of frames)
        for (const x of frame)
        {
            if (float)
            {
                view.setFloat32 (0, x, ! bigEndian);
                out.push (...new Uint8Array (view.buffer));
            }
            else
                out.push (...integerBytes (x, bits, bigEndian, unsigned));
        }
    return Uint8Array.from (out);
}

function chunk (id, body, bigEndian = false)
{
    const header = new DataView (new ArrayBuffer (8));
    [...id].forEach ((c, i) => header.setUint8 (i, c.charCodeAt (0)));
    header.setUint32 (4, body.length, ! bigEndian);
    const padded = new Uint8Array (8 + body.length + (body.length & 1));
    padded.set (new Uint8Array (header.buffer));
    padded.set (body, 8);
    return padded;
}

const concat = (...parts) => { const out = new Uint8Array (parts.reduce ((n, p) => n + p.length, 0)); let o = 0; for (const p of parts) { out.set (p, o); o += p.length; } return out; };
const ascii = (s) => Uint8Array.from ([...s].map ((c) => c.charCodeAt (0)));

function wav ({ rate, channels, bits, float = false, tag = float ? 3 : 1, frames, data })
{
    const fmt = new DataView (new ArrayBuffer (16));
    fmt.setUint16 (0, tag, true);
    fmt.setUint16 (2, channels, true);
    fmt.setUint32 (4, rate, true);
    fmt.setUint32 (8, rate * channels * bits / 8, true);
    fmt.setUint16 (12, channels * bits / 8, true);
    fmt.setUint16 (14, bits, true);
    const body = data ?? sampleBytes (frames, bits, { float, unsigned: bits === 8 });
    const riff = concat (ascii ('WAVE'), chunk ('fmt ', new Uint8Array (fmt.buffer)), chunk ('LIST', ascii ('INFOISFT\x06\x00\x00\x00test\x00\x00')), chunk ('data', body));
    return concat (ascii ('RIFF'), new Uint8Array (new Uint32Array ([riff.length]).buffer), riff);
}

/** The 80-bit extended float of an integer rate. */
function extended (rate)
{
    const bytes = new Uint8Array (10);
    const exponent = Math.floor (Math.log2 (rate));
    const view = new DataView (bytes.buffer);
    view.setUint16 (0, 16383 + exponent);
    view.setUint32 (2, Math.round (rate * 2 ** (31 - exponent)) >>> 0);
    return bytes;
}

function aiff ({ rate, channels, bits, frames, compression = null })
{
    const littleEndian = compression === 'sowt';
    const comm = new DataView (new ArrayBuffer (compression ? 22 : 18));
    comm.setUint16 (0, channels);
    comm.setUint32 (2, frames.length);
    comm.setUint16 (6, bits);
    new Uint8Array (comm.buffer).set (extended (rate), 8);
    if (compression)
        new Uint8Array (comm.buffer).set (ascii (compression), 18);
    const ssnd = concat (new Uint8Array (8), sampleBytes (frames, bits, { bigEndian: ! littleEndian }));
    const form = concat (ascii (compression ? 'AIFC' : 'AIFF'), chunk ('COMM', new Uint8Array (comm.buffer), true), chunk ('SSND', ssnd, true));
    const size = new DataView (new ArrayBuffer (4));
    size.setUint32 (0, form.length);
    return concat (ascii ('FORM'), new Uint8Array (size.buffer), form);
}

/** Writes the files into dir: good ones with the options to render them with (live: also
    played through the worklet), and bad ones. */
export function makeFixtures (dir)
{
    const seconds = 0.6;
    const write = (name, bytes) => { writeFileSync (join (dir, name), bytes); return name; };
    const at = (rate, channels) => material (Math.round (seconds * rate), channels, rate);

    const good = [
        { file: write ('pcm16-stereo-44k.wav', wav ({ rate: 44100, channels: 2, bits: 16, frames: at (44100, 2) })), options: {}, live: true },
        { file: write ('pcm24-stereo-48k.wav', wav ({ rate: 48000, channels: 2, bits: 24, frames: at (48000, 2) })),
          options: { set: { BassThreshold: '-30dB', Drive: '80 %', BassRatio: '8:1', MidAttack: '2ms' } }, live: true },
        { file: write ('float-stereo-96k.wav', wav ({ rate: 96000, channels: 2, bits: 32, float: true, frames: at (96000, 2) })), options: { warmUp: 0 } },
        { file: write ('pcm16-mono-48k.wav', wav ({ rate: 48000, channels: 1, bits: 16, frames: at (48000, 1) })), options: { set: { Tape: 'off', Level: '+3dB' }, block: 37 }, live: true },
        { file: write ('pcm8-mono-44k.wav', wav ({ rate: 44100, channels: 1, bits: 8, frames: at (44100, 1) })), options: { block: 1 } },
        { file: write ('pcm32-stereo-48k.wav', wav ({ rate: 48000, channels: 2, bits: 32, frames: at (48000, 2) })), options: { set: { SoftKnee: 'ON', Shape: '0.9', MidRelease: '250ms', TrebleAttack: '0.5 ms', BassPre: '-3 dB', TreblePost: '+2.5dB' } } },
        { file: write ('pcm24-stereo-44k.aiff', aiff ({ rate: 44100, channels: 2, bits: 24, frames: at (44100, 2) })), options: { solo: ['bass', 'treble'] } },
        { file: write ('pcm16-mono-96k.aiff', aiff ({ rate: 96000, channels: 1, bits: 16, frames: at (96000, 1) })), options: { warmUp: 0.25, block: 4096 } },
        { file: write ('sowt16-stereo-48k.aifc', aiff ({ rate: 48000, channels: 2, bits: 16, frames: at (48000, 2), compression: 'sowt' })), options: { set: { HighFrequency: '3000 Hz', LowFrequency: '120Hz' } } },
        { file: write ('cut-short.wav', wav ({ rate: 48000, channels: 2, bits: 16, frames: at (48000, 2) }).slice (0, 30000)), options: {} },
        // Both quality modes, and the factory presets (a name in any case, then --set on top).
        { file: 'pcm16-stereo-44k.wav', options: { quality: 'high', set: { Drive: '80 %' } } },
        { file: 'pcm16-mono-48k.wav', options: { quality: 'high', solo: ['treble'], block: 37 } },
        { file: 'float-stereo-96k.wav', options: { quality: 'high', warmUp: 0, preset: 'broadcast LOUD' } },
        { file: 'pcm24-stereo-44k.aiff', options: { preset: 'Drum Bus Punch', set: { Level: '-6dB' } } },
    ];

    const tiny = at (48000, 1).slice (0, 64);
    const bad = [
        { file: write ('not-audio.wav', ascii ('This is a text file, not audio.\n')) },
        { file: write ('header-only.wav', ascii ('RIFF\x04\x00\x00\x00WAVE')) },
        { file: write ('three-channels.wav', wav ({ rate: 48000, channels: 3, bits: 16, frames: tiny.map ((f) => [f[0], f[0], f[0]]) })) },
        { file: write ('rate-4000.wav', wav ({ rate: 4000, channels: 1, bits: 16, frames: tiny })) },
        // The renderer's message writes a rate in 6 significant digits: 1.68908e+07.
        { file: write ('rate-16890752.wav', wav ({ rate: 16890752, channels: 1, bits: 16, frames: tiny })) },
        { file: write ('twelve-bit.wav', wav ({ rate: 48000, channels: 1, bits: 12, data: new Uint8Array (64) })) },
        { file: write ('float64.wav', wav ({ rate: 48000, channels: 1, bits: 64, float: true, data: new Uint8Array (64) })) },
        { file: write ('adpcm.wav', wav ({ rate: 48000, channels: 1, bits: 4, tag: 2, data: new Uint8Array (64) })) },
        { file: write ('no-samples.aiff', aiff ({ rate: 48000, channels: 1, bits: 16, frames: [] })) },
        { file: write ('ulaw.aifc', aiff ({ rate: 48000, channels: 1, bits: 16, frames: tiny, compression: 'ulaw' })) },
    ].map ((c) => ({ ...c, options: {} }));

    return { good, bad };
}
