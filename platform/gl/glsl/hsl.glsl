// Conversions between RGB and hue, saturation and lightness. Every component is
// 0 to 1; hue counts whole turns (red 0, green 1/3, blue 2/3). Lightness is
// the mean of the largest and smallest of red, green and blue.

vec3 rgbToHsl(vec3 rgb)
{
	float high = max(max(rgb.r, rgb.g), rgb.b);
	float low = min(min(rgb.r, rgb.g), rgb.b);
	float lightness = (high + low) * 0.5;
	float chroma = high - low;
	// Grey has neither hue nor saturation.
	if (chroma < 0.00001)
		return vec3(0.0, 0.0, lightness);
	float saturation = chroma / (1.0 - abs(2.0 * lightness - 1.0));
	float sector;
	if (high == rgb.r)
		sector = (rgb.g - rgb.b) / chroma;
	else if (high == rgb.g)
		sector = (rgb.b - rgb.r) / chroma + 2.0;
	else
		sector = (rgb.r - rgb.g) / chroma + 4.0;
	// Six sectors per turn; fract brings a negative sector of red into the turn.
	return vec3(fract(sector / 6.0), saturation, lightness);
}

vec3 hslToRgb(vec3 hsl)
{
	// Each channel's share of the chroma by hue: a trapezoid over the turn.
	vec3 shape = clamp(abs(mod(hsl.x * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
	float chroma = (1.0 - abs(2.0 * hsl.z - 1.0)) * hsl.y;
	return hsl.z + chroma * (shape - 0.5);
}
