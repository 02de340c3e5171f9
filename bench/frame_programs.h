// frame_programs.h: the vertex and pixel programs the frame benchmark draws with.
//
// They do the work of the demo's toon pair: four-bone skinning through the palette of the
// shader interface, then per-pixel light from a directional, a spot and a point light, each
// strength looked up in a ramp texture (stage 1) and multiplied with the material texture.
#pragma once

namespace bench {

constexpr const char* kSkinVertexProgram = R"(vs_3_0
def c250, 3, 48, 0, 1
dcl_position v0
dcl_blendweight v1
dcl_blendindices v2
dcl_normal v3
dcl_texcoord v4
dcl_position o0
dcl_texcoord o1.xy
dcl_texcoord1 o2.xyz
dcl_texcoord2 o3.xyz
mad r0, v2, c250.x, c250.y
mova a0, r0
dp4 r1.x, v0, c[a0.x]
dp4 r1.y, v0, c[a0.x + 1]
dp4 r1.z, v0, c[a0.x + 2]
dp3 r2.x, v3, c[a0.x]
dp3 r2.y, v3, c[a0.x + 1]
dp3 r2.z, v3, c[a0.x + 2]
mul r3.xyz, r1, v1.x
mul r4.xyz, r2, v1.x
dp4 r1.x, v0, c[a0.y]
dp4 r1.y, v0, c[a0.y + 1]
dp4 r1.z, v0, c[a0.y + 2]
dp3 r2.x, v3, c[a0.y]
dp3 r2.y, v3, c[a0.y + 1]
dp3 r2.z, v3, c[a0.y + 2]
mad r3.xyz, r1, v1.y, r3
mad r4.xyz, r2, v1.y, r4
dp4 r1.x, v0, c[a0.z]
dp4 r1.y, v0, c[a0.z + 1]
dp4 r1.z, v0, c[a0.z + 2]
dp3 r2.x, v3, c[a0.z]
dp3 r2.y, v3, c[a0.z + 1]
dp3 r2.z, v3, c[a0.z + 2]
mad r3.xyz, r1, v1.z, r3
mad r4.xyz, r2, v1.z, r4
dp4 r1.x, v0, c[a0.w]
dp4 r1.y, v0, c[a0.w + 1]
dp4 r1.z, v0, c[a0.w + 2]
dp3 r2.x, v3, c[a0.w]
dp3 r2.y, v3, c[a0.w + 1]
dp3 r2.z, v3, c[a0.w + 2]
mad r3.xyz, r1, v1.w, r3
mad r4.xyz, r2, v1.w, r4
mov r3.w, c250.w
nrm r4.xyz, r4
dp4 o0.x, r3, c0
dp4 o0.y, r3, c1
dp4 o0.z, r3, c2
dp4 o0.w, r3, c3
mov o1.xy, v4
mov o2.xyz, r4
mov o3.xyz, r3
)";

constexpr const char* kToonPixelProgram = R"(ps_3_0
def c60, 0, 1, 0.5, 0.000001
dcl_texcoord v0.xy
dcl_texcoord1 v1.xyz
dcl_texcoord2 v2.xyz
dcl_2d s0
dcl_2d s1
nrm r0.xyz, v1
dp3 r3.x, r0, -c12
max r3.x, r3.x, c60.x
add r5.xyz, c18, -v2
dp3 r5.w, r5, r5
add r5.w, r5.w, c60.w
rsq r6.w, r5.w
mul r5.xyz, r5, r6.w
dp3 r7.x, -c19, r5
add r7.x, r7.x, -c20.z
add r7.y, c20.w, -c20.z
max r7.y, r7.y, c60.w
rcp r7.y, r7.y
mul_sat r7.x, r7.x, r7.y
pow r7.x, r7.x, c20.y
dp3 r3.y, r0, r5
max r3.y, r3.y, c60.x
mul r3.y, r3.y, r7.x
add r8.xyz, c25, -v2
dp3 r8.w, r8, r8
add r8.w, r8.w, c60.w
rsq r9.w, r8.w
mul r8.xyz, r8, r9.w
mul r9.x, r8.w, r9.w
mad r9.y, c28.y, r9.x, c28.x
mad r9.y, c28.z, r8.w, r9.y
rcp r9.y, r9.y
dp3 r3.z, r0, r8
max r3.z, r3.z, c60.x
mul r3.z, r3.z, r9.y
mov r10.y, c60.z
mov r10.x, r3.x
texld r11, r10, s1
mov r10.x, r3.y
texld r12, r10, s1
mov r10.x, r3.z
texld r13, r10, s1
mul r14.xyz, c8, r11
mad r14.xyz, c15, r12, r14
mad r14.xyz, c22, r13, r14
texld r16, v0, s0
mul r16, r16, c0
mul r17.xyz, r14, r16
mov r17.w, r16.w
mov oC0, r17
)";

}  // namespace bench
