// Which renderer the window gets: SDL's software renderer where no GPU can
// be had, the accelerated one where a GPU backs it.
#include <gtest/gtest.h>

#include "screen/sdl_driver_choice.h"

namespace drusk {
namespace {

TEST(RendererChoice, PlanFollowsTheUsersSettingThenTheDevices) {
    struct Case {
        RendererFacts facts;
        RendererPlan plan;
    };
    const Case cases[] = {
        {{true, false}, RendererPlan::AsNamed},
        {{true, true}, RendererPlan::AsNamed},
        {{false, false}, RendererPlan::Software},
        {{false, true}, RendererPlan::ProbeGpu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(planRenderer(c.facts), c.plan)
            << "named " << c.facts.rendererNamed << ", gpu " << c.facts.gpuDevicePresent;
    }
}

TEST(RendererChoice, SoftwareRasterisersAreToldFromGpusByTheirRendererString) {
    struct Case {
        const char* renderer;
        bool software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"Gallium 0.4 on SWR", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        // LLVM compiles shaders for this GPU; it is not the rasteriser.
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"virgl (Intel(R) UHD Graphics 630)", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSoftwareGlRenderer(c.renderer), c.software)
            << (c.renderer ? c.renderer : "null");
}

}  // namespace
}  // namespace drusk
