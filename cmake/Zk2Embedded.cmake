# The embedded file table: every file under textures/ becomes an entry named "textures/<path>",
# except the pipeline-cache seed at the folder's top, which keeps its bare name. The bytes are
# pulled in with .incbin, so a large table costs the compiler nothing.
function(zk2_embed_folder name folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${folder} ${folder}/*)
  list(FILTER files EXCLUDE REGEX "(^|/)\\.|README")
  set(entries "")
  foreach(rel IN LISTS files)
    if(rel MATCHES "^[^/]+\\.db$")
      set(entry_name "${rel}")
    else()
      set(entry_name "textures/${rel}")
    endif()
    list(APPEND entries "${entry_name}|${rel}")
  endforeach()
  list(SORT entries COMPARE STRING CASE SENSITIVE)

  set(gen ${CMAKE_BINARY_DIR}/generated/embedded)
  set(asm "  .section .rodata.zk2_embedded,\"a\"\n")
  set(decl "")
  set(rows "")
  set(index 0)
  foreach(e IN LISTS entries)
    string(FIND "${e}" "|" bar)
    string(SUBSTRING "${e}" 0 ${bar} entry_name)
    math(EXPR after "${bar} + 1")
    string(SUBSTRING "${e}" ${after} -1 rel)
    file(SIZE ${folder}/${rel} size)
    string(APPEND asm "  .balign 32\n  .global zk2_embedded_${index}\nzk2_embedded_${index}:\n  .incbin \"${folder}/${rel}\"\n")
    string(APPEND decl "extern \"C\" const unsigned char zk2_embedded_${index}[];\n")
    string(APPEND rows "    {\"${entry_name}\", zk2_embedded_${index}, ${size}ULL},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND asm "  .section .note.GNU-stack,\"\",@progbits\n")
  if(index EQUAL 0)
    set(rows "    {nullptr, nullptr, 0},\n")
  endif()
  file(CONFIGURE OUTPUT ${gen}/embedded_data.S CONTENT "${asm}")
  file(CONFIGURE OUTPUT ${gen}/embedded_table.cpp CONTENT
"// Generated from the textures folder; do not edit.
#include \"platform/embedded_files.hpp\"
${decl}

const EmbeddedFile kEmbeddedFileTable[] = {
${rows}};
const std::size_t kEmbeddedFileCount = ${index};

")
  add_library(${name} STATIC ${gen}/embedded_data.S ${gen}/embedded_table.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  list(TRANSFORM files PREPEND ${folder}/ OUTPUT_VARIABLE deps)
  set_source_files_properties(${gen}/embedded_data.S PROPERTIES OBJECT_DEPENDS "${deps}")
  set_property(GLOBAL APPEND PROPERTY ZK2_LIBRARIES ${name})
endfunction()
