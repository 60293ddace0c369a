/*
 * Renders one audio file through a fresh processor and writes the result beside its target under a
 * temporary name. The temporary is renamed over the target only after every block has been
 * written. renderFile opens the input, checks the plot folder, opens the temporary writer, applies
 * the state, preset and settings, warms the processor up on silence, and then streams blocks
 * through processBlock. Along the way it tracks input and output levels, collects meter records,
 * and drops and flushes the processor's latency. checkFile runs the same input and destination
 * checks without writing anything. Failures are thrown as RenderError: an unwritable extension is
 * a usage error, and everything else is a file error.
 */
#include "renderer/Renderer.h"

#include "core/FileAccess.h"
#include "core/SavedState.h"
#include "audiofiles/AudioInput.h"
#include "renderer/InterruptCleanup.h"
#include "renderer/RenderPlot.h"

#include <cmath>

namespace
{
RenderError fileError (const juce::String& message)
{
    return { RenderError::file, message };
}

juce::String describe (const juce::File& file)
{
    // Paths under the working folder are shown relative to it; paths outside it (whose relative
    // form starts with "..") are shown in full.
    const auto relative = file.getRelativePathFrom (juce::File::getCurrentWorkingDirectory());
    return relative.startsWith ("..") ? file.getFullPathName() : relative;
}

void checkDestinationFolder (const juce::File& target)
{
    // The folder must already exist, since nothing here creates it.
    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
        throw fileError ("cannot write " + describe (target) + ": folder " + describe (folder) + " does not exist");

    if (target.isDirectory())
        throw fileError ("cannot write " + describe (target) + ": it is a folder");
}

/** The input checked and opened: see AudioInput. */
AudioInput openInput (const juce::File& input)
{
    try
    {
        return AudioInput::open (input, describe (input));
    }
    catch (const AudioInput::Refusal& refusal)
    {
        // Keeps AudioInput's message and reports it with the file exit code.
        throw fileError (refusal.message);
    }
}

/** The format an output's extension asks for, and how it stores samples. */
struct OutputFormat
{
    std::unique_ptr<juce::AudioFormat> format;
    int bits;
    bool floatingPoint; // else integers, which end at full scale
};

OutputFormat formatFor (const juce::File& output)
{
    // WAV is written as 32-bit float, and FLAC and AIFF as 24-bit integers. Any other extension is
    // a usage error rather than a file error.
    if (output.hasFileExtension ("wav"))
        return { std::make_unique<juce::WavAudioFormat>(), 32, true };
    if (output.hasFileExtension ("flac"))
        return { std::make_unique<juce::FlacAudioFormat>(), 24, false };
    if (output.hasFileExtension ("aiff;aif"))
        return { std::make_unique<juce::AiffAudioFormat>(), 24, false };

    throw RenderError { RenderError::usage, "cannot write " + describe (output) + ": use .wav, .flac or .aiff" };
}

/** A writer of output's format onto stream, or an error saying why the format refuses. */
std::unique_ptr<juce::AudioFormatWriter> createWriter (const OutputFormat& output, const juce::File& target,
                                                       juce::OutputStream* stream, double sampleRate, int numChannels)
{
    // The caller still holds the stream in its own unique_ptr when this runs, so if this throws,
    // the caller's pointer frees the stream.
    std::unique_ptr<juce::AudioFormatWriter> writer (output.format->createWriterFor (stream, sampleRate, (unsigned int) numChannels, output.bits, {}, 0));

    if (writer == nullptr)
        throw fileError ("cannot write " + describe (target) + ": " + output.format->getFormatName() + " cannot hold " + juce::String (numChannels) + " channels at " + juce::String (sampleRate) + " Hz");

    return writer;
}

/** An open writer on a temporary file beside the target. */
struct PendingAudioFile
{
    // The temporary sits beside the target, so the final rename stays within one folder.
    PendingAudioFile (const juce::File& target, double sampleRate, int numChannels)
        : temporary (target, FileAccess::temporaryBeside (target))
    {
        // Checks the folder and the format before any stream is opened, so a bad destination fails
        // before a file is created.
        checkDestinationFolder (target);
        const auto output = formatFor (target);
        floatingPoint = output.floatingPoint;
        auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            throw fileError ("cannot write " + describe (target) + ": " + (stream != nullptr ? stream->getStatus().getErrorMessage() : "cannot create a file there"));

        writer = createWriter (output, target, stream.get(), sampleRate, numChannels);
        // Released only after createWriter has returned; had it thrown, the unique_ptr would have
        // deleted the stream.
        stream.release(); // the writer owns it now
    }

