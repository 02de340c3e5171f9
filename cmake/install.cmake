# `cmake --install <build> --prefix P` puts the library under P as a package of its own:
#
#   include/toon-platform/platform.h         the one public header (programs include "platform.h")
#   include/toon-platform/shasm/shasm.h      the shader assembler's header
#   lib/libtoon_*.a                          every area, the embedded shaders, the entry, shasm
#   lib/cmake/ToonPlatform/                  find_package(ToonPlatform): ToonPlatform::platform
#   lib/pkgconfig/toon-platform.pc           pkg-config --static toon-platform
#   bin/                                     every tool program
#
# What goes in is found from the build itself: the areas recorded by platform_area(), every
# target of this build they link (the embedded shaders, say), the tool programs of
# TOOL_PROGRAMS and the one static library of tools/shasm. A reshuffle or a rename of those
# targets needs no change here.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TOON_PLATFORM_VERSION 0.1.0)
set(toon_header_dir ${CMAKE_INSTALL_INCLUDEDIR}/toon-platform)
set(toon_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ToonPlatform)

# The system libraries the areas may link, as pkg-config names them. The CMake package finds
# each again on the user's machine (cmake/ToonPlatformConfig.cmake.in) and the .pc file requires
# it; an area that links anything else stops the configure below, so the two cannot drift apart.
# Highway is linked by its bare name (-lhwy) and found again through its own CMake package;
# threads need no module (-pthread).
set(toon_pkgconfig_links PkgConfig::SDL2=sdl2 PkgConfig::SDL2_IMAGE=SDL2_image
                         PkgConfig::FREETYPE=freetype2 PkgConfig::FONTCONFIG=fontconfig hwy=libhwy)
set(toon_other_links Threads::Threads)

# Depth-first walk over what `target` links. Each target of this build is prepended to
# TOON_LINK_ORDER once all it links is in, so the list ends up with every library before the
# ones it needs: the order a static link line wants. Anything else is a system library, kept
# in TOON_SYSTEM_LINKS.
function(toon_walk_links target)
  get_property(seen GLOBAL PROPERTY TOON_LINK_SEEN)
  if(target IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY TOON_LINK_SEEN ${target})
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  foreach(link IN LISTS links)
    # A static library's private links reach its users as $<LINK_ONLY:...>.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    # A link added from another folder comes between the markers ::@(<folder>) and ::@.
    if(NOT link OR link MATCHES "^::@")
      continue()
    endif()
    set(ours OFF)
    if(TARGET ${link})
      get_target_property(imported ${link} IMPORTED)
      if(NOT imported)
        set(ours ON)
      endif()
    endif()
    if(ours)
      toon_walk_links(${link})
    else()
      set_property(GLOBAL APPEND PROPERTY TOON_SYSTEM_LINKS ${link})
    endif()
  endforeach()
  get_property(order GLOBAL PROPERTY TOON_LINK_ORDER)
  list(PREPEND order ${target})
  set_property(GLOBAL PROPERTY TOON_LINK_ORDER "${order}")
endfunction()

