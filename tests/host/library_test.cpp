// The plug-in driven the way a C host drives it: the library loaded at run
// time, its exports found by name (and by ordinal on Windows), the object's
// base part read as bytes, and every operation called through the raw table
// that the object's first word points to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host_window.h"
#include "plugin_library.h"
#include "support/test_host.h"

namespace {

constexpr intptr_t kHostContext = 0x13572468; // for an instance without a callback
constexpr uint8_t kUntouched = 0x5A;

PluginLibrary &Library()
{
    static PluginLibrary library;
    return library;
}

// Offsets of the base part: fixed numbers on the 32-bit interface, the
// header's view of the record elsewhere.
struct BaseOffsets {
    size_t table, callback, baseFlag, context, reserved28, reserved32, parent, reserved40;
};
#if QEL_IS_WIN32_ABI
constexpr BaseOffsets kBase{0, 4, 20, 24, 28, 32, 36, 40};
#else
constexpr BaseOffsets kBase{offsetof(QelEffectBaseView, table),        offsetof(QelEffectBaseView, hostCallback),
                            offsetof(QelEffectBaseView, baseFlag),     offsetof(QelEffectBaseView, hostContext),
                            offsetof(QelEffectBaseView, reserved1),    offsetof(QelEffectBaseView, reserved2),
                            offsetof(QelEffectBaseView, parentWindow), offsetof(QelEffectBaseView, reserved3)};
#endif

template <class T> T Read(const void *object, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const uint8_t *>(object) + offset, sizeof value);
    return value;
}

std::string Bytes(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Library().IsLoaded()) << Library().Path() << ": " << Library().Error();
        ASSERT_NE(Library().loadEffect, nullptr);
        ASSERT_NE(Library().defProps, nullptr);
        ASSERT_NE(Library().unLoadEffect, nullptr);
    }

    const PluginLibrary &lib = Library();
};

TEST_F(LibraryTest, ExportsByNameAndOrdinalAgree)
{
#ifdef _WIN32
    const char *names[] = {QEL_EXPORT_LOAD, QEL_EXPORT_DEFPROPS, QEL_EXPORT_UNLOAD};
    for (int ordinal = 1; ordinal <= 3; ++ordinal) {
        SCOPED_TRACE(names[ordinal - 1]);
        EXPECT_NE(lib.ByOrdinal(ordinal), nullptr);
        EXPECT_EQ(lib.ByOrdinal(ordinal), lib.ByName(names[ordinal - 1]));
    }
#else
    GTEST_SKIP() << "ordinals exist only in the Windows library";
#endif
}

TEST_F(LibraryTest, DefaultPropsFillNameValueAndRecord)
{
    char name[QEL_DISPLAY_NAME_SIZE];
    std::memset(name, kUntouched, sizeof name);
    int32_t value = -1;
    int32_t words[6] = {99, 99, 99, 99, 99, 99}; // five for the record, one guard
    lib.defProps(name, &value, reinterpret_cast<DefaultProps *>(words));
    EXPECT_EQ(Bytes(name, sizeof name), Bytes(QEL_DISPLAY_NAME, QEL_DISPLAY_NAME_SIZE));
    EXPECT_EQ(name[11], '\0');
    EXPECT_EQ(value, 75);
    EXPECT_EQ(std::vector<int32_t>(words, words + 6), (std::vector<int32_t>{2, 1, 99, 7, 1, 99}));
}

TEST_F(LibraryTest, DefaultPropsIgnoreMissingBuffers)
{
    char name[QEL_DISPLAY_NAME_SIZE] = {};
    int32_t value = -1;
    lib.defProps(name, &value, nullptr); // props 0: name and value only
    EXPECT_STREQ(name, QEL_DISPLAY_NAME);
    EXPECT_EQ(value, 75);

    int32_t words[5] = {99, 99, 99, 99, 99};
    value = -1;
    lib.defProps(nullptr, nullptr, reinterpret_cast<DefaultProps *>(words));
    EXPECT_EQ(std::vector<int32_t>(words, words + 5), (std::vector<int32_t>{2, 1, 99, 7, 1}));
    lib.defProps(nullptr, nullptr, nullptr);
    EXPECT_EQ(value, -1);
}

