# Brotli's decoder for the cross build. No cross-built Brotli is packaged, so the decoder and the
# common part it needs (the dictionary, the transforms) are compiled from Debian's source of the
# library; scripts/test-windows fetches it.
set(DORUMI_BROTLI_SOURCE_DIR "" CACHE PATH "Brotli source tree, for the cross build's decoder")
if(NOT EXISTS "${DORUMI_BROTLI_SOURCE_DIR}/c/dec/decode.c")
  message(FATAL_ERROR "The cross build needs -DDORUMI_BROTLI_SOURCE_DIR=<Brotli source tree>; "
                      "scripts/test-windows fetches one")
endif()

file(GLOB dorumi_brotli_sources
  ${DORUMI_BROTLI_SOURCE_DIR}/c/common/*.c
  ${DORUMI_BROTLI_SOURCE_DIR}/c/dec/*.c)
add_library(dorumi_brotlidec STATIC ${dorumi_brotli_sources})
target_include_directories(dorumi_brotlidec SYSTEM PUBLIC ${DORUMI_BROTLI_SOURCE_DIR}/c/include)
# Not our code: its warnings are not ours to fix.
target_compile_options(dorumi_brotlidec PRIVATE -w)
