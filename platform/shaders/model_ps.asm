; out: platform/shaders/model_ps.pso
; The library's own pixel program for every model mesh: the lit diffuse colour of the vertex
; program times the stage-0 texture (the material's, or opaque white), plus the lit specular
; colour, added after texturing as the fixed-function pipeline does.
ps_3_0
dcl_color v0
dcl_color1 v1
dcl_texcoord v2.xy
dcl_2d s0
texld r0, v2, s0
mul r0, r0, v0
add_sat r0.xyz, r0, v1
mov oC0, r0
