#!/usr/bin/env python3
"""Writes the audio reading fuzz target's seed corpus (small valid files of each format
the renderer reads) and its regression inputs (the hostile files that crashed or
exhausted the framework's readers). Run by hand from the repository root; needs the
`flac` and `oggenc` programs (Debian packages flac and vorbis-tools), which only this
script uses. The files it writes are committed; it is kept to show how they were made."""
import math
import os
import struct
import subprocess
import tempfile

CORPUS = "tests/fuzz/corpus/audio-input"
REGRESSIONS = "tests/fuzz/regressions/audio-input"


def tone(frames, channels, rate):
    """A two-partial tone per channel, -6 dBFS, as floats."""
    return [[0.25 * math.sin(2 * math.pi * 440 * (i / rate) + c) + 0.25 * math.sin(2 * math.pi * 2500 * (i / rate))
             for c in range(channels)] for i in range(frames)]


def pcm(samples, bits, big_endian=False, as_float=False):
    order = ">" if big_endian else "<"
    out = bytearray()
    for frame in samples:
        for x in frame:
            if as_float:
                out += struct.pack(order + "f", x)
            elif bits == 8:
                out += struct.pack("B", int(round(x * 127)) + 128) if not big_endian else struct.pack("b", int(round(x * 127)))
            elif bits == 16:
                out += struct.pack(order + "h", int(round(x * 32767)))
            elif bits == 24:
                v = int(round(x * 8388607)) & 0xFFFFFF
                b = v.to_bytes(3, "big" if big_endian else "little")
                out += b
            else:
                out += struct.pack(order + "i", int(round(x * 2147483647)))
    return bytes(out)


def chunk(name, body, big_endian=False, size=None):
    size = len(body) if size is None else size
    header = name.encode() + struct.pack(">I" if big_endian else "<I", size & 0xFFFFFFFF)
    return header + body + (b"\0" if len(body) % 2 else b"")


