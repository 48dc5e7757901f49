// An effect instance made the way LoadEffect makes one, with the recording
// test host as its host, for tests that look at the object's fields.
#pragma once

#include <new>

#include "effect/plugin.h"
#include "support/test_host.h"

struct Instance {
    TestHost host;
    PlugIn *fx = nullptr;

    Instance() { Create(); }
    ~Instance() { Release(); }
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    void Create()
    {
        void *memory = ::operator new(sizeof(PlugIn));
        fx = new (memory) PlugIn(TestHost::Callback, host.Context(), nullptr);
    }
    void Release()
    {
        if (fx)
            fx->Destroy(1);
        fx = nullptr;
    }
    PlugIn *operator->() const { return fx; }

    // One empty block: a started effect takes the changes waiting for it, as
    // it does at the start of every block.
    void Settle()
    {
        PinFormat none{};
        none.flags = QEL_FMT_F64;
        PinFormat *inputs[2] = {&none, nullptr};
        PinFormat *outputs[1] = {&none};
        fx->Process(inputs, outputs, 0);
    }

    // SetParameter with a value of any type, then the sequence it caused.
    template <class T> std::string Set(int32_t index, T value, int32_t silent = 1)
    {
        host.Clear();
        fx->SetParameter(index, &value, silent);
        return host.Sequence();
    }
};
