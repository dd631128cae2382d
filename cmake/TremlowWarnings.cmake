# Compiler warnings and sanitizers applied to every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wno-unused-parameter
                    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
if(TREMLOW_WERROR)
  add_compile_options(-Werror)
endif()
if(TREMLOW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TREMLOW_FUZZ)
  # Coverage for libFuzzer and the sanitizers in every library; the fuzz targets add the
  # fuzzer's own main (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
