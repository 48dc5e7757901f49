// The base class as the host meets it: where each operation sits in the
// table, the default answers of a bare QelEffect, which entries PlugIn
// replaces, and entry 0 as the one way to destroy (and optionally free) an
// object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "delete_probe.h"
#include "effect/plugin.h"
#include "host_window.h"
#include "raw_table.h"
#include "support/test_host.h"

#if QEL_IS_WIN32_ABI
#include "entry_sweep.h"
#endif

namespace {

constexpr uint8_t kUntouched = 0x5A;

QelEffectHandle *Handle(QelEffect *effect) { return reinterpret_cast<QelEffectHandle *>(effect); }

std::vector<const void *> Entries(const void *object)
{
    const QelEffectTable *table = *static_cast<const QelEffectTable *const *>(object);
    std::vector<const void *> entries(QEL_OPERATION_COUNT);
    std::memcpy(entries.data(), table, sizeof(QelEffectTable));
    return entries;
}

// Table slot of a virtual member function, from its pointer-to-member: the
// common C++ ABI of both builds stores 1 + the byte offset in the table.
template <class Member> int SlotOf(Member member)
{
    struct Raw {
        uintptr_t ptr;
        ptrdiff_t adjust;
    } raw;
    static_assert(sizeof(Member) == sizeof(Raw));
    std::memcpy(&raw, &member, sizeof raw);
    if ((raw.ptr & 1u) == 0)
        return -1; // not virtual
    return static_cast<int>((raw.ptr - 1) / sizeof(void *));
}

#define SLOT(name, field) {#name, SlotOf(&QelEffect::name), static_cast<int>(offsetof(QelEffectTable, field) / sizeof(void *))}

TEST(Table, EveryOperationSitsWhereTheHostCallsIt)
{
    struct Row {
        const char *name;
        int slot, hostSlot;
    };
    const Row rows[] = {
        SLOT(Destroy, destroy),
        SLOT(GetName, getName),
        SLOT(Start, start),
        SLOT(Process, process),
        SLOT(Stop, stop),
        SLOT(GetPinName, getPinName),
        SLOT(NotifyOpen, notifyOpen),
        SLOT(NotifyClose, notifyClose),
        SLOT(RequestOpen, requestOpen),
        SLOT(RequestClose, requestClose),
        SLOT(SetParameter, setParameter),
        SLOT(GetParameter, getParameter),
        SLOT(GetPinInfo, getPinInfo),
        SLOT(GetEditorWindow, getEditorWindow),
        SLOT(SpareQueryA, spareQueryA),
        SLOT(SpareAcceptA, spareAcceptA),
        SLOT(SpareAcceptB, spareAcceptB),
        SLOT(SpareHookA, spareHookA),
        SLOT(SpareHookB, spareHookB),
        SLOT(SetSampleRate, setSampleRate),
        SLOT(SetPinSetting, setPinSetting),
        SLOT(SpareNoticeA, spareNoticeA),
        SLOT(SpareQueryB, spareQueryB),
        SLOT(SpareQueryC, spareQueryC),
        SLOT(StepParameter, stepParameter),
        SLOT(RegisterParameters, registerParameters),
    };
    static_assert(std::size(rows) == QEL_OPERATION_COUNT);
    for (int i = 0; i < QEL_OPERATION_COUNT; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(rows[i].hostSlot, i);
        EXPECT_EQ(rows[i].slot, i);
    }
}

#undef SLOT

// ---- a bare QelEffect ---------------------------------------------------------

class BareEffect : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.notifyAnswer = 17;
        object = new (storage) QelEffect(TestHost::Callback, host.Context(), &storage);
        effect = Handle(object);
        t = TableOf(effect);
    }
    void TearDown() override
    {
        if (object) {
            EXPECT_EQ(t->destroy(effect, 0), static_cast<void *>(effect));
        }
    }

    TestHost host;
    alignas(QelEffect) unsigned char storage[sizeof(QelEffect)];
    QelEffect *object = nullptr;
    QelEffectHandle *effect = nullptr;
    const QelEffectTable *t = nullptr;
};

TEST_F(BareEffect, ConstructionFillsTheBasePartAndAsksNothing)
{
    EXPECT_EQ(object->hostCallback, &TestHost::Callback);
    EXPECT_EQ(object->hostContext, host.Context());
    EXPECT_EQ(object->parentWindow, static_cast<void *>(&storage));
    EXPECT_EQ(object->baseFlag, 0);
    EXPECT_EQ(object->reserved1, 0);
    EXPECT_EQ(object->reserved2, 0);
    EXPECT_EQ(object->reserved3, 2);
    EXPECT_TRUE(host.Requests().empty());
}

TEST_F(BareEffect, RequestsPassTheirWordsOnAsOpcodesTwoAndThree)
{
    struct Case {
        const char *what;
        int32_t answer;
        int32_t opcode, a;
        intptr_t b;
    };
    const Case cases[] = {
        {"RequestOpen", t->requestOpen(effect, 5, 6), QEL_OP_REQUEST_OPEN, 5, 6},
        {"RequestClose", t->requestClose(effect, 5, 6), QEL_OP_REQUEST_CLOSE, 5, 6},
        {"NotifyOpen", t->notifyOpen(effect), QEL_OP_NOTIFY_OPEN, 0, 0},
        {"NotifyClose", t->notifyClose(effect), QEL_OP_NOTIFY_CLOSE, 0, 0},
    };
    const std::vector<HostRequest> requests = host.Requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].answer, 17);
        EXPECT_EQ(requests[i].effect, static_cast<void *>(effect));
        EXPECT_EQ(requests[i].opcode, cases[i].opcode);
        EXPECT_EQ(requests[i].a, cases[i].a);
        EXPECT_EQ(requests[i].b, cases[i].b);
    }
}

