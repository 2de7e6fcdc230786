#pragma once

// The built-in shaders of the shader module: ready-made ZemShaders and the
// GLSL texts they share. Each maker returns a new shader, not retained,
// except the default shader, which is shared.
//
// Every maker fills the triangle program; those marked "all kinds" also fill
// the point and line programs, which expand each point or line into two
// triangles (geometry stages "trianglePoint" and "triangleLine"). Texture
// coordinate (0, 0) is the bottom-left of what is drawn. Colours are given
// with straight alpha and drawn premultiplied; images are sampled as they
// are (premultiplied). Images given to a maker or a setter are retained by
// the shader. The makers log nothing: a source that does not compile shows
// when the shader is uploaded or activated.

#include "type/ZemShader.h"
#include "type/list/ZemListHandle.h"

ZEM_LIST_HANDLE(ZemColor);

// --- The vertex stages that the geometry-expanded programs share (GLSL
// 1.20). Each writes positionForGeometry and textureCoordinateForGeometry for
// its geometry stage.

// Attributes position and textureCoordinate; positionForGeometry in the world
// (cameraMatrixInverse x modelviewMatrix x position).
extern const char *const defaultVertexShaderSourceForGeometryShader;
// Attributes position, normal, tangent, bitangent and textureCoordinate;
// positionForGeometry in the camera's view (modelviewMatrix x position).
extern const char *const lightingVertexShaderSourceForGeometry;
// The lit triangle programs' vertex stage: writes fragmentTextureCoordinate,
// vertexPosition (in the camera's view) and vertexPlaneToWorld (the columns
// tangent, -bitangent and normal, turned by modelviewMatrix).
extern const char *const lightingVertexShaderSource;

// --- Makers. "Uniforms" lists what each maker sets.

// The process-wide checkerboard shader ("Default Shader (Checkerboard)", all
// kinds): made once, at the first call from any thread, registered as a
// singleton that no release destroys; every call returns the same shader. Its
// first uniform is the placeholder colour "blah". Null only when it cannot be
// made.
ZemShader ZemShader_makeDefaultShader(void);

// "Image Shader (Unlit)", all kinds: the image times alpha, transparent where
// that is invisible. Uniforms texture, alpha, blah.
ZemShader ZemShader_makeUnlitImageShader(ZemImage image, ZemReal alpha);
// "Image Shader (Unlit, AlphaPassthru)": the image as it is, upside down when
// flip is set. Uniform texture.
ZemShader ZemShader_makeUnlitAlphaPassthruImageShader(ZemImage image, bool flip);
// The same two for GL_TEXTURE_RECTANGLE_ARB images: "Image Shader
// (GL_TEXTURE_RECTANGLE)" and "Image Shader (GL_TEXTURE_RECTANGLE,
// AlphaPassthru)". Uniforms texture, (alpha,) textureSize = the image's size.
// Null without an image.
ZemShader ZemShader_makeGlTextureRectangleShader(ZemImage image, ZemReal alpha);
ZemShader ZemShader_makeGlTextureRectangleAlphaPassthruShader(ZemImage image, bool flip);

// "Color Shader (Unlit)", all kinds: color everywhere. Uniform color.
ZemShader ZemShader_makeUnlitColorShader(ZemColor color);
// "Circle Shader", all kinds: a disc of color in the middle of the texture
// square, of radius 0.25, its edge as soft as 1 - sharpness (clamped to 0 to
// 1). Uniforms color, sharpness; shape scale 0.5.
ZemShader ZemShader_makeUnlitCircleShader(ZemColor color, ZemReal sharpness);
// "Checkmark Shader": a check mark filled with color, outlined in black.
// The outline's colour and thickness are fixed: the two outline parameters
// change nothing. Uniform color; shape scale 1.
ZemShader ZemShader_makeUnlitCheckmarkShader(ZemColor color, ZemColor outlineColor, float outlineThickness);
// "Rounded Rectangle Shader": a rectangle of color with rounded corners over
// the middle half of the texture square. Uniforms color, sharpness and
// roundness (clamped to 0 to 1), aspect; shape scale 0.5.
ZemShader ZemShader_makeUnlitRoundedRectangleShader(ZemColor color, ZemReal sharpness, ZemReal roundness,
                                                    ZemReal aspect);
