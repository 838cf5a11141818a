#include "camera/jpeg_transcode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "camera/coefficient_arena.h"
#include "camera/jpeg_destination.h"

namespace vantrel::camera {
namespace {

using Table = std::array<unsigned, DCTSIZE2>;

// The step each coefficient of a component gets in the output: the wanted quality's table, or the
// camera's step where that is coarser already (requantizing there would only add rounding error).
struct ComponentPlan {
  Table from{};  // the camera's steps
  Table to{};    // the output's steps
  std::array<float, DCTSIZE2> scale{};
  bool unchanged = true;
};

bool HasWholeMcuWidth(const jpeg_decompress_struct& info) {
  const unsigned mcu_width = static_cast<unsigned>(info.max_h_samp_factor) * DCTSIZE;
  return info.image_width % mcu_width == 0;
}

// Checks the header for what the coefficient route cannot take.
JpegRoute RouteFromHeader(const jpeg_decompress_struct& info, bool mirrored) {
  if (static_cast<long long>(info.image_width) * info.image_height > kMaxJpegPixels) return JpegRoute::kCorrupt;
  if (info.progressive_mode) return JpegRoute::kProgressive;
  if (info.arith_code) return JpegRoute::kArithmetic;
  if (info.num_components != 3 || info.jpeg_color_space != JCS_YCbCr || info.data_precision != 8) {
    return JpegRoute::kOtherLayout;
  }
  if (mirrored && !HasWholeMcuWidth(info)) return JpegRoute::kMirrorNeedsWholeBlocks;
  return JpegRoute::kTranscoded;
}

// The output steps for the wanted quality: the luminance table for the first component, the
// chrominance table for the others, each raised to the camera's step where that is coarser.
void PlanTables(jpeg_compress_struct& out, const jpeg_decompress_struct& in, int quality,
                std::array<ComponentPlan, 3>& plans) {
  jpeg_set_quality(&out, std::clamp(quality, 1, 100), TRUE);
  std::array<Table, 2> wanted{};
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < DCTSIZE2; ++k) wanted[t][k] = out.quant_tbl_ptrs[t]->quantval[k];
  }
  for (int c = 0; c < 3; ++c) {
    const int table = c == 0 ? 0 : 1;
    out.comp_info[c].quant_tbl_no = table;
    const JQUANT_TBL* camera = in.comp_info[c].quant_table;
    for (int k = 0; k < DCTSIZE2; ++k) plans[c].from[k] = camera->quantval[k];
    for (int k = 0; k < DCTSIZE2; ++k) wanted[table][k] = std::max(wanted[table][k], plans[c].from[k]);
  }
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < DCTSIZE2; ++k) out.quant_tbl_ptrs[t]->quantval[k] = static_cast<UINT16>(wanted[t][k]);
  }
  for (int c = 0; c < 3; ++c) {
    ComponentPlan& plan = plans[c];
    plan.to = wanted[c == 0 ? 0 : 1];
    for (int k = 0; k < DCTSIZE2; ++k) {
      plan.scale[k] = static_cast<float>(plan.from[k]) / static_cast<float>(plan.to[k]);
      plan.unchanged = plan.unchanged && plan.from[k] == plan.to[k];
    }
  }
}

// Whether the camera's own tables are at least as coarse as the wanted ones (`wanted`, a compress
// object with the wanted quality's tables set) for every coefficient of every component.
bool CoarseEnough(const jpeg_decompress_struct& in, const jpeg_compress_struct& wanted) {
  for (int c = 0; c < 3; ++c) {
    const int table = in.comp_info[c].quant_tbl_no;
    const JQUANT_TBL* camera = table >= 0 && table < NUM_QUANT_TBLS ? in.quant_tbl_ptrs[table] : nullptr;
    if (camera == nullptr) return false;
    const JQUANT_TBL* step = wanted.quant_tbl_ptrs[c == 0 ? 0 : 1];
    for (int k = 0; k < DCTSIZE2; ++k) {
      if (camera->quantval[k] < step->quantval[k]) return false;
    }
  }
  return true;
}

void Requantize(JCOEFPTR block, const ComponentPlan& plan) {
  for (int k = 0; k < DCTSIZE2; ++k) {
    const float value = static_cast<float>(block[k]) * plan.scale[k];
    block[k] = static_cast<JCOEF>(value + (value >= 0 ? 0.5f : -0.5f));
  }
}

// A block mirrored left to right: the horizontally odd frequencies change sign.
void NegateOddColumns(JCOEFPTR block) {
  for (int k = 1; k < DCTSIZE2; k += 2) block[k] = static_cast<JCOEF>(-block[k]);
}

