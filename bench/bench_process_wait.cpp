// Does Process ever wait for a writer? The duration of single Process calls
// (512 samples at transform length 1024, overlap 4, 44.1 kHz) measured alone
// and while three other threads write random values to every parameter as
// fast as they can, in alternating rounds of the same run. The processing
// thread is pinned to one core and the writers to others, so that what the
// writers add shows as waiting rather than as sharing a core.
//
// The writers' transform lengths (1025..2047) and pin formats rebuild the
// buffers (allocation, hand-over, state restart) without changing the work
// a call does: the length comes back to 1024, and overlap, hop, mute and
// bypass keep their values, so any difference between the two sets of calls
// is time spent waiting, or the machine's caches and memory shared with the
// writers.
//
//   bench_process_wait [--rounds R] [--calls N] [--cpu C]
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_host.h"
#include "effect/plugin.h"

namespace {

using bench::kBlock;
constexpr int kWriters = 3;


bool Pin(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// The CPUs this process may use, and those that share a physical core with `cpu`.
std::vector<int> AllowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            cpus.push_back(c);
    return cpus;
}

std::set<int> Siblings(int cpu)
{
    std::set<int> siblings{cpu};
    std::ifstream file("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list");
    std::string list;
    if (!(file >> list))
        return siblings;
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = list.find(',', at);
        const std::string part = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t dash = part.find('-');
        const int first = std::atoi(part.c_str());
        const int last = dash == std::string::npos ? first : std::atoi(part.c_str() + dash + 1);
        for (int c = first; c <= last; ++c)
            siblings.insert(c);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return siblings;
}

// One random write to one of the thirteen parameters, keeping the work of a
// Process call as it is (see the top of the file).
void RandomWrite(PlugIn &fx, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const auto index = static_cast<int32_t>(rng() % QEL_PARAM_COUNT);
    switch (index) {
    case QEL_PARAM_PIN_TYPE: {
        PinFormat format{};
        format.flags = QEL_FMT_F64;
        format.count = kBlock + static_cast<int32_t>(rng() % 4096);
        fx.SetParameter(index, &format, 1);
        break;
    }
    case QEL_PARAM_FFT_LENGTH: {
        int32_t v = 1025 + static_cast<int32_t>(rng() % 1023);
        fx.SetParameter(index, &v, 1);
        break;
    }
    case QEL_PARAM_HOP_SIZE:
    case QEL_PARAM_OVERLAP:
    case QEL_PARAM_MUTE:
    case QEL_PARAM_BYPASS: {
        int32_t v = index == QEL_PARAM_HOP_SIZE ? 256 : index == QEL_PARAM_OVERLAP ? 4 : 0;
        fx.SetParameter(index, &v, 1);
        break;
    }
    case QEL_PARAM_JOINT_GAIN: {
        int32_t v = static_cast<int32_t>(rng() % 2);
        fx.SetParameter(index, &v, 1);
        break;
    }
    case QEL_PARAM_PITCH_RANGE:
    case QEL_PARAM_GAIN_RANGE: {
        const double scale = index == QEL_PARAM_GAIN_RANGE ? 24.0 : 1.0;
        double v[3] = {-std::fabs(unit(rng)) * scale, std::fabs(unit(rng)) * scale, unit(rng) * scale};
        fx.SetParameter(index, v, 1);
        break;
    }
    default: {
        double v = index == QEL_PARAM_GAIN ? 12.0 * unit(rng) : unit(rng);
        fx.SetParameter(index, &v, rng() % 2);
        break;
    }
    }
}

struct Stats {
    double median, p999, max;
};

Stats Summarise(std::vector<double> &ns)
{
    std::sort(ns.begin(), ns.end());
    auto at = [&](double q) { return ns[std::min(ns.size() - 1, static_cast<size_t>(q * static_cast<double>(ns.size())))]; };
    return {at(0.5), at(0.999), ns.back()};
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 20, calls = 2000, cpu = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--rounds")
            rounds = value;
        else if (name == "--calls")
            calls = value;
        else if (name == "--cpu")
            cpu = value;
    }
    const std::vector<int> cpus = AllowedCpus();
    if (cpu < 0)
        cpu = cpus.front();
    const std::set<int> shared = Siblings(cpu);
    std::vector<int> writerCpus;
    for (int c : cpus)
        if (!shared.count(c) && static_cast<int>(writerCpus.size()) < kWriters)
            writerCpus.push_back(c);
    if (static_cast<int>(writerCpus.size()) < kWriters || !Pin(cpu)) {
        std::fprintf(stderr, "bench_process_wait: needs %d CPUs besides CPU %d and its siblings\n", kWriters, cpu);
        return 1;
    }

    void *memory = ::operator new(sizeof(PlugIn));
    bench::Host host;
    auto *fx = new (memory) PlugIn(bench::Host::Callback, host.Context(), nullptr);
    double pitch = 0.5; // +6 semitones
    fx->SetParameter(QEL_PARAM_PITCH, &pitch, 1);
    fx->Start();

    std::vector<double> in(kBlock), out(kBlock);
    PinFormat input{}, output{};
    input.data = in.data();
    output.data = out.data();
    input.flags = output.flags = QEL_FMT_F64;
    input.count = output.count = kBlock;
    PinFormat *inputs[2] = {&input, nullptr};
    PinFormat *outputs[1] = {&output};
    size_t position = 0;
    auto timedCall = [&] {
        for (double &v : in) {
            const auto t = static_cast<double>(position++);
            v = 16000.0 * std::sin(0.0627 * t) + 4000.0 * std::sin(0.311 * t);
        }
        const auto begin = std::chrono::steady_clock::now();
        fx->Process(inputs, outputs, 0);
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
    };

    std::atomic<bool> writing{false}, finished{false};
    std::atomic<long> writes{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            Pin(writerCpus[static_cast<size_t>(w)]);
            std::mt19937 rng(1000u + static_cast<unsigned>(w));
            while (!finished) {
                if (!writing) {
                    std::this_thread::yield();
                    continue;
                }
                RandomWrite(*fx, rng);
                ++writes;
            }
        });

    for (int i = 0; i < 200; ++i) // warm up
        timedCall();
    std::vector<double> alone, contended;
    for (int r = 0; r < rounds; ++r) {
        for (int phase = 0; phase < 2; ++phase) {
            const bool withWriters = (phase == 0) == (r % 2 == 0);
            writing = withWriters;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::vector<double> &into = withWriters ? contended : alone;
            for (int c = 0; c < calls; ++c)
                into.push_back(timedCall());
        }
    }
    writing = false;
    finished = true;
    for (std::thread &t : writers)
        t.join();
    fx->Destroy(1);

    const Stats a = Summarise(alone), c = Summarise(contended);
    std::printf("Process, 512 samples at (1024, 4), %d rounds of %d calls each way, CPU %d; writers on", rounds, calls, cpu);
    for (int w : writerCpus)
        std::printf(" %d", w);
    std::printf(" (%ld writes)\n", writes.load());
    std::printf("%-22s %12s %12s %12s\n", "", "median us", "p99.9 us", "max us");
    std::printf("%-22s %12.1f %12.1f %12.1f\n", "alone", a.median / 1e3, a.p999 / 1e3, a.max / 1e3);
    std::printf("%-22s %12.1f %12.1f %12.1f\n", "with 3 writers", c.median / 1e3, c.p999 / 1e3, c.max / 1e3);
    std::printf("%-22s %12.2f %12.2f %12.2f   (target: p99.9 within 1.2)\n", "with / alone", c.median / a.median,
                c.p999 / a.p999, c.max / a.max);
    return 0;
}
