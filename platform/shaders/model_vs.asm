; out: platform/shaders/model_vs.vso
; The library's own vertex program for every model mesh. It skins with up to four bones and
; then lights the vertex the way the fixed-function Direct3D 9 pipeline does, in world space,
; over every light the library hands it (c18.x of them, at most four): ambient, diffuse and,
; for materials with a specular power above 0, specular, each weighted by the light's range,
; attenuation and spot cone. Lit diffuse goes out as COLOR0, specular as COLOR1; texture
; coordinates, the world normal and the world position follow as TEXCOORD0-2 so that any
; pixel program written against the shader interface can follow this one.
vs_3_0
def c250, 3, 48, 0, 1          ; palette stride and base, zero, one
def c251, 7, 20, 1e-12, 2.5    ; light record stride and base, epsilon, directional threshold
def c252, 1.5, 0, 0, 0         ; spot threshold (kinds: 1 point, 2 spot, 3 directional)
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

; Lighting. r7 ambient, r8 diffuse and r9 specular sums; r10.x the register of the light.
add r5.xyz, c17, -r3
nrm r6.xyz, r5
mov r7, c16
mov r8, c250.z
mov r9, c250.z
mov r10.x, c251.y
loop aL, i0
mova a0.x, r10.x
; Towards a point or spot light: r12 the unit vector, r13.x the distance, r11.w its square.
; The epsilon keeps rsq finite for a vertex at the light.
add r11.xyz, c[a0.x + 3], -r3
dp3 r11.w, r11, r11
add r11.w, r11.w, c251.z
rsq r12.w, r11.w
mul r12.xyz, r11, r12.w
mul r13.x, r11.w, r12.w
; r14.x: directional, r14.y: spot; r15 the unit vector towards the light for every kind.
sge r14.x, c[a0.x + 6].w, c251.w
sge r14.y, c[a0.x + 6].w, c252.x
add r14.y, r14.y, -r14.x
lrp r15.xyz, r14.x, -c[a0.x + 4], r12
; Attenuation 1 / (a0 + a1 d + a2 d^2), 1 when all three are 0, 1 for directional lights,
; nothing beyond the range.
mad r16.x, c[a0.x + 6].y, r13.x, c[a0.x + 6].x
mad r16.x, c[a0.x + 6].z, r11.w, r16.x
slt r16.y, r16.x, c251.z
add r16.x, r16.x, r16.y
rcp r16.x, r16.x
lrp r16.x, r14.x, c250.w, r16.x
sge r16.y, c[a0.x + 5].x, r13.x
max r16.y, r16.y, r14.x
mul r16.x, r16.x, r16.y
; Spot cone: 1 inside the inner cone, 0 outside the outer one, the falloff curve between.
dp3 r17.x, -c[a0.x + 4], r12
add r17.y, c[a0.x + 5].w, -c[a0.x + 5].z
max r17.y, r17.y, c251.z
rcp r17.y, r17.y
add r17.z, r17.x, -c[a0.x + 5].z
mul_sat r17.z, r17.z, r17.y
pow r17.w, r17.z, c[a0.x + 5].y
slt r17.x, c[a0.x + 5].z, r17.x
mul r17.w, r17.w, r17.x
lrp r17.w, r14.y, r17.w, c250.w
mul r16.x, r16.x, r17.w
; The three terms. No specular where the surface faces away from the light.
mad r7.xyz, c[a0.x + 2], r16.x, r7
dp3 r18.x, r4, r15
max r18.y, r18.x, c250.z
mul r18.y, r18.y, r16.x
mad r8.xyz, c[a0.x], r18.y, r8
add r19.xyz, r6, r15
nrm r20.xyz, r19
dp3 r20.w, r4, r20
max r20.w, r20.w, c250.z
pow r20.w, r20.w, c14.w
slt r18.z, c250.z, r18.x
mul r20.w, r20.w, r18.z
mul r20.w, r20.w, r16.x
mad r9.xyz, c[a0.x + 1], r20.w, r9
add r10.x, r10.x, c251.x
endloop
; Emissive + ambient * material ambient + diffuse * material diffuse (times the vertex colour).
mul r21, c12, v5
mul r8.xyz, r8, r21
mad r8.xyz, r7, c13, r8
add_sat o1.xyz, r8, c15
mov_sat o1.w, r21.w
slt r22.x, c250.z, c14.w
mul r9.xyz, r9, r22.x
mul_sat o2.xyz, r9, c14
mov o2.w, c250.w
mov o3.xy, v4
mov o4.xyz, r4
mov o5.xyz, r3
