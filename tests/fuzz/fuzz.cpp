#include "fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/namemanager.h"

namespace
{
const uint8_t* gInput = nullptr;
size_t gInputSize = 0;

void SaveInput(int signal)
{
    const char* path = getenv("ONDA_FUZZ_CRASH_FILE");
    if (!path || !*path)
        return;
    // Outside an input (libFuzzer's own start or end) there is nothing to save: the bytes of the
    // latest input belong to libFuzzer and are gone once it returned.
    if (!gInput)
    {
        fprintf(stderr, "fuzz: signal %d outside an input: nothing written\n", signal);
        return;
    }
    FILE* f = fopen(path, "wb");
    if (!f)
        return;
    if (gInputSize)
        fwrite(gInput, 1, gInputSize, f);
    fclose(f);
    fprintf(stderr, "fuzz: signal %d: input written to %s\n", signal, path);
}

[[noreturn]] void ThrowOnFatal(const char*)
{
    throw TFuzzFatal();
}

void RemoveFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(FuzzFolder(), ignored);
}
}  // namespace

void FuzzFinding(const char* target, const char* what)
{
    fprintf(stderr, "fuzz_%s: %s\n", target, what);
    abort();
}

void FuzzSetUp(const uint8_t* data, size_t size)
{
    gInput = data;
    gInputSize = size;
    static bool done = false;
    if (done)
        return;
    done = true;
    __AddCrashCallback(SaveInput);
    __SetHeadless(1);
    __SetTerminationListener(ThrowOnFatal);
    if (gLog)
        gLog->flags |= kLogFlagMuted;
}

void FuzzResetNames()
{
    // The tables are sorted sets (flag word, count, entries) and the pools only grow at their end:
    // the saved heads of the tables and the saved pool counts undo every name added since.
    struct TSaved
    {
        TNameManager::TTable table;
        TNameManager::TStaticTable staticTable;
        int pool;
        int staticPool;
        char poolLast;  // the character at count - 1, where the next text goes
        char staticPoolLast;
    };
    static TSaved* saved = nullptr;
    TNameManager* names = gNameManager;
    if (!names)
        return;
    auto head = [](int count) { return 8 + sizeof(TNameEntry) * size_t(count); };
    if (!saved)
    {
        saved = new TSaved;
        memcpy(&saved->table, &names->table, head(names->table.GetCount()));
        memcpy(&saved->staticTable, &names->staticTable, head(names->staticTable.GetCount()));
        saved->pool = names->pool.count;
        saved->staticPool = names->staticPool.count;
        saved->poolLast = saved->pool > 0 ? names->pool.items[saved->pool - 1] : 0;
        saved->staticPoolLast = saved->staticPool > 0 ? names->staticPool.items[saved->staticPool - 1] : 0;
        return;
    }
    if (names->table.GetCount() != saved->table.GetCount())
        memcpy(&names->table, &saved->table, head(saved->table.GetCount()));
    if (names->staticTable.GetCount() != saved->staticTable.GetCount())
        memcpy(&names->staticTable, &saved->staticTable, head(saved->staticTable.GetCount()));
    names->pool.count = saved->pool;
    names->staticPool.count = saved->staticPool;
    if (saved->pool > 0)
        names->pool.items[saved->pool - 1] = saved->poolLast;
    if (saved->staticPool > 0)
        names->staticPool.items[saved->staticPool - 1] = saved->staticPoolLast;
}

const std::string& FuzzFolder()
{
    static std::string folder;
    if (folder.empty())
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/onda-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
        {
            perror("mkdtemp");
            abort();
        }
        folder = pattern;
        atexit(RemoveFolder);
    }
    return folder;
}

const std::string& FuzzWriteFile(const char* name, const uint8_t* data, size_t size)
{
    static std::string path;
    path = FuzzFolder() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0)
    {
        perror(path.c_str());
        abort();
    }
    return path;
}

#ifdef ONDA_FUZZ_WORKER
// Built for libFuzzer, the targets' entry is renamed FuzzOneInput (ONDA_FUZZ_WORKER) and each input
// runs on one long-lived thread of a known stack. AddressSanitizer clears the poisoned stack frames
// an engine fatal error (thrown as TFuzzFatal) leaves behind only where it knows the stack's
// bounds, and under qemu-user it misreads the main thread's: the frames stayed poisoned and later
// inputs met false reports. A thread's bounds come from its own attributes and are right.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <signal.h>

extern "C" int FuzzOneInput(const uint8_t* data, size_t size);

namespace
{
class TFuzzWorker
{
public:
    TFuzzWorker()
    {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 8u << 20);
        // libFuzzer's unit timer (SIGALRM, once a second) must land on its own thread: the worker
        // and every thread it starts (the audio library's, the engine's) block it. Under qemu-user
        // a handler that returns on another thread leaves that thread's TLS broken.
        sigset_t alarm, old;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm, &old);
        if (pthread_create(&thread, &attributes, &TFuzzWorker::Main, this) != 0)
            abort();
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        pthread_attr_destroy(&attributes);
    }

    int Run(const uint8_t* data, size_t size, void (*job)() = nullptr)
    {
        std::unique_lock<std::mutex> lock(mutex);
        input = data;
        inputSize = size;
        task = job;
        pending = true;
        wake.notify_all();
        wake.wait(lock, [this] { return !pending; });
        return result;
    }

private:
    static void* Main(void* self)
    {
        auto* worker = static_cast<TFuzzWorker*>(self);
        std::unique_lock<std::mutex> lock(worker->mutex);
        for (;;)
        {
            worker->wake.wait(lock, [worker] { return worker->pending; });
            if (worker->task)
                worker->task();
            else
                worker->result = FuzzOneInput(worker->input, worker->inputSize);
            worker->pending = false;
            worker->wake.notify_all();
        }
        return nullptr;
    }

    pthread_t thread;
    std::mutex mutex;
    std::condition_variable wake;
    const uint8_t* input = nullptr;
    size_t inputSize = 0;
    void (*task)() = nullptr;
    bool pending = false;
    int result = 0;
};

TFuzzWorker* Worker()
{
    static TFuzzWorker* worker = new TFuzzWorker;  // never joined: the process ends with it parked
    return worker;
}

void (*gAtExit[4])() = {};

void RunAtExitOnWorker()
{
    for (int i = 3; i >= 0; --i)
        if (gAtExit[i])
            Worker()->Run(nullptr, 0, gAtExit[i]);
}
}  // namespace

void FuzzAtExit(void (*job)())
{
    for (auto& slot : gAtExit)
        if (!slot)
        {
            if (&slot == gAtExit)
                atexit(RunAtExitOnWorker);
            slot = job;
            return;
        }
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int result = Worker()->Run(data, size);
    gInput = nullptr;
    gInputSize = 0;
    return result;
}
#else
void FuzzAtExit(void (*job)())
{
    atexit(job);
}
#endif