// Requantizes every block of every component and, when mirrored, reverses each row of blocks.
void RewriteCoefficients(jpeg_decompress_struct& in, jvirt_barray_ptr* arrays,
                         const std::array<ComponentPlan, 3>& plans, bool mirrored) {
  for (int c = 0; c < 3; ++c) {
    const jpeg_component_info& component = in.comp_info[c];
    const ComponentPlan& plan = plans[c];
    if (plan.unchanged && !mirrored) continue;
    const JDIMENSION width = component.width_in_blocks;
    for (JDIMENSION y = 0; y < component.height_in_blocks; ++y) {
      JBLOCKARRAY rows = (*in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&in), arrays[c], y, 1, TRUE);
      JBLOCKROW row = rows[0];
      if (!plan.unchanged) {
        for (JDIMENSION x = 0; x < width; ++x) Requantize(row[x], plan);
      }
      if (!mirrored) continue;
      for (JDIMENSION x = 0; x < width; ++x) NegateOddColumns(row[x]);
      std::reverse(row, row + width);
    }
  }
}

// The part between setjmp and the end: only plain data lives here, since the jump back skips no
// destructors only if there are none to skip.
JpegRoute Transcode(jpeg_decompress_struct& in, jpeg_compress_struct& out, JpegErrorJump& error,
                    VectorDestination& destination, const unsigned char* jpeg, std::size_t size, int quality,
                    bool mirrored, std::array<ComponentPlan, 3>& plans, CoefficientArena* arena) {
  if (setjmp(error.jump) != 0) return JpegRoute::kCorrupt;
  jpeg_create_decompress(&in);
  jpeg_create_compress(&out);
  if (arena != nullptr) {
    arena->Install(&in);
    arena->InstallReader(&out);
  }
  jpeg_mem_src(&in, jpeg, static_cast<unsigned long>(size));
  if (jpeg_read_header(&in, TRUE) != JPEG_HEADER_OK) return JpegRoute::kCorrupt;
  const JpegRoute route = RouteFromHeader(in, mirrored);
  if (route != JpegRoute::kTranscoded) return route;
  out.in_color_space = JCS_YCbCr;
  out.input_components = 3;
  jpeg_set_defaults(&out);
  jpeg_set_quality(&out, std::clamp(quality, 1, 100), TRUE);
  if (!mirrored && CoarseEnough(in, out)) return JpegRoute::kPassedThrough;

  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&in);
  if (arrays == nullptr || error.damage > 0) return JpegRoute::kCorrupt;
  jpeg_copy_critical_parameters(&in, &out);
  PlanTables(out, in, quality, plans);
  RewriteCoefficients(in, arrays, plans, mirrored);

  UseVectorDestination(&out, destination, *destination.out);
  jpeg_write_coefficients(&out, arrays);
  jpeg_finish_compress(&out);
  jpeg_finish_decompress(&in);
  return error.damage > 0 ? JpegRoute::kCorrupt : JpegRoute::kTranscoded;
}

}  // namespace

bool IsFallback(JpegRoute route) {
  return route != JpegRoute::kTranscoded && route != JpegRoute::kPassedThrough && route != JpegRoute::kCorrupt;
}

std::string_view RouteCause(JpegRoute route) {
  switch (route) {
    case JpegRoute::kTranscoded: return "transcoded";
    case JpegRoute::kPassedThrough: return "sent as it is";
    case JpegRoute::kMirrorNeedsWholeBlocks: return "mirrored at a width that is not a whole number of JPEG blocks";
    case JpegRoute::kProgressive: return "progressive JPEG";
    case JpegRoute::kArithmetic: return "arithmetic-coded JPEG";
    case JpegRoute::kOtherLayout: return "JPEG of a colour layout other than YCbCr";
    case JpegRoute::kCorrupt: return "not a readable JPEG";
  }
  return "unknown";
}

bool LooksLikeJpeg(const unsigned char* data, std::size_t size) {
  return size >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

namespace {

// Both overloads: the coefficients in `arena`, or in the library's own storage when it is null.
JpegRoute TranscodeWith(const unsigned char* jpeg, std::size_t size, int quality, bool mirrored,
                        std::vector<unsigned char>& out, CoefficientArena* arena) {
  out.clear();
  if (!LooksLikeJpeg(jpeg, size)) return JpegRoute::kCorrupt;
  jpeg_decompress_struct in{};
  jpeg_compress_struct writer{};
  JpegErrorJump error{};
  in.err = QuietJumpingErrors(error);
  writer.err = in.err;  // one error manager: a failure on either side jumps back to the same place
  VectorDestination destination{};
  destination.out = &out;
  std::array<ComponentPlan, 3> plans{};
  const JpegRoute route = Transcode(in, writer, error, destination, jpeg, size, quality, mirrored, plans, arena);
  jpeg_destroy_compress(&writer);
  jpeg_destroy_decompress(&in);
  if (route == JpegRoute::kPassedThrough) {
    out.assign(jpeg, jpeg + size);
  } else if (route != JpegRoute::kTranscoded) {
    out.clear();
  }
  return route;
}

}  // namespace

JpegRoute TranscodeJpeg(const unsigned char* jpeg, std::size_t size, int quality, bool mirrored,
                        std::vector<unsigned char>& out) {
  return TranscodeWith(jpeg, size, quality, mirrored, out, nullptr);
}

JpegRoute TranscodeJpeg(const unsigned char* jpeg, std::size_t size, int quality, bool mirrored,
                        std::vector<unsigned char>& out, CoefficientArena& arena) {
  return TranscodeWith(jpeg, size, quality, mirrored, out, &arena);
}

}  // namespace vantrel::camera
