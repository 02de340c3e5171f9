// The catalogues of refusals: every code of every layer has a text of its own.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/refusal.h"
#include "device/raster/draw_refusal.h"
#include "image/image.h"
#include "model/model.h"
#include "model/xfile/x_result.h"
#include "window/window_refusal.h"

namespace {

// The codes run from 0 up to the first the catalogue's text table does not know ("?").
template <class Code>
void ExpectOneTextPerCode(const char* catalogue) {
    std::set<std::string> seen;
    int count = 0;
    for (int c = 0; c < 256; ++c) {
        const std::string text = RefusalText(static_cast<Code>(c));
        if (text == "?") break;
        ++count;
        EXPECT_FALSE(text.empty()) << catalogue << " code " << c;
        EXPECT_TRUE(seen.insert(text).second) << catalogue << " code " << c << " repeats \"" << text << '"';
    }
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

}  // namespace
