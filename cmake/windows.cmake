# The Windows build: the same system sources as a real Win32 DLL (bundlescope.dll) against
# MinGW-w64's Win32 headers and import libraries, the engine as bsengine.dll over its
# Win32 file-system seam, and the Wine smoke-test program. Our platform layer, the host and
# the GoogleTest suites are the Linux build's.
enable_language(RC)
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -O coff")

set(BS_WIN_WARNINGS -Wall -Wextra -Werror -Wno-restrict)
set(BS_WIN_DEFINES WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601 NOMINMAX)
# One self-contained DLL each: the C++ runtime, winpthread and zlib linked in, so only
# system DLLs are imported.
set(BS_WIN_LINK -static -static-libgcc -static-libstdc++)

find_library(BS_WIN_ZLIB NAMES libz.a z REQUIRED)
find_path(BS_WIN_ZLIB_INCLUDE zlib.h REQUIRED)

# ---- bsengine.dll ----
file(GLOB BS_WIN_ENGINE_SRCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/*.cpp)
list(FILTER BS_WIN_ENGINE_SRCS EXCLUDE REGEX "_posix\\.cpp$")
# The methods whose libraries have no MinGW package (see compat/methods_unavailable.cpp).
list(FILTER BS_WIN_ENGINE_SRCS EXCLUDE REGEX "/(method_zstd|winzip_aes)\\.cpp$")
add_library(bsengine SHARED ${BS_WIN_ENGINE_SRCS} ${CMAKE_SOURCE_DIR}/engine/compat/libdeflate_zlib.cpp
  ${CMAKE_SOURCE_DIR}/engine/compat/methods_unavailable.cpp
  ${CMAKE_SOURCE_DIR}/engine/bsengine.def)
set_target_properties(bsengine PROPERTIES PREFIX "")
# libdeflate has no MinGW package: its whole-buffer calls come from zlib in this build.
target_include_directories(bsengine PUBLIC ${CMAKE_SOURCE_DIR} PRIVATE ${CMAKE_SOURCE_DIR}/engine/compat
  ${BS_WIN_ZLIB_INCLUDE})
target_compile_definitions(bsengine PRIVATE ${BS_WIN_DEFINES} _LARGEFILE64_SOURCE=1 _LFS64_LARGEFILE=1)
target_compile_options(bsengine PRIVATE ${BS_WIN_WARNINGS})
target_link_libraries(bsengine PRIVATE ${BS_WIN_ZLIB} bcrypt)
target_link_options(bsengine PRIVATE ${BS_WIN_LINK})

file(GLOB BS_WIN_ZIPENGINE_SRCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/tools/*.cpp)
add_executable(zipengine ${BS_WIN_ZIPENGINE_SRCS})
target_compile_definitions(zipengine PRIVATE ${BS_WIN_DEFINES})
target_compile_options(zipengine PRIVATE ${BS_WIN_WARNINGS})
target_link_libraries(zipengine PRIVATE bsengine)
target_link_options(zipengine PRIVATE ${BS_WIN_LINK})

# ---- bundlescope.dll ----
set(BS_WIN_SYSTEM_SRCS)
foreach(dir common archive commands transfer folder module)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND BS_WIN_SYSTEM_SRCS ${srcs})
endforeach()
# The pictures the resource script names, made as the Linux build makes them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(BS_WIN_PICTURES ${CMAKE_BINARY_DIR}/pictures)
add_custom_command(OUTPUT ${BS_WIN_PICTURES}/stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BS_WIN_PICTURES}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources/pictures ${BS_WIN_PICTURES}
  COMMAND ${CMAKE_COMMAND} -E touch ${BS_WIN_PICTURES}/stamp
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/bundlescope.rc)
add_custom_target(bs_win_pictures DEPENDS ${BS_WIN_PICTURES}/stamp)
set_source_files_properties(${CMAKE_SOURCE_DIR}/resources/bundlescope.rc PROPERTIES
  OBJECT_DEPENDS ${BS_WIN_PICTURES}/stamp)
add_library(bundlescope SHARED ${BS_WIN_SYSTEM_SRCS} ${CMAKE_SOURCE_DIR}/resources/bundlescope.rc
  ${CMAKE_SOURCE_DIR}/module/bundlescope.def)
add_dependencies(bundlescope bs_win_pictures)
set_target_properties(bundlescope PROPERTIES PREFIX "")
target_include_directories(bundlescope PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources ${BS_WIN_PICTURES})
target_compile_definitions(bundlescope PRIVATE ${BS_WIN_DEFINES})
target_compile_options(bundlescope PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${BS_WIN_WARNINGS}>)
target_link_libraries(bundlescope PRIVATE bsengine shell32 ole32 oleaut32 user32 gdi32 comctl32 advapi32 uuid)
target_link_options(bundlescope PRIVATE ${BS_WIN_LINK})

# ---- the smoke test under Wine ----
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/wine/smoke.cpp)
  add_executable(wine_smoke ${CMAKE_SOURCE_DIR}/tests/wine/smoke.cpp)
  target_compile_definitions(wine_smoke PRIVATE ${BS_WIN_DEFINES})
  target_compile_options(wine_smoke PRIVATE ${BS_WIN_WARNINGS})
  target_link_libraries(wine_smoke PRIVATE shell32 ole32 oleaut32 user32 advapi32 uuid shlwapi)
  target_link_options(wine_smoke PRIVATE ${BS_WIN_LINK})
endif()