TEST_F(LibraryTest, UnLoadEffectOfNothingAnswersOne) { EXPECT_EQ(lib.unLoadEffect(nullptr), 1); }

// ---- one instance, driven through its table --------------------------------

class RawTableTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        host.pinSetting = 7;
        host.sampleRate = 48000;
        host.notifyAnswer = 42;
        effect = lib.loadEffect(TestHost::Callback, host.Context(), parent.Handle());
        ASSERT_NE(effect, nullptr);
        seenEffect = effect;
        t = TableOf(effect);
    }

    // Every request names the effect first and none carries the host's context.
    void TearDown() override
    {
        if (effect) {
            EXPECT_EQ(lib.unLoadEffect(effect), 1);
        }
        for (const HostRequest &r : host.Requests()) {
            SCOPED_TRACE("opcode " + std::to_string(r.opcode));
            EXPECT_NE(r.a, static_cast<int32_t>(host.Context()));
            EXPECT_NE(r.b, host.Context());
            EXPECT_EQ(r.effect, seenEffect);
        }
    }

    // Each request of a call as (opcode, a, b).
    struct Request {
        int32_t opcode, a;
        intptr_t b;
        bool operator==(const Request &) const = default;
        friend void PrintTo(const Request &r, std::ostream *os)
        {
            *os << "(" << r.opcode << ", " << r.a << ", " << r.b << ")";
        }
    };
    std::vector<Request> Since(size_t first)
    {
        std::vector<Request> out;
        const std::vector<HostRequest> all = host.Requests();
        for (size_t i = first; i < all.size(); ++i)
            out.push_back({all[i].opcode, all[i].a, all[i].b});
        return out;
    }

    TestHost host;
    HostWindow parent;
    QelEffectHandle *effect = nullptr;
    void *seenEffect = nullptr;
    const QelEffectTable *t = nullptr;
};

TEST_F(RawTableTest, BasePartHoldsTheLoadArguments)
{
    const void *table = Read<const void *>(effect, kBase.table);
    EXPECT_TRUE(lib.Contains(table)) << "the table lives in the library";
    EXPECT_TRUE(lib.Contains(reinterpret_cast<const void *>(t->getName)));
    EXPECT_EQ(Read<QelHostCallback>(effect, kBase.callback), &TestHost::Callback);
    EXPECT_EQ(Read<uint8_t>(effect, kBase.baseFlag), 0);
    EXPECT_EQ(Read<intptr_t>(effect, kBase.context), host.Context());
    EXPECT_EQ(Read<int32_t>(effect, kBase.reserved28), 0);
    EXPECT_EQ(Read<int32_t>(effect, kBase.reserved32), 0);
    EXPECT_EQ(Read<void *>(effect, kBase.parent), parent.Handle());
    EXPECT_EQ(Read<int32_t>(effect, kBase.reserved40), 2);
}

TEST_F(RawTableTest, ConstructionAsksForPinSettingThenSampleRate)
{
    EXPECT_EQ(Since(0), (std::vector<Request>{{QEL_OP_GET_SETTING, 0, 1}, {QEL_OP_GET_SETTING, 1, 1}}));
}

TEST_F(RawTableTest, GetNameWritesExactlyTwelveBytes)
{
    char name[16];
    std::memset(name, kUntouched, sizeof name);
    t->getName(effect, name);
    EXPECT_EQ(Bytes(name, 12), Bytes(QEL_DISPLAY_NAME, 12));
    EXPECT_EQ(Bytes(name + 12, 4), std::string(4, static_cast<char>(kUntouched)));
}

