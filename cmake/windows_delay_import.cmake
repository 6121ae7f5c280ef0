# System DLLs that a program loads on its first call into them rather than at its start: each
# process start under Wine pays for every DLL in the import table, its dependencies and their
# initialisation, before the program's first line runs. For each DLL, in the 64-bit build, a
# delay-import library made with dlltool from the names in the toolchain's own import library; link `delayed::NAME` where
# the plain NAME was linked. The loader's helper (mingwex) takes the DLL from the system folder
# only, through the hook that limitDllSearchWindows sets.
set(KW_DELAY_IMPORT_DIR ${CMAKE_BINARY_DIR}/delay-import)
file(MAKE_DIRECTORY ${KW_DELAY_IMPORT_DIR})
if(NOT TARGET delay_import_libraries)
    add_custom_target(delay_import_libraries)
endif()

function(kw_delay_import dll)
    add_library(delayed::${dll} INTERFACE IMPORTED GLOBAL)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        # The 32-bit linker drops a function's stub when the code calls it only through its
        # __imp_ pointer (dllimport), and that pointer starts out at the stub: the first call
        # jumps to 0. The 32-bit programs keep their plain imports.
        set_target_properties(delayed::${dll} PROPERTIES INTERFACE_LINK_LIBRARIES ${dll})
        return()
    endif()
    find_library(KW_IMPORT_LIBRARY_${dll} NAMES ${dll} REQUIRED NO_CACHE)
    # The functions of the import library, as the linker asks for them. Data has no stub ("T")
    # and cannot be delayed.
    execute_process(COMMAND ${CMAKE_NM} ${KW_IMPORT_LIBRARY_${dll}}
                    OUTPUT_VARIABLE symbols ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[0-9a-f]+ T [^\n]+" functions "${symbols}")
    set(exports "")
    foreach(entry ${functions})
        string(REGEX REPLACE "^[0-9a-f]+ T " "" name "${entry}")
        string(APPEND exports "${name}\n")
    endforeach()
    if(exports STREQUAL "")
        message(FATAL_ERROR "${KW_IMPORT_LIBRARY_${dll}}: no functions to delay")
    endif()
    set(def ${KW_DELAY_IMPORT_DIR}/${dll}.def)
    # Written only when it changes: the libraries are not remade at every configure.
    file(CONFIGURE OUTPUT ${def} CONTENT "LIBRARY ${dll}.dll\nEXPORTS\n${exports}" @ONLY)
    set(library ${KW_DELAY_IMPORT_DIR}/lib${dll}_delayed.a)
    add_custom_command(OUTPUT ${library}
        COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --dllname ${dll}.dll
                --output-delaylib ${library}
        DEPENDS ${def}
        COMMENT "Making the delay-import library of ${dll}.dll"
        VERBATIM)
    add_custom_target(delay_import_${dll} DEPENDS ${library})
    add_dependencies(delay_import_libraries delay_import_${dll})
    # The plain library after it, for what an import library holds beside the imports (the
    # socket library's in6addr_any): each function is found first in the delayed one.
    set_target_properties(delayed::${dll} PROPERTIES INTERFACE_LINK_LIBRARIES "${library};${dll}")
endfunction()
