// The catalogues of refusals, and the refusals every operation shares.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "api/refusal.h"
#include "api_fixture.h"
#include "device/raster/draw_refusal.h"
#include "image/image.h"
#include "model/model.h"
#include "model/xfile/x_result.h"
#include "window/window_refusal.h"

namespace {

// The codes run from 0 up to the first the catalogue's text table does not know ("?").
template <class Code>
void ExpectOneTextPerCode(const char* catalogue) {
    // Texts already met in this catalogue; insert reports false in its second member when a text
    // comes twice, which is how a repeat is found.
    std::set<std::string> seen;
    int count = 0;
    for (int c = 0; c < 256; ++c) {
        // The call is unqualified on purpose: the namespace of the code's enum selects the
        // RefusalText to use, so one template serves catalogues from different layers.
        const std::string text = RefusalText(static_cast<Code>(c));
        // The first unknown code ends the run. For the window catalogue that is 11, one past
        // LockRefused, which leaves count at 11.
        if (text == "?") break;
        ++count;
        EXPECT_FALSE(text.empty()) << catalogue << " code " << c;
        EXPECT_TRUE(seen.insert(text).second)
            << catalogue << " code " << c << " repeats \"" << text << '"';
    }
    // A catalogue that answers "?" for code 0 would leave the loop with nothing compared, so an
    // empty run has to fail here.
    EXPECT_GT(count, 0) << catalogue;
}

TEST(RefusalCatalogues, EveryCodeHasATextOfItsOwn) {
    ExpectOneTextPerCode<api::Refusal>("api");
    ExpectOneTextPerCode<dev::DrawRefusal>("draw");
    ExpectOneTextPerCode<window::WindowRefusal>("window");
    ExpectOneTextPerCode<model::BuildRefusal>("model");
    ExpectOneTextPerCode<image::ImageError>("image");
    ExpectOneTextPerCode<xfile::XResult>("xfile");
}

// Before start-up (and after the end) every operation that needs the library says so, whatever
// else is wrong with its arguments, and changes nothing.
TEST_F(LibraryTest, OperationsBeforeStartUpSayTheLibraryIsNotStarted) {
    // Written while the library still runs, so the shader cases below name a file that exists and
    // only the missing start-up can refuse them. TearDown calls EndLibrary once more after this
    // test.
    const std::string vs = WriteTokens("v.vso", TinyVertexProgram());
    const std::string ramp = std::string(TOON_SOURCE_DIR) + "/data/GradTex.bmp";
    EndLibrary();
    const Rect all{0, 0, 640, 480};
    struct Case {
        const char* name;
        // The calls are stored and not run while the table is built; each runs later inside
        // RefusalAndLog, which collects its code and log text.
        std::function<int()> call;
    } cases[] = {
        {"load vertex shader", [&] { return LoadVertexShaderFile(vs.c_str()); }},
        {"load pixel shader", [&] { return LoadPixelShaderFile(vs.c_str()); }},
        {"load image", [&] { return LoadImageTexture(ramp.c_str(), 0); }},
        {"load model", [] { return LoadModelFile(TOON_SOURCE_DIR "/data/Character.x"); }},
        {"load model without a name", [] { return LoadModelFile(nullptr); }},
        {"user shaders", [] { return UseUserShaders(1); }},
        {"bind", [] { return BindShaderTexture(99, 5); }},
        {"bind vertex stage", [] { return BindVertexShaderTexture(0, -1); }},
        {"vertex shader", [] { return SetVertexShader(0); }},
        {"pixel shader", [] { return SetPixelShader(7); }},
        {"default light", [] { return SetDefaultLightEnabled(0); }},
        {"directional light",
         [] {
             // On a started library this zero direction is refused with NoLength, so getting
             // NotStarted shows that the start-up check comes before the argument checks.
             return CreateDirectionalLight({0, 0, 0});
         }},
        {"point light",
         [] {
             return CreatePointLight({0, 0, 0}, 1, 1, 0, 0);
         }},
        {"spot light",
         [] {
             return CreateSpotLight({0, 0, 0}, {0, -1, 0}, 1, 1, 1, 1, 0, 0);
         }},
        {"camera",
         [] {
             return SetCameraPositionTarget({0, 0, 0}, {0, 0, 1});
         }},
        {"shader capability", [] { return GetShaderCapability(); }},
        {"draw target", [] { return SelectDrawTarget(kDrawTargetBack); }},
        {"clear", [&] { return ClearDrawTarget(&all); }},
        {"present", [] { return PresentFrame(); }},
        {"text", [] { return DrawText(0, 0, "A", 0xFFFFFF, 0); }},
        {"text without text", [] { return DrawText(0, 0, nullptr, 0xFFFFFF, 0); }},
        {"key", [] { return TestKey(1); }},
        {"key out of range", [] { return TestKey(999); }},
    };
    for (const Case& c : cases) {
        const Refused r = RefusalAndLog([&] { EXPECT_EQ(c.call(), -1) << c.name; });
        // Holds for good and bad arguments alike: a null model name, stage 99 and key 999 must all
        // give NotStarted, not a code about the argument.
        EXPECT_EQ(r.code, api::Refusal::NotStarted) << c.name << ": " << r.log;
        EXPECT_EQ(r.Lines(), 1) << c.name << ": " << r.log;
    }
    // None of the load and create calls above may have left a live handle behind.
    EXPECT_EQ(api::Lib().handles.LiveCount(), 0);
    // The wait for a key answers as for a closed window, and says why.
    EXPECT_EQ(RefusalOf([] { EXPECT_EQ(WaitForKey(), 0); }), api::Refusal::NotStarted);
}

}  // namespace
