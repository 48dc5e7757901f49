#include "host_effect.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "alloc_probe.h"
#include "panel.h"
#include "plugin_library.h"
#include "validator.h"

namespace {

// Instances by effect address. While LoadEffect runs, the instance being
// made is `loading` and takes the address of the first request it sees.
std::mutex routesLock;
std::vector<std::pair<void *, HostedEffect *>> routes;
std::mutex loadLock; // one LoadEffect at a time
HostedEffect *loading = nullptr;
void *loadingAddress = nullptr;

HostedEffect *Route(void *effect)
{
    std::lock_guard<std::mutex> guard(routesLock);
    for (const auto &route : routes)
        if (route.first == effect)
            return route.second;
    if (loading && (!loadingAddress || loadingAddress == effect)) {
        loadingAddress = effect;
        return loading;
    }
    return nullptr;
}

void Forget(HostedEffect *fx)
{
    std::lock_guard<std::mutex> guard(routesLock);
    for (auto it = routes.begin(); it != routes.end(); ++it) {
        if (it->second == fx) {
            routes.erase(it);
            return;
        }
    }
}

bool IsSentByEffect(int32_t opcode, int32_t a)
{
    switch (opcode) {
    case QEL_OP_PARAM_CHANGED: return a >= 0 && a < QEL_PARAM_COUNT;
    case QEL_OP_VALUE_REPORT: return a == QEL_PARAM_BYPASS || a == QEL_PARAM_PITCH;
    case QEL_OP_GET_SETTING: return a == 0 || a == 1;
    case QEL_OP_PIN_TYPE_SET:
    case QEL_OP_PIN_TYPE_CHANGING:
    case QEL_OP_GET_PIN_FORMAT:
    case QEL_OP_READ_PIN_TYPE:
    case QEL_OP_GET_RESOLUTION:
    case QEL_OP_REGISTER_PARAM:
    case QEL_OP_PARAM_RANGE:
    case QEL_OP_NOTIFY_OPEN:
    case QEL_OP_NOTIFY_CLOSE:
    case QEL_OP_CHANGE_BEGIN:
    case QEL_OP_CHANGE_END: return true;
    default: return false; // 2 and 3 belong to the bare base class only
    }
}

bool AllZero(const void *p, size_t n)
{
    const auto *bytes = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i])
            return false;
    return true;
}

constexpr int32_t kRegistrationOrder[] = {10, 9, 8, 7, 6, 5, 3, 11, 1, 2, 0};

} // namespace

HostedEffect::HostedEffect(const HostAnswers &hostAnswers, intptr_t context, Reentry hostReentry)
    : answers(hostAnswers), reentry(std::move(hostReentry))
{
    const PluginExports &plugin = Plugin();
    {
        std::lock_guard<std::mutex> serial(loadLock);
        {
            std::lock_guard<std::mutex> guard(routesLock);
            loading = this;
            loadingAddress = nullptr;
        }
        handle = plugin.loadEffect(&HostedEffect::Callback, context, HostParentWindow());
        std::lock_guard<std::mutex> guard(routesLock);
        REQUIRE(handle != nullptr, "LoadEffect answered 0");
        REQUIRE(!loadingAddress || loadingAddress == handle,
                "requests during LoadEffect named %p, LoadEffect answered %p", loadingAddress, (void *)handle);
        loading = nullptr;
        loadingAddress = nullptr;
        routes.emplace_back(handle, this);
    }
    table = reinterpret_cast<const QelEffectBaseView *>(handle)->table;
    REQUIRE(Requests(QEL_OP_GET_SETTING) == 2, "construction asked opcode 11 %u times", Requests(QEL_OP_GET_SETTING));
}

HostedEffect::~HostedEffect()
{
    const int32_t result = Plugin().unLoadEffect(handle);
    Forget(this);
    REQUIRE(result == 1, "UnLoadEffect answered %d", result);
}

int32_t HostedEffect::Callback(void *effect, int32_t opcode, int32_t a, intptr_t b)
{
    HostedEffect *fx = Route(effect);
    if (!fx)
        Fail(Format("host request %d/%d for %p, which is no instance of this host", opcode, a, effect));
    return fx->Answer(effect, opcode, a, b);
}

