# The libraries every cross build of the game links beside SDL2, compiled
# straight from the source trees of Debian's packages (see
# libraries-common.sh): their own build systems would spend minutes on
# checks whose answers the cross builds know. Included by the browser's and
# Windows' recipes, which set DRUSK_LIBRARIES_FOR to name their platform.

foreach(name SDL2 OGG VORBIS OPENMPT)
  set(${name}_SOURCE_DIR "" CACHE PATH "The unpacked ${name} source package")
  set(${name}_VERSION "" CACHE STRING "Its version")
endforeach()

# A pkg-config file that finds the library wherever the prefix is moved.
function(write_pc_file name description version libs cflags)
  file(WRITE ${CMAKE_BINARY_DIR}/${name}.pc
       "prefix=\${pcfiledir}/../..\nlibdir=\${prefix}/lib\nincludedir=\${prefix}/include\n\n"
       "Name: ${name}\nDescription: ${description}, built for ${DRUSK_LIBRARIES_FOR}\nVersion: ${version}\n"
       "Libs: -L\${libdir} ${libs}\nCflags: -I\${includedir} ${cflags}\n")
  install(FILES ${CMAKE_BINARY_DIR}/${name}.pc DESTINATION lib/pkgconfig)
endfunction()

# SDL2's CMake package file, in place of the one SDL's own build would
# install: the static library as an imported target, found wherever the
# prefix is moved. `link_libraries` is what the library needs of the
# system, a list (empty where it needs nothing).
function(write_sdl2_config link_libraries)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/SDL2Config.cmake @ONLY CONTENT [=[
get_filename_component(_sdl2_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET SDL2::SDL2)
  add_library(SDL2::SDL2 STATIC IMPORTED)
  set_target_properties(SDL2::SDL2 PROPERTIES
    IMPORTED_LOCATION "${_sdl2_prefix}/lib/libSDL2.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_sdl2_prefix}/include;${_sdl2_prefix}/include/SDL2"
    INTERFACE_LINK_LIBRARIES "@link_libraries@")
endif()
set(SDL2_FOUND TRUE)
]=])
endfunction()

# libogg: two files; the one generated header only names fixed-size types.
file(WRITE ${CMAKE_BINARY_DIR}/ogg/config_types.h
     "#ifndef __CONFIG_TYPES_H__\n#define __CONFIG_TYPES_H__\n#include <stdint.h>\n"
     "typedef int16_t ogg_int16_t;\ntypedef uint16_t ogg_uint16_t;\n"
     "typedef int32_t ogg_int32_t;\ntypedef uint32_t ogg_uint32_t;\n"
     "typedef int64_t ogg_int64_t;\ntypedef uint64_t ogg_uint64_t;\n#endif\n")
add_library(ogg STATIC ${OGG_SOURCE_DIR}/src/framing.c ${OGG_SOURCE_DIR}/src/bitwise.c)
target_include_directories(ogg PUBLIC ${CMAKE_BINARY_DIR} ${OGG_SOURCE_DIR}/include)
install(TARGETS ogg ARCHIVE DESTINATION lib)
install(FILES ${OGG_SOURCE_DIR}/include/ogg/ogg.h ${OGG_SOURCE_DIR}/include/ogg/os_types.h
              ${CMAKE_BINARY_DIR}/ogg/config_types.h DESTINATION include/ogg)
write_pc_file(ogg "Ogg bitstream library" "${OGG_VERSION}" "-logg" "")

# libvorbis and libvorbisfile, without the encoder and the small tools.
set(vorbis_files analysis bitrate block codebook envelope floor0 floor1 info lookup lpc lsp
                 mapping0 mdct psy registry res0 sharedbook smallft synthesis window)
list(TRANSFORM vorbis_files PREPEND ${VORBIS_SOURCE_DIR}/lib/)
list(TRANSFORM vorbis_files APPEND .c)
add_library(vorbis STATIC ${vorbis_files})
target_include_directories(vorbis PUBLIC ${VORBIS_SOURCE_DIR}/include PRIVATE ${VORBIS_SOURCE_DIR}/lib)
target_link_libraries(vorbis PUBLIC ogg)
add_library(vorbisfile STATIC ${VORBIS_SOURCE_DIR}/lib/vorbisfile.c)
target_link_libraries(vorbisfile PUBLIC vorbis)
install(TARGETS vorbis vorbisfile ARCHIVE DESTINATION lib)
install(FILES ${VORBIS_SOURCE_DIR}/include/vorbis/codec.h ${VORBIS_SOURCE_DIR}/include/vorbis/vorbisfile.h
        DESTINATION include/vorbis)
write_pc_file(vorbis "Vorbis decoder" "${VORBIS_VERSION}" "-lvorbis -logg -lm" "")
write_pc_file(vorbisfile "Vorbis file reader" "${VORBIS_VERSION}" "-lvorbisfile -lvorbis -logg -lm" "")

# libopenmpt with Vorbis, as Debian builds it for the desktop: modules often
# keep their samples Ogg-compressed (MO3 does), and without it those samples
# would be silent. zlib and mpg123 stay out; the game's music
# needs neither. The player throws and catches while it reads a file, so it
# is built with exception support.
set(openmpt_sources)
foreach(dir common sounddsp soundlib soundlib/plugins soundlib/plugins/dmo)
  file(GLOB found ${OPENMPT_SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND openmpt_sources ${found})
endforeach()
foreach(file libopenmpt_c libopenmpt_cxx libopenmpt_ext_impl libopenmpt_impl)
  list(APPEND openmpt_sources ${OPENMPT_SOURCE_DIR}/libopenmpt/${file}.cpp)
endforeach()
add_library(openmpt STATIC ${openmpt_sources})
set_target_properties(openmpt PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
target_compile_definitions(openmpt PRIVATE LIBOPENMPT_BUILD MPT_WITH_OGG MPT_WITH_VORBIS MPT_WITH_VORBISFILE)
target_link_libraries(openmpt PRIVATE vorbisfile)
target_include_directories(openmpt PRIVATE ${OPENMPT_SOURCE_DIR} ${OPENMPT_SOURCE_DIR}/src
                                           ${OPENMPT_SOURCE_DIR}/common ${OPENMPT_SOURCE_DIR}/build/svn_version)
target_compile_options(openmpt PRIVATE -fexceptions)
install(TARGETS openmpt ARCHIVE DESTINATION lib)
foreach(header libopenmpt.h libopenmpt.hpp libopenmpt_config.h libopenmpt_version.h libopenmpt_ext.h
               libopenmpt_ext.hpp)
  install(FILES ${OPENMPT_SOURCE_DIR}/libopenmpt/${header} DESTINATION include/libopenmpt)
endforeach()
write_pc_file(libopenmpt "Tracker module player" "${OPENMPT_VERSION}" "-lopenmpt -lvorbisfile -lvorbis -logg -lm" "")
