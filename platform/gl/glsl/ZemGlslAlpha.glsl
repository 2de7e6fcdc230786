// Sampling for fragment stages. Images hold premultiplied colour, and so do
// the colours these return.

// The texel of a 2D texture at coord, 0 to 1 across the image.
vec4 ZemGlsl_sample(sampler2D image, vec2 coord)
{
	return texture2D(image, coord);
}

// The texel of a rectangle texture at coord, counted in texels.
vec4 ZemGlsl_sampleRect(sampler2DRect image, vec2 coord)
{
	return texture2DRect(image, coord);
}

// Ends the fragment when it would leave nothing visible: below half a step of
// an 8-bit channel, its premultiplied colour is black too.
void ZemGlsl_discardInvisible(float alpha)
{
	if (alpha < 0.5 / 255.0)
		discard;
}
