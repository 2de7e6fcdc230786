// Pseudo-random numbers without state: hashes of a 2D seed, each component from
// 0 up to 1. The same seed always gives the same numbers; nearby seeds give
// unrelated ones.

vec2 ZemGlsl_random2D2D(vec2 seed)
{
	return fract(sin(vec2(dot(seed, vec2(127.1, 311.7)),
	                      dot(seed, vec2(269.5, 183.3)))) * 43758.5453);
}

vec3 ZemGlsl_random2D3D(vec2 seed)
{
	return fract(sin(vec3(dot(seed, vec2(127.1, 311.7)),
	                      dot(seed, vec2(269.5, 183.3)),
	                      dot(seed, vec2(419.2, 371.9)))) * 43758.5453);
}
