// vertex_fetch.h: turning vertex-buffer bytes into vertex-program input registers.
//
// Each vertex-program input is bound to the layout element of the same usage and index once
// per draw; a batch then decodes kLanes vertices per element into structure-of-arrays lanes.
// Components an element does not carry read as (0, 0, 0, 1), as Direct3D 9 expands them.
#pragma once

#include <cstdint>

#include "device/raster/draw_state.h"
#include "device/raster/stage_link.h"

namespace dev::raster {

struct InputBinding {
    int slot = 0;  // VertexJob input slot
    const VertexElement* element = nullptr;
};

struct VertexFetch {
    int count = 0;
    InputBinding inputs[kMaxVsInputs];
    std::uint32_t stride = 0;
};

int DeclTypeSize(DeclType type);

// Binds the program's inputs to the layout. Returns 0, or -1 (logged) when an input has no
// element or an element does not fit in the stride.
int BindInputs(const shader::ShaderInfo& vs, const VertexLayout& layout, VertexFetch& fetch);

// Decodes vertices [first, first + count) into `lanes` (indexed by input slot).
void FetchVertices(const VertexFetch& fetch, const std::uint8_t* vertices, int first, int count,
                   shader::Lanes* lanes);

}  // namespace dev::raster
