// Building a model from a scene: a frame tree the combine pass could not walk is refused.
#include <gtest/gtest.h>

#include "model/model_support.h"
#include "support/refusal.h"

namespace {

// The combine pass takes each frame's parent as already combined: a parent that is the frame
// itself or comes after it would read a matrix not yet made.
TEST(BuildModel, FramesWhoseParentComesLaterAreRefused) {
    struct Case {
        const char* name;
        int frame, parent;
    } cases[] = {{"the frame itself", 1, 1}, {"a later frame", 0, 1}};
    for (const Case& c : cases) {
        xfile::XScene scene = modeltest::ArmScene();
        ASSERT_EQ(scene.frames.size(), 2u);
        scene.frames[c.frame].parent = c.parent;
        model::Model m;
        const Refused r =
            RefusalAndLog([&] { EXPECT_EQ(modeltest::Build(scene, m), -1) << c.name; });
        EXPECT_EQ(r.code, model::BuildRefusal::ParentOutOfOrder) << c.name;
        EXPECT_EQ(r.Lines(), 1) << c.name << ": " << r.log;
    }
    model::Model m;
    EXPECT_EQ(modeltest::Build(modeltest::ArmScene(), m), 0);
}

}  // namespace
