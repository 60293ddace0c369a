/*
 * Implements a one-writer, one-reader ring of meter records, with a sequence lock on each slot.
 * push fills the slot after the newest and then publishes it through writeIndex. getNumNew counts
 * the slots published since the reader last consumed. read copies a slot chosen by age and copies
 * again while the writer is inside that slot. Records travel as flat float arrays made of three
 * per-band blocks, which flatten and unflatten convert.
 */
#include "core/MeterRing.h"

namespace
{
void flatten (const MeterRecord& record, float* out) noexcept
{
    // The layout is input levels at 0..kNumBands-1, output levels in the next kNumBands values,
    // then minimum gains. unflatten must use the same offsets.
    for (int b = 0; b < MeterRecord::kNumBands; ++b)
    {
        out[b] = record.inputLevel[b];
        out[MeterRecord::kNumBands + b] = record.outputLevel[b];
        out[2 * MeterRecord::kNumBands + b] = record.minimumGain[b];
    }
}

void unflatten (const float* in, MeterRecord& record) noexcept
{
    for (int b = 0; b < MeterRecord::kNumBands; ++b)
    {
        record.inputLevel[b] = in[b];
        record.outputLevel[b] = in[MeterRecord::kNumBands + b];
        record.minimumGain[b] = in[2 * MeterRecord::kNumBands + b];
    }
}
} // namespace

MeterRing::Slot::Slot() noexcept
{
    float empty[kValuesPerRecord];
    // A default MeterRecord, flattened, gives every slot the values that a never-written slot
    // reads back as.
    flatten (MeterRecord {}, empty);

    for (int i = 0; i < kValuesPerRecord; ++i)
        values[(std::size_t) i].store (empty[i], std::memory_order_relaxed);
}

void MeterRing::push (const MeterRecord& record) noexcept
{
    // The slot after the newest is the oldest, and it gets overwritten. With writeIndex at 249 and
    // kSize 250, the write wraps to slot 0.
    const auto slotIndex = (writeIndex.load (std::memory_order_relaxed) + 1) % kSize;
    auto& slot = slots[(std::size_t) slotIndex];

    float flat[kValuesPerRecord];
    flatten (record, flat);

    // Odd while writing. Each value is stored with release, so a reader that sees any
    // new value also sees the odd sequence number when it checks again.
    const auto sequence = slot.sequence.load (std::memory_order_relaxed);
    slot.sequence.store (sequence + 1, std::memory_order_relaxed);

    for (int i = 0; i < kValuesPerRecord; ++i)
        slot.values[(std::size_t) i].store (flat[i], std::memory_order_release);

    slot.sequence.store (sequence + 2, std::memory_order_release);
    writeIndex.store (slotIndex, std::memory_order_release);
}

int MeterRing::getNumNew (bool consume) noexcept
{
    const auto write = writeIndex.load (std::memory_order_acquire);
    // Adding kSize keeps the difference from going negative: write 3 with read 248 gives (3 - 248
    // + 250) % 250 = 5. A full 250 pushes without a consume bring write back to read, so they
    // count as 0.
    const auto count = (write - readIndex.load (std::memory_order_relaxed) + kSize) % kSize;

    if (consume)
        readIndex.store (write, std::memory_order_relaxed);

    return count;
}

void MeterRing::read (MeterRecord& destination, int position) const noexcept
{
    const auto clamped = position < 0 ? 0 : (position >= kSize ? kSize - 1 : position);
    // Position 0 maps to the slot after the newest, which is the oldest. Position 249 maps to
    // (write + 250) % 250, the newest slot itself.
    const auto slotIndex = (writeIndex.load (std::memory_order_acquire) + 1 + clamped) % kSize;
    const auto& slot = slots[(std::size_t) slotIndex];
    float flat[kValuesPerRecord];

    for (;;)
    {
        const auto before = slot.sequence.load (std::memory_order_acquire);

        for (int i = 0; i < kValuesPerRecord; ++i)
            flat[i] = slot.values[(std::size_t) i].load (std::memory_order_acquire);

        // Only an even sequence that stayed the same across the whole copy shows that no write
        // overlapped it; any other result means the copy is repeated.
        if ((before & 1u) == 0 && slot.sequence.load (std::memory_order_relaxed) == before)
            break;
    }

    unflatten (flat, destination);
}
