// The effect base class: its table of 26 operations is the host's only way
// into an instance, and its fields are the fixed base part of every object.
#pragma once

#include <cstdint>

#include "tornavelite_host.h"

// Members of the host's table are called with the platform's member-call
// convention; GCC on i686-w64-mingw32 uses it for member functions already,
// the attribute only makes it explicit.
class QelEffect {
public:
    QelEffect(QelHostCallback callback, intptr_t hostContext, void *parentWindow);

    // Slot 0. One table entry that takes the flags word: destroys the object
    // (most-derived part first) and frees its memory when bit 0 is set.
    // A C++ virtual destructor would occupy two slots and take no flags.
    virtual QelEffect *QEL_METHOD Destroy(uint32_t flags);
    virtual void QEL_METHOD GetName(char *name);
    virtual void QEL_METHOD Start();
    virtual int32_t QEL_METHOD Process(PinFormat **inputs, PinFormat **outputs, int32_t unused);
    virtual void QEL_METHOD Stop();
    virtual uint8_t QEL_METHOD GetPinName(int32_t pin, int32_t direction, char *name);
    virtual int32_t QEL_METHOD NotifyOpen();
    virtual int32_t QEL_METHOD NotifyClose();
    virtual int32_t QEL_METHOD RequestOpen(int32_t a, int32_t b);
    virtual int32_t QEL_METHOD RequestClose(int32_t a, int32_t b);
    virtual void QEL_METHOD SetParameter(int32_t index, void *value, int32_t silent);
    virtual int32_t QEL_METHOD GetParameter(int32_t index, void *value);
    virtual int32_t QEL_METHOD GetPinInfo(int32_t pin, int32_t direction, PinInfo *info);
    virtual void *QEL_METHOD GetEditorWindow();
    virtual int32_t QEL_METHOD SpareQueryA(int32_t a);
    virtual int32_t QEL_METHOD SpareAcceptA(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    virtual int32_t QEL_METHOD SpareAcceptB(int32_t a, int32_t b);
    virtual void QEL_METHOD SpareHookA();
    virtual void QEL_METHOD SpareHookB();
    virtual void QEL_METHOD SetSampleRate(int32_t value, int32_t selector);
    virtual void QEL_METHOD SetPinSetting(int32_t value, int32_t selector);
    virtual void QEL_METHOD SpareNoticeA(int32_t a, int32_t b, int32_t c);
    virtual int32_t QEL_METHOD SpareQueryB(int32_t a, int32_t b, int32_t c);
    virtual int32_t QEL_METHOD SpareQueryC(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                           int32_t, int32_t, int32_t);
    virtual int32_t QEL_METHOD StepParameter(int32_t a, int32_t b, int32_t index, double *value);
    virtual void QEL_METHOD RegisterParameters();

    // Sends one request to the host. A missing callback answers 0, as a host
    // that ignores every request would.
    int32_t CallHost(int32_t opcode, int32_t a, intptr_t b);
    template <class T> int32_t CallHost(int32_t opcode, int32_t a, const T *b)
    {
        return CallHost(opcode, a, reinterpret_cast<intptr_t>(b));
    }

    QelHostCallback hostCallback;
    uint8_t reserved0[12];
    uint8_t baseFlag = 0;
    uint8_t alignment[3];
    intptr_t hostContext;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    void *parentWindow;
    int32_t reserved3 = 2;

protected:
    // Destruction goes through Destroy only; derived parts release their
    // resources in their own (non-virtual) destructors, which Destroy reaches
    // through the override in the most-derived class.
    ~QelEffect() = default;
};

#if QEL_IS_WIN32_ABI
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(QelEffect, hostCallback) == 4 && offsetof(QelEffect, baseFlag) == 20 &&
                  offsetof(QelEffect, hostContext) == 24 && offsetof(QelEffect, reserved1) == 28 &&
                  offsetof(QelEffect, reserved2) == 32 && offsetof(QelEffect, parentWindow) == 36 &&
                  offsetof(QelEffect, reserved3) == 40 && sizeof(QelEffect) == 44,
              "base part layout as the host reads it");
#pragma GCC diagnostic pop
#endif
