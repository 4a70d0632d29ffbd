# proto_library(<target> <files...>): generates C++ classes with protoc at build time
# and builds them into a static library whose include directory is the generated folder.
function(proto_library target)
  set(generated_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  file(MAKE_DIRECTORY ${generated_dir})
  set(sources)
  foreach(proto ${ARGN})
    get_filename_component(abs ${proto} ABSOLUTE)
    get_filename_component(stem ${proto} NAME_WE)
    get_filename_component(dir ${abs} DIRECTORY)
    set(cc ${generated_dir}/${stem}.pb.cc)
    set(h ${generated_dir}/${stem}.pb.h)
    add_custom_command(OUTPUT ${cc} ${h}
      COMMAND protobuf::protoc --cpp_out=${generated_dir} -I${dir} ${abs}
      DEPENDS ${abs} protobuf::protoc
      COMMENT "protoc ${stem}.proto")
    list(APPEND sources ${cc})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} SYSTEM PUBLIC ${generated_dir})
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf)
endfunction()
