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
#include "win32_host.h"

namespace {

ToolkitWindow NoDialog(ToolkitWindow, void *) { return nullptr; }

struct Effect {
    PlugIn *fx;
    explicit Effect(HWND owner) : fx(new (::operator new(sizeof(PlugIn))) PlugIn(TestHost::Callback, 0, owner)) {}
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
        Effect withPanel(owner.Handle());
        EXPECT_TRUE(IsWindow(static_cast<HWND>(withPanel.fx->GetEditorWindow())));
    }

    const PanelDialogFactory platform = ReplacePanelDialogFactory(NoDialog);
    {
        Effect fx(owner.Handle());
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
        std::vector<double> in(4096), out(4096, NAN);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 16384.0 * std::sin(0.05 * static_cast<double>(i));
        PinFormat input{}, control{}, output{};
        input.data = in.data();
        output.data = out.data();
        input.flags = output.flags = QEL_FMT_F64;
        input.count = output.count = static_cast<int32_t>(in.size());
        PinFormat *inputs[] = {&input, &control};
        PinFormat *outputs[] = {&output};
        EXPECT_EQ(fx.fx->Process(inputs, outputs, 0), 1);
        double energy = 0.0;
        for (double v : out)
            energy += std::isfinite(v) ? v * v : NAN;
        EXPECT_GT(energy, 0.0) << "finite, and not silent";
        fx.fx->Stop();
    }
    ReplacePanelDialogFactory(platform);
    moduleHandle = libraryHandle;
}

} // namespace
