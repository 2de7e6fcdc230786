// A whole geometry stage (compiled as GLSL 1.50, its layout given at the
// link): every point becomes a small square of two triangles facing the
// viewer, of the same size on screen wherever the point lies. Every corner
// takes the point's texture coordinate and position.
in vec4 positionForGeometry[];
in vec4 textureCoordinateForGeometry[];
out vec4 fragmentTextureCoordinate;
out vec4 vertexPosition;
out mat3 vertexPlaneToWorld;

// Half a square's side, in units of the viewport's half-height.
const float ZemGlslPoint_halfSize = 0.01;

void ZemGlslPoint_emit(vec2 corner)
{
	vec4 centre = gl_in[0].gl_Position;
	// Scaled by w: the projection divides the offset by it again.
	gl_Position = centre + vec4(corner * ZemGlslPoint_halfSize * centre.w, 0.0, 0.0);
	fragmentTextureCoordinate = textureCoordinateForGeometry[0];
	vertexPosition = positionForGeometry[0];
	vertexPlaneToWorld = mat3(1.0);
	EmitVertex();
}

void main()
{
	ZemGlslPoint_emit(vec2(-1.0, -1.0));
	ZemGlslPoint_emit(vec2(1.0, -1.0));
	ZemGlslPoint_emit(vec2(-1.0, 1.0));
	ZemGlslPoint_emit(vec2(1.0, 1.0));
	EndPrimitive();
}