// "Rounded Rectangle Track Shader": the same shape, activeColor up to
// progress (0 to 1 along it, across when horizontal), backgroundColor beyond.
// Uniforms backgroundColor, activeColor, sharpness, roundness, aspect,
// isHorizontal, progress; shape scale 0.5.
ZemShader ZemShader_makeUnlitRoundedRectangleTrackShader(ZemColor backgroundColor, ZemColor activeColor,
                                                         ZemReal sharpness, ZemReal roundness, ZemReal aspect,
                                                         bool horizontal, ZemReal progress);
// "Color Shader (Lit)", all kinds: diffuseColor lit by the lighting helper,
// with highlights of highlightColor, smaller as shininess (0 to 1) grows.
// Uniforms diffuseColor, specularColor, specularPower = 1 / (1.0001 -
// shininess).
ZemShader ZemShader_makeLitColorShader(ZemColor diffuseColor, ZemColor highlightColor, ZemReal shininess);
// "Image Shader (Lit)", all kinds: the image times alpha, lit. Uniforms
// texture, alpha, specularColor, specularPower. Null without an image.
ZemShader ZemShader_makeLitImageShader(ZemImage image, ZemReal alpha, ZemColor highlightColor, ZemReal shininess);
// "Image Details Shader (Lit)", all kinds: as the lit image shader, the
// highlight's colour and shininess from specularImage, the surface's normal
// from normalImage. Uniforms texture, alpha, specularImage, normalImage, blah.
// Null unless all three images are given.
ZemShader ZemShader_makeLitImageDetailsShader(ZemImage image, ZemReal alpha, ZemImage specularImage,
                                              ZemImage normalImage);
// "Linear Gradient Shader" and "Radial Gradient Shader": colours from a
// strip, set by their value setters below (nothing is set before).
ZemShader ZemShader_makeLinearGradientShader(void);
ZemShader ZemShader_makeRadialGradientShader(void);
// "Frosted Glass Shader", all kinds: what is drawn behind, seen through
// noise-distorted glass; set by its value setter below. Sets the shader's
// background flag.
ZemShader ZemShader_makeFrostedGlassShader(void);

// --- Conversions: shaders for values that stand for one.
// The lit colour shader of color, with white highlights, shininess 0.9.
ZemShader ZemShader_make_ZemColor(ZemColor color);
// The lit image shader of image, alpha 1, white highlights, shininess 0.9.
ZemShader ZemShader_make_ZemImage(ZemImage image);
// The shader itself, or the default shader for none.
ZemShader ZemShader_make_ZemShader(ZemShader shader);

// --- Value setters, for the shaders of the matching makers. Points are in
// scene coordinates, -1 to 1 across.

// The colours spread from start to end (each colour given once: an empty
// list draws nothing), the scene squeezed vertically by aspect; noise of
// noiseAmount (0 and below: none) added to the colours.
void ZemShader_setLinearGradientShaderValues(ZemShader shader, ZemList_ZemColor colors, ZemPoint2d start,
                                             ZemPoint2d end, ZemReal aspect, ZemReal noiseAmount);
// The colours spread from center to radius (at or below 0: everything is the
// last colour), over an output of width x height.
void ZemShader_setRadialGradientShaderValues(ZemShader shader, ZemList_ZemColor colors, ZemPoint2d center,
                                             ZemReal radius, ZemReal width, ZemReal height, ZemReal noiseAmount);
void ZemShader_setFrostedGlassShaderValues(ZemShader shader, ZemColor color, ZemReal brightness,
                                           ZemPoint2d noisePosition, ZemReal noiseTime, ZemReal noiseAmount,
                                           ZemReal noiseScale, ZemReal chromaticAberration, ZemInteger levels,
                                           ZemReal roughness, ZemReal spacing, ZemInteger iterations);

// --- Value helpers of the shader module.
// x, unless |x| < 0.000001: then 0.000001 with the sign of x (-0 gives -0.000001).
ZemReal ZemReal_makeNonzero(ZemReal x);
// a toward b at t, mixed premultiplied and given back with straight alpha.
ZemColor ZemColor_lerp(ZemColor a, ZemColor b, ZemReal t);