    void write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        // A zero-length write is skipped, for example a block that latency dropping consumed
        // entirely.
        if (numSamples > 0 && ! writer->writeFromAudioSampleBuffer (buffer, startSample, numSamples))
            throw fileError ("cannot write " + describe (temporary.getTargetFile()) + ": write failed (disk full?)");
    }

    void commit()
    {
        // The writer must be gone before the rename, so that all data is flushed and the file is
        // closed.
        writer.reset(); // flushes and closes the stream

        if (! temporary.overwriteTargetFileWithTemporary())
            throw fileError ("cannot write " + describe (temporary.getTargetFile()) + ": rename failed");
    }

    // Members are destroyed in reverse order, so the writer closes the file before the
    // TemporaryFile deletes an uncommitted temporary.
    juce::TemporaryFile temporary; // deleted on the way out unless committed
    InterruptCleanup::Guard cleanup { temporary.getFile() };
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // Copied from the chosen format; it tells the summary whether samples over full scale will
    // clip.
    bool floatingPoint = true;
};

/** Throws what PendingAudioFile would, without creating a file: the destination's folder,
    and whether the format holds this rate and these channels (on a stream in memory). */
void checkDestination (const juce::File& target, double sampleRate, int numChannels)
{
    checkDestinationFolder (target);
    const auto output = formatFor (target);
    // A stream in memory, so the format can accept or refuse this rate and these channels without
    // touching the disk.
    auto stream = std::make_unique<juce::MemoryOutputStream>();

    const auto writer = createWriter (output, target, stream.get(), sampleRate, numChannels);
    // The writer is destroyed at the end of the function and takes the stream with it.
    stream.release(); // the writer owns it now
}

struct LevelTracker
{
    void add (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        // The count grows once per channel, so rms is taken over every sample of every channel: a
        // stereo block of 512 adds 1024.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto* samples = buffer.getReadPointer (c, startSample);

            for (int i = 0; i < numSamples; ++i)
            {
                const auto magnitude = std::abs (samples[i]);
                peak = std::max (peak, magnitude);
                // Counts samples beyond full scale, which the integer formats clip.
                overFullScale += magnitude > 1.0f ? 1 : 0;
                sumOfSquares += (double) samples[i] * (double) samples[i];
            }

            count += numSamples;
        }
    }

    double rms() const { return count > 0 ? std::sqrt (sumOfSquares / (double) count) : 0.0; }

    float peak = 0.0f;
    double sumOfSquares = 0.0;
    juce::int64 count = 0, overFullScale = 0;
};

/** Runs seconds of silence through the prepared processor in blocks of the render's size. */
void warmUp (KorvantaAudioProcessor& processor, juce::AudioBuffer<float>& buffer, double seconds, double sampleRate)
{
    juce::MidiBuffer midi;
    // For example, 1.0 s at 44100 Hz gives 44100 samples: 86 blocks of 512, then one block of 68.
    const auto numSamples = (juce::int64) std::llround (seconds * sampleRate);
    const auto blockSize = buffer.getNumSamples();

    for (juce::int64 position = 0; position < numSamples; position += blockSize)
    {
        const auto n = (int) std::min ((juce::int64) blockSize, numSamples - position);
        // Shrinks the buffer for the last short block without reallocating; the render loop sets
        // the size again for every block.
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}
} // namespace

