#pragma once
// The files of web/ (the demo page, the JavaScript client and its types, the sample page for the
// pad's screen), built into the executable: the build generates their definition from the folder.
#include <cstddef>
#include <string_view>

namespace vantrel::webkit {

struct WebFile {
  std::string_view name;  // the file's name in web/
  const unsigned char* bytes;
  std::size_t size;

  std::string_view text() const { return {reinterpret_cast<const char*>(bytes), size}; }
};

extern const WebFile kWebFiles[];
extern const std::size_t kWebFileCount;

// The built-in file of that name; nullptr when there is none.
const WebFile* FindWebFile(std::string_view name);

}  // namespace vantrel::webkit
