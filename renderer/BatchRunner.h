#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

/** Runs the items of a batch on worker threads, handing them out in order, while the
    calling thread watches and reports: output to the terminal comes from that one
    thread only, and the workers never wait for it. */
class BatchRunner
{
public:
    /** Reports how far an item has come, 0 to 1; any thread. */
    using Progress = std::function<void (double fraction)>;

    /** Does one item on a worker thread; returns false when it failed. Must not throw. */
    using Work = std::function<bool (int item, const Progress& progress)>;

    BatchRunner (int numItems, int numThreads);

    /** Runs work for every item on the worker threads, or, with stopAfterFailure, stops
        handing out items once one has failed (the running ones finish). Meanwhile calls
        watch on the calling thread about ten times a second, whenever an item finishes,
        and once at the end. Returns when every thread has finished. */
    void run (const Work& work, bool stopAfterFailure, const std::function<void()>& watch);

    int getNumItems() const noexcept { return numItems; }
    bool hasStarted (int item) const noexcept;
    /** True once item's work has returned; what it wrote before returning is then visible. */
    bool hasFinished (int item) const noexcept;
    /** Over all items, each counting equally: finished ones fully, running ones by their progress. */
    double overallProgress() const noexcept;

private:
    struct ItemState
    {
        std::atomic<double> progress { 0.0 }; // written by its worker
        std::atomic<bool> started { false }, finished { false }; // written by its worker
    };

    void workLoop (const Work& work, bool stopAfterFailure);

    const int numItems, numThreads;
    std::unique_ptr<ItemState[]> items;
    std::atomic<int> nextItem { 0 }; // taken by the workers
    std::atomic<bool> stopped { false }; // written by a worker whose item failed
    std::mutex mutex; // guards threadsRunning, with finishedOne for the watching thread
    std::condition_variable finishedOne;
    int threadsRunning = 0;
};
