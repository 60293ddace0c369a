/*
 * Hands batch items to worker threads through a shared atomic counter in index order, while the
 * thread calling run waits on a condition variable and calls watch. Each worker marks its item
 * started, runs the work, marks it finished under the mutex and notifies. When the counter passes
 * the last item, or stopped is set, the worker lowers threadsRunning. run counts each thread
 * before starting it, so it waits until every started worker has left its loop, then joins them
 * and calls watch once more.
 */
#include "renderer/BatchRunner.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

// There are never more threads than items, and always at least one: 5 items and 8 threads give 5
// threads, and 0 items give 1 thread that finds nothing and exits.
BatchRunner::BatchRunner (int itemCount, int threadCount)
    : numItems (std::max (0, itemCount)),
      numThreads (std::max (1, std::min (threadCount, itemCount))),
      items (std::make_unique<ItemState[]> ((size_t) numItems))
{
}

bool BatchRunner::hasStarted (int item) const noexcept
{
    return items[(size_t) item].started.load (std::memory_order_acquire);
}

bool BatchRunner::hasFinished (int item) const noexcept
{
    return items[(size_t) item].finished.load (std::memory_order_acquire);
}

double BatchRunner::overallProgress() const noexcept
{
    if (numItems == 0)
        return 1.0;

    double sum = 0.0;

    for (int i = 0; i < numItems; ++i)
        sum += hasFinished (i) ? 1.0 : std::clamp (items[(size_t) i].progress.load (std::memory_order_relaxed), 0.0, 1.0);

    return sum / numItems;
}

void BatchRunner::workLoop (const Work& work, bool stopAfterFailure)
{
    // stopped is checked before an item is taken, so after a failure the running items finish but
    // no new one starts.
    while (! stopped.load())
    {
        const auto item = nextItem.fetch_add (1);

        if (item >= numItems)
            break;

        auto& state = items[(size_t) item];
        state.started.store (true, std::memory_order_release);
        const auto succeeded = work (item, [&state] (double fraction)
                                     { state.progress.store (fraction, std::memory_order_relaxed); });

        if (! succeeded && stopAfterFailure)
            stopped.store (true);

        {
            // This is set under the mutex so that the watcher, which holds the mutex except while
            // waiting or calling watch, cannot miss the notify that follows.
            const std::lock_guard<std::mutex> lock (mutex);
            state.finished.store (true, std::memory_order_release);
        }
        finishedOne.notify_one();
    }

    {
        const std::lock_guard<std::mutex> lock (mutex);
        --threadsRunning;
    }
    finishedOne.notify_one();
}

void BatchRunner::run (const Work& work, bool stopAfterFailure, const std::function<void()>& watch)
{
    constexpr auto kWatchInterval = std::chrono::milliseconds (100);
    std::vector<std::thread> threads;

    // No thread may outlive this call: on any failure here, stop handing out items and
    // wait for the started ones.
    const auto joinAll = [&]
    {
        for (auto& thread : threads)
            if (thread.joinable())
                thread.join();
    };

    try
    {
        for (int t = 0; t < numThreads; ++t)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                // The thread is counted before it exists, so its decrement can never come first
                // and end the wait early.
                ++threadsRunning;
            }

            try
            {
                threads.emplace_back ([this, &work, stopAfterFailure]
                                      { workLoop (work, stopAfterFailure); });
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> lock (mutex);
                --threadsRunning;
                throw;
            }
        }

        std::unique_lock<std::mutex> lock (mutex);

        while (threadsRunning > 0)
        {
            // The timeout gives about ten calls of watch a second even when no item finishes.
            finishedOne.wait_for (lock, kWatchInterval);
            lock.unlock();
            watch();
            lock.lock();
        }
    }
    catch (...)
    {
        stopped.store (true);
        joinAll();
        throw;
    }

    joinAll();
    watch();
}
