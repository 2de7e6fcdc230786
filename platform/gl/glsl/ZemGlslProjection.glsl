// Projection for vertex stages. The image renderer sets both matrices.
uniform mat4 projectionMatrix;
// The inverse of the camera's transform, for stages that place vertices in the
// world rather than in the camera's view.
uniform mat4 cameraMatrixInverse;

// The clip-space position of a position in the camera's view.
vec4 ZemGlsl_projectPosition(vec4 position)
{
	return projectionMatrix * position;
}
