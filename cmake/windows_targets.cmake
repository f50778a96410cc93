# The program itself: one GUI-subsystem executable importing operating-system DLLs only.
# The link settings of the shipped program, also used by test builds of it with other settings.
function(qp_link_program target)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/app/cxx_runtime_parts_for_size.cpp)
    target_link_libraries(${target} PRIVATE qp_win)
    if(TARGET qp_resources)
        target_link_libraries(${target} PRIVATE qp_resources)
    endif()
    target_link_options(${target} PRIVATE
        -static            # libgcc, libstdc++ and winpthread linked in: no DLL of the toolchain beside us
        -municode
        -Wl,--no-insert-timestamp
        # Relocatable with 64-bit ASLR: ld drops the relocations of an executable unless asked to
        # keep them, and without them --dynamicbase only sets a flag that the loader cannot honour.
        -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--enable-reloc-section
        -Wl,--nxcompat -Wl,--tsaware
        # ld's defaults (subsystem 5.2, OS 4.0) make Windows apply pre-Vista compatibility to
        # frame metrics; 6.0 is what Windows 10 and 11 expect of a current program.
        -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0
        -Wl,--major-os-version,6 -Wl,--minor-os-version,0
        -s)                # no symbol table: nothing reads it at run time
endfunction()

add_executable(QuarndelPro WIN32 app/main.cpp)
qp_link_program(QuarndelPro)
# Where each byte comes from, for bench/size (not shipped).
target_link_options(QuarndelPro PRIVATE -Wl,-Map=$<TARGET_FILE_DIR:QuarndelPro>/QuarndelPro.map)
