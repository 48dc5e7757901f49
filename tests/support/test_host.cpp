#include "support/test_host.h"

#include <cstring>

namespace {

template <class T> std::vector<uint8_t> Bytes(const T *p, size_t size)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(bytes, bytes + size);
}
} // namespace

int32_t TestHost::Answer(void *effect, int32_t opcode, int32_t a, intptr_t b)
{
    HostRequest r;
    r.effect = effect;
    r.opcode = opcode;
    r.a = a;
    r.b = b;
    int32_t answer = 0;
    switch (opcode) {
    case QEL_OP_PIN_TYPE_SET:
    case QEL_OP_PIN_TYPE_CHANGING:
        if (b)
            r.record = Bytes(reinterpret_cast<const PinFormat *>(b), sizeof(PinFormat));
        break;
    case QEL_OP_GET_PIN_FORMAT:
    case QEL_OP_READ_PIN_TYPE:
        if (b) {
            auto *format = reinterpret_cast<PinFormat *>(b);
            r.record = Bytes(format, sizeof(PinFormat)); // as the effect handed it over
            format->flags = pinFlags;
            format->count = blockLength;
        }
        break;
    case QEL_OP_GET_SETTING:
        answer = a == 0 ? pinSetting : sampleRate;
        break;
    case QEL_OP_GET_RESOLUTION:
        answer = resolution;
        break;
    case QEL_OP_REGISTER_PARAM:
    case QEL_OP_PARAM_RANGE:
        if (b) {
            const auto *d = reinterpret_cast<const ParamDescriptor *>(b);
            r.record = Bytes(d, sizeof(ParamDescriptor));
            if (d->control) {
                const auto *header = static_cast<const ControlHeader *>(d->control);
                r.control = Bytes(header, static_cast<size_t>(header->length));
                if (header->type == QEL_CONTROL_CHOICE_LIST) {
                    const auto *list = static_cast<const ChoiceList *>(d->control);
                    if (list->items && list->entryCount > 0)
                        r.items = Bytes(list->items, sizeof(ChoiceItem) * static_cast<size_t>(list->entryCount));
                }
            }
        }
        break;
    case QEL_OP_VALUE_REPORT:
        if (b && a == QEL_PARAM_PITCH)
            std::memcpy(&r.realValue, reinterpret_cast<const void *>(b), sizeof(double));
        else if (b)
            std::memcpy(&r.intValue, reinterpret_cast<const void *>(b), sizeof(int32_t));
        break;
    case QEL_OP_REQUEST_OPEN:
    case QEL_OP_REQUEST_CLOSE:
    case QEL_OP_NOTIFY_OPEN:
    case QEL_OP_NOTIFY_CLOSE:
        answer = notifyAnswer;
        break;
    default:
        break;
    }
    std::lock_guard<std::mutex> guard(lock);
    requests.push_back(std::move(r));
    return answer;
}

std::vector<HostRequest> TestHost::Requests()
{
    std::lock_guard<std::mutex> guard(lock);
    return requests;
}

std::string TestHost::Sequence()
{
    std::lock_guard<std::mutex> guard(lock);
    std::string s;
    for (const HostRequest &r : requests) {
        if (!s.empty())
            s += ", ";
        s += std::to_string(r.opcode);
        switch (r.opcode) {
        case QEL_OP_GET_SETTING:
        case QEL_OP_REGISTER_PARAM:
        case QEL_OP_PARAM_CHANGED:
        case QEL_OP_PARAM_RANGE:
        case QEL_OP_VALUE_REPORT:
            s += '/';
            s += std::to_string(r.a);
            break;
        default:
            break;
        }
    }
    return s;
}

size_t TestHost::Count(int32_t opcode)
{
    std::lock_guard<std::mutex> guard(lock);
    size_t n = 0;
    for (const HostRequest &r : requests)
        n += r.opcode == opcode;
    return n;
}

void TestHost::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    requests.clear();
}
