// Default answers of the base class for every operation of the table.
#include "host/qel_effect.h"

#include <new>

QelEffect::QelEffect(QelHostCallback callback, intptr_t context, void *parent)
    : hostCallback(callback), hostContext(context), parentWindow(parent)
{
}

int32_t QelEffect::CallHost(int32_t opcode, int32_t a, intptr_t b)
{
    if (!hostCallback)
        return 0;
    try {
        return hostCallback(this, opcode, a, b);
    } catch (...) {
        return 0; // a host written in C++ must not unwind through the effect
    }
}

QelEffect *QelEffect::Destroy(uint32_t flags)
{
    this->QelEffect::~QelEffect(); // the base part only: derived classes override Destroy
    if (flags & 1u)
        ::operator delete(this);
    return this;
}

void QelEffect::GetName(char *) {}
void QelEffect::Start() {}
int32_t QelEffect::Process(PinFormat **, PinFormat **, int32_t) { return 1; }
void QelEffect::Stop() {}
uint8_t QelEffect::GetPinName(int32_t, int32_t, char *) { return 0; }
int32_t QelEffect::NotifyOpen() { return CallHost(QEL_OP_NOTIFY_OPEN, 0, 0); }
int32_t QelEffect::NotifyClose() { return CallHost(QEL_OP_NOTIFY_CLOSE, 0, 0); }
int32_t QelEffect::RequestOpen(int32_t a, int32_t b) { return CallHost(QEL_OP_REQUEST_OPEN, a, b); }
int32_t QelEffect::RequestClose(int32_t a, int32_t b) { return CallHost(QEL_OP_REQUEST_CLOSE, a, b); }
void QelEffect::SetParameter(int32_t, void *, int32_t) {}
int32_t QelEffect::GetParameter(int32_t, void *) { return 0; }
int32_t QelEffect::GetPinInfo(int32_t, int32_t, PinInfo *) { return 0; }
void *QelEffect::GetEditorWindow() { return nullptr; }
int32_t QelEffect::SpareQueryA(int32_t) { return 0; }
int32_t QelEffect::SpareAcceptA(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; }
int32_t QelEffect::SpareAcceptB(int32_t, int32_t) { return 1; }
void QelEffect::SpareHookA() {}
void QelEffect::SpareHookB() {}
void QelEffect::SetSampleRate(int32_t, int32_t) {}
void QelEffect::SetPinSetting(int32_t, int32_t) {}
void QelEffect::SpareNoticeA(int32_t, int32_t, int32_t) {}
int32_t QelEffect::SpareQueryB(int32_t, int32_t, int32_t) { return 0; }
int32_t QelEffect::SpareQueryC(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                               int32_t, int32_t)
{
    return 0;
}
int32_t QelEffect::StepParameter(int32_t, int32_t, int32_t, double *) { return 0; }
void QelEffect::RegisterParameters() {}
