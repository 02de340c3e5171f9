// Shader and texture operations: loads, the current shaders, stage bindings and deletes.
#include <functional>
#include <string>

#include "api_fixture.h"
#include "image/image.h"

namespace {

using api::Lib;
using R = api::Refusal;

// The grey ramp that these tests load whenever they need a valid image.
const std::string kRamp = std::string(TOON_SOURCE_DIR) + "/data/GradTex.bmp";

// Every refused load leaves no handle behind and says why in one log line.
TEST_F(LibraryTest, RefusedLoadsLeaveNothingBehind) {
    std::vector<std::uint32_t> noEnd = TinyVertexProgram();
    // Drops 0x0000FFFF, the end token, so the program stops right after its last instruction.
    noEnd.pop_back();
    std::vector<std::uint32_t> lyingLength = TinyVertexProgram();
    // Index 4 is the m4x4 instruction, whose real length is 3. Only four tokens follow it in the
    // nine-token program, so a reader that believed 15 would run far past the end of the data.
    lyingLength[4] = 0x0F000014;  // m4x4 claiming 15 operand tokens
    const std::vector<std::uint32_t> vs = TinyVertexProgram(), ps = TinyPixelProgram();
    // Six bytes: the whole version token of vs_2_0 in little-endian order, then half a token. The
    // remainder of 6 / 4 is 2, so the size check is what must refuse it.
    const std::uint8_t halfToken[] = {0x00, 0x02, 0xFE, 0xFF, 0xFF, 0xFF};
    const std::string oddSize = Write("odd.vso", halfToken, sizeof halfToken);
    // The file exists with zero bytes, which separates EmptyProgram from the FileUnreadable of a
    // missing file.
    const std::string empty = Write("empty.vso", "", 0);
    // Shader tokens under an image name: the file can be read, so the refusal has to come from the
    // image decoder.
    const std::string notAnImage = WriteTokens("not_an_image.bmp", vs);

    struct Case {
        const char* what;
        std::function<Handle()> load;
        // A FailCode and not an api::Refusal, because the undecodable image reports a code from
        // the image catalogue.
        core::FailCode cause;
    };
    const Case cases[] = {
        {"missing vertex shader", [&] { return LoadVertexShaderFile(Missing("a.vso").c_str()); },
         R::FileUnreadable},
        {"missing pixel shader", [&] { return LoadPixelShaderFile(Missing("a.pso").c_str()); },
         R::FileUnreadable},
        {"missing image", [&] { return LoadImageTexture(Missing("a.bmp").c_str(), 0); },
         R::FileUnreadable},
        {"null name", [&] { return LoadVertexShaderFile(nullptr); }, R::NoFileName},
        {"null image name", [&] { return LoadImageTexture(nullptr, 0); }, R::NoFileName},
        {"empty file", [&] { return LoadVertexShaderFile(empty.c_str()); }, R::EmptyProgram},
        {"size not a whole token", [&] { return LoadVertexShaderFile(oddSize.c_str()); },
         R::NotWholeTokens},
        {"no end token", [&] { return LoadVertexShaderFile(WriteTokens("e.vso", noEnd).c_str()); },
         R::ProgramRefused},
        {"lying length",
         [&] { return LoadVertexShaderFile(WriteTokens("l.vso", lyingLength).c_str()); },
         R::ProgramRefused},
        {"pixel program as vertex",
         [&] { return LoadVertexShaderFile(WriteTokens("p.pso", ps).c_str()); }, R::ProgramRefused},
        {"vertex program as pixel",
         [&] { return LoadPixelShaderFile(WriteTokens("v.vso", vs).c_str()); }, R::ProgramRefused},
        {"undecodable image", [&] { return LoadImageTexture(notAnImage.c_str(), 0); },
         image::ImageError::UnknownFormat},
    };
    for (const Case& c : cases) {
        // Counted afresh for each case, so a leaked handle is charged to the load that caused it.
        const int live = Lib().handles.LiveCount();
        // Starts at 0, a value no refused load returns, so the -1 checked below must come from the
        // load itself.
        Handle h = 0;
        const Refused r = RefusalAndLog([&] { h = c.load(); });
        EXPECT_EQ(r.code, c.cause) << c.what;
        EXPECT_EQ(r.Lines(), 1) << c.what << ": " << r.log;
        EXPECT_EQ(h, -1) << c.what;
        EXPECT_EQ(Lib().handles.LiveCount(), live) << c.what;
    }
}

// Without programmable shaders (TOON_NO_SHADERS) there is nothing to run a program on.
TEST_F(LibraryTest, NoShaderLoadsWithoutProgrammableShaders) {
    const std::string vs = WriteTokens("v.vso", TinyVertexProgram());
    EndLibrary();
    // Set between the end and the new start, because start-up is what takes the switch in. It is
    // unset straight after, and the capability still reads 0.
    setenv("TOON_NO_SHADERS", "1", 1);
    ASSERT_EQ(InitLibrary(), 0);
    unsetenv("TOON_NO_SHADERS");
    ASSERT_EQ(GetShaderCapability(), 0);
    EXPECT_EQ(RefusalOf([&] { EXPECT_EQ(LoadVertexShaderFile(vs.c_str()), -1); }),
              R::NoProgrammableShaders);
    EXPECT_EQ(Lib().handles.LiveCount(), 0);
}

TEST_F(LibraryTest, LoadsGiveHandlesOfTheirKind) {
    const Handle vs = LoadVertexShaderFile(WriteTokens("v.vso", TinyVertexProgram()).c_str());
    const Handle ps = LoadPixelShaderFile(WriteTokens("p.pso", TinyPixelProgram()).c_str());
    const Handle image = LoadImageTexture(kRamp.c_str(), 0);
    const Handle image7 = LoadImageTexture(kRamp.c_str(), 7);  // the flags change nothing
    for (Handle h : {vs, ps, image, image7}) EXPECT_GT(h, 0);
    EXPECT_EQ(Lib().handles.KindOf(vs), core::HandleKind::Shader);
    EXPECT_EQ(Lib().handles.KindOf(image), core::HandleKind::Image);
    const auto* a = Lib().handles.Get<api::ImageResource>(image, core::HandleKind::Image);
    const auto* b = Lib().handles.Get<api::ImageResource>(image7, core::HandleKind::Image);
    // Stops the test before a null resource is dereferenced on the next line.
    ASSERT_TRUE(a && b);
    // Compares the texel contents of the top level, since the two loads have separate handles.
    EXPECT_EQ(a->texture->levels[0].texels, b->texture->levels[0].texels);
}

// Our ramp decodes to flat bands from black to white, one row, as the toon program expects.
TEST_F(LibraryTest, RampImageHoldsFlatBands) {
    const Handle image = LoadImageTexture(kRamp.c_str(), 0);
    const auto* res = Lib().handles.Get<api::ImageResource>(image, core::HandleKind::Image);
    ASSERT_TRUE(res);
    const dev::MipLevel& level = res->texture->levels[0];
    ASSERT_EQ(level.height, 1);
    ASSERT_EQ(level.width, 256);
    // Texels are 32-bit with alpha in the top byte: opaque black first, opaque white last.
    EXPECT_EQ(level.texels.front(), 0xFF000000u);
    EXPECT_EQ(level.texels.back(), 0xFFFFFFFFu);
    // Starts at 1 because the first texel opens a band; each change of value then adds one, so
    // four bands mean three changes along the row.
    int bands = 1;
    for (int x = 1; x < level.width; ++x) {
        const std::uint32_t t = level.texels[x], prev = level.texels[x - 1];
        // Looks at the lowest colour byte only: it may stay level or rise from left to right,
        // never fall.
        EXPECT_GE(t & 0xFF, prev & 0xFF) << "texel " << x;
        bands += t != prev;
    }
    EXPECT_EQ(bands, 4);
}

TEST_F(LibraryTest, CurrentShadersRefuseTheWrongKind) {
    const Handle vs = LoadVertexShaderFile(WriteTokens("v.vso", TinyVertexProgram()).c_str());
    const Handle ps = LoadPixelShaderFile(WriteTokens("p.pso", TinyPixelProgram()).c_str());
    const Handle image = LoadImageTexture(kRamp.c_str(), 0);
    // Both shaders are set first, so a refused call in the table has a current shader it could
    // wrongly replace or clear.
    ASSERT_EQ(SetVertexShader(vs), 0);
    ASSERT_EQ(SetPixelShader(ps), 0);
    struct Case {
        int (*set)(Handle);
        Handle h;
        int result;
        // Handles expected to be current after the row. State carries over from row to row, so the
        // order matters: selecting 0 clears the vertex shader and the next row puts it back before
        // the pixel rows run.
        Handle vsAfter, psAfter;
        // Left empty in the rows that succeed, where no refusal is expected.
        core::FailCode cause;
    };
    const Case cases[] = {
        {SetVertexShader, ps, -1, vs, ps,
         R::NotAVertexShader},  // a pixel shader is not a vertex shader
        {SetPixelShader, vs, -1, vs, ps, R::NotAPixelShader},
        {SetVertexShader, image, -1, vs, ps, R::NotAVertexShader},  // nor is an image
        {SetPixelShader, 0x7FFFFFFF, -1, vs, ps, R::NotAPixelShader},
        {SetVertexShader, 0, 0, 0, ps, {}},  // 0 or less selects none
        {SetVertexShader, vs, 0, vs, ps, {}},
        {SetPixelShader, -1, 0, vs, 0, {}},
        {SetPixelShader, -5, 0, vs, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RefusalOf([&] { EXPECT_EQ(c.set(c.h), c.result) << "handle " << c.h; }), c.cause)
            << "handle " << c.h;
        EXPECT_EQ(Lib().currentVertexShader, c.vsAfter) << "handle " << c.h;
        EXPECT_EQ(Lib().currentPixelShader, c.psAfter) << "handle " << c.h;
    }
}

// Pixel and vertex stages keep one contract each on their own array of stages.
TEST_F(LibraryTest, StageBindings) {
    // One set of stages as a bind function, a reader for the texture bound at a stage, and the
    // number of stages. The same cases can then run on both arrays.
    struct Kind {
        const char* name;
        int (*bind)(int, Handle);
        const dev::Texture* (*at)(int);
        int count;
    };
    const Kind kinds[] = {
        {"pixel", BindShaderTexture,
         [](int s) -> const dev::Texture* { return Lib().stageTextures[s].get(); },
         dev::kTextureStages},
        {"vertex", BindVertexShaderTexture,
         [](int s) -> const dev::Texture* { return Lib().vertexStageTextures[s].get(); },
         dev::kVertexTextureStages},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const Handle image = LoadImageTexture(kRamp.c_str(), 0);
        const Handle vs = LoadVertexShaderFile(WriteTokens("v.vso", TinyVertexProgram()).c_str());
        // The raw address is kept to recognise the texture later, including after its image handle
        // is deleted.
        const dev::Texture* ramp =
            Lib().handles.Get<api::ImageResource>(image, core::HandleKind::Image)->texture.get();
        // The highest valid stage; the table tries it as well as k.count, the first number past
        // the end.
        const int last = k.count - 1;
        // Stage 1 starts out bound, so the refused rows can show that they leave an existing
        // binding alone.
        ASSERT_EQ(k.bind(1, image), 0);
        struct Case {
            int stage;
            Handle h;
            int result;
            // What stage 1 holds after the row, whichever stage the row itself names. Rows on
            // other stages therefore also prove that they do not disturb it.
            const dev::Texture* stage1After;
            core::FailCode cause;
        };
        // The rows build on each other: stage 1 is emptied, emptied again to show that this is no
        // error, then bound again for the checks after the loop.
        const Case cases[] = {
            {-1, image, -1, ramp, R::NoSuchStage},  // no stage, whatever the handle
            {k.count, image, -1, ramp, R::NoSuchStage},
            {1000, -1, -1, ramp, R::NoSuchStage},
            {1, vs, -1, ramp, R::NotAnImage},
            {1, 12345, -1, ramp, R::NotAnImage},
            {0, image, 0, ramp, {}},
            {last, image, 0, ramp, {}},
            {1, -1, 0, nullptr, {}},  // -1 empties
            {1, -1, 0, nullptr, {}},
            {1, image, 0, ramp, {}},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(RefusalOf([&] {
                          EXPECT_EQ(k.bind(c.stage, c.h), c.result) << "stage " << c.stage;
                      }),
                      c.cause)
                << "stage " << c.stage;
            EXPECT_EQ(k.at(1), c.stage1After) << "stage " << c.stage;
        }
        EXPECT_EQ(k.at(last), ramp);
        // The binding outlives the image.
        EXPECT_EQ(DeleteImage(image, 0), 0);
        // The stage holds the texture itself and not the handle, so deleting the image leaves the
        // same texture bound, with its levels still readable.
        EXPECT_EQ(k.at(1), ramp);
        EXPECT_EQ(k.at(1)->levels[0].width, 256);
        // The deleted handle can no longer be bound or deleted again, even though its texture is
        // still in use by a stage.
        EXPECT_EQ(k.bind(2, image), -1);
        EXPECT_EQ(DeleteImage(image, 0), -1);
        EXPECT_EQ(k.bind(1, -1), 0);
        EXPECT_EQ(k.bind(last, -1), 0);
        // Stages 0, 1 and last are emptied again, because the checks after the loop expect pixel
        // stage 0 to hold nothing before they bind anything.
        EXPECT_EQ(k.bind(0, -1), 0);
    }
    // Neither kind reaches the other's stages.
    const Handle image = LoadImageTexture(kRamp.c_str(), 0);
    // Each bind is checked at the same stage number of the other array, 0 one way and 3 the other,
    // so a mix-up of the two arrays would show.
    ASSERT_EQ(BindVertexShaderTexture(0, image), 0);
    EXPECT_EQ(Lib().stageTextures[0], nullptr);
    ASSERT_EQ(BindShaderTexture(3, image), 0);
    EXPECT_EQ(Lib().vertexStageTextures[3], nullptr);
}

TEST_F(LibraryTest, DeletingACurrentShaderLeavesNoneCurrent) {
    const Handle vs = LoadVertexShaderFile(WriteTokens("v.vso", TinyVertexProgram()).c_str());
    const Handle ps = LoadPixelShaderFile(WriteTokens("p.pso", TinyPixelProgram()).c_str());
    SetVertexShader(vs);
    SetPixelShader(ps);
    EXPECT_EQ(DeleteHandle(vs), 0);
    EXPECT_EQ(Lib().currentVertexShader, 0);
    // Deleting the vertex shader clears only the vertex selection; the pixel shader stays current
    // until its own handle is deleted.
    EXPECT_EQ(Lib().currentPixelShader, ps);
    EXPECT_EQ(DeleteHandle(ps), 0);
    EXPECT_EQ(Lib().currentPixelShader, 0);
    EXPECT_EQ(RefusalOf([&] { EXPECT_EQ(DeleteHandle(vs), -1); }), R::NotAShaderOrModel);
    // -1 is what a failed load returns. Deleting it still gives -1 and a code of its own, but
    // writes no log line.
    const Refused quiet = RefusalAndLog([&] { EXPECT_EQ(DeleteHandle(-1), -1); });
    EXPECT_EQ(quiet.code, R::FailedHandle);
    EXPECT_EQ(quiet.log, "");
}

// A deleted handle is never valid again, for any operation, even once its slot is reused.
TEST_F(LibraryTest, DeletedHandlesStayDeadWhenSlotsAreReused) {
    const std::string vsFile = WriteTokens("v.vso", TinyVertexProgram());
    const Handle vs = LoadVertexShaderFile(vsFile.c_str());
    const Handle image = LoadImageTexture(kRamp.c_str(), 0);
    const Handle light = CreatePointLight({0, 0, 0}, 10, 1, 0, 0);
    // One handle of each of three kinds is deleted, leaving slots that the loads below can take in
    // a different order of kinds.
    ASSERT_EQ(DeleteHandle(vs), 0);
    ASSERT_EQ(DeleteImage(image, 0), 0);
    ASSERT_EQ(DeleteLight(light), 0);
    // New resources of other kinds take the freed slots.
    const Handle newImage = LoadImageTexture(kRamp.c_str(), 0);
    const Handle newLight = CreateDirectionalLight({0, 0, 1});
    const Handle newVs = LoadVertexShaderFile(vsFile.c_str());
    for (Handle h : {newImage, newLight, newVs}) {
        EXPECT_GT(h, 0);
        // The new value must differ from all three dead ones, otherwise a stale handle would
        // silently name a new resource.
        EXPECT_NE(h, vs);
        EXPECT_NE(h, image);
        EXPECT_NE(h, light);
    }
    struct Op {
        const char* name;
        std::function<int(Handle)> call;
        core::FailCode cause;
    };
    // Each operation gives its usual wrong-kind code for a dead handle. SetVertexShader answers
    // NotAVertexShader even for vs, which did name a vertex shader before its deletion.
    const Op ops[] = {
        {"vertex shader", SetVertexShader, R::NotAVertexShader},
        {"pixel shader", SetPixelShader, R::NotAPixelShader},
        {"bind", [](Handle h) { return BindShaderTexture(3, h); }, R::NotAnImage},
        {"delete handle", DeleteHandle, R::NotAShaderOrModel},
        {"delete image", [](Handle h) { return DeleteImage(h, 0); }, R::NotAnImage},
        {"light position",
         [](Handle h) {
             return SetLightPosition(h, {1, 2, 3});
         },
         R::NotALight},
        {"light diffuse",
         [](Handle h) {
             return SetLightDiffuse(h, {1, 1, 1, 1});
         },
         R::NotALight},
        {"delete light", DeleteLight, R::NotALight},
    };
    // Three dead handles through eight operations make 24 calls, covering both the kind each
    // handle once had and the kinds it never had.
    for (Handle dead : {vs, image, light})
        for (const Op& op : ops)
            EXPECT_EQ(RefusalOf([&] { EXPECT_EQ(op.call(dead), -1) << op.name << " " << dead; }),
                      op.cause)
                << op.name << " " << dead;
    // The refused binds and selections above must have changed nothing: stage 3 is still empty and
    // no vertex shader is current.
    EXPECT_EQ(Lib().stageTextures[3], nullptr);
    EXPECT_EQ(Lib().currentVertexShader, 0);
}

// DeleteHandle is for shaders and models; images and lights have their own deletes.
TEST_F(LibraryTest, DeleteHandleRefusesOtherKinds) {
    const Handle image = LoadImageTexture(kRamp.c_str(), 0);
    const Handle light = CreatePointLight({0, 0, 0}, 10, 1, 0, 0);
    for (Handle h : {image, light})
        EXPECT_EQ(RefusalOf([&] { EXPECT_EQ(DeleteHandle(h), -1); }), R::NotAShaderOrModel) << h;
    // KindOf still answers with the old kinds, so the refused deletes left both resources alive.
    EXPECT_EQ(Lib().handles.KindOf(image), core::HandleKind::Image);
    EXPECT_EQ(Lib().handles.KindOf(light), core::HandleKind::Light);
}

TEST_F(LibraryTest, UserShaderSwitchStartsOffAndIsStored) {
    // Checked before any call, so this is the value that start-up leaves.
    EXPECT_FALSE(Lib().useUserShaders);
    EXPECT_EQ(UseUserShaders(1), 0);
    EXPECT_TRUE(Lib().useUserShaders);
    EXPECT_EQ(UseUserShaders(0), 0);
    EXPECT_FALSE(Lib().useUserShaders);
}

}  // namespace
