/*
 * Runs a writer thread that pushes 200000 records, each holding its own index in every band, while
 * the main thread reads four slots over and over and checks that each record is uniform, so a
 * half-overwritten record would show mixed values. Afterwards it checks that positions 249 and 248
 * hold the last two records pushed.
 */
#include <gtest/gtest.h>

#include "core/MeterRing.h"

#include <thread>

TEST (MeterRing, ReaderNeverSeesATornRecordWhileTheWriterPushes)
{
    MeterRing ring;
    std::atomic<bool> done { false };
    constexpr int kRecords = 200000;

    std::thread writer ([&]
                        {
        for (int k = 1; k <= kRecords; ++k)
        {
            MeterRecord record;
            for (int b = 0; b < MeterRecord::kNumBands; ++b)
                record.inputLevel[b] = record.outputLevel[b] = record.minimumGain[b] = (float) k;
            ring.push (record);
        }
        done = true; });

    int reads = 0;
    // The loop stops only once the writer is done and 1000 rounds have run, so some reads happen
    // even if the writer finishes first.
    while (! done || reads < 1000)
    {
        const auto newRecords = ring.getNumNew (true);
        ASSERT_GE (newRecords, 0);
        ASSERT_LT (newRecords, MeterRing::kSize);

        // The slots are both ends and the middle; the final checks treat 249 as the newest and 248
        // as the one before it.
        for (const auto position : { 0, 124, 248, 249 })
        {
            MeterRecord record;
            ring.read (record, position);
            const auto value = record.inputLevel[0];
            for (int b = 0; b < MeterRecord::kNumBands; ++b)
            {
                ASSERT_EQ (record.inputLevel[b], value);
                ASSERT_EQ (record.outputLevel[b], value);
                // A slot never written reads as an empty record: levels 0, gain 1.
                ASSERT_EQ (record.minimumGain[b], value == 0.0f ? 1.0f : value);
            }
        }
        ++reads;
    }

    writer.join();

    MeterRecord newest;
    ring.read (newest, 249);
    EXPECT_EQ (newest.inputLevel[0], (float) kRecords);
    MeterRecord previous;
    ring.read (previous, 248);
    EXPECT_EQ (previous.inputLevel[0], (float) (kRecords - 1));
}
