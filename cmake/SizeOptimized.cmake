# SIZE_OPTIMIZED: a Release build tuned for the device's flash: -Os, link-time optimisation where the
# toolchain supports it, every function and object in a section of its own so that the linker drops
# what nothing uses, and stripped programs.
option(SIZE_OPTIMIZED "Tune Release and MinSizeRel builds for size (-Os, LTO, section GC, stripped)" OFF)

if(SIZE_OPTIMIZED)
  if(ENABLE_SANITIZERS OR BUILD_FUZZERS)
    message(FATAL_ERROR "SIZE_OPTIMIZED does not go with sanitizer or fuzzer builds")
  endif()
  foreach(language C CXX)
    set(CMAKE_${language}_FLAGS_RELEASE "-Os -DNDEBUG")
    set(CMAKE_${language}_FLAGS_MINSIZEREL "-Os -DNDEBUG")
  endforeach()
  set(size_configs "$<CONFIG:Release,MinSizeRel>")
  add_compile_options("$<${size_configs}:-ffunction-sections;-fdata-sections>")
  # -s strips at link time, so the build tree already holds what goes onto the device.
  add_link_options("$<${size_configs}:-Wl,--gc-sections;-Wl,--as-needed;-Wl,-O1;-s>")

  include(CheckIPOSupported)
  check_ipo_supported(RESULT ipo_supported OUTPUT ipo_message LANGUAGES C CXX)
  if(ipo_supported)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON)
  else()
    message(STATUS "SIZE_OPTIMIZED without link-time optimisation: ${ipo_message}")
  endif()
endif()
