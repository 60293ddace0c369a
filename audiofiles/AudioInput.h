#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** An audio file opened for rendering, with the number of frames it really holds.

    What the framework's readers would trust is checked first: a WAV or AIFF file's
    chunk structure by ChunkWalker against the file's real size (the WAV and AIFF
    readers then see the format and sample chunks alone, never a metadata chunk), a
    FLAC file by FlacFileReader, an Ogg Vorbis file's chained streams by libvorbisfile.
    Memory and time stay bounded by the file's size. Holds no shared state: several
    threads may open different files at once. */
struct AudioInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 numFrames = 0; // what the file holds: what is rendered
    juce::int64 claimedFrames = 0; // what its header promises
    juce::String shortfall; // one line when it holds less than its header promises, else empty

    /** Why a file is not read: one line that names it. */
    struct Refusal
    {
        juce::String message;
    };

    /** Opens file, called name in messages. Throws Refusal with one line
        for a missing, unreadable, damaged or unsupported file. */
    static AudioInput open (const juce::File& file, const juce::String& name);
};
