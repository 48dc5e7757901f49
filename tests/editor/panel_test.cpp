// The editor panel's logic on the headless toolkit: what a new panel shows,
// what the host hears when the user moves the slider or clicks the box, how
// the setters keep the panel in step, and an effect that has no panel.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

#include "editor/editor_panel.h"
#include "editor/headless_toolkit.h"
#include "editor/panel_resource.h"
#include "effect/plugin.h"
#include "support/test_host.h"
#include "tone_block.h"

namespace {

int ownerWindow; // the host's window: the effect only passes its address on
void *const kOwner = &ownerWindow;

intptr_t AsParam(ToolkitWindow w) { return reinterpret_cast<intptr_t>(w); }

// An effect made as LoadEffect makes one, with its panel's windows at hand.
struct PanelFixture {
    TestHost host;
    PlugIn *fx;
    ToolkitWindow dialog;
    ToolkitWindow slider;
    ToolkitWindow box;

    PanelFixture()
    {
        fx = new (::operator new(sizeof(PlugIn))) PlugIn(TestHost::Callback, host.Context(), kOwner);
        dialog = fx->GetEditorWindow();
        slider = FindControl(dialog, PANEL_SLIDER);
        box = FindControl(dialog, PANEL_BYPASS);
    }
    ~PanelFixture() { fx->Destroy(1); }
    PanelFixture(const PanelFixture &) = delete;
    PanelFixture &operator=(const PanelFixture &) = delete;

    // A parameter write from the host, reported to nobody; clears the record.
    template <class T> void HostSets(int32_t index, T value)
    {
        fx->SetParameter(index, &value, 1);
        host.Clear();
    }
    std::string Command(uintptr_t first, ToolkitWindow control)
    {
        host.Clear();
        headless::Deliver(dialog, PanelMessage::Command, first, AsParam(control));
        return host.Sequence();
    }
    HostRequest LastRequest() { return host.Requests().back(); }
};

TEST(PanelCreation, NewEffectShowsFullRangeAtZeroWithAnEmptyBox)
{
    const int32_t windowsBefore = headless::WindowCount();
    {
        PanelFixture p;
        EXPECT_EQ(p.host.Sequence(), "11/0, 11/1") << "making the panel tells the host nothing";
        ASSERT_NE(p.dialog, nullptr);
        EXPECT_EQ(p.dialog, PanelWindow(p.fx->editor));
        EXPECT_FALSE(headless::IsVisible(p.dialog));
        EXPECT_EQ(headless::Owner(p.dialog), kOwner);

        const headless::SliderState s = headless::Slider(p.slider);
        EXPECT_EQ(s.minimum, -100);
        EXPECT_EQ(s.maximum, 100);
        EXPECT_EQ(s.position, 0);
        EXPECT_EQ(s.ticks, (std::vector<int32_t>{-100, 100}));
        EXPECT_EQ(GetCheckState(p.box), 0);
        EXPECT_EQ(headless::Text(p.box), "Bypass");

        struct Label {
            int32_t id;
            const char *text;
            bool visible;
        };
        for (const Label &l : {Label{PANEL_MIN_LABEL, "min", true}, Label{PANEL_ZERO_LABEL, "0", false},
                               Label{PANEL_MAX_LABEL, "max", true}}) {
            ToolkitWindow label = FindControl(p.dialog, l.id);
            EXPECT_EQ(headless::Text(label), l.text);
            EXPECT_EQ(headless::IsVisible(label), l.visible) << l.text;
        }
        EXPECT_EQ(headless::WindowCount(), windowsBefore + 6);
    }
    EXPECT_EQ(headless::WindowCount(), windowsBefore) << "destroying the effect leaves no window";
}

TEST(PanelCreation, TwoEffectsHaveTwoIndependentPanels)
{
    PanelFixture a, b; // b's host records for both
    ASSERT_NE(a.dialog, b.dialog);
    b.host.Clear();
    headless::MoveSlider(a.slider, 20);
    EXPECT_EQ(a.fx->pitch, 0.2);
    EXPECT_EQ(b.fx->pitch, 0.0);
    EXPECT_EQ(headless::Slider(b.slider).position, 0);
    for (const HostRequest &r : b.host.Requests())
        EXPECT_EQ(r.effect, static_cast<QelEffect *>(a.fx)) << "opcode " << r.opcode;
}

struct ScrollCase {
    const char *name;
    double pitchBefore;
    int32_t jointGain;
    int32_t position;
    const char *sequence;
    double pitchAfter;
};

class SliderScroll : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(SliderScroll, SetsThePitchThroughTheSetterThenReportsIt)
{
    const ScrollCase &c = GetParam();
    PanelFixture p;
    p.HostSets(QEL_PARAM_JOINT_GAIN, c.jointGain);
    p.HostSets(QEL_PARAM_PITCH, c.pitchBefore);

    headless::MoveSlider(p.slider, c.position);