TEST_F(RawTableTest, PinNamesAndAbsentPins)
{
    struct Case {
        int32_t pin, direction;
        const char *name; // null: the buffer stays as it was
    };
    const Case cases[] = {{0, 0, "Input"}, {1, 0, "Ext Val"}, {0, 1, "Output"}, {2, 0, nullptr},
                          {1, 1, nullptr}, {0, 2, nullptr},   {-1, 0, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE("pin " + std::to_string(c.pin) + " direction " + std::to_string(c.direction));
        char name[32];
        std::memset(name, kUntouched, sizeof name);
        EXPECT_EQ(t->getPinName(effect, c.pin, c.direction, name), 1);
        if (c.name) {
            EXPECT_STREQ(name, c.name);
            EXPECT_EQ(static_cast<uint8_t>(name[std::strlen(c.name) + 1]), kUntouched);
        } else {
            EXPECT_EQ(Bytes(name, sizeof name), std::string(sizeof name, static_cast<char>(kUntouched)));
        }
    }
    EXPECT_EQ(host.Requests().size(), 2u); // construction only
}

TEST_F(RawTableTest, PinInfoTable)
{
    enum Fill { kAudio, kValue, kNothing };
    struct Case {
        int32_t pin, direction, result;
        Fill fill;
    };
    const Case cases[] = {{0, 1, 1, kAudio},   {5, 1, 1, kAudio},    {0, 0, 0, kAudio},   {1, 0, 1, kValue},
                          {2, 0, -1, kNothing}, {0, 2, -1, kNothing}, {1, -1, -1, kNothing}};
    for (const Case &c : cases) {
        SCOPED_TRACE("pin " + std::to_string(c.pin) + " direction " + std::to_string(c.direction));
        PinInfo info;
        std::memset(&info, kUntouched, sizeof info);
        PinInfo before = info;
        EXPECT_EQ(t->getPinInfo(effect, c.pin, c.direction, &info), c.result);
        if (c.fill == kNothing) {
            EXPECT_EQ(Bytes(&info, sizeof info), Bytes(&before, sizeof before));
            continue;
        }
        const int32_t setting = c.fill == kAudio ? 7 : 1; // 7: the host's pin setting
        EXPECT_EQ(info.typeBits, c.fill == kAudio ? 0x02 : 0x140);
        EXPECT_EQ(info.flag, 0);
        EXPECT_EQ(info.settingA, setting);
        EXPECT_EQ(info.settingB, setting);
        EXPECT_EQ(Bytes(info.hostOwned0, 4), std::string(4, static_cast<char>(kUntouched)));
        EXPECT_EQ(Bytes(info.hostOwned1, 3), std::string(3, static_cast<char>(kUntouched)));
    }
}

TEST_F(RawTableTest, OpenAndCloseGoToTheHostAsNotifications)
{
    struct Case {
        const char *what;
        int32_t (*call)(const QelEffectTable *, QelEffectHandle *);
        int32_t opcode;
    };
    const Case cases[] = {
        {"NotifyOpen", [](const QelEffectTable *table, QelEffectHandle *fx) { return table->notifyOpen(fx); }, QEL_OP_NOTIFY_OPEN},
        {"NotifyClose", [](const QelEffectTable *table, QelEffectHandle *fx) { return table->notifyClose(fx); }, QEL_OP_NOTIFY_CLOSE},
        {"RequestOpen", [](const QelEffectTable *table, QelEffectHandle *fx) { return table->requestOpen(fx, 5, 6); },
         QEL_OP_NOTIFY_OPEN},
        {"RequestClose", [](const QelEffectTable *table, QelEffectHandle *fx) { return table->requestClose(fx, 5, 6); },
         QEL_OP_NOTIFY_CLOSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t first = host.Requests().size();
        EXPECT_EQ(c.call(t, effect), 42);
        EXPECT_EQ(Since(first), (std::vector<Request>{{c.opcode, 0, 0}}));
    }
}

// Bypass moves every sample one hop later, through the input and output
// scales only. The full scale that Start took from the host's resolution is
// what decides whether 16-bit samples come back exactly.
TEST_F(RawTableTest, StartProcessStopWithRealPinRecords)
{
    constexpr int32_t kHop = 256;
    for (const int32_t resolution : {1, 2}) {
        SCOPED_TRACE("resolution answer " + std::to_string(resolution));
        const double scale = resolution == 2 ? 2147483392.0 : 32768.0;
        host.resolution = resolution;
        host.blockLength = kHop;
        host.pinFlags = QEL_FMT_S16;
        int32_t on = 1;
        t->setParameter(effect, QEL_PARAM_BYPASS, &on, 1);

        size_t first = host.Requests().size();
        t->start(effect);
        std::vector<Request> started = Since(first);
        ASSERT_EQ(started.size(), 2u);
        EXPECT_EQ(started[0].opcode, QEL_OP_GET_PIN_FORMAT);
        EXPECT_NE(started[0].b, 0);
        EXPECT_EQ(started[1], (Request{QEL_OP_GET_RESOLUTION, 1, 0}));

        std::vector<int16_t> blocks[3];
        for (int k = 0; k < 3; ++k)
            for (int32_t i = 0; i < kHop; ++i)
                blocks[k].push_back(static_cast<int16_t>((k == 1 ? -1 : 1) * (-32768 + 256 * i + 128)));
        blocks[0][0] = -32768;
        blocks[0][kHop - 1] = 32767;

        first = host.Requests().size();
        bool someDiffer = false;
        for (int k = 0; k < 3; ++k) {
            std::vector<int16_t> out(kHop, 0x5A5A);
            double ext = 0.5;
            PinFormat in{}, control{}, output{};
            in.data = blocks[k].data();
            in.flags = QEL_FMT_S16;
            in.count = kHop;
            control.data = k == 0 ? nullptr : &ext; // the pitch changes nothing in bypass
            control.flags = QEL_FMT_F64;
            control.count = 1;
            output = in;
            output.data = out.data();
            PinFormat *inputs[2] = {&in, &control};
            PinFormat *outputs[1] = {&output};
            EXPECT_EQ(t->process(effect, inputs, outputs, 0), 1);
            for (int32_t i = 0; i < kHop; ++i) {
                int16_t expected = 0; // the first hop after Start is silence
                if (k > 0) {
                    const double v = blocks[k - 1][i];
                    expected = static_cast<int16_t>(static_cast<int32_t>(v * (1.0 / scale) * scale));
                    someDiffer |= expected != blocks[k - 1][i];
                }
                ASSERT_EQ(out[i], expected) << "block " << k << " sample " << i;
            }
        }
        EXPECT_EQ(someDiffer, resolution == 2) << "32768 is exact, 2147483392 is not";
        EXPECT_TRUE(Since(first).empty()) << "Process tells the host nothing";

        first = host.Requests().size();
        t->stop(effect);
        EXPECT_TRUE(Since(first).empty());
        on = 0;
        t->setParameter(effect, QEL_PARAM_BYPASS, &on, 1);
    }
}

TEST_F(RawTableTest, ParametersByIndex)
{
    double mix = 0.25;
    size_t first = host.Requests().size();
    t->setParameter(effect, QEL_PARAM_MIX, &mix, 0);
    EXPECT_EQ(Since(first), (std::vector<Request>{{QEL_OP_PARAM_CHANGED, QEL_PARAM_MIX, 0}}));

    double read = -1.0;
    EXPECT_EQ(t->getParameter(effect, QEL_PARAM_MIX, &read), 1);
    EXPECT_EQ(read, 0.25);
    int32_t length = 0;
    EXPECT_EQ(t->getParameter(effect, QEL_PARAM_FFT_LENGTH, &length), 1);
    EXPECT_EQ(length, 1024);

    for (const int32_t index : {13, -1}) {
        uint8_t buffer[24];
        std::memset(buffer, kUntouched, sizeof buffer);
        EXPECT_EQ(t->getParameter(effect, index, buffer), 0);
        EXPECT_EQ(Bytes(buffer, sizeof buffer), std::string(sizeof buffer, static_cast<char>(kUntouched)));
    }

    // StepParameter: only (2, 1, 11 or 12) is answered; the step is not stored.
    double x = 1.0;
    EXPECT_EQ(t->stepParameter(effect, 2, 1, QEL_PARAM_MIX, &x), 1);
    EXPECT_DOUBLE_EQ(x, 0.26);
    x = 1.0;
    EXPECT_EQ(t->stepParameter(effect, 1, 1, QEL_PARAM_MIX, &x), 0);
    EXPECT_EQ(t->stepParameter(effect, 2, 1, QEL_PARAM_PITCH, &x), 0);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(t->getParameter(effect, QEL_PARAM_MIX, &read), 1);
    EXPECT_EQ(read, 0.25);
}

TEST_F(RawTableTest, RegisterParametersSendsElevenDescriptors)
{
    host.Clear();
    t->registerParameters(effect);
    const std::vector<HostRequest> requests = host.Requests();
    ASSERT_EQ(requests.size(), 11u);
    std::vector<int32_t> indices;
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].opcode, QEL_OP_REGISTER_PARAM);
        EXPECT_EQ(requests[i].a, i + 1 < requests.size() ? 1 : 0);
        indices.push_back(requests[i].Descriptor().index);
    }
    EXPECT_EQ(indices, (std::vector<int32_t>{10, 9, 8, 7, 6, 5, 3, 11, 1, 2, 0}));
}

