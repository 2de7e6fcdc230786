# Writes OUTPUT, a C++ source holding the GLSL helper files given in FILES (a
# ;-list) as the table of the shader-file expansion: one row per file, named
# after the file without its folder and extension.
#   cmake -DOUTPUT=out.cc -DFILES="a.glsl;b.glsl" -P ZemEmbedGlsl.cmake
set(rows "")
foreach(file ${FILES})
  get_filename_component(name ${file} NAME_WE)
  file(READ ${file} text)
  string(APPEND rows "    {\"${name}\", R\"zemglsl(${text})zemglsl\"},\n")
endforeach()
file(WRITE ${OUTPUT}.new
  "// Generated from the GLSL helper files by cmake/ZemEmbedGlsl.cmake: do not edit.\n"
  "#include \"platform/gl/ZemGlslHelpers.h\"\n\n"
  "const ZemGlslHelper ZemGlslHelpers[] = {\n${rows}};\n"
  "const size_t ZemGlslHelperCount = sizeof(ZemGlslHelpers) / sizeof(ZemGlslHelpers[0]);\n")
# Rewritten only when it changed, so that an unchanged table compiles nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
