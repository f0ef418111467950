# Shared compile options and the folder-globbing library helper.

set(MIRABU_WARNINGS -Wall -Wextra)
# GCC 12 misreads libstdc++'s own string code once it is inlined in an optimised build: a string
# made from a literal and another string is reported as a memcpy whose ranges may overlap by
# some 2^63 bytes (fixed in GCC 13). Every such report in this tree was of that kind, so the check
# is off for that compiler alone rather than the code bent around it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND MIRABU_WARNINGS -Wno-restrict)
endif()
set(MIRABU_COMMON_FLAGS -ffp-contract=off)

if(MIRABU_SANITIZE)
    set(MIRABU_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(MIRABU_TSAN)
    set(MIRABU_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
else()
    set(MIRABU_SAN_FLAGS)
endif()
add_compile_options(${MIRABU_SAN_FLAGS})
add_link_options(${MIRABU_SAN_FLAGS})

# The sanitizer builds link well over a hundred programs of about 100 MB each: LLVM's linker
# (Debian's lld, in scripts/deps.sh) links them in 35-50% of the time the default one takes.
if(MIRABU_SANITIZE OR MIRABU_TSAN)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld MIRABU_HAVE_LLD)
    if(MIRABU_HAVE_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()
# The AddressSanitizer test build links position-dependent programs: a position-independent one
# carries about 1.2 million dynamic relocations (29 MB), which the loader applies at every start of
# every test program and of the game the tests run, and the programs are a quarter smaller.
# (The builds for players stay position-independent.)
if(MIRABU_SANITIZE)
    add_link_options(-no-pie)
endif()

# Fuzzing: every library carries coverage for libFuzzer and the sanitizers; the fuzz
# targets themselves add -fsanitize=fuzzer (fuzz/CMakeLists.txt) for libFuzzer's main.
if(MIRABU_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "MIRABU_FUZZ needs clang: CC=clang CXX=clang++ cmake ...")
    endif()
    if(MIRABU_SANITIZE OR MIRABU_TSAN)
        message(FATAL_ERROR "MIRABU_FUZZ brings its own sanitizers: leave MIRABU_SANITIZE and MIRABU_TSAN off")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

function(mirabu_target_options target)
    target_compile_options(${target} PRIVATE ${MIRABU_WARNINGS} ${MIRABU_COMMON_FLAGS})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# mirabu_folder_library(NAME DIR [DEPS ...]): a static library made of every
# .cpp under DIR (recursively), so that new components need no list edits.
# Files ending in "_exe.cpp" are left out: they belong to executables.
function(mirabu_folder_library name dir)
    cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(FILTER srcs EXCLUDE REGEX "_exe\\.cpp$")
    foreach(ex IN LISTS ARG_EXCLUDE)
        list(FILTER srcs EXCLUDE REGEX "${ex}")
    endforeach()
    if(NOT srcs)
        set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
        if(NOT EXISTS ${stub})
            file(WRITE ${stub} "// nothing here yet\n")
        endif()
        set(srcs ${stub})
    endif()
    add_library(${name} STATIC ${srcs})
    mirabu_target_options(${name})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()
