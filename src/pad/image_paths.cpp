/*
 * Keeps the pad's image paths behind one lock, building each path before locking and handing out
 * copies.
 */
#include "pad/image_paths.h"

#include <mutex>

#include "common/paths.h"

namespace vantrel::pad {
namespace {

std::mutex g_lock;
ImagePaths g_paths;  // empty until the first start

}  // namespace

std::string SetSignImagePath() {
  std::string path = InDataDirectory("sign.png");
  std::lock_guard guard(g_lock);
  g_paths.sign = path;
  return path;
}

ImagePaths SetFingerImagePaths() {
  std::string finger = InDataDirectory("finger.png");
  std::string sign_f = InDataDirectory("signF.png");
  std::lock_guard guard(g_lock);
  g_paths.finger = finger;
  g_paths.sign_f = sign_f;
  // The copy is made before the guard goes; its sign path stays empty until SetSignImagePath has
  // run.
  return g_paths;
}

ImagePaths CurrentImagePaths() {
  std::lock_guard guard(g_lock);
  return g_paths;
}

}  // namespace vantrel::pad
