// A host for the tests: records every request the effect makes, in order,
// with a copy of what the request points to, and answers the requests whose
// answers the effect uses (8, 9, 11, 17, 129, 130) with values a test sets.
//
// Each instance finds its TestHost through the hostContext word: give
// LoadEffect (or the effect's constructor) TestHost::Callback and the host's
// Context(). Recording is thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tools/hostkit/host.h"
#include "tornavelite_host.h"

struct HostRequest {
    void *effect = nullptr;
    int32_t opcode = 0;
    int32_t a = 0;
    intptr_t b = 0;
    std::vector<uint8_t> record;   // 6, 7: the PinFormat; 27, 30: the descriptor
    std::vector<uint8_t> control;  // 27, 30: the control record (length from its header)
    std::vector<uint8_t> items;    // 27: the ChoiceItem array of a ChoiceList
    double realValue = 0.0;        // 134 with a = 7: the double read during the call
    int32_t intValue = 0;          // 134 with a = 2: the int read during the call

    const ParamDescriptor &Descriptor() const { return *reinterpret_cast<const ParamDescriptor *>(record.data()); }
};

class TestHost : public hostkit::Host {
public:
    TestHost() = default;
    TestHost(const TestHost &) = delete;
    TestHost &operator=(const TestHost &) = delete;

    // Answers.
    int32_t pinSetting = 0;           // opcode 11, a = 0
    int32_t sampleRate = 44100;       // opcode 11, a = 1
    int32_t resolution = 1;           // opcode 17 (2: 32-bit full scale)
    int32_t blockLength = 512;        // opcode 8: count of the pin format
    int32_t pinFlags = QEL_FMT_F64;   // opcode 8 and 9: flags
    int32_t notifyAnswer = 0;         // opcodes 2, 3, 129 and 130

    // What was asked, in order.
    std::vector<HostRequest> Requests();
    // "131, 29/7, 29/6, 132, 134/7": opcodes 11, 27, 29, 30 and 134 with their a.
    std::string Sequence();
    size_t Count(int32_t opcode);
    void Clear();

private:
    int32_t Answer(void *effect, int32_t opcode, int32_t a, intptr_t b) override;

    std::mutex lock;
    std::vector<HostRequest> requests;
};

// Shorthand for tests: a value buffer for SetParameter.
template <class T> void *Value(T &v) { return static_cast<void *>(&v); }