TEST_F(RawTableTest, PinSettingAndSampleRateBySelector)
{
    auto audioSetting = [&] {
        PinInfo info{};
        t->getPinInfo(effect, 0, 1, &info);
        return info.settingA;
    };
    struct Case {
        int32_t value, selector;
        bool notifies;
        int32_t settingAfter;
    };
    const Case cases[] = {{7, 1, false, 7}, {9, 1, true, 9}, {9, 1, false, 9}, {4, 0, false, 9}, {4, 2, false, 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE("SetPinSetting(" + std::to_string(c.value) + ", " + std::to_string(c.selector) + ")");
        const size_t first = host.Requests().size();
        t->setPinSetting(effect, c.value, c.selector);
        const std::vector<Request> expected =
            c.notifies ? std::vector<Request>{{QEL_OP_PARAM_CHANGED, 0, 0}} : std::vector<Request>{};
        EXPECT_EQ(Since(first), expected);
        EXPECT_EQ(audioSetting(), c.settingAfter);
    }
    const size_t first = host.Requests().size();
    t->setSampleRate(effect, 22050, 1);
    t->setSampleRate(effect, 96000, 0);
    EXPECT_TRUE(Since(first).empty());
}

TEST_F(RawTableTest, SpareEntriesGiveTheirDefaultsWhateverTheArguments)
{
    const size_t first = host.Requests().size();
    for (const int32_t w : {0, 1, -1, 0x7FFFFFFF, 12345}) {
        SCOPED_TRACE(w);
        EXPECT_EQ(t->spareQueryA(effect, w), 0);
        EXPECT_EQ(t->spareAcceptA(effect, w, w, w, w, w, w, w), 1);
        EXPECT_EQ(t->spareAcceptB(effect, w, -w), 1);
        t->spareHookA(effect);
        t->spareHookB(effect);
        t->spareNoticeA(effect, w, w, w);
        EXPECT_EQ(t->spareQueryB(effect, w, w, -w), 0);
        EXPECT_EQ(t->spareQueryC(effect, w, w, w, w, w, w, w, w, w, w, -w), 0);
    }
    EXPECT_TRUE(Since(first).empty());
}

TEST_F(RawTableTest, EditorWindowBelongsToTheHostWindow)
{
    void *window = t->getEditorWindow(effect);
    EXPECT_EQ(t->getEditorWindow(effect), window);
#ifdef _WIN32
    EXPECT_TRUE(HostWindow::IsHiddenPanelOf(window, parent.Handle()));
    EXPECT_EQ(lib.unLoadEffect(effect), 1);
    effect = nullptr;
    EXPECT_FALSE(HostWindow::Exists(window)) << "the panel goes with its effect";
#endif
}

TEST_F(RawTableTest, EntryZeroDestroysAStartedObjectSilently)
{
    t->start(effect);
    const size_t first = host.Requests().size();
    EXPECT_EQ(t->destroy(effect, 1), static_cast<void *>(effect));
    effect = nullptr;
    EXPECT_TRUE(Since(first).empty());
}

// Null pointers from the host are ignored: nothing is written, nothing is
// told, the answer is the neutral one.
TEST_F(RawTableTest, NullBuffersFromTheHost)
{
    const size_t first = host.Requests().size();
    t->getName(effect, nullptr);
    EXPECT_EQ(t->getPinName(effect, 0, 0, nullptr), 1);
    t->getPinInfo(effect, 0, 1, nullptr);
    for (int32_t index = 0; index < QEL_PARAM_COUNT; ++index) {
        SCOPED_TRACE(index);
        t->setParameter(effect, index, nullptr, 0);
        EXPECT_EQ(t->getParameter(effect, index, nullptr), 0);
    }
    EXPECT_EQ(t->stepParameter(effect, 2, 1, QEL_PARAM_MIX, nullptr), 0);
    EXPECT_TRUE(Since(first).empty());

    t->start(effect);
    PinFormat none{};
    PinFormat *noPins[2] = {nullptr, nullptr};
    PinFormat *emptyPins[2] = {&none, nullptr};
    EXPECT_EQ(t->process(effect, nullptr, nullptr, 0), 1);
    EXPECT_EQ(t->process(effect, noPins, noPins, 0), 1);
    EXPECT_EQ(t->process(effect, emptyPins, emptyPins, 0), 1); // no data, no count, no control pin
    t->stop(effect);
}

// ---- hosts that answer little or nothing ------------------------------------

// Every operation of an instance whose host gave no callback at all.
TEST_F(LibraryTest, NoHostCallbackAtAll)
{
    HostWindow parent;
    QelEffectHandle *effect = lib.loadEffect(nullptr, kHostContext, parent.Handle());
    ASSERT_NE(effect, nullptr);
    const QelEffectTable *t = TableOf(effect);
    char name[32] = {};
    t->getName(effect, name);
    EXPECT_STREQ(name, QEL_DISPLAY_NAME);
    EXPECT_EQ(t->getPinName(effect, 1, 0, name), 1);
    PinInfo info{};
    EXPECT_EQ(t->getPinInfo(effect, 0, 1, &info), 1);
    EXPECT_EQ(info.settingA, 0); // no host, no pin setting
    EXPECT_EQ(t->notifyOpen(effect), 0);
    EXPECT_EQ(t->notifyClose(effect), 0);
    EXPECT_EQ(t->requestOpen(effect, 5, 6), 0);
    EXPECT_EQ(t->requestClose(effect, 5, 6), 0);
    double pitch = 0.5;
    t->setParameter(effect, QEL_PARAM_PITCH, &pitch, 0);
    pitch = 0.0;
    EXPECT_EQ(t->getParameter(effect, QEL_PARAM_PITCH, &pitch), 1);
    EXPECT_EQ(pitch, 0.5);
    uint8_t format[sizeof(PinFormat)];
    EXPECT_EQ(t->getParameter(effect, QEL_PARAM_PIN_TYPE, format), 1);
    t->registerParameters(effect);
    t->setPinSetting(effect, 3, 1);
    t->setSampleRate(effect, 44100, 1);
    double x = 1.0;
    EXPECT_EQ(t->stepParameter(effect, 2, 1, QEL_PARAM_MIX, &x), 1);
    t->getEditorWindow(effect);

    t->start(effect); // no pin format from the host: an empty block
    PinFormat in{}, out{};
    in.flags = out.flags = QEL_FMT_F64;
    PinFormat *inputs[2] = {&in, nullptr};
    PinFormat *outputs[1] = {&out};
    EXPECT_EQ(t->process(effect, inputs, outputs, 0), 1);
    t->stop(effect);
    EXPECT_EQ(lib.unLoadEffect(effect), 1);
}

// A host that reports a negative block length: taken as an empty block.
TEST_F(LibraryTest, NegativeBlockLengthIsAnEmptyBlock)
{
    TestHost host;
    host.blockLength = -5;
    QelEffectHandle *effect = lib.loadEffect(TestHost::Callback, host.Context(), nullptr);
    ASSERT_NE(effect, nullptr);
    const QelEffectTable *t = TableOf(effect);
    t->start(effect);
    double sample = 0.75, written = 0.125;
    PinFormat in{}, out{};
    in.data = &sample;
    in.flags = QEL_FMT_F64;
    out.data = &written;
    out.flags = QEL_FMT_F64;
    PinFormat *inputs[2] = {&in, nullptr};
    PinFormat *outputs[1] = {&out};
    EXPECT_EQ(t->process(effect, inputs, outputs, 0), 1);
    EXPECT_EQ(written, 0.125) << "a block of 0 samples writes nothing";
    t->stop(effect);
    EXPECT_EQ(t->destroy(effect, 1), static_cast<void *>(effect));
}

} // namespace
