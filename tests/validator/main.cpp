// The validator's driver.
//
//   tv_validator                  every case, each in a process of its own
//   tv_validator --case NAME ...  the named cases, in this process
//   tv_validator --only NAME ...  the named cases, each in a process of its own
//   tv_validator --minutes N      a soak: the long pass of every case, again
//                                 and again with the next seeds, for N minutes
//   --seed N (or SEED=N)          the seed; printed by every run
//   --long                        the long pass: every combination, full tails
//   --list                        the cases
//   --expect-cases A,B,...        fails unless exactly these cases exist
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "isolation.h"
#include "validator.h"

namespace {

constexpr int kCaseTimeoutSeconds = 1800;

struct Options {
    uint64_t seed = 0;
    bool longPass = false;
    double minutes = 0.0;
    bool list = false;
    bool inProcess = false;
    std::vector<std::string> cases;
    std::string expectCases;
};

[[noreturn]] void Usage(const char *why, const std::string &what)
{
    std::fprintf(stderr, "tv_validator: %s %s\n", why, what.c_str());
    std::exit(2);
}

uint64_t DefaultSeed()
{
    if (const char *env = std::getenv("SEED"))
        return std::strtoull(env, nullptr, 0);
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return static_cast<uint64_t>(now) % 1000000007ull;
}

Options Parse(int argc, char **argv)
{
    Options o;
    o.seed = DefaultSeed();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage("missing value after", arg);
            return argv[++i];
        };
        if (arg == "--seed")
            o.seed = std::strtoull(value().c_str(), nullptr, 0);
        else if (arg == "--case" || arg == "--only") {
            o.inProcess = arg == "--case";
            o.cases.push_back(value());
        } else if (arg == "--long")
            o.longPass = true;
        else if (arg == "--minutes") {
            o.minutes = std::atof(value().c_str());
            o.longPass = true;
        } else if (arg == "--list")
            o.list = true;
        else if (arg == "--expect-cases")
            o.expectCases = value();
        else
            Usage("unknown argument", arg);
    }
    for (const std::string &name : o.cases)
        if (!FindCase(name))
            Usage("no case", name);
    return o;
}

uint64_t CaseSeed(uint64_t seed, const char *name)
{
    uint64_t h = 1469598103934665603ull; // FNV-1a of the name, so each case has its own stream
    for (const char *p = name; *p; ++p)
        h = (h ^ static_cast<uint8_t>(*p)) * 1099511628211ull;
    return seed ^ h;
}

void RunInProcess(const CaseInfo &info, uint64_t seed, bool longPass)
{
    CaseContext ctx;
    ctx.name = info.name;
    ctx.seed = seed;
    ctx.longPass = longPass;
    ctx.rng = Rng(CaseSeed(seed, info.name));
    SetFailureContext(info.name, seed);
    std::printf("case %s, seed %llu%s: %s\n", info.name, static_cast<unsigned long long>(seed),
                longPass ? ", long pass" : "", info.summary);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    info.run(ctx);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("case %s: ok (%.2f s)\n", info.name, seconds);
    std::fflush(stdout);
}

// One round over `cases`, each in its own process; answers the failures.
int RunRound(const std::vector<const CaseInfo *> &cases, uint64_t seed, bool longPass)
{
    int failed = 0;
    for (const CaseInfo *c : cases) {
        std::vector<std::string> args{"--case", c->name, "--seed", std::to_string(seed)};
        if (longPass)
            args.push_back("--long");
        const ChildOutcome outcome = RunChild(args, kCaseTimeoutSeconds);
        if (!outcome.passed) {
            ++failed;
            std::printf("%s: FAILED (%s); again with: --case %s --seed %llu%s\n", c->name, outcome.how.c_str(), c->name,
                        static_cast<unsigned long long>(seed), longPass ? " --long" : "");
        }
        std::fflush(stdout);
    }
    return failed;
}

// The names in a comma-separated list, sorted.
std::vector<std::string> SortedNames(const std::string &list)
{
    std::vector<std::string> names;
    for (size_t at = 0; at <= list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        names.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
}

int CheckCaseList(const std::string &expected)
{
    std::string have;
    for (const CaseInfo &c : AllCases()) {
        if (c.hidden)
            continue;
        if (!have.empty())
            have += ',';
        have += c.name;
    }
    if (SortedNames(have) == SortedNames(expected))
        return 0;
    std::fprintf(stderr, "the cases are %s; expected %s\n", have.c_str(), expected.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const Options o = Parse(argc, argv);
    if (!o.expectCases.empty())
        return CheckCaseList(o.expectCases);
    if (o.list) {
        for (const CaseInfo &c : AllCases())
            if (!c.hidden)
                std::printf("%-14s %s\n", c.name, c.summary);
        return 0;
    }
    if (o.inProcess) {
        for (const std::string &name : o.cases)
            RunInProcess(*FindCase(name), o.seed, o.longPass);
        return 0;
    }

    std::vector<const CaseInfo *> cases;
    for (const CaseInfo &c : AllCases())
        if (o.cases.empty() ? !c.hidden : std::find(o.cases.begin(), o.cases.end(), std::string(c.name)) != o.cases.end())
            cases.push_back(&c);
    std::printf("validator: seed %llu (SEED=%llu or --seed %llu repeats this run)\n",
                static_cast<unsigned long long>(o.seed), static_cast<unsigned long long>(o.seed),
                static_cast<unsigned long long>(o.seed));
    const auto start = std::chrono::steady_clock::now();
    auto elapsedMinutes = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60.0; };
    int rounds = 0, failed = 0;
    uint64_t seed = o.seed;
    do {
        failed += RunRound(cases, seed++, o.longPass);
        ++rounds;
    } while (o.minutes > 0 && elapsedMinutes() < o.minutes);
    const int ran = rounds * static_cast<int>(cases.size());
    std::printf("validator: %d rounds, %.1f min; cases: %d passed, %d failed\n", rounds, elapsedMinutes(), ran - failed,
                failed);
    return failed == 0 ? 0 : 1;
}