TEST_F(BareEffect, DefaultAnswersWriteNothing)
{
    uint8_t buffer[64];
    std::memset(buffer, kUntouched, sizeof buffer);
    const std::string untouched(sizeof buffer, static_cast<char>(kUntouched));
    auto unchanged = [&] { return std::string(reinterpret_cast<char *>(buffer), sizeof buffer) == untouched; };

    t->getName(effect, reinterpret_cast<char *>(buffer));
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(t->getPinName(effect, 0, 0, reinterpret_cast<char *>(buffer)), 0);
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(t->getParameter(effect, QEL_PARAM_PITCH, buffer), 0);
    EXPECT_EQ(t->getPinInfo(effect, 0, 1, reinterpret_cast<PinInfo *>(buffer)), 0);
    double step = 1.0;
    EXPECT_EQ(t->stepParameter(effect, 2, 1, QEL_PARAM_MIX, &step), 0);
    EXPECT_EQ(step, 1.0);
    t->setParameter(effect, QEL_PARAM_PITCH, buffer, 0);
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(t->getEditorWindow(effect), nullptr);
    t->start(effect);
    EXPECT_EQ(t->process(effect, nullptr, nullptr, 0), 1);
    t->stop(effect);
    t->setSampleRate(effect, 48000, 1);
    t->setPinSetting(effect, 3, 1);
    t->registerParameters(effect);

    EXPECT_EQ(t->spareQueryA(effect, 9), 0);
    EXPECT_EQ(t->spareAcceptA(effect, 9, 9, 9, 9, 9, 9, 9), 1);
    EXPECT_EQ(t->spareAcceptB(effect, 9, 9), 1);
    t->spareHookA(effect);
    t->spareHookB(effect);
    t->spareNoticeA(effect, 9, 9, 9);
    EXPECT_EQ(t->spareQueryB(effect, 9, 9, 9), 0);
    EXPECT_EQ(t->spareQueryC(effect, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9), 0);
    EXPECT_TRUE(unchanged());
    EXPECT_TRUE(host.Requests().empty());
}

// ---- PlugIn against its base ---------------------------------------------------

TEST(Table, PlugInReplacesSixteenEntriesAndInheritsTheRest)
{
    TestHost host;
    alignas(QelEffect) unsigned char bareStorage[sizeof(QelEffect)];
    QelEffect *bare = new (bareStorage) QelEffect(nullptr, 0, nullptr);
    PlugIn *plugIn = new PlugIn(TestHost::Callback, host.Context(), nullptr);

    const std::vector<const void *> base = Entries(bare);
    const std::vector<const void *> derived = Entries(plugIn);
    std::vector<int> replaced;
    for (int slot = 0; slot < QEL_OPERATION_COUNT; ++slot)
        if (base[slot] != derived[slot])
            replaced.push_back(slot);
    EXPECT_EQ(replaced, (std::vector<int>{0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 19, 20, 24, 25}));

    plugIn->Destroy(1);
    bare->Destroy(0);
}

// Entry 0 with flags 0 destroys the object in memory the caller owns and
// leaves the memory alone; with bit 0 set it also frees it.
TEST(Destroy, FlagBitZeroDecidesWhetherTheMemoryIsFreed)
{
    TestHost host;
    HostWindow parent;
    void *storage = std::malloc(sizeof(PlugIn));
    ASSERT_NE(storage, nullptr);
    PlugIn *placed = new (storage) PlugIn(TestHost::Callback, host.Context(), parent.Handle());
    QelEffectHandle *effect = Handle(placed);
    TableOf(effect)->start(effect);
    void *panel = TableOf(effect)->getEditorWindow(effect);
    host.Clear();

    WatchDelete(storage);
    EXPECT_EQ(TableOf(effect)->destroy(effect, 0), storage);
    EXPECT_FALSE(WatchedAddressDeleted());
    EXPECT_TRUE(host.Requests().empty());
    EXPECT_FALSE(HostWindow::Exists(panel)); // the destructor ran: the panel is gone
    std::free(storage); // leak checkers report the buffers if the destructor had not run

    PlugIn *heap = new PlugIn(TestHost::Callback, host.Context(), nullptr);
    effect = Handle(heap);
    WatchDelete(heap);
    EXPECT_EQ(TableOf(effect)->destroy(effect, 1), static_cast<void *>(heap));
    EXPECT_TRUE(WatchedAddressDeleted());
    WatchDelete(nullptr);
}

#if QEL_IS_WIN32_ABI
// Through the stack-measuring thunk: each default entry of the base class
// pops exactly its argument words.
TEST(StackWords, BaseClassDefaultsPopTheirWords)
{
    TestHost host;
    alignas(QelEffect) unsigned char storage[sizeof(QelEffect)];
    QelEffect *bare = new (storage) QelEffect(TestHost::Callback, host.Context(), nullptr);
    const std::vector<EntryOutcome> outcomes = SweepEntries(Handle(bare), 0);
    ASSERT_EQ(outcomes.size(), static_cast<size_t>(QEL_OPERATION_COUNT));
    for (const EntryOutcome &o : outcomes) {
        SCOPED_TRACE("slot " + std::to_string(o.slot));
        EXPECT_EQ(o.wordsPushed, kArgumentWords[o.slot]);
        EXPECT_EQ(o.stackError, 0) << "pushed " << o.wordsPushed << " words, the entry popped "
                                   << o.wordsPushed + o.stackError / 4;
    }
    EXPECT_EQ(outcomes.back().result, reinterpret_cast<uintptr_t>(bare)); // entry 0 answers the object
}
#endif

} // namespace
