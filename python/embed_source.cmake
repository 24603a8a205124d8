# Writes the Python source INPUT into the C++ header OUTPUT as the raw string
# NAME (Stability_Map_Source when not given), which the module runs in its
# namespace at import.
if(NOT DEFINED NAME)
  set(NAME Stability_Map_Source)
endif()
file(READ ${INPUT} content)
string(FIND "${content}" ")orrery_python\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the string's end marker")
endif()
get_filename_component(source_name ${INPUT} NAME)
file(WRITE ${OUTPUT}.part "// Made from python/${source_name} by python/embed_source.cmake.\n"
  "static const char ${NAME}[] = R\"orrery_python(${content})orrery_python\";\n")
file(RENAME ${OUTPUT}.part ${OUTPUT})
