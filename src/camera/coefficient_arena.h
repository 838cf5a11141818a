#pragma once
// Storage for the DCT coefficients of a frame that is kept from one frame to the next. The library
// would allocate the whole picture's coefficients (about 15 MB at 2592x1944) for every frame and
// free them after it, so each frame faulted in fresh pages; with the arena installed on a
// decompress object (and its compress partner, which reads the same arrays) the library's
// coefficient arrays live in this storage, which grows to the largest frame and stays.
// Camera thread only, like the frames.
#include <array>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <vector>

#include <jpeglib.h>

namespace vantrel::camera {

class CoefficientArena {
 public:
  CoefficientArena() = default;
  CoefficientArena(const CoefficientArena&) = delete;
  CoefficientArena& operator=(const CoefficientArena&) = delete;

  // After jpeg_create_decompress: the object's coefficient arrays come from this arena.
  void Install(j_decompress_ptr reader);
  // After jpeg_create_compress: the writer reads the reader's arrays through this arena.
  void InstallReader(j_compress_ptr writer);

  // The bytes held for coefficients, kept between frames.
  std::size_t capacity_bytes() const { return coefficients_.capacity() * sizeof(JCOEF); }

  // One array of blocks as the library asked for it; the library holds it as its opaque handle.
  struct Array {
    JDIMENSION blocks_per_row = 0;
    JDIMENSION rows = 0;
    JDIMENSION max_access = 0;
    JDIMENSION first_undefined_row = 0;  // rows from here on are zeroed on first access
    bool pre_zero = false;
    std::size_t first_block = 0;  // where its rows start in coefficients_, in blocks
    std::size_t first_row = 0;    // where its row pointers start in rows_
  };

 private:
  static CoefficientArena& Of(j_common_ptr info);
  static jvirt_barray_ptr Request(j_common_ptr info, int pool, boolean pre_zero, JDIMENSION blocks_per_row,
                                  JDIMENSION rows, JDIMENSION max_access);
  static void Realize(j_common_ptr info);
  static JBLOCKARRAY Access(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION start_row, JDIMENSION rows,
                            boolean writable);
  static void FreePool(j_common_ptr info, int pool);

  // The library's own methods, for what the arena does not take over.
  void (*library_realize_)(j_common_ptr) = nullptr;
  void (*library_free_pool_)(j_common_ptr, int) = nullptr;

  // This frame's, at most one per component; the library's handle is the address of one.
  std::array<Array, MAX_COMPONENTS> arrays_{};
  std::size_t array_count_ = 0;
  std::vector<JCOEF> coefficients_;  // DCTSIZE2 to a block
  std::vector<JBLOCKROW> rows_;
};

}  // namespace vantrel::camera
