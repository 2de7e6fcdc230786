// Lighting for fragment stages: one white light, far away above and to the
// left of the viewer, who looks down the z axis. The stage declares, before
// its include line, the varying vertexPlaneToWorld (mat3): the columns of the
// surface's plane (tangent, bitangent, normal) in the world.

// The light that reaches a point of the surface whose normal, in its plane's
// own coordinates, is normal: the ambient share, the diffuse share and the
// highlight of a surface as shiny as specularPower (higher: smaller).
void calculateLighting(float specularPower, vec3 normal, out vec3 ambient, out vec3 diffuse, out vec3 specular)
{
	vec3 surfaceNormal = normalize(vertexPlaneToWorld * normal);
	vec3 toLight = normalize(vec3(-0.5, 0.5, 1.0));
	vec3 toViewer = vec3(0.0, 0.0, 1.0);
	float facing = dot(surfaceNormal, toLight);
	ambient = vec3(0.2);
	diffuse = vec3(0.8 * max(facing, 0.0));
	// No highlight on a surface that turns away from the light.
	float reflection = max(dot(reflect(-toLight, surfaceNormal), toViewer), 0.0);
	specular = facing > 0.0 ? vec3(pow(reflection, specularPower)) : vec3(0.0);
}
