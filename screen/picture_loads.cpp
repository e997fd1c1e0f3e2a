#include "screen/picture_loads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "screen/bitmap.h"
#include "screen/image_arena.h"
#include "screen/screen_system.h"
#include "textin/own_threads.h"
#include "textin/program.h"
#include "textin/stop_request.h"

namespace drusk {

namespace {

// The game goes on to its title while the pictures decode, so every core
// gets a decoding thread; one that waits for them decodes too.
constexpr unsigned maxDecodingThreads = 8;

struct PictureJob {
    std::string name;
    Image* image = nullptr;  // reserved; its header is the job's to write
    ImageHeader layout;
};

// Header, pixels and the memory they take are all paid for here, on
// whichever thread decodes.
void decodeJob(const PictureJob& job) {
    writeImageHeader(job.image, job.layout);
    loadBitmapIntoNewImage(job.name, job.image);
}

struct DecodingPool {
    std::mutex lock;
    std::condition_variable jobQueued;
    std::condition_variable allDone;
    std::deque<PictureJob> queue;
    size_t unfinished = 0;  // queued or being decoded
    bool stopping = false;
    bool cleanupRegistered = false;
    std::vector<std::thread> threads;
};

// Never destroyed: the program may end while pictures are being decoded,
// and the clean-up below stops the threads first.
DecodingPool& pool() {
    static DecodingPool* p = new DecodingPool;
    return *p;
}

// Decodes one job outside the lock, then counts it done.
void runJob(DecodingPool& p, std::unique_lock<std::mutex>& held, PictureJob job) {
    held.unlock();
    decodeJob(job);
    held.lock();
    if (--p.unfinished == 0) p.allDone.notify_all();
}

void decodeUntilStopped(DecodingPool& p) {
    // The decoding threads yield to the window's thread and to the window
    // system, which have the title to show meanwhile: a player sees it
    // sooner, and the views are done by the time a key is pressed.
    lowerThreadPriority();
    std::unique_lock<std::mutex> held(p.lock);
    for (;;) {
        p.jobQueued.wait(held, [&] { return p.stopping || !p.queue.empty(); });
        if (p.stopping) return;
        PictureJob job = std::move(p.queue.front());
        p.queue.pop_front();
        runJob(p, held, std::move(job));
    }
}

unsigned decodingThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, maxDecodingThreads);
}

// Starts the decoding threads unless they run; false when not one could be
// started (the system is out of threads or of address space), and the
// pictures are then decoded by whoever queues them.
bool startThreads(DecodingPool& p) {
    if (!p.threads.empty()) return true;
    if (!p.cleanupRegistered) {
        // Registered after the screen opened, so it runs before the screen
        // closes: no thread decodes while the program takes itself down.
        addCleanupAction(stopPictureLoads);
        p.cleanupRegistered = true;
    }
    p.stopping = false;
    unsigned count = decodingThreads();
    for (unsigned i = 0; i < count; ++i) {
        try {
            p.threads.emplace_back(decodeUntilStopped, std::ref(p));
        } catch (const std::system_error&) {
            break;
        }
    }
    return !p.threads.empty();
}

}  // namespace

Image* queuePictureLoad(const std::string& name, int32_t width, int32_t height) {
    ImageHeader layout;
    Image* image = reserveScreenImage(width, height, layout);
    if (!image) return nullptr;
    PictureJob job{name, image, layout};
    if constexpr (!ownThreads) {
        // Nobody to hand it to: decoded now, so what comes after the queuing
        // (the next picture's existence check and message) still comes after.
        decodeJob(job);
        return image;
    }
    DecodingPool& p = pool();
    {
        std::lock_guard<std::mutex> guard(p.lock);
        if (startThreads(p)) {
            p.queue.push_back(std::move(job));
            ++p.unfinished;
            p.jobQueued.notify_one();
            return image;
        }
    }
    decodeJob(job);
    return image;
}

void waitForPictureLoads() {
    DecodingPool& p = pool();
    std::unique_lock<std::mutex> held(p.lock);
    while (p.unfinished > 0) {
        // Looked at under the lock that wakePictureLoadWaiter takes, so a
        // request made after the look still ends the wait below. Served
        // without it: the shut-down stops the decoding, which takes it.
        if (stopRequested()) {
            held.unlock();
            serveStopRequest();
            held.lock();
        }
        if (!p.queue.empty()) {
            PictureJob job = std::move(p.queue.front());
            p.queue.pop_front();
            runJob(p, held, std::move(job));
        } else if (stopRequestsWakeWaiters()) {
            p.allDone.wait(held);
        } else {
            p.allDone.wait_for(held, std::chrono::milliseconds(stopPollIntervalMs));
        }
    }
}

void waitForPicture(const Image* image) {
    if (image) waitForPictureLoads();
}

void wakePictureLoadWaiter() {
    DecodingPool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    p.allDone.notify_all();
}

void stopPictureLoads() {
    DecodingPool& p = pool();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        // The program is ending: pictures not begun stay unloaded, but
        // their images are whole images, which can be given back.
        for (const PictureJob& job : p.queue)
            writeImageHeader(job.image, job.layout);
        p.unfinished -= p.queue.size();
        p.queue.clear();
        p.stopping = true;
        p.jobQueued.notify_all();
        threads.swap(p.threads);
    }
    for (std::thread& t : threads)
        t.join();
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.unfinished == 0) p.allDone.notify_all();
}

}  // namespace drusk
