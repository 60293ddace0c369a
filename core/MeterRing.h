#pragma once

#include "dsp/MeterRecord.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/** The ring of the last 250 meter records: one writer (the audio thread), one reader
    (the editor). Each slot is guarded by a sequence number, so a reader that races
    the writer on the same slot notices and copies again; the write index is
    published with release and read with acquire. Slots never written read as
    empty records. Nothing here allocates, locks or waits. */
class MeterRing
{
public:
    static constexpr int kSize = 250;

    /** Audio thread: stores the record in the slot after the newest, then makes it the newest. */
    void push (const MeterRecord& record) noexcept;

    /** Records written since the last consuming read, 0..249; consume moves the read position up. */
    int getNumNew (bool consume) noexcept;

    /** Copies the record at chronological position 0 (oldest) .. 249 (newest). */
    void read (MeterRecord& destination, int position) const noexcept;

private:
    static constexpr int kValuesPerRecord = 3 * MeterRecord::kNumBands;

    struct Slot
    {
        Slot() noexcept;
        std::atomic<std::uint32_t> sequence { 0 }; // odd while the writer is inside
        std::array<std::atomic<float>, kValuesPerRecord> values;
    };

    std::array<Slot, kSize> slots;
    std::atomic<int> writeIndex { 0 }; // written by the audio thread
    std::atomic<int> readIndex { 0 }; // written by the editor
};