def fmt(channels, rate, bits, code=1, extensible=False):
    align = channels * bits // 8
    body = struct.pack("<HHIIHH", 0xFFFE if extensible else code, channels, rate, rate * align, align, bits)
    if extensible:
        guid = struct.pack("<IHH", code, 0, 0x10) + bytes([0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
        body += struct.pack("<HHI", 22, bits, 3 if channels == 2 else 4) + guid
    return chunk("fmt ", body)


def wav(chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def extended(rate):
    """An 80-bit IEEE extended float of an integer rate, as AIFF's COMM holds it."""
    exponent = rate.bit_length() - 1
    mantissa = rate << (63 - exponent)
    return struct.pack(">HQ", 16383 + exponent, mantissa)


def comm(channels, frames, bits, rate, compression=None):
    body = struct.pack(">hIh", channels, frames, bits) + extended(rate)
    if compression:
        body += compression + b"\x00\x00" # and an empty name
    return chunk("COMM", body, True)


def aiff(chunks, form=b"AIFF"):
    body = form + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


def ssnd(data):
    return chunk("SSND", struct.pack(">II", 0, 0) + data, True)


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def encoded(tool, args, wav_bytes, suffix):
    with tempfile.TemporaryDirectory() as folder:
        source, target = os.path.join(folder, "in.wav"), os.path.join(folder, "out" + suffix)
        write(folder, "in.wav", wav_bytes)
        subprocess.run([tool, *args, "-o", target, source], check=True, capture_output=True)
        with open(target, "rb") as f:
            return f.read()


def main():
    os.makedirs(CORPUS, exist_ok=True)
    os.makedirs(REGRESSIONS, exist_ok=True)
    mono8k, stereo8k = tone(400, 1, 8000), tone(400, 2, 8000)
    stereo48k = tone(480, 2, 48000)

    # Valid files, each a little different in the chunks around the samples.
    write(CORPUS, "pcm16-mono.wav", wav([fmt(1, 8000, 16), chunk("data", pcm(mono8k, 16))]))
    write(CORPUS, "pcm8-mono.wav", wav([fmt(1, 8000, 8), chunk("data", pcm(mono8k, 8))]))
    info = chunk("LIST", b"INFO" + chunk("INAM", b"seed\0") + chunk("ISFT", b"korvanta\0"))
    write(CORPUS, "pcm24-stereo-odd-chunk-and-list.wav",
          wav([fmt(2, 8000, 24), chunk("JUNK", b"odd"), chunk("data", pcm(stereo8k, 24)), info]))
    write(CORPUS, "float32-stereo-48k.wav", wav([fmt(2, 48000, 32, code=3), chunk("data", pcm(stereo48k, 32, as_float=True))]))
    write(CORPUS, "extensible-pcm32-stereo-bext.wav",
          wav([chunk("bext", bytes(602)), fmt(2, 8000, 32, extensible=True), chunk("data", pcm(stereo8k, 32))]))
    samples = pcm(mono8k, 16)
    ds64 = chunk("ds64", struct.pack("<QQQI", 4 + 8 + 28 + 8 + 16 + 8 + len(samples), len(samples), 400, 0))
    body = b"WAVE" + ds64 + fmt(1, 8000, 16) + chunk("data", samples, size=0xFFFFFFFF)
    write(CORPUS, "rf64-pcm16-mono.wav", b"RF64" + struct.pack("<I", 0xFFFFFFFF) + body)

    mark = chunk("MARK", struct.pack(">HHI", 1, 1, 100) + b"\x04cue1\0", True)
    comt = chunk("COMT", struct.pack(">HIHH", 1, 0, 0, 4) + b"note", True)
    inst = chunk("INST", bytes(20), True)
    write(CORPUS, "pcm16-stereo-markers.aiff",
          aiff([comm(2, 400, 16, 8000), mark, comt, inst, ssnd(pcm(stereo8k, 16, True))]))
    write(CORPUS, "pcm24-mono.aiff", aiff([comm(1, 400, 24, 8000), ssnd(pcm(mono8k, 24, True))]))
    fver = chunk("FVER", struct.pack(">I", 0xA2805140), True)
    write(CORPUS, "sowt16-mono.aifc", aiff([fver, comm(1, 400, 16, 8000, b"sowt"), ssnd(pcm(mono8k, 16))], b"AIFC"))
    write(CORPUS, "fl32-stereo-48k.aifc",
          aiff([fver, comm(2, 480, 32, 48000, b"fl32"), ssnd(pcm(stereo48k, 32, True, as_float=True))], b"AIFC"))

    mono_wav = wav([fmt(1, 8000, 16), chunk("data", pcm(mono8k, 16))])
    stereo_wav = wav([fmt(2, 8000, 16), chunk("data", pcm(stereo8k, 16))])
    write(CORPUS, "pcm16-mono.flac", encoded("flac", ["--silent", "--no-padding", "-8"], mono_wav, ".flac"))
    write(CORPUS, "pcm24-stereo-48k.flac",
          encoded("flac", ["--silent", "--no-padding", "-5"], wav([fmt(2, 48000, 24), chunk("data", pcm(stereo48k, 24))]), ".flac"))
    mono_ogg = encoded("oggenc", ["--quiet", "-q", "0"], mono_wav, ".ogg")
    stereo_ogg = encoded("oggenc", ["--quiet", "-q", "0"], stereo_wav, ".ogg")
    write(CORPUS, "mono.ogg", mono_ogg)
    write(CORPUS, "stereo.ogg", stereo_ogg)

    # Hostile files. Chained Ogg Vorbis streams that differ in channel count or rate.
    write(REGRESSIONS, "chained-stereo-then-mono.ogg", stereo_ogg + mono_ogg)
    mono48k_wav = wav([fmt(1, 48000, 16), chunk("data", pcm(tone(480, 1, 48000), 16))])
    write(REGRESSIONS, "chained-8k-then-48k.ogg", mono_ogg + encoded("oggenc", ["--quiet", "-q", "0"], mono48k_wav, ".ogg"))

    # Metadata chunks declaring sizes far beyond the file, after a valid fmt and data.
    def padded(data, size):
        return data + bytes(size - len(data))

    head = [fmt(1, 8000, 16), chunk("data", pcm(mono8k[:100], 16))]
    write(REGRESSIONS, "bext-claims-2-gb.wav", padded(wav(head + [chunk("bext", b"", size=0x7FFFFFFF)]), 4096))
    for name in ("bext", "smpl", "cue ", "inst"):
        write(REGRESSIONS, name.strip() + "-claims-4-gb.wav",
              padded(wav([chunk(name, b"", size=0xFFFFFFFF)] + head), 4096))
    # Cue labels whose size wraps to 0 when padded: the reader steps 8 bytes at a time
    # and keeps the whole rest of the file as each label's text, memory and time growing
    # with the square of the file's size.
    label = b"adtl"
    while len(wav(head + [chunk("LIST", label + b"labl" + struct.pack("<I", 0xFFFFFFFF))])) <= 4096:
        label += b"labl" + struct.pack("<I", 0xFFFFFFFF)
    write(REGRESSIONS, "cue-label-size-wraps.wav", wav(head + [chunk("LIST", label)]))

    aiff_head = [comm(1, 100, 16, 8000), ssnd(pcm(mono8k[:100], 16, True))]
    write(REGRESSIONS, "inst-claims-4-gb.aiff", padded(aiff([chunk("INST", b"", True, size=0xFFFFFFFF)] + aiff_head), 2048))
    many_notes = chunk("COMT", struct.pack(">H", 65535) + bytes(1500), True)
    write(REGRESSIONS, "comt-claims-65535-notes.aiff", padded(aiff(aiff_head + [many_notes]), 2048))


if __name__ == "__main__":
    main()
