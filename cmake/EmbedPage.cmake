# tessoru_embed_page(TARGET <lib> NAME <name> [DIRS dir=prefix ...] [FILES path=key ...])
# Generates the page-asset table `tessoru_page_assets_<name>` from the given folders and files at
# build time (tools/embed-page) and adds it to <lib>. Absent folders and files add nothing.
function(tessoru_embed_page)
  cmake_parse_arguments(ARG "" "TARGET;NAME" "DIRS;FILES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/page_assets_${ARG_NAME}.cc)
  set(blob ${CMAKE_CURRENT_BINARY_DIR}/page_assets_${ARG_NAME}.bin)
  set(args --name ${ARG_NAME} --out ${out} --blob ${blob})
  set(deps)
  foreach(mapping IN LISTS ARG_DIRS)
    string(REGEX REPLACE "=[^=]*$" "" dir "${mapping}")
    if(IS_DIRECTORY ${dir})
      file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*)
      list(APPEND deps ${files})
    endif()
    list(APPEND args --dir ${mapping})
  endforeach()
  foreach(mapping IN LISTS ARG_FILES)
    string(REGEX REPLACE "=[^=]*$" "" path "${mapping}")
    if(EXISTS ${path})
      list(APPEND deps ${path})
      list(APPEND args --file ${mapping})
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${out} ${blob}
    COMMAND tessoru-embed-page ${args}
    DEPENDS tessoru-embed-page ${deps}
    COMMENT "Embedding page assets (${ARG_NAME})"
    VERBATIM)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${blob})
  target_sources(${ARG_TARGET} PRIVATE ${out})
endfunction()
