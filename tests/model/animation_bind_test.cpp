// An animation lent by another model, bound to the borrower's frames by name or by position.
#include <gtest/gtest.h>

#include "model/scene_source.h"
#include "model_support.h"

namespace {

TEST(RebindAnimation, ByNameOrByPositionInTheFrameTree) {
    xfile::XScene lender = modeltest::ArmScene();
    lender.animationSets = {modeltest::ArmSwing(1.0f, 800)};
    model::Model from;
    ASSERT_EQ(modeltest::Build(lender, from), 0);
    ASSERT_EQ(from.animationSets[0]->tracks.at(0).frame, 1);  // "arm" is the lender's frame 1

    struct Case {
        std::vector<std::string> frames;  // the borrower's frame names, in tree order
        bool byName;
        int frame;  // where the "arm" track lands, -1 nowhere
        float total;
    } cases[] = {
        {{"hips", "spine", "arm"}, true, 2, 800},
        {{"hips", "spine", "arm"}, false, 1, 800},  // position 1, whatever its name
        {{"hips"}, false, -1, 0},                   // the borrower has no frame 1
        {{"hips", "leg"}, true, -1, 0},             // nor a frame called "arm"
    };
    for (const Case& c : cases) {
        model::Model to;
        for (const std::string& n : c.frames) to.frames.push_back({n, -1, core::Mat4{}});
        const auto bound = model::RebindAnimation(*from.animationSets[0], from, to, c.byName);
        ASSERT_EQ(bound->tracks.size(), 1u);
        EXPECT_EQ(bound->tracks[0].frame, c.frame)
            << c.frames.size() << " frames, by name " << c.byName;
        EXPECT_EQ(bound->totalTime, c.total);
    }
    EXPECT_EQ(from.animationSets[0]->tracks[0].frame, 1);  // the lender keeps its own binding
}

}  // namespace
