/*
 * Builds complete archives as byte strings, so reader tests need no sample files. make_zip does
 * the packing; make_docx and make_epub assemble the XML parts around a caller's body and pass them
 * to it. Bodies and paths are pasted into the XML unescaped, so callers supply valid markup, or
 * broken markup on purpose. TempDir serves tests that need the bytes as a real file on disk.
 */
#pragma once
// ZIP archives made in memory by libarchive's writer, for the document readers' tests.

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessoru::doc::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Entries are written in the given order and a repeated name is written again, so tests can build
// archives with duplicates. Any libarchive failure checked here throws, which fails the calling
// test.
inline std::string make_zip(const Entries& entries) {
  // Declared before the archive handle so that it is destroyed after it: freeing a handle that is
  // still open, as after a throw, can flush more bytes through on_write into this string.
  std::string out;
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                            &archive_write_free);
  archive_write_set_format_zip(a.get());
  // A last block size of 1 keeps libarchive from padding the output to a full block, so the string
  // ends where the archive does.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  // The lambda captures nothing, so it converts to the C callback type; the output string arrives
  // through data. Returning size tells libarchive that the whole buffer was taken.
  auto on_write = [](archive*, void* data, const void* buffer, size_t size) -> la_ssize_t {
    static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), size);
    return static_cast<la_ssize_t>(size);
  };
  if (archive_write_open(a.get(), &out, nullptr, on_write, nullptr) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a.get()));
  for (const auto& [name, bytes] : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                    &archive_entry_free);
    archive_entry_set_pathname_utf8(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    // The size has to be set before the header is written, because the header records it.
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(bytes.size()));
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK)
      throw std::runtime_error(archive_error_string(a.get()));
    if (!bytes.empty() && archive_write_data(a.get(), bytes.data(), bytes.size()) < 0)
      throw std::runtime_error(archive_error_string(a.get()));
  }
  // Closing writes the central directory, without which the bytes are no complete ZIP, so it must
  // come before the return.
  archive_write_close(a.get());
  return out;
}

// A DOCX holding only its document part.
inline std::string make_docx(const std::string& body) {
  return make_zip(
      {{"word/document.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
            body + "</w:body></w:document>"}});
}

inline std::string container_for(const std::string& opf_path) {
  return R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path=")" +
         opf_path + R"(" media-type="application/oebps-package+xml"/></rootfiles></container>)";
}

inline std::string xhtml(const std::string& body) {
  return R"(<?xml version="1.0" encoding="utf-8"?><!DOCTYPE html><html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body>)" +
         body + "</body></html>";
}

// An EPUB of the given chapters (XHTML bodies), its package at `opf_path`, plus extra entries.
inline std::string make_epub(const std::vector<std::string>& chapters,
                             const std::string& opf_path = "OEBPS/content.opf",
                             const Entries& extra = {}) {
  const auto slash = opf_path.rfind('/');
  // Manifest links are relative to the package's folder, but entry names are full paths.
  // "OEBPS/content.opf" gives the base "OEBPS/", so chapter 0 is linked as "text/c0.xhtml" and
  // stored as "OEBPS/text/c0.xhtml". A path without a slash gives an empty base.
  const std::string base = slash == std::string::npos ? "" : opf_path.substr(0, slash + 1);
  std::string manifest;
  std::string spine;
  Entries entries{{"mimetype", "application/epub+zip"},
                  {"META-INF/container.xml", container_for(opf_path)}};
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    const std::string id = "c" + std::to_string(i);
    const std::string href = "text/" + id + ".xhtml";
    manifest +=
        R"(<item id=")" + id + R"(" href=")" + href + R"(" media-type="application/xhtml+xml"/>)";
    spine += R"(<itemref idref=")" + id + R"("/>)";
    entries.emplace_back(base + href, xhtml(chapters[i]));
  }
  entries.emplace_back(
      opf_path,
      R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><manifest>)" +
          manifest + "</manifest><spine>" + spine + "</spine></package>");
  // Extras come last, so one named like a generated entry becomes a second copy, not a
  // replacement.
  for (const auto& e : extra) entries.push_back(e);
  return make_zip(entries);
}

// A temporary folder removed with its content.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("tessoru-reading-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(const std::string& name, const std::string& bytes) const {
    const auto p = path_ / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned. Binary mode keeps the bytes unchanged.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tessoru::doc::testing
