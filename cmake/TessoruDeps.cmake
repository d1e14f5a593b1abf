# Every third-party library the components link, as imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(ZLIB REQUIRED)

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(FFTW REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst x11)

# MeCab ships no pkg-config file; mecab-config knows its flags.
find_path(MECAB_INCLUDE_DIR mecab.h REQUIRED)
find_library(MECAB_LIBRARY mecab REQUIRED)
add_library(tessoru_mecab INTERFACE)
target_include_directories(tessoru_mecab INTERFACE ${MECAB_INCLUDE_DIR})
target_link_libraries(tessoru_mecab INTERFACE ${MECAB_LIBRARY})

# cpp-httplib is header-only; it serves the loopback fakes and the test bridge.
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(tessoru_httplib INTERFACE)
target_include_directories(tessoru_httplib INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_link_libraries(tessoru_httplib INTERFACE Threads::Threads)
# Debian builds it as a shared library with TLS and compression on; its flags must match the library.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(tessoru_httplib INTERFACE PkgConfig::HTTPLIB)

# ONNX Runtime: headers fetched by scripts/bootstrap; the library itself is opened with dlopen.
set(TESSORU_ORT_DIR ${CMAKE_SOURCE_DIR}/third_party/onnxruntime)
add_library(tessoru_onnxruntime_headers INTERFACE)
target_include_directories(tessoru_onnxruntime_headers INTERFACE ${TESSORU_ORT_DIR}/include)

if(TESSORU_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TESSORU_BENCH)
  find_package(benchmark REQUIRED)
endif()
