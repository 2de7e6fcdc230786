// Smooth noise for fragment stages: gradient noise on the unit lattice of 3D
// space, summed over octaves into a 2D offset.

// A gradient for the lattice point p, each component -1 to 1; the same point
// always gives the same gradient.
vec3 ZemGlslNoise_gradient(vec3 p)
{
	p = vec3(dot(p, vec3(127.1, 311.7, 74.7)),
	         dot(p, vec3(269.5, 183.3, 246.1)),
	         dot(p, vec3(113.5, 271.9, 124.6)));
	return -1.0 + 2.0 * fract(sin(p) * 43758.5453123);
}

// The contribution of the lattice corner at cell + corner to the point
// cell + offset.
float ZemGlslNoise_corner(vec3 cell, vec3 offset, vec3 corner)
{
	return dot(ZemGlslNoise_gradient(cell + corner), offset - corner);
}

// Gradient noise at p: about -1 to 1, continuous with its derivative, 0 on
// every lattice point.
float ZemGlslNoise_noise(vec3 p)
{
	vec3 cell = floor(p);
	vec3 offset = p - cell;
	vec3 blend = offset * offset * (3.0 - 2.0 * offset);
	vec4 bottom = vec4(ZemGlslNoise_corner(cell, offset, vec3(0.0, 0.0, 0.0)),
	                   ZemGlslNoise_corner(cell, offset, vec3(1.0, 0.0, 0.0)),
	                   ZemGlslNoise_corner(cell, offset, vec3(0.0, 1.0, 0.0)),
	                   ZemGlslNoise_corner(cell, offset, vec3(1.0, 1.0, 0.0)));
	vec4 top = vec4(ZemGlslNoise_corner(cell, offset, vec3(0.0, 0.0, 1.0)),
	                ZemGlslNoise_corner(cell, offset, vec3(1.0, 0.0, 1.0)),
	                ZemGlslNoise_corner(cell, offset, vec3(0.0, 1.0, 1.0)),
	                ZemGlslNoise_corner(cell, offset, vec3(1.0, 1.0, 1.0)));
	vec4 alongZ = mix(bottom, top, blend.z);
	vec2 alongY = mix(alongZ.xy, alongZ.zw, blend.y);
	return mix(alongY.x, alongY.y, blend.x);
}

// A 2D offset that varies smoothly with coordinate: levels octaves of noise,
// each spacing times finer and roughness times weaker than the one before.
vec2 snoise3D2DFractal(vec3 coordinate, int levels, float roughness, float spacing)
{
	vec2 sum = vec2(0.0);
	float amplitude = 1.0;
	vec3 p = coordinate;
	for (int level = 0; level < levels; ++level)
	{
		// The second component from a far-away part of the same field.
		sum += amplitude * vec2(ZemGlslNoise_noise(p), ZemGlslNoise_noise(p + vec3(31.41, 47.85, 12.79)));
		amplitude *= roughness;
		p *= spacing;
	}
	return sum;
}
