// Where dialog creation fails (a host that never registered the trackbar's
// class; Wine cannot show that, it loads the class on demand), the effect has
// no panel and works on. The static core's creation seam makes it fail; the
// dialog template is compiled into this test so the unreplaced path can be
// seen to work first.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

#include "editor/panel_toolkit.h"
#include "effect/plugin.h"
#include "host/module_handle.h"
#include "support/test_host.h"
#include "tone_block.h"
#include "win32_host.h"

namespace {

ToolkitWindow NoDialog(ToolkitWindow, void *) { return nullptr; }

struct Effect {
    PlugIn *fx;
    Effect(const TestHost &host, HWND owner)
        : fx(new (::operator new(sizeof(PlugIn))) PlugIn(TestHost::Callback, host.Context(), owner))
    {
    }
    ~Effect() { fx->Destroy(1); }
    Effect(const Effect &) = delete;
    Effect &operator=(const Effect &) = delete;
};

TEST(NoPanel, FailedDialogCreationLeavesAWorkingEffect)
{
    ASSERT_TRUE(RegisterBarClasses());
    void *const libraryHandle = moduleHandle;
    moduleHandle = GetModuleHandleA(nullptr); // this program carries template 101
    OwnerWindow owner;
    TestHost host;
    {
        Effect withPanel(host, owner.Handle());
        EXPECT_TRUE(IsWindow(static_cast<HWND>(withPanel.fx->GetEditorWindow())));
    }

    const PanelDialogFactory platform = ReplacePanelDialogFactory(NoDialog);
    {
        Effect fx(host, owner.Handle());
        EXPECT_EQ(fx.fx->editor, nullptr);
        EXPECT_EQ(fx.fx->GetEditorWindow(), nullptr);

        host.Clear();
        double pitch = 0.5;
        fx.fx->SetParameter(QEL_PARAM_PITCH, &pitch, 0);
        EXPECT_EQ(host.Sequence(), "131, 29/7, 29/6, 132, 134/7");
        double range[] = {-0.5, 0.25, 0.0};
        fx.fx->SetParameter(QEL_PARAM_PITCH_RANGE, range, 1);

        host.blockLength = 4096;
        fx.fx->Start();
        EXPECT_GT(ToneBlockEnergy(*fx.fx), 0.0) << "finite, and not silent";
        fx.fx->Stop();
    }
    ReplacePanelDialogFactory(platform);
    moduleHandle = libraryHandle;
}

} // namespace
