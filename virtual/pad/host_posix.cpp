#include <cstdio>

#include "host.h"

namespace pad_virtual {

// The library is linked with -z nodelete: dlclose never unloads it.
void PinThisLibrary() {}

bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace pad_virtual
