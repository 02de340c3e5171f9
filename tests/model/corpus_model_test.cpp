// Every corpus file the .x loader takes becomes a model that draws: its material count follows
// the default-material rule, the total time of animation 0 is the largest final key time that
// MANIFEST.tsv records, and the viewer puts something on the picture.

#include <gtest/gtest.h>

#include "model/xfile/x_loader.h"
#include "support/corpus.h"
#include "view_render.h"

namespace {

const std::string& kCorpus = kCorpusDir;

TEST(CorpusModels, BuildAndDraw) {
    REQUIRE_CORPUS();
    const auto rows = ReadManifest();
    ASSERT_GE(rows.size(), 25u) << "no MANIFEST.tsv under " << kCorpus;
    int drawn = 0;
    for (const auto& row : rows) {
        const std::string file = row.at("file");
        SCOPED_TRACE(file);
        xfile::XScene scene;
        if (xfile::LoadFromFile(kCorpus + file, scene) < 0) continue;  // the loader's refusals
        model::Model m;
        std::string error;
        ASSERT_EQ(xview::LoadViewModel(kCorpus + file, m, error), 0) << error;
        const int materials = std::stoi(row.at("materials"));
        EXPECT_EQ(m.materials.size(), static_cast<std::size_t>(std::max(materials, 1)));
        EXPECT_EQ(m.animationSets.size(),
                  static_cast<std::size_t>(std::stoi(row.at("animation_sets"))));
        const std::string& maxKey = row.at("max_key_time_set0");
        if (!m.animationSets.empty() && !maxKey.empty()) {
            EXPECT_EQ(m.animationSets[0]->totalTime, maxKey == "empty" ? 0.0f : std::stof(maxKey));
        }

        if (m.meshes.empty()) continue;
        xview::ViewOptions o;
        o.width = 48;
        o.height = 36;
        o.frames = m.animationSets.empty() ? 1 : 2;
        std::vector<image::Image> frames;
        ASSERT_EQ(xview::RenderFrames(m, o, frames, error), 0) << error;
        int covered = 0;
        for (std::uint32_t p : frames[0].argb) covered += p != o.background;
        EXPECT_GT(covered, 0);
        ++drawn;
    }
    EXPECT_GE(drawn, 20);
}

}  // namespace
