#version 440
// Fills the item with fillColor wherever the mask picture is opaque, scaled by the mask's alpha.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 fillColor;
};
layout(binding = 1) uniform sampler2D maskSource;

void main() {
    float coverage = texture(maskSource, qt_TexCoord0).a;
    fragColor = vec4(fillColor.rgb * fillColor.a, fillColor.a) * coverage * qt_Opacity;
}