# Every target defined in `dir` and the folders below it.
function(toon_targets_under dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    toon_targets_under(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Include directories given as plain paths point into the source tree, which an installed
# package cannot name: inside the build they stay as they are, installed they become the header
# folder.
function(toon_installed_includes target)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT dirs)
    return()
  endif()
  set(mapped "")
  foreach(dir IN LISTS dirs)
    if(dir MATCHES "^\\$<")
      list(APPEND mapped "${dir}")
    else()
      list(APPEND mapped "$<BUILD_INTERFACE:${dir}>")
    endif()
  endforeach()
  list(APPEND mapped "$<INSTALL_INTERFACE:${toon_header_dir}>")
  list(REMOVE_DUPLICATES mapped)
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${mapped}")
endfunction()

# The shader assembler's library: the static library of tools/shasm, whatever its target is
# called.
toon_targets_under(${CMAKE_SOURCE_DIR}/tools/shasm shasm_targets)
set(toon_shasm_library "")
foreach(target IN LISTS shasm_targets)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    list(APPEND toon_shasm_library ${target})
  endif()
endforeach()
list(LENGTH toon_shasm_library count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "install: expected one static library in tools/shasm, found '${toon_shasm_library}'")
endif()

# The library: the areas and everything of ours they link, in link order.
get_property(toon_areas GLOBAL PROPERTY PLATFORM_AREAS)
set_property(GLOBAL PROPERTY TOON_LINK_SEEN "")
set_property(GLOBAL PROPERTY TOON_LINK_ORDER "")
set_property(GLOBAL PROPERTY TOON_SYSTEM_LINKS "")
foreach(area IN LISTS toon_areas)
  toon_walk_links(${area})
endforeach()
get_property(toon_library GLOBAL PROPERTY TOON_LINK_ORDER)
# The assembler builds on the shader reader; walked last, it adds only itself.
toon_walk_links(${toon_shasm_library})
get_property(toon_exported GLOBAL PROPERTY TOON_LINK_ORDER)
get_property(toon_system_links GLOBAL PROPERTY TOON_SYSTEM_LINKS)
list(REMOVE_DUPLICATES toon_system_links)

set(toon_pc_requires "")
set(toon_config_modules "")
foreach(link IN LISTS toon_system_links)
  set(module "")
  foreach(entry IN LISTS toon_pkgconfig_links)
    if(entry MATCHES "^([^=]+)=(.+)$" AND CMAKE_MATCH_1 STREQUAL link)
      set(module ${CMAKE_MATCH_2})
      list(APPEND toon_pc_requires ${module})
      if(link MATCHES "^PkgConfig::(.+)$")
        list(APPEND toon_config_modules "${CMAKE_MATCH_1}=${module}")
      endif()
    endif()
  endforeach()
  if(NOT module AND NOT link IN_LIST toon_other_links)
    message(FATAL_ERROR "install: the library links '${link}', which cmake/install.cmake does not "
                        "know; add it to toon_pkgconfig_links (and the package config if needed)")
  endif()
endforeach()
list(JOIN toon_pc_requires " " toon_pc_requires)

# Installed archives carry the project's prefix, so that a shared prefix such as /usr/local
# holds libtoon_platform_core.a rather than a bare libplatform_core.a; exported targets drop
# the "platform_" their build names share: ToonPlatform::core, ToonPlatform::device, ...
set(toon_pc_libs "")
foreach(target IN LISTS toon_exported)
  toon_installed_includes(${target})
  if(target IN_LIST toon_shasm_library)
    set(name shasm)
  else()
    string(REGEX REPLACE "^platform_" "" name ${target})
  endif()
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set_target_properties(${target} PROPERTIES OUTPUT_NAME toon_${target})
    if(target IN_LIST toon_library)
      string(APPEND toon_pc_libs " -ltoon_${target}")
    endif()
  endif()
endforeach()
set_target_properties(${toon_shasm_library} PROPERTIES OUTPUT_NAME toon_shasm)

# The one target a program links: the areas no other area links (the api and the entry). They
# bring in the rest in link order, but only their own include root, platform.h's, reaches the
# program.
set(toon_top_areas ${toon_areas})
foreach(area IN LISTS toon_areas)
  get_target_property(links ${area} INTERFACE_LINK_LIBRARIES)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    list(REMOVE_ITEM toon_top_areas ${link})
  endforeach()
endforeach()
add_library(toon_platform INTERFACE)
target_link_libraries(toon_platform INTERFACE ${toon_top_areas})
set_target_properties(toon_platform PROPERTIES EXPORT_NAME platform)
# The same name inside this build, for a project that adds this tree as a subdirectory.
add_library(ToonPlatform::platform ALIAS toon_platform)

install(TARGETS toon_platform ${toon_exported}
        EXPORT ToonPlatformTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/platform/platform.h DESTINATION ${toon_header_dir})
get_target_property(toon_shasm_dir ${toon_shasm_library} SOURCE_DIR)
install(FILES ${toon_shasm_dir}/shasm.h DESTINATION ${toon_header_dir}/shasm)

# Every tool program (tools/CMakeLists.txt lists them).
install(TARGETS ${TOOL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The CMake package.
install(EXPORT ToonPlatformTargets
        NAMESPACE ToonPlatform::
        FILE ToonPlatformTargets.cmake
        DESTINATION ${toon_package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ToonPlatformConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/ToonPlatformConfig.cmake
                              INSTALL_DESTINATION ${toon_package_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/ToonPlatformConfigVersion.cmake
                                 VERSION ${TOON_PLATFORM_VERSION}
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/ToonPlatformConfig.cmake
              ${CMAKE_BINARY_DIR}/package/ToonPlatformConfigVersion.cmake
        DESTINATION ${toon_package_dir})

# The pkg-config file finds its prefix from where it lies, so the prefix given to
# `cmake --install` at install time is the one it names.
file(RELATIVE_PATH toon_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" toon_pc_to_prefix "${toon_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/toon-platform.pc.in ${CMAKE_BINARY_DIR}/package/toon-platform.pc
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/toon-platform.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
