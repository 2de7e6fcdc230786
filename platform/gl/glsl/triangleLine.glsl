// A whole geometry stage (compiled as GLSL 1.50, its layout given at the
// link): every line becomes a thin band of two triangles facing the viewer,
// of the same width on screen along its length. Each end of the band takes
// its end's texture coordinate and position.
in vec4 positionForGeometry[];
in vec4 textureCoordinateForGeometry[];
out vec4 fragmentTextureCoordinate;
out vec4 vertexPosition;
out mat3 vertexPlaneToWorld;

// Half the band's width, in units of the viewport's half-height.
const float ZemGlslLine_halfWidth = 0.005;

void ZemGlslLine_emit(vec4 end, vec2 across, vec4 textureCoordinate, vec4 position)
{
	// Scaled by w: the projection divides the offset by it again.
	gl_Position = end + vec4(across * ZemGlslLine_halfWidth * end.w, 0.0, 0.0);
	fragmentTextureCoordinate = textureCoordinate;
	vertexPosition = position;
	vertexPlaneToWorld = mat3(1.0);
	EmitVertex();
}

void main()
{
	vec4 first = gl_in[0].gl_Position;
	vec4 second = gl_in[1].gl_Position;
	// The line's direction on screen; a line seen end-on takes any.
	vec2 along = second.xy / second.w - first.xy / first.w;
	vec2 across = dot(along, along) > 0.0 ? normalize(vec2(-along.y, along.x)) : vec2(0.0, 1.0);
	ZemGlslLine_emit(first, -across, textureCoordinateForGeometry[0], positionForGeometry[0]);
	ZemGlslLine_emit(first, across, textureCoordinateForGeometry[0], positionForGeometry[0]);
	ZemGlslLine_emit(second, -across, textureCoordinateForGeometry[1], positionForGeometry[1]);
	ZemGlslLine_emit(second, across, textureCoordinateForGeometry[1], positionForGeometry[1]);
	EndPrimitive();
}