    EXPECT_EQ(p.host.Sequence(), c.sequence);
    EXPECT_EQ(p.fx->pitch, c.pitchAfter);
    const HostRequest report = p.LastRequest();
    EXPECT_EQ(report.realValue, c.pitchAfter) << "the report carries the pitch after the change";
    EXPECT_EQ(headless::Slider(p.slider).position, PitchToPosition(c.pitchAfter));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SliderScroll,
    ::testing::Values(ScrollCase{"MoveTo37", 0.0, 0, 37, "131, 29/7, 29/6, 132, 134/7", 0.37},
                      ScrollCase{"JointGainFollows", 0.0, 1, 37, "131, 29/9, 29/8, 29/7, 29/6, 132, 134/7", 0.37},
                      ScrollCase{"AtTheCurrentPitchOnlyReports", 0.37, 0, 37, "134/7", 0.37},
                      ScrollCase{"HostPitchBetweenPositions", 0.374, 0, 37, "131, 29/7, 29/6, 132, 134/7", 0.37},
                      ScrollCase{"ToTheLowEnd", 0.5, 0, -100, "131, 29/7, 29/6, 132, 134/7", -1.0}),
    [](const ::testing::TestParamInfo<ScrollCase> &param) { return std::string(param.param.name); });

TEST(SliderScroll, ANotificationFromAnythingButTheSliderIsIgnored)
{
    PanelFixture p;
    for (ToolkitWindow other : {p.box, FindControl(p.dialog, PANEL_MIN_LABEL), ToolkitWindow{}}) {
        p.host.Clear();
        EXPECT_EQ(headless::Deliver(p.dialog, PanelMessage::Scroll, 0, AsParam(other)), 0);
        EXPECT_EQ(p.host.Sequence(), "");
    }
    EXPECT_EQ(p.fx->pitch, 0.0);
}

TEST(PitchRange, MovesTheSliderRangeAndReplacesTheTicks)
{
    PanelFixture p;
    double range[] = {-0.5, 0.25, 0.0};
    p.fx->SetParameter(QEL_PARAM_PITCH_RANGE, range, 1);
    const headless::SliderState s = headless::Slider(p.slider);
    EXPECT_EQ(s.minimum, -50);
    EXPECT_EQ(s.maximum, 25);
    EXPECT_EQ(s.ticks, (std::vector<int32_t>{25, -50}));
    EXPECT_EQ(headless::Text(FindControl(p.dialog, PANEL_MIN_LABEL)), "min") << "the labels keep their text";
    EXPECT_EQ(headless::Text(FindControl(p.dialog, PANEL_MAX_LABEL)), "max");

    // The user cannot go past the range's end.
    p.host.Clear();
    headless::MoveSlider(p.slider, 90);
    EXPECT_EQ(p.fx->pitch, 0.25);
    EXPECT_EQ(p.host.Sequence(), "131, 29/7, 29/6, 132, 134/7");
}

TEST(PitchRange, APitchClampedByTheNewBoundsMovesTheSlider)
{
    PanelFixture p;
    double range[] = {-2.0, 0.5, 0.8};
    p.fx->SetParameter(QEL_PARAM_PITCH_RANGE, range, 1);
    const headless::SliderState s = headless::Slider(p.slider);
    EXPECT_EQ(s.minimum, -100);
    EXPECT_EQ(s.maximum, 50);
    EXPECT_EQ(s.position, 50);
    EXPECT_EQ(s.ticks, (std::vector<int32_t>{50, -100}));
}

TEST(PitchRange, WideningAfterNarrowingBringsTheSliderToThePitch)
{
    PanelFixture p;
    double narrow[] = {-0.5, 0.25, 0.0};
    p.fx->SetParameter(QEL_PARAM_PITCH_RANGE, narrow, 1);
    // The pitch moves to 0.5 while the slider still ends at 25; once the
    // range is wide again the slider must show 50, not stay at 25.
    double wide[] = {-2.0, 0.5, 0.8};
    p.fx->SetParameter(QEL_PARAM_PITCH_RANGE, wide, 1);
    ASSERT_EQ(p.fx->pitch, 0.5);
    EXPECT_EQ(headless::Slider(p.slider).position, 50);
}

TEST(PitchToPosition, RoundsHalfUpToWholeHundredths)
{
    struct Case {
        double pitch;
        int32_t position;
    };
    for (const Case &c : {Case{0.004, 0}, Case{0.006, 1}, Case{-0.006, -1}, Case{-0.004, 0}, Case{0.37, 37},
                          Case{0.374, 37}, Case{1.0, 100}, Case{-1.0, -100}}) {
        EXPECT_EQ(PitchToPosition(c.pitch), c.position) << c.pitch;
        PanelFixture p;
        p.HostSets(QEL_PARAM_PITCH, c.pitch);
        EXPECT_EQ(headless::Slider(p.slider).position, c.position) << "host wrote " << c.pitch;
    }
}

TEST(BypassBox, AClickThatTogglesGoesThroughTheBypassSteps)
{
    PanelFixture p;
    for (int32_t expected : {1, 0}) {
        p.host.Clear();
        headless::ClickBox(p.box);
        EXPECT_EQ(p.host.Sequence(), "131, 29/2, 132, 134/2");
        EXPECT_EQ(p.LastRequest().intValue, expected);
        EXPECT_EQ(p.fx->bypass, expected);
        EXPECT_EQ(GetCheckState(p.box), expected);
    }
}

TEST(BypassBox, AClickThatFindsTheBoxInStepOnlyReports)
{
    PanelFixture p;
    p.HostSets(QEL_PARAM_BYPASS, int32_t{1});
    EXPECT_EQ(GetCheckState(p.box), 1) << "the host's write shows in the box";
    EXPECT_EQ(p.Command(PANEL_BYPASS, p.box), "134/2");
    EXPECT_EQ(p.LastRequest().intValue, 1);
    EXPECT_EQ(p.fx->bypass, 1);
}

TEST(BypassBox, HostWritesOfAnyNonzeroValueMarkTheBox)
{
    PanelFixture p;
    p.HostSets(QEL_PARAM_BYPASS, int32_t{5});
    EXPECT_EQ(GetCheckState(p.box), 1);
    p.HostSets(QEL_PARAM_BYPASS, int32_t{0});
    EXPECT_EQ(GetCheckState(p.box), 0);
}

TEST(PanelCommands, OtherCommandsChangeAndReportNothing)
{
    PanelFixture p;
    constexpr uintptr_t kNonzeroCode = 1u << 16; // e.g. a double click
    struct Case {
        const char *what;
        uintptr_t first;
        ToolkitWindow control;
    };
    for (const Case &c : {Case{"nonzero notification code", kNonzeroCode | PANEL_BYPASS, p.box},
                          Case{"from a label", PANEL_MIN_LABEL, FindControl(p.dialog, PANEL_MIN_LABEL)},
                          Case{"from the slider", PANEL_SLIDER, p.slider}, Case{"from no control", 0, nullptr}}) {
        EXPECT_EQ(p.Command(c.first, c.control), "") << c.what;
        EXPECT_EQ(p.fx->bypass, 0) << c.what;
    }
}

TEST(PanelCommands, TheCloseBoxLeavesThePanelOpen)
{
    PanelFixture p;
    p.host.Clear();
    headless::RequestClose(p.dialog);
    EXPECT_EQ(p.host.Sequence(), "");
    EXPECT_TRUE(headless::Exists(p.dialog));
    EXPECT_EQ(p.fx->GetEditorWindow(), p.dialog);
}

TEST(PanelCommands, MessagesBeforeARecordIsAttachedAreNotHandled)
{
    // A panel window with nothing attached: handling would need the effect.
    ToolkitWindow bare = CreatePanelDialog(kOwner, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(AttachedValue(bare), nullptr);
    EXPECT_EQ(headless::Deliver(bare, PanelMessage::Scroll, 0, AsParam(FindControl(bare, PANEL_SLIDER))), 0);
    EXPECT_EQ(headless::Deliver(bare, PanelMessage::Command, PANEL_BYPASS, AsParam(FindControl(bare, PANEL_BYPASS))), 0);
    EXPECT_EQ(headless::Deliver(bare, PanelMessage::Other, 0, 0), 0);
    DestroyToolkitWindow(bare);
    EXPECT_FALSE(headless::Exists(bare));
}

// Dialog creation that fails, as it does where the host has not registered
// the trackbar's class.
ToolkitWindow NoDialog(ToolkitWindow, void *) { return nullptr; }

struct NoDialogs {
    PanelDialogFactory previous = ReplacePanelDialogFactory(NoDialog);
    ~NoDialogs() { ReplacePanelDialogFactory(previous); }
};

TEST(NoPanel, TheEffectWorksWithoutOne)
{
    const int32_t windowsBefore = headless::WindowCount();
    NoDialogs failing;
    PanelFixture p;
    EXPECT_EQ(p.fx->editor, nullptr);
    EXPECT_EQ(p.fx->GetEditorWindow(), nullptr);
    EXPECT_EQ(headless::WindowCount(), windowsBefore);

    // The setters behave as with a panel, minus the panel.
    p.host.Clear();
    double pitch = 0.5;
    p.fx->SetParameter(QEL_PARAM_PITCH, &pitch, 0);
    EXPECT_EQ(p.host.Sequence(), "131, 29/7, 29/6, 132, 134/7");
    int32_t bypass = 1;
    p.fx->SetParameter(QEL_PARAM_BYPASS, &bypass, 1);
    double range[] = {-0.5, 0.25, 0.0};
    p.fx->SetParameter(QEL_PARAM_PITCH_RANGE, range, 1);
    bypass = 0;
    p.fx->SetParameter(QEL_PARAM_BYPASS, &bypass, 1);

    // And it processes.
    p.host.blockLength = 4096;
    p.fx->Start();
    EXPECT_GT(ToneBlockEnergy(*p.fx), 0.0) << "finite, and not silent";
    p.fx->Stop();
}

} // namespace
