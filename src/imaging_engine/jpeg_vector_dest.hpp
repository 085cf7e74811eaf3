// A libjpeg destination that writes into a vector of its own.
//
// libjpeg's memory destination frees its first buffer as it grows and hands
// the current one back only once the file is finished, so an encoding stopped
// by an error jump (out of memory) or dropped half-way (a cancelled export)
// would free a buffer already freed and lose the one in use. Here the bytes
// belong to the vector at whatever point the encoding stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace nubo::jpeg_dest {

struct VectorDest {
  jpeg_destination_mgr mgr{};
  std::vector<std::uint8_t> data;
};

inline constexpr std::size_t kFirstBytes = 256 * 1024;

inline VectorDest& of(j_compress_ptr cinfo) { return *static_cast<VectorDest*>(cinfo->client_data); }

inline void init(j_compress_ptr cinfo) {
  VectorDest& out = of(cinfo);
  try {
    out.data.resize(kFirstBytes);
  } catch (const std::bad_alloc&) {
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
  }
  out.mgr.next_output_byte = out.data.data();
  out.mgr.free_in_buffer = out.data.size();
}

inline boolean grow(j_compress_ptr cinfo) {
  VectorDest& out = of(cinfo);
  // Called with the whole buffer full, whatever free_in_buffer says.
  std::size_t used = out.data.size();
  try {
    out.data.resize(used * 2);
  } catch (const std::bad_alloc&) {
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 11);
  }
  out.mgr.next_output_byte = out.data.data() + used;
  out.mgr.free_in_buffer = out.data.size() - used;
  return TRUE;
}

inline void term(j_compress_ptr cinfo) {
  VectorDest& out = of(cinfo);
  out.data.resize(out.data.size() - out.mgr.free_in_buffer);
}

// Makes `out` the destination of cinfo (created, not yet started). cinfo's
// client_data is taken for it.
inline void attach(jpeg_compress_struct& cinfo, VectorDest& out) {
  cinfo.client_data = &out;
  out.mgr.init_destination = init;
  out.mgr.empty_output_buffer = grow;
  out.mgr.term_destination = term;
  cinfo.dest = &out.mgr;
}

}  // namespace nubo::jpeg_dest
