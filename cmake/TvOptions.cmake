# Compiler settings shared by every target of the project.

add_library(tv_options INTERFACE)
target_include_directories(tv_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_options(tv_options INTERFACE
    $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wshadow -Wno-unused-parameter>)

if(WIN32)
    # The product build: SSE2 arithmetic (never x87), so doubles round as in
    # the native build and the flush-to-zero bits act; everything linked
    # statically so the DLL needs no compiler runtime beside it.
    target_compile_options(tv_options INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-msse2 -mfpmath=sse>)
    target_link_options(tv_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()

if(TV_BUILD_FUZZ)
    # Coverage for libFuzzer in everything the fuzz target links.
    target_compile_options(tv_options INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=fuzzer-no-link>)
endif()

if(TV_SANITIZE)
    target_compile_options(tv_options INTERFACE -fsanitize=${TV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(tv_options INTERFACE -fsanitize=${TV_SANITIZE})
endif()
