; out: data/SkinMesh4_DirSpotPointLight_ToonPS.pso
; The demo's toon pixel program, lit per pixel by the three lights its name lists, at the
; numbers the library gives them: 0 directional (c8-c14), 1 spot (c15-c21), 2 point (c22-c28).
;
; Each light's strength at the pixel, max(0, N.L) times its attenuation, range and spot cone,
; is looked up in the ramp on stage 1 (clamped and point-sampled), so it turns into one of the
; ramp's flat tones with a crisp edge; the tones are weighted by each light's diffuse colour
; and summed at 55%. Ambient enters as the shadow tone: 40% of the lights' ambient colours,
; weighted like their diffuse, so that the unlit side keeps the material's colour instead of
; going black. Specular is a hard-edged highlight from the directional and the point light where
; (N.H)^power passes one half, for materials with a specular power above 0. The sum is
; multiplied with the material's diffuse colour and its stage-0 texture.
ps_3_0
def c60, 0, 1, 0.5, 1e-6       ; zero, one, ramp row, epsilon
def c61, 0.4, 0.5, 0.55, 0     ; ambient share, highlight threshold, light share
dcl_texcoord v0.xy
dcl_texcoord1 v1.xyz
dcl_texcoord2 v2.xyz
dcl_2d s0
dcl_2d s1
nrm r0.xyz, v1
add r1.xyz, c5, -v2
nrm r1.xyz, r1
; r3 holds the three strengths.
; Light 0, directional.
mov r2.xyz, -c12
dp3 r3.x, r0, r2
max r3.x, r3.x, c60.x
; Light 1, spot: r5 towards it, r6.x distance, r6.y its weight.
add r5.xyz, c18, -v2
dp3 r5.w, r5, r5
add r5.w, r5.w, c60.w
rsq r6.w, r5.w
mul r5.xyz, r5, r6.w
mul r6.x, r5.w, r6.w
mad r6.y, c21.y, r6.x, c21.x
mad r6.y, c21.z, r5.w, r6.y
rcp r6.y, r6.y
add r6.z, c20.x, -r6.x
cmp r6.z, r6.z, c60.y, c60.x
mul r6.y, r6.y, r6.z
dp3 r7.x, -c19, r5
add r7.y, c20.w, -c20.z
max r7.y, r7.y, c60.w
rcp r7.y, r7.y
add r7.z, r7.x, -c20.z
mul_sat r7.z, r7.z, r7.y
pow r7.w, r7.z, c20.y
add r7.x, c20.z, -r7.x
cmp r7.w, r7.x, c60.x, r7.w
mul r6.y, r6.y, r7.w
dp3 r3.y, r0, r5
max r3.y, r3.y, c60.x
mul r3.y, r3.y, r6.y
; Light 2, point: r8 towards it, r9.x distance, r9.y its weight.
add r8.xyz, c25, -v2
dp3 r8.w, r8, r8
add r8.w, r8.w, c60.w
rsq r9.w, r8.w
mul r8.xyz, r8, r9.w
mul r9.x, r8.w, r9.w
mad r9.y, c28.y, r9.x, c28.x
mad r9.y, c28.z, r8.w, r9.y
rcp r9.y, r9.y
add r9.z, c27.x, -r9.x
cmp r9.z, r9.z, c60.y, c60.x
mul r9.y, r9.y, r9.z
dp3 r3.z, r0, r8
max r3.z, r3.z, c60.x
mul r3.z, r3.z, r9.y
; Each strength becomes a tone of the ramp.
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
; The shadow tone, and the share of the lights so that two lit sides seldom burn out.
mov r15.xyz, c10
mad r15.xyz, c17, r6.y, r15
mad r15.xyz, c24, r9.y, r15
mul r15.xyz, r15, c61.x
mad r14.xyz, r14, c61.z, r15
; Material and texture.
texld r16, v0, s0
mul r16, r16, c0
mul r17.xyz, r14, r16
; Hard highlights from lights 0 and 2, only on the side that faces the light. (N.H)^power
; passes one half where N.H passes 0.5^(1/power), worked out once for both lights.
rcp r21.x, c2.w
pow r21.x, c61.y, r21.x
add r18.xyz, r1, r2
nrm r18.xyz, r18
dp3 r18.w, r0, r18
add r18.w, r18.w, -r21.x
cmp r18.w, r18.w, c60.y, c60.x
cmp r19.x, -r3.x, c60.x, r18.w
mul r20.xyz, c9, r19.x
add r18.xyz, r1, r8
nrm r18.xyz, r18
dp3 r18.w, r0, r18
add r18.w, r18.w, -r21.x
cmp r18.w, r18.w, c60.y, c60.x
cmp r19.y, -r3.z, c60.x, r18.w
mul r19.y, r19.y, r9.y
mad r20.xyz, c23, r19.y, r20
mul r20.xyz, r20, c2
cmp r20.xyz, -c2.w, c60.x, r20
add_sat r17.xyz, r17, r20
mov r17.w, r16.w
mov oC0, r17
