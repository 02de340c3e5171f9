; out: data/SkinMesh4_DirSpotPointLight_ToonVS.vso
; The demo's toon vertex program: four-bone skinning and the transforms of the shader
; interface. The lighting itself is done per pixel by the toon pixel program, so that the band
; edges follow the light exactly instead of the triangle edges; this program hands it the
; world normal (TEXCOORD1) and world position (TEXCOORD2) with the texture coordinates.
; COLOR0 carries a plain shade from light 0 (a fixed 35% floor plus 65% of N.L) so that the
; library's own pixel program, should it stand in for the toon one, still shows a lit model.
vs_3_0
def c250, 3, 48, 0, 1          ; palette stride and base, zero, one
def c251, 0.35, 0.65, 0, 0     ; floor and share of the stand-in shade
dcl_position v0
dcl_blendweight v1
dcl_blendindices v2
dcl_normal v3
dcl_texcoord v4
dcl_color v5
dcl_position o0
dcl_color o1
dcl_color1 o2
dcl_texcoord o3.xy
dcl_texcoord1 o4.xyz
dcl_texcoord2 o5.xyz
; Skinning: position and normal through each of the four bones, weighted. A bone's three
; palette registers hold the first three columns of its matrix.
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

dp3 r5.x, r4, -c24
max r5.x, r5.x, c250.z
mad r5.x, r5.x, c251.y, c251.x
mul r6, c12, v5
mul_sat o1.xyz, r6, r5.x
mov_sat o1.w, r6.w
mov o2, c250.z
mov o3.xy, v4
mov o4.xyz, r4
mov o5.xyz, r3
