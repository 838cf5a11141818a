#include "camera/coefficient_arena.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jerror.h>

namespace vantrel::camera {
namespace {

[[noreturn]] void Fail(j_common_ptr info, int code) {
  info->err->msg_code = code;
  (*info->err->error_exit)(info);
  std::abort();  // error_exit does not return
}

}  // namespace

void CoefficientArena::Install(j_decompress_ptr reader) {
  array_count_ = 0;
  reader->client_data = this;
  jpeg_memory_mgr& memory = *reader->mem;
  library_realize_ = memory.realize_virt_arrays;
  library_free_pool_ = memory.free_pool;
  memory.request_virt_barray = &Request;
  memory.realize_virt_arrays = &Realize;
  memory.access_virt_barray = &Access;
  memory.free_pool = &FreePool;
}

void CoefficientArena::InstallReader(j_compress_ptr writer) {
  writer->client_data = this;
  writer->mem->access_virt_barray = &Access;
}

CoefficientArena& CoefficientArena::Of(j_common_ptr info) { return *static_cast<CoefficientArena*>(info->client_data); }

jvirt_barray_ptr CoefficientArena::Request(j_common_ptr info, int, boolean pre_zero, JDIMENSION blocks_per_row,
                                           JDIMENSION rows, JDIMENSION max_access) {
  CoefficientArena& self = Of(info);
  if (self.array_count_ == self.arrays_.size()) Fail(info, JERR_VIRTUAL_BUG);
  Array& array = self.arrays_[self.array_count_++];
  array = Array{.blocks_per_row = blocks_per_row, .rows = rows, .max_access = max_access, .pre_zero = pre_zero != 0};
  return reinterpret_cast<jvirt_barray_ptr>(&array);
}

void CoefficientArena::Realize(j_common_ptr info) {
  CoefficientArena& self = Of(info);
  self.library_realize_(info);  // the library's own arrays, if it asked for any of another kind
  std::size_t blocks = 0;
  std::size_t rows = 0;
  for (std::size_t i = 0; i < self.array_count_; ++i) {
    Array& array = self.arrays_[i];
    array.first_block = blocks;
    array.first_row = rows;
    blocks += static_cast<std::size_t>(array.blocks_per_row) * array.rows;
    rows += array.rows;
  }
  // Grows to the largest frame and never shrinks: the same size again touches no new page. A
  // failed allocation becomes the library's own error, so no C++ exception crosses its C frames.
  bool allocated = true;
  try {
    if (self.coefficients_.size() < blocks * DCTSIZE2) self.coefficients_.resize(blocks * DCTSIZE2);
    if (self.rows_.size() < rows) self.rows_.resize(rows);
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  if (!allocated) Fail(info, JERR_OUT_OF_MEMORY);
  for (std::size_t i = 0; i < self.array_count_; ++i) {
    const Array& array = self.arrays_[i];
    for (JDIMENSION row = 0; row < array.rows; ++row) {
      const std::size_t block = array.first_block + static_cast<std::size_t>(row) * array.blocks_per_row;
      self.rows_[array.first_row + row] = reinterpret_cast<JBLOCKROW>(self.coefficients_.data() + block * DCTSIZE2);
    }
  }
}

// The library's rules for access: rows within the array, no more at once than asked for, written
// in order; rows not written yet read as zeros where the array was asked pre-zeroed.
JBLOCKARRAY CoefficientArena::Access(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION start_row,
                                     JDIMENSION rows, boolean writable) {
  CoefficientArena& self = Of(info);
  Array& array = *reinterpret_cast<Array*>(handle);
  const JDIMENSION end_row = start_row + rows;
  if (end_row > array.rows || rows > array.max_access) Fail(info, JERR_BAD_VIRTUAL_ACCESS);
  if (array.first_undefined_row < end_row) {
    JDIMENSION undefined_from = array.first_undefined_row;
    if (undefined_from < start_row) {
      if (writable) Fail(info, JERR_BAD_VIRTUAL_ACCESS);  // a writer skipped rows
      undefined_from = start_row;
    }
    if (writable) array.first_undefined_row = end_row;
    if (array.pre_zero) {
      const std::size_t row_bytes = static_cast<std::size_t>(array.blocks_per_row) * sizeof(JBLOCK);
      for (JDIMENSION row = undefined_from; row < end_row; ++row) {
        std::memset(self.rows_[array.first_row + row], 0, row_bytes);
      }
    } else if (!writable) {
      Fail(info, JERR_BAD_VIRTUAL_ACCESS);  // reading rows that were never written
    }
  }
  return self.rows_.data() + array.first_row + start_row;
}

void CoefficientArena::FreePool(j_common_ptr info, int pool) {
  CoefficientArena& self = Of(info);
  self.library_free_pool_(info, pool);
  if (pool == JPOOL_IMAGE) self.array_count_ = 0;  // the storage stays for the next frame
}

}  // namespace vantrel::camera
