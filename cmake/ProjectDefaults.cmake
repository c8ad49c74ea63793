# Build type, compiler cache, sanitizers and warning flags shared by every target.

if (NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set (CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

find_program (CCACHE_PROGRAM ccache)
if (CCACHE_PROGRAM)
    # JUCE's time code uses __DATE__ and __TIME__; without the sloppiness every rebuild misses
    # the cache. The base folder and no directory hash let other build folders and work trees
    # of this repository share the cached JUCE objects.
    set (MFM_CCACHE_ENV CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1)
    set (CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${MFM_CCACHE_ENV} ${CCACHE_PROGRAM})
    set (CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${MFM_CCACHE_ENV} ${CCACHE_PROGRAM})
endif()

option (MFM_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if (MFM_SANITIZE)
    add_compile_options (-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options (-fsanitize=address,undefined)
endif()

# The program runs as root: everything in it (the framework too) is built with the hardening
# Debian's own programs get (dpkg-buildflags with hardening=+all). _FORTIFY_SOURCE needs the
# optimiser and gets in the sanitizers' way, so the debug, sanitizer and fuzz builds go without
# it. PIE is the compiler's default; the program links with full RELRO (CMakeLists.txt).
add_compile_options (-fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat
    -Werror=format-security)
if (NOT MFM_SANITIZE AND NOT MFM_FUZZ)
    add_compile_definitions ($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

# Warnings for the program's own targets (JUCE's sources keep their own flags).
add_library (mfm_warnings INTERFACE)
target_compile_options (mfm_warnings INTERFACE -Wall -Wextra)
