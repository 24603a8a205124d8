# Writes the Python source INPUT into the C++ header OUTPUT as the raw string
# Stability_Map_Source, which the module runs in its namespace at import.
file(READ ${INPUT} content)
string(FIND "${content}" ")orrery_python\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the string's end marker")
endif()
file(WRITE ${OUTPUT}.part "// Made from python/stability_map.py by python/embed_source.cmake.\n"
  "static const char Stability_Map_Source[] = R\"orrery_python(${content})orrery_python\";\n")
file(RENAME ${OUTPUT}.part ${OUTPUT})
