// The plug-in's 26 entries called as a 32-bit Windows host calls them, with
// the stack pointer compared before and after each call. A call through a
// typed function pointer from compiled code would not notice an entry that
// pops the wrong number of words (the caller restores its frame anyway).
#include <gtest/gtest.h>

#include <string>

#include "entry_sweep.h"
#include "plugin_library.h"
#include "support/test_host.h"

namespace {

TEST(StackWords, HeaderAgreesWithTheInterface)
{
    const int expected[QEL_OPERATION_COUNT] = {1, 1, 0, 3, 0, 3, 0, 0, 2, 2, 3, 2, 3,
                                               0, 1, 7, 2, 0, 0, 2, 2, 3, 3, 11, 4, 0};
    for (int slot = 0; slot < QEL_OPERATION_COUNT; ++slot)
        EXPECT_EQ(kArgumentWords[slot], expected[slot]) << "slot " << slot;
}

TEST(StackWords, EveryEntryOfTheLibraryPopsExactlyItsWords)
{
    static PluginLibrary library;
    ASSERT_TRUE(library.IsLoaded()) << library.Path() << ": " << library.Error();
    TestHost host;
    host.blockLength = 64;
    QelEffectHandle *effect = library.loadEffect(TestHost::Callback, host.Context(), nullptr);
    ASSERT_NE(effect, nullptr);

    const std::vector<EntryOutcome> outcomes = SweepEntries(effect, 1);
    ASSERT_EQ(outcomes.size(), static_cast<size_t>(QEL_OPERATION_COUNT));
    bool seen[QEL_OPERATION_COUNT] = {};
    for (const EntryOutcome &o : outcomes) {
        SCOPED_TRACE("slot " + std::to_string(o.slot));
        seen[o.slot] = true;
        EXPECT_EQ(o.wordsPushed, kArgumentWords[o.slot]);
        EXPECT_EQ(o.stackError, 0) << "pushed " << o.wordsPushed << " words, the entry popped "
                                   << o.wordsPushed + o.stackError / 4;
    }
    for (int slot = 0; slot < QEL_OPERATION_COUNT; ++slot)
        EXPECT_TRUE(seen[slot]) << "slot " << slot;
    for (const EntryOutcome &o : outcomes) {
        if (o.slot == 3) {
            EXPECT_EQ(o.result, 1u) << "Process answers 1";
        }
    }
    EXPECT_EQ(outcomes.back().result, reinterpret_cast<uintptr_t>(effect)) << "entry 0 answers the object";
}

} // namespace