int32_t HostedEffect::Answer(void *effect, int32_t opcode, int32_t a, intptr_t b)
{
    if (InsideHeapWatch())
        duringProcess.fetch_add(1);
    if (!IsSentByEffect(opcode, a))
        Fail(Format("the effect sent host request %d with a = %d", opcode, a));
    byOpcode[opcode & 0xff].fetch_add(1);
    total.fetch_add(1);
    static thread_local int depth = 0;
    if (reentry && depth < 2 && !InsideHeapWatch()) {
        auto *self = static_cast<QelEffectHandle *>(effect);
        ++depth;
        reentry(self, *reinterpret_cast<const QelEffectBaseView *>(self)->table, opcode, a);
        --depth;
    }
    void *record = reinterpret_cast<void *>(b);
    switch (opcode) {
    case QEL_OP_GET_SETTING: return a == 0 ? answers.pinSetting : answers.sampleRate;
    case QEL_OP_GET_RESOLUTION: return answers.resolution;
    case QEL_OP_GET_PIN_FORMAT: {
        REQUIRE(record && AllZero(record, sizeof(PinFormat)), "Start handed opcode 8 a record that is not cleared");
        PinFormat format{};
        format.flags = answers.announcedFlags;
        format.count = answers.announcedCount;
        std::memcpy(record, &format, sizeof format);
        return 0;
    }
    case QEL_OP_READ_PIN_TYPE:
        REQUIRE(record, "opcode 9 without a record");
        std::memcpy(record, &answers.pinType, sizeof(PinFormat));
        return 0;
    case QEL_OP_REGISTER_PARAM: {
        const auto *d = static_cast<const ParamDescriptor *>(record);
        const int32_t n = registered.fetch_add(1);
        if (n < 16) {
            registeredOrder[n] = d ? d->index : -1;
            registeredNullControl[n] = !d || !d->control;
        }
        registeredLastA = a;
        return 0;
    }
    case QEL_OP_VALUE_REPORT:
        REQUIRE(record, "value report without a value");
        if (a == QEL_PARAM_PITCH) {
            double v;
            std::memcpy(&v, record, sizeof v);
            lastReportedPitch = v;
        } else {
            int32_t v;
            std::memcpy(&v, record, sizeof v);
            lastReportedBypass = v;
        }
        lastReportIndex = a;
        return 0;
    default: return 0;
    }
}

void HostedEffect::Start()
{
    const uint32_t asked = Requests(QEL_OP_GET_PIN_FORMAT);
    table->start(handle);
    started = true;
    fullScale = answers.resolution == kResolution32 ? kFullScale32 : kFullScale16;
    REQUIRE(Requests(QEL_OP_GET_PIN_FORMAT) == asked + 1, "Start did not ask for the pin format");
}

void HostedEffect::Stop()
{
    table->stop(handle);
    started = false;
}

void HostedEffect::Register()
{
    registered = 0;
    registeredLastA = -1;
    table->registerParameters(handle);
    const int32_t n = registered.load();
    REQUIRE(n == 11, "RegisterParameters sent %d descriptors", n);
    for (int32_t i = 0; i < n; ++i) {
        REQUIRE(registeredOrder[i] == kRegistrationOrder[i], "descriptor %d names parameter %d, not %d", i,
                registeredOrder[i], kRegistrationOrder[i]);
        REQUIRE(registeredNullControl[i] == (i == n - 1), "descriptor %d (parameter %d): control %s", i,
                registeredOrder[i], registeredNullControl[i] ? "null" : "set");
    }
    REQUIRE(registeredLastA == 0, "the last descriptor came with a = %d", registeredLastA);
}

void HostedEffect::SetRaw(int32_t index, void *value, int32_t silent)
{
    const uint32_t reports = Requests(QEL_OP_VALUE_REPORT);
    const uint32_t before = AllRequests();
    table->setParameter(handle, index, value, silent);
    const uint32_t sent = Requests(QEL_OP_VALUE_REPORT) - reports;
    if (index < 0 || index >= QEL_PARAM_COUNT) {
        REQUIRE(AllRequests() == before, "SetParameter with index %d made %u host requests", index,
                AllRequests() - before);
        return;
    }
    const bool reported = silent == 0 && (index == QEL_PARAM_BYPASS || index == QEL_PARAM_PITCH);
    REQUIRE(sent == (reported ? 1u : 0u), "SetParameter %d with silent %d sent %u value reports", index, silent, sent);
    if (!reported)
        return;
    REQUIRE(LastReportIndex() == index, "the value report named %d after a write of %d", LastReportIndex(), index);
    if (index == QEL_PARAM_PITCH) {
        const double now = Get<double>(QEL_PARAM_PITCH);
        REQUIRE(LastReportedPitch() == now, "reported pitch %.17g, the effect holds %.17g", LastReportedPitch(), now);
    } else {
        const int32_t now = Get<int32_t>(QEL_PARAM_BYPASS);
        REQUIRE(LastReportedBypass() == now, "reported bypass %d, the effect holds %d", LastReportedBypass(), now);
    }
}

int32_t HostedEffect::GetRaw(int32_t index, void *out) { return table->getParameter(handle, index, out); }

void HostedEffect::GetChecked(int32_t index, void *out)
{
    const int32_t result = GetRaw(index, out);
    REQUIRE(result == 1, "GetParameter %d answered %d", index, result);
}

int32_t HostedEffect::ProcessRaw(PinFormat **inputs, PinFormat **outputs)
{
    return table->process(handle, inputs, outputs, 0);
}

void HostedEffect::SetSampleRate(int32_t value, int32_t selector) { table->setSampleRate(handle, value, selector); }

int32_t HostedEffect::GetPinInfo(int32_t pin, int32_t direction, PinInfo *info)
{
    return table->getPinInfo(handle, pin, direction, info);
}

void *HostedEffect::EditorWindow() { return table->getEditorWindow(handle); }