Renderer::Renderer (const RenderOptions& renderOptions)
    : options (renderOptions)
{
}

// The steps run in this order: state file, then the preset (all parameters and its quality), then
// each --set in command-line order, then the solos, then --quality. Each later step overrides the
// earlier ones.
void Renderer::applySettings (KorvantaAudioProcessor& processor, const RenderOptions& options)
{
    if (options.stateFile != juce::File())
    {
        const auto& file = options.stateFile;
        juce::String why;
        // The read is limited to SavedStateReader::kMaxBlockBytes; on failure, why holds the
        // reason.
        const auto read = FileAccess::readSmallFile (file, SavedStateReader::kMaxBlockBytes, why);

        if (! read)
            throw fileError ("cannot read state file " + describe (file) + ": " + why);

        const auto& block = *read;

        // The processor ignores a block it cannot read; here that is an error worth a message.
        if (! SavedState::read (block.getData(), block.getSize()))
            throw fileError ("state file " + describe (file) + " is corrupt or not a saved Korvanta state");

        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    if (options.presetValues)
    {
        for (int i = 0; i < ParameterTable::kNumParameters; ++i)
            processor.parameter (i).setValue ((*options.presetValues)[(size_t) i]);

        processor.setQuality (options.presetQuality);
    }

    for (const auto& [index, value] : options.settings)
        processor.parameter (index).setValue (value);

    for (const auto band : options.soloBands)
        processor.setBandSolo (band, true);

    if (options.quality)
        processor.setQuality (*options.quality);
}

void Renderer::checkFile (const juce::File& input, const juce::File& output) const
{
    const auto opened = openInput (input);
    // The input is opened only for its sample rate and channel count.
    checkDestination (output, opened.reader->sampleRate, (int) opened.reader->numChannels);
}

RenderSummary Renderer::renderFile (const juce::File& input, const juce::File& output,
                                    const juce::File& plot, const Progress& progress) const
{
    const auto opened = openInput (input);
    const auto& reader = opened.reader;
    const auto numFrames = opened.numFrames;
    const auto sampleRate = reader->sampleRate;
    const auto numChannels = (int) reader->numChannels;
    const auto blockSize = options.blockSize;

    // The plot folder is checked before rendering, so a missing folder fails before a long render
    // rather than after it.
    if (plot != juce::File())
        checkDestinationFolder (plot);

    PendingAudioFile destination (output, sampleRate, numChannels);

    // A new processor for every file, so files rendered at the same time share no processor state.
    KorvantaAudioProcessor processor;
    applySettings (processor, options);

    // Mono for one channel and stereo for any other count; setBusesLayout decides whether the
    // layout is accepted.
    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! processor.setBusesLayout (layout))
        throw fileError (describe (input) + ": the processor refused a layout of " + juce::String (numChannels) + " channels");

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    warmUp (processor, buffer, options.warmUpSeconds, sampleRate);
    // Discards the records made during warm-up, so the summary and the plot cover only the file.
    processor.getNumNewMeterRecords (true); // start counting from here
    juce::MidiBuffer midi;
    LevelTracker in, out;
    RenderSummary summary;
    // The records are kept only for a plot: a long file in small blocks has very many.
    const auto keepRecords = plot != juce::File();
    std::vector<MeterRecord> records;

    // The high mode's output comes latency samples late: as many are dropped at the start
    // and brought out by silence after the input, so the output lines up with the input.
    const auto latency = processor.getLatencySamples();
    juce::int64 toDrop = latency;
    const auto emit = [&] (int n)
    {
        // With a latency of 700 and blocks of 512, the first block is dropped whole and the second
        // drops 188 and writes 324. After that nothing is dropped, so the output has exactly
        // numFrames frames.
        const auto dropped = (int) std::min ((juce::int64) n, toDrop);
        toDrop -= dropped;
        out.add (buffer, dropped, n - dropped);
        destination.write (buffer, dropped, n - dropped);
    };

    for (juce::int64 position = 0; position < numFrames; position += blockSize)
    {
        const auto n = (int) std::min ((juce::int64) blockSize, numFrames - position);
        buffer.setSize (numChannels, n, false, false, true);

        if (! reader->read (&buffer, 0, n, position, true, true))
            throw fileError ("cannot read " + describe (input) + ": read failed at sample " + juce::String (position));

        in.add (buffer, 0, n);
        processor.processBlock (buffer, midi);

        // Reads each record that is new since the last call. As k counts down, the index
        // MeterRing::kSize - k rises.
        for (int k = processor.getNumNewMeterRecords (true); k > 0; --k)
        {
            MeterRecord record;
            processor.getMeterRecord (record, MeterRing::kSize - k);

            for (int b = 0; b < MeterRecord::kNumBands; ++b)
                summary.minimumGain[b] = std::min (summary.minimumGain[b], record.minimumGain[b]);

            if (keepRecords)
                records.push_back (record);
        }

        emit (n);

        // The fraction of input frames done; it reaches 1.0 after the last block.
        if (progress)
            progress ((double) (position + n) / (double) numFrames);
    }

    // Silence pushes out the last latency samples of real output. An empty input gets no tail,
    // because it had nothing to drop.
    for (juce::int64 tail = numFrames > 0 ? latency : 0; tail > 0; tail -= blockSize)
    {
        const auto n = (int) std::min ((juce::int64) blockSize, tail);
        buffer.setSize (numChannels, n, false, false, true);
        buffer.clear();
        processor.processBlock (buffer, midi);
        emit (n);
    }

    processor.releaseResources();

    summary.sampleRate = sampleRate;
    summary.numChannels = numChannels;
    summary.numFrames = numFrames;
    summary.shortfall = opened.shortfall;
    summary.inputPeak = in.peak;
    summary.outputPeak = out.peak;
    summary.inputRms = in.rms();
    summary.outputRms = out.rms();
    // Only the integer formats clip at full scale.
    summary.clipsAtFullScale = ! destination.floatingPoint;
    summary.samplesOverFullScale = out.overFullScale;
    summary.level = processor.parameter (ParameterTable::levelIndex).getValue();

    // The audio first: a plot is only worth having beside its render.
    destination.commit();

    if (plot != juce::File())
    {
        // Each record stands for one block: 512 samples at 48000 Hz is about 0.0107 s.
        const auto image = RenderPlot::draw (records, (double) blockSize / sampleRate, (double) numFrames / sampleRate,
                                             input.getFileName());
        writeFileAtomically (plot, [&] (juce::OutputStream& stream)
                             {
                                 juce::PNGImageFormat png;
                                 return png.writeImageToStream (image, stream); });
    }

    return summary;
}

void Renderer::writeWavFile (const juce::AudioBuffer<float>& buffer, double sampleRate, const juce::File& target)
{
    // The format comes from target's extension through formatFor, so a .flac or .aiff name is
    // written in that format.
    PendingAudioFile destination (target, sampleRate, buffer.getNumChannels());
    destination.write (buffer, 0, buffer.getNumSamples());
    destination.commit();
}

void Renderer::writeFileAtomically (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write)
{
    checkDestinationFolder (target);
    juce::TemporaryFile temporary (target, FileAccess::temporaryBeside (target));
    const InterruptCleanup::Guard cleanup (temporary.getFile());

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (stream.failedToOpen())
            throw fileError ("cannot write " + describe (target) + ": " + stream.getStatus().getErrorMessage());

        if (! write (stream))
            throw fileError ("cannot write " + describe (target));

        // Flushing first makes a buffered write error show in the status before the rename.
        stream.flush();

        if (stream.getStatus().failed())
            throw fileError ("cannot write " + describe (target) + ": " + stream.getStatus().getErrorMessage());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        throw fileError ("cannot write " + describe (target) + ": rename failed");
}
