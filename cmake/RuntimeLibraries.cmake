# Libraries the program opens while it runs (core/RuntimeLibrary) instead of having the dynamic
# linker load them before its first line: each is opened by the file name it gives itself (its
# SONAME), which the code gets as MFM_<NAME>_SONAME. The Debian package names the packages that
# hold these files, which dpkg-shlibdeps cannot see (packaging/).

function (mfm_runtime_library name libraryFile)
    execute_process (COMMAND "${CMAKE_OBJDUMP}" -p "${libraryFile}" OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
    string (REGEX MATCH "SONAME +([^ \n]+)" ignored "${headers}")

    if (NOT CMAKE_MATCH_1)
        message (FATAL_ERROR "No SONAME in ${libraryFile}")
    endif ()

    set (soname "${CMAKE_MATCH_1}")
    get_filename_component (folder "${libraryFile}" DIRECTORY)
    set (MFM_${name}_SONAME "${soname}" CACHE INTERNAL "the file name ${name} is opened by")
    set_property (GLOBAL APPEND PROPERTY MFM_RUNTIME_LIBRARY_FILES "${folder}/${soname}")
    target_compile_definitions (mfm_core PRIVATE MFM_${name}_SONAME="${soname}")

    if (MFM_SANITIZE)
        # GCC 12's leak check misreads the thread-local block of a library opened after the
        # start (gnutls, which libcurl brings) whenever malloc places it 16 bytes into a page,
        # and crashes at exit. Linked from the start, its thread-local storage is static and
        # read right; the program's own opening then finds it loaded.
        target_link_options (mfm_core INTERFACE "LINKER:--no-as-needed")
        target_link_libraries (mfm_core INTERFACE "${folder}/${soname}")
    endif ()
endfunction ()
